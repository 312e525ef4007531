/*
 * Answers which mount holds a path or an open descriptor, and what that volume's kind, label,
 * space and serial number are. Mount queries take the parsed table from a process-wide cache, or
 * from a test text when one is set, and then pick the entry by the longest matching mount point or
 * by device number. Size and read-only state come from statvfs, the drive kind from the file
 * system type and sysfs. Failures of system calls and lookups are recorded in CPlatformError. One
 * mutex guards the test values and another the cache; they are never held together.
 */
#include "system/platform/CPlatformVolume.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "system/platform/CPlatformError.h"

namespace {

const char *const MountTableFile = "/proc/self/mountinfo";

QMutex s_TestTableMutex;
QByteArray s_TestTable;
// A negative total means that no test value is set; zero is a valid one, for a full or empty disk.
qint64 s_TestTotal = -1;
qint64 s_TestAvailable = -1;

bool testMountTable(QByteArray *text)
{
    QMutexLocker locker(&s_TestTableMutex);
    *text = s_TestTable;
    return !text->isEmpty();
}

// The parsed mount table, read again only when the kernel reports a change.
// Building the table text costs the kernel more than anything else a volume
// query does, and the archiver and the scanner ask for the Space root's
// volume at every batch and scan. An open descriptor of the table polls
// with POLLPRI (and POLLERR) once the namespace's mounts changed since the
// last poll, so a poll that reports nothing means the kept table is current.
class CMountTableCache
{
public:
    ~CMountTableCache() { forget(); }

    // False with errno set when the table cannot be read.
    bool table(QList<CPlatformVolume::Mount> *mounts)
    {
        // Held across the poll, the read and the copy, since a poll consumes the change report: a
        // second thread polling in between would see no change and take the old table.
        QMutexLocker locker(&m_Mutex);
        // A process that moved to another mount namespace reads that one's
        // table from a descriptor opened anew.
        const quint64 space = mountNamespace();
        if (space != m_Namespace && m_Descriptor >= 0) {
            ::close(m_Descriptor);
            m_Descriptor = -1;
        }
        // Closing the descriptor above is enough to force a fresh read: the next test sees it
        // negative and goes to reread.
        m_Namespace = space;
        if (m_Descriptor < 0 || changed()) {
            // Cleared before the read, so that a read that fails leaves the table marked stale and
            // the next call tries again.
            m_Valid = false;
            if (!reread())
                return false;
        }
        *mounts = m_Table;
        return true;
    }

    void forget()
    {
        QMutexLocker locker(&m_Mutex);
        if (m_Descriptor >= 0)
            ::close(m_Descriptor);
        m_Descriptor = -1;
        m_Valid = false;
        m_Table.clear();
    }

private:
    static quint64 mountNamespace()
    {
        struct stat info;
        // stat follows the link, so the inode number identifies the namespace itself. Where it
        // cannot be read, 0 takes its place and is compared like any other value.
        return ::stat("/proc/self/ns/mnt", &info) == 0 ? quint64(info.st_ino) : 0;
    }

    bool changed()
    {
        pollfd entry{ m_Descriptor, POLLPRI, 0 };
        int ready;
        do {
            ready = ::poll(&entry, 1, 0);
        } while (ready < 0 && errno == EINTR);
        // A poll error (-1) counts as a change too, which costs a reread but never keeps a stale
        // table. The poll precedes the read, so a mount made during the read is reported by the
        // next poll.
        return ready != 0 || !m_Valid;
    }

    bool reread()
    {
        if (m_Descriptor < 0) {
            m_Descriptor = ::open(MountTableFile, O_RDONLY | O_CLOEXEC);
            if (m_Descriptor < 0)
                return false;
            // Take the change flag the open left set, so the next poll
            // reports only changes after this read.
            pollfd entry{ m_Descriptor, POLLPRI, 0 };
            ::poll(&entry, 1, 0);
        }
        QByteArray text;
        char buffer[16384];
        off_t offset = 0;
        for (;;) {
            // Reading at an explicit offset starts each reread at the beginning of the table,
            // although the descriptor stays open between calls.
            const ssize_t count = ::pread(m_Descriptor, buffer, sizeof buffer, offset);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0) {
                const int error = errno;
                ::close(m_Descriptor);
                // The descriptor is given up so that the next call opens a new one. errno is saved
                // first because close may overwrite it, and mounts() reports it.
                m_Descriptor = -1;
                errno = error;
                return false;
            }
            if (count == 0)
                break;
            text.append(buffer, int(count));
            offset += count;
        }
        m_Table = CPlatformVolume::parseMountTable(text);
        // A table without one usable line is not kept as current; the next call reads it again.
        m_Valid = !m_Table.isEmpty();
        return true;
    }

    QMutex m_Mutex;
    int m_Descriptor = -1;
    quint64 m_Namespace = 0;
    bool m_Valid = false;
    QList<CPlatformVolume::Mount> m_Table;
};

// One cache for the whole process. Callers receive an implicitly shared copy of the list, so a
// later reread does not alter what they hold.
CMountTableCache s_MountTable;

// The mount table writes blanks, tabs, newlines and backslashes in a field
// as a backslash and three octal digits.
QString unescapeField(const QByteArray &field)
{
    QByteArray result;
    result.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        // Three more characters must follow the backslash. "My\040Disk" takes the digits "040",
        // octal for 32, and gives "My Disk"; a sequence that is not octal is kept as it stands.
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            if (ok && digits.size() == 3) {
                result.append(char(value));
                i += 3;
                continue;
            }
        }
        result.append(field.at(i));
    }
    return QFile::decodeName(result);
}

// udev writes unsafe characters of a label as "\xHH".
QString unescapeLabel(const QString &name)
{
    // Works on bytes and decodes at the end, because one character may be spread over several
    // escapes: "\xc3\xa9" has to become two bytes before UTF-8 can read them as one letter.
    QByteArray bytes = QFile::encodeName(name);
    QByteArray result;
    for (int i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) == '\\' && i + 3 < bytes.size() && bytes.at(i + 1) == 'x') {
            bool ok = false;
            const int value = bytes.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                result.append(char(value));
                i += 3;
                continue;
            }
        }
        result.append(bytes.at(i));
    }
    return QString::fromUtf8(result);
}

bool volumeFail(int error)
{
    CPlatformError::set(error);
    return false;
}

QString readSysFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.readAll()).trimmed();
}

// The real path of the nearest existing ancestor (or the path itself).
QString canonicalAncestor(const QString &path)
{
    // Made absolute and cleaned first, so that cutting at the last slash goes up exactly one
    // folder. If only "/a" exists, "/a/b/c" is tried, then "/a/b", then "/a"; the root ends the
    // walk.
    QString candidate = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    for (;;) {
        const QString canonical = QFileInfo(candidate).canonicalFilePath();
        if (!canonical.isEmpty())
            return canonical;
        const int slash = candidate.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return QStringLiteral("/");
        candidate.truncate(slash);
    }
}

bool isBelow(const QString &path, const QString &mountPoint)
{
    if (mountPoint == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    // The added slash keeps "/mnt/data2" from counting as below "/mnt/data". The root is handled
    // apart because it already ends in one.
    return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

} // namespace

QList<CPlatformVolume::Mount> CPlatformVolume::parseMountTable(const QByteArray &text)
{
    QList<Mount> result;
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const int separator = fields.indexOf("-");
        // The number of optional fields varies, so type and source are found from the "-" and not
        // by a fixed index. In "30 1 8:2 / /home rw - ext4 /dev/sda2 rw" it is field 6, the type
        // field 7 and the source field 8. Lines that do not fit, such as the empty one after the
        // last newline, are skipped.
        if (fields.size() < 10 || separator < 6 || separator + 2 >= fields.size())
            continue;
        Mount mount;
        const QList<QByteArray> device = fields.at(2).split(':');
        if (device.size() == 2) {
            mount.major = device.at(0).toUInt();
            mount.minor = device.at(1).toUInt();
        }
        mount.mountPoint = unescapeField(fields.at(4));
        mount.mountOptions = QString::fromLatin1(fields.at(5));
        mount.fsType = unescapeField(fields.at(separator + 1));
        mount.source = unescapeField(fields.at(separator + 2));
        if (separator + 3 < fields.size())
            mount.superOptions = QString::fromLatin1(fields.at(separator + 3));
        result.append(mount);
    }
    return result;
}

bool CPlatformVolume::mounts(QList<Mount> *mounts)
{
    mounts->clear();
    if (CPlatformError::failInjected(CPlatformError::VolumeQuery))
        return false;
    QByteArray text;
    if (testMountTable(&text)) {
        *mounts = parseMountTable(text);
    } else {
        // Cleared so that a value found after a failure stems from this read; ENOENT stands in if
        // none was set.
        errno = 0;
        if (!s_MountTable.table(mounts))
            return volumeFail(errno != 0 ? errno : ENOENT);
    }
    if (mounts->isEmpty())
        return volumeFail(ENOENT);
    return true;
}

void CPlatformVolume::setTestMountTable(const QByteArray &text)
{
    {
        // The inner block releases this mutex before forget() takes the cache's own.
        QMutexLocker locker(&s_TestTableMutex);
        s_TestTable = text;
    }
    s_MountTable.forget();
}

bool CPlatformVolume::mountOf(const QList<Mount> &table, const QString &canonicalPath, Mount *mount)
{
    int best = -1;
    for (int i = 0; i < table.size(); ++i) {
        const QString &point = table.at(i).mountPoint;
        // All candidates are ancestors of the same path, so the longest is the deepest: for
        // "/home/u/x", "/home" beats "/". On equal length the later entry wins, since a later
        // mount on the same point covers the earlier one.
        if (isBelow(canonicalPath, point) && (best < 0 || point.size() >= table.at(best).mountPoint.size()))
            best = i;
    }
    if (best < 0)
        return volumeFail(ENOENT);
    *mount = table.at(best);
    return true;
}

bool CPlatformVolume::mountOf(const QString &path, Mount *mount)
{
    QList<Mount> table;
    if (!mounts(&table))
        return false;
    // Links are resolved first because the table lists real paths. A path that does not exist yet
    // gets the mount of its nearest existing ancestor.
    return mountOf(table, canonicalAncestor(path), mount);
}

bool CPlatformVolume::mountOfDescriptor(int descriptor, Mount *mount)
{
    QList<Mount> table;
    if (!mounts(&table))
        return false;
    struct stat info;
    if (::fstat(descriptor, &info) != 0)
        return volumeFail(errno);
    // The descriptor's link in /proc gives the path it was opened by, which can tell apart several
    // mounts of one device. The device numbers must agree as well, since another file may have
    // taken that name.
    const QString link = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(descriptor));
    if (!link.isEmpty() && QFileInfo::exists(link)) {
        Mount found;
        if (mountOf(table, canonicalAncestor(link), &found) && found.major == major(info.st_dev)
            && found.minor == minor(info.st_dev)) {
            *mount = found;
            return true;
        }
    }
    // A deleted or moved file: the last mount of its device.
    for (int i = table.size() - 1; i >= 0; --i) {
        if (table.at(i).major == major(info.st_dev) && table.at(i).minor == minor(info.st_dev)) {
            *mount = table.at(i);
            return true;
        }
    }
    return volumeFail(ENOENT);
}

bool CPlatformVolume::volumeData(const QString &mountPoint, quint32 *serialNumber, bool *readOnly)
{
    *serialNumber = 0;
    *readOnly = false;
    if (CPlatformError::failInjected(CPlatformError::VolumeQuery))
        return false;
    struct statvfs info;
    if (::statvfs(QFile::encodeName(mountPoint).constData(), &info) != 0)
        return volumeFail(errno);
    // Folds the 64-bit id into 32 bits by combining its halves: a high half of 5 and a low half of
    // 3 give 6. Different ids can therefore share a serial number.
    const quint64 id = info.f_fsid;
    *serialNumber = quint32(id ^ (id >> 32));
    *readOnly = (info.f_flag & ST_RDONLY) != 0;
    return true;
}

void CPlatformVolume::setTestDiskSpace(qint64 total, qint64 available)
{
    QMutexLocker locker(&s_TestTableMutex);
    s_TestTotal = total;
    s_TestAvailable = available;
}

bool CPlatformVolume::diskSpace(const QString &mountPoint, qint64 *total, qint64 *available)
{
    *total = -1;
    *available = -1;
    if (CPlatformError::failInjected(CPlatformError::DiskSpace))
        return false;
    {
        QMutexLocker locker(&s_TestTableMutex);
        // The test values answer for every mount point, without asking the system.
        if (s_TestTotal >= 0) {
            *total = s_TestTotal;
            *available = s_TestAvailable;
            return true;
        }
    }
    struct statvfs info;
    if (::statvfs(QFile::encodeName(mountPoint).constData(), &info) != 0)
        return volumeFail(errno);
    // Block counts are in units of f_frsize; f_bsize serves only where that is zero. 1000 blocks
    // of 4096 bytes make 4096000. The available figure leaves out blocks reserved for privileged
    // users.
    const qint64 unit = qint64(info.f_frsize ? info.f_frsize : info.f_bsize);
    *total = qint64(info.f_blocks) * unit;
    *available = qint64(info.f_bavail) * unit;
    return true;
}

bool CPlatformVolume::isNetworkFileSystem(const QString &fsType)
{
    static const QStringList names = {
        QStringLiteral("nfs"),        QStringLiteral("nfs4"),      QStringLiteral("cifs"),
        QStringLiteral("smb3"),       QStringLiteral("smbfs"),     QStringLiteral("ncpfs"),
        QStringLiteral("afs"),        QStringLiteral("ceph"),      QStringLiteral("glusterfs"),
        QStringLiteral("9p"),         QStringLiteral("davfs"),     QStringLiteral("fuse.sshfs"),
        QStringLiteral("fuse.davfs"), QStringLiteral("fuse.rclone"), QStringLiteral("fuse.glusterfs"),
    };
    // The whole type name must match, including case: "fuse.sshfs" is found, a plain "fuse" is
    // not.
    return names.contains(fsType);
}

CPlatformVolume::DriveKind CPlatformVolume::driveKind(const Mount &mount)
{
    // Memory and network file systems are tested by name first, because they usually have major
    // number 0 as well and would end as fixed below.
    if (mount.fsType == QLatin1String("tmpfs") || mount.fsType == QLatin1String("ramfs"))
        return RamDiskKind;
    if (isNetworkFileSystem(mount.fsType))
        return NetworkKind;
    if (mount.major == 0)
        return FixedKind; // no block device behind it (proc, overlay, ...)
    // A partition's "removable" flag sits on its disk, one level up.
    const QString device = QStringLiteral("/sys/dev/block/%1:%2").arg(mount.major).arg(mount.minor);
    QString disk = QFileInfo(device).canonicalFilePath();
    if (disk.isEmpty())
        return FixedKind;
    // For 8:1 the link may lead to ".../sda/sda1", which holds a "partition" file; its parent
    // folder is then the disk.
    if (QFileInfo::exists(disk + QStringLiteral("/partition")))
        disk = QFileInfo(disk).path();
    // Asked before the removable flag, which optical drives normally set too and which would make
    // them removable disks.
    if (QFileInfo(disk).fileName().startsWith(QLatin1String("sr")))
        return OpticalKind;
    if (readSysFile(disk + QStringLiteral("/removable")) == QLatin1String("1"))
        return RemovableKind;
    return FixedKind;
}

QString CPlatformVolume::volumeName(const Mount &mount)
{
    if (mount.source.startsWith(QLatin1String("/dev/"))) {
        const QString device = QFileInfo(mount.source).canonicalFilePath();
        const QDir labels(QStringLiteral("/dev/disk/by-label"));
        // The labels are links to block devices, which Qt lists only with the System filter.
        const QStringList names = labels.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            // Both sides are resolved, so a source that is itself a link still matches. The
            // emptiness test matters because a dangling label link also resolves to an empty path
            // and would equal an unresolved device.
            if (!device.isEmpty() && QFileInfo(labels.filePath(name)).canonicalFilePath() == device)
                return unescapeLabel(name);
        }
    }
    // Without a label, or for a source outside /dev such as a network share, the source text
    // itself is the name.
    return mount.source;
}
