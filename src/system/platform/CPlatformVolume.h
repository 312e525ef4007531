#pragma once

#include <QList>
#include <QString>

// Volume queries on Linux: the mount table (/proc/self/mountinfo), statvfs
// for sizes, flags and the file-system id, and /sys for removable devices.
// Failures return false and leave errno in CPlatformError::last().
class CPlatformVolume
{
public:
    struct Mount
    {
        QString mountPoint;   // absolute, '/' separators
        QString fsType;       // the kernel's name: "ext4", "tmpfs", "fuse.encfs", ...
        QString source;       // "/dev/sda1", "server:/export", "tmpfs", ...
        QString mountOptions; // per mount ("rw,relatime")
        QString superOptions; // per file system
        quint32 major = 0;
        quint32 minor = 0;
    };

    enum DriveKind { FixedKind, RemovableKind, NetworkKind, OpticalKind, RamDiskKind };

    // The mount table as the kernel shows it to this process, in its order.
    // The parsed table is kept and read again once the kernel reports a
    // change of the process's mounts.
    static bool mounts(QList<Mount> *mounts);
    // Tests only: every later query of any thread reads this text (in the
    // form of /proc/self/mountinfo) as the mount table, until an empty text
    // puts the system's table back. Places folders on network or RAM-disk
    // volumes that the machine does not have. Also forgets the kept table.
    static void setTestMountTable(const QByteArray &text);
    static QList<Mount> parseMountTable(const QByteArray &text);

    // The mount that holds the path: the deepest mount point above the real
    // (link-free) path of its nearest existing ancestor; the last one mounted
    // wins where several share that point.
    static bool mountOf(const QString &path, Mount *mount);
    static bool mountOf(const QList<Mount> &table, const QString &canonicalPath, Mount *mount);
    // The same for an open descriptor.
    static bool mountOfDescriptor(int descriptor, Mount *mount);

    // Serial number (the file-system id folded to 32 bits) and read-only flag.
    static bool volumeData(const QString &mountPoint, quint32 *serialNumber, bool *readOnly);
    // Total bytes and bytes available to the caller.
    static bool diskSpace(const QString &mountPoint, qint64 *total, qint64 *available);
    // Tests only: every later diskSpace of any thread answers these figures
    // for every volume, until a total below 0 puts the system's figures back.
    static void setTestDiskSpace(qint64 total, qint64 available);

    static DriveKind driveKind(const Mount &mount);
    static bool isNetworkFileSystem(const QString &fsType);
    // The label of the block device where it has one, else the mount source.
    static QString volumeName(const Mount &mount);
};
