#pragma once

#include <QObject>
#include <QSharedDataPointer>
#include <QString>

#include "misc/CPath.h"

class CFSVolumeInfoData;

// What is known of the volume on which a path lies: its root (the mount
// point), kind of drive, file system, name, serial number, read-only state
// and sizes. Read at construction and on refresh(); copies share their data.
class CFSVolumeInfo
{
    Q_GADGET

public:
    enum FsType {
        UNKNOWN = 0,
        AFS = 1,
        AFPFS = 2,
        FTP = 3,
        WEBDAV = 4,
        SMB = 5,
        CDDAFS = 6,
        CDFS = 7,
        FAT = 8,
        HFS = 9,
        HPFS = 10,
        NFS = 11,
        NTFS = 12,
        NWFS = 13,
        UDF = 14,
        UFS = 15,
        EXT = 16,
        REISERFS = 17,
        BTRFS = 18,
        XFS = 19,
        EncFS = 20
    };
    Q_ENUM(FsType)

    enum DriveType {
        UnknownDrive = 0,
        NoVolumeDrive = 1,
        RemovableDrive = 2,
        FixedDrive = 3,
        NetworkDrive = 4,
        OpticalDiskDrive = 5,
        RamDiskDrive = 6
    };
    Q_ENUM(DriveType)

    CFSVolumeInfo();
    explicit CFSVolumeInfo(const CPath &path);
    CFSVolumeInfo(const CFSVolumeInfo &other);
    CFSVolumeInfo &operator=(const CFSVolumeInfo &other);
    ~CFSVolumeInfo();

    // Nothing happens when path is the root already known.
    void setPath(const CPath &path);
    // True only when drive type, volume data and disk space were all read.
    bool refresh();
    bool isValid() const;

    CPath getRootPath() const;
    DriveType getDriveType() const;
    FsType getFsType() const;
    // Bytes; -1 when unknown.
    qint64 getTotalSize() const;
    // Bytes available to the calling user; -1 when unknown.
    qint64 getFreeSize() const;
    quint32 getSerialNumber() const;
    QString getVolumeName() const;
    // Upper case ("EXT4", "TMPFS").
    QString getFsName() const;
    bool isReadOnly() const;

    // The mount point of the path's volume; empty on failure.
    static CPath getRootPathByPath(const CPath &path);
    static FsType getFsType(const CPath &path, bool *ok);
    static FsType getFsType(int fileDescriptor, bool *ok);
    // From a file-system name in upper case.
    static FsType fsTypeFromName(const QString &name);

private:
    bool getVolumeInfo();
    bool getDiskSpaceInfo();

    QSharedDataPointer<CFSVolumeInfoData> d;
};
