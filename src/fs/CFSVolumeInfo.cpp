/*
 * Describes the volume a path lies on: drive type, file system, sizes, serial number, name and
 * read-only state. setPath resolves a path to its mount point and calls refresh, which fills a new
 * data object from the mount entry and the disk space query; the getters then return those stored
 * values without asking the system again. The two getFsType calls that take a path or a descriptor
 * work without an object's data and share the name table in fsTypeFromName.
 */
#include "fs/CFSVolumeInfo.h"

#include <QHash>

#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformVolume.h"
#include "threading/logging/CLogStream.h"

// The values shared between copies of a CFSVolumeInfo. The defaults stand for "not known": -1 for
// the sizes, since 0 is a real amount of free space.
class CFSVolumeInfoData : public QSharedData
{
public:
    CFSVolumeInfo::DriveType driveType = CFSVolumeInfo::UnknownDrive;
    CFSVolumeInfo::FsType fsType = CFSVolumeInfo::UNKNOWN;
    qint64 totalSize = -1;
    qint64 freeSize = -1;
    quint32 serialNumber = 0;
    QString volumeName;
    QString fsName;
    CPath rootPath;
    bool readOnly = false;
};

namespace {

// Maps the platform's drive kind to the public enum. The switch names the kinds without a default,
// so a compiler can warn when a new kind is added; FixedKind leaves it for the final return.
CFSVolumeInfo::DriveType driveTypeOf(const CPlatformVolume::Mount &mount)
{
    switch (CPlatformVolume::driveKind(mount)) {
    case CPlatformVolume::RemovableKind:
        return CFSVolumeInfo::RemovableDrive;
    case CPlatformVolume::NetworkKind:
        return CFSVolumeInfo::NetworkDrive;
    case CPlatformVolume::OpticalKind:
        return CFSVolumeInfo::OpticalDiskDrive;
    case CPlatformVolume::RamDiskKind:
        return CFSVolumeInfo::RamDiskDrive;
    case CPlatformVolume::FixedKind:
        break;
    }
    return CFSVolumeInfo::FixedDrive;
}

} // namespace

CFSVolumeInfo::CFSVolumeInfo()
    : d(new CFSVolumeInfoData)
{
}

CFSVolumeInfo::CFSVolumeInfo(const CPath &path)
    : d(new CFSVolumeInfoData)
{
    setPath(path);
}

CFSVolumeInfo::CFSVolumeInfo(const CFSVolumeInfo &other) = default;
CFSVolumeInfo &CFSVolumeInfo::operator=(const CFSVolumeInfo &other) = default;
CFSVolumeInfo::~CFSVolumeInfo() = default;

void CFSVolumeInfo::setPath(const CPath &path)
{
    // Only the root path itself is recognised as unchanged. With root "/mnt/a", setting "/mnt/a"
    // does nothing, while "/mnt/a/file" is resolved again and refreshes the values.
    if (path == d->rootPath)
        return;
    // Empty when the mount point cannot be found; refresh then returns false and isValid reports
    // false.
    d->rootPath = getRootPathByPath(path);
    refresh();
}

bool CFSVolumeInfo::refresh()
{
    // Into data of its own: a copy whose data other threads still read is
    // never written in place. (Detaching would, once the others' references
    // are gone, without ordering their last reads before these writes.)
    const CFSVolumeInfoData &current = *d.constData();
    CFSVolumeInfoData *fresh = new CFSVolumeInfoData;
    // Only the root path and the file system type carry over. The other fields start from their
    // defaults, so a failed read shows -1 sizes and not outdated ones.
    fresh->rootPath = current.rootPath;
    fresh->fsType = current.fsType;
    d = fresh;
    if (d->rootPath.isEmpty())
        return false;
    // The drive type comes from the same mount entry as the volume data;
    // where the entry cannot be found it stays unknown.
    const bool volumeRead = getVolumeInfo();
    // Both reads run before the results are combined; joining the calls with && would skip the
    // disk space whenever the volume data failed.
    const bool spaceRead = getDiskSpaceInfo();
    return volumeRead && spaceRead;
}

// Reads into locals and stores them only after both platform calls have succeeded, so the fields
// never mix old and new values.
bool CFSVolumeInfo::getVolumeInfo()
{
    CPlatformVolume::Mount mount;
    quint32 serialNumber = 0;
    bool readOnly = false;
    // The order matters: volumeData needs the mount point that mountOf fills in.
    if (!CPlatformVolume::mountOf(d->rootPath.toString(), &mount)
        || !CPlatformVolume::volumeData(mount.mountPoint, &serialNumber, &readOnly)) {
        ZQ_CRITICAL << CPlatformError::lastText() << d->rootPath.toString();
        d->fsType = UNKNOWN;
        return false;
    }
    d->driveType = driveTypeOf(mount);
    // Upper case because fsTypeFromName compares with upper-case names: "ext4" becomes "EXT4" and
    // gives EXT.
    d->fsName = mount.fsType.toUpper();
    d->fsType = fsTypeFromName(d->fsName);
    d->volumeName = CPlatformVolume::volumeName(mount);
    d->serialNumber = serialNumber;
    d->readOnly = readOnly;
    return true;
}

// On failure the sizes keep the -1 that refresh gave them.
bool CFSVolumeInfo::getDiskSpaceInfo()
{
    qint64 total = -1;
    qint64 available = -1;
    if (!CPlatformVolume::diskSpace(d->rootPath.toString(), &total, &available)) {
        ZQ_CRITICAL << CPlatformError::lastText() << d->rootPath.toString();
        return false;
    }
    d->totalSize = total;
    d->freeSize = available;
    return true;
}

// Tells only that a root path was found; the reads in refresh may still have failed.
bool CFSVolumeInfo::isValid() const
{
    return !d->rootPath.isEmpty();
}

CPath CFSVolumeInfo::getRootPath() const
{
    return d->rootPath;
}

CFSVolumeInfo::DriveType CFSVolumeInfo::getDriveType() const
{
    return d->driveType;
}

CFSVolumeInfo::FsType CFSVolumeInfo::getFsType() const
{
    return d->fsType;
}

qint64 CFSVolumeInfo::getTotalSize() const
{
    return d->totalSize;
}

qint64 CFSVolumeInfo::getFreeSize() const
{
    return d->freeSize;
}

quint32 CFSVolumeInfo::getSerialNumber() const
{
    return d->serialNumber;
}

QString CFSVolumeInfo::getVolumeName() const
{
    return d->volumeName;
}

QString CFSVolumeInfo::getFsName() const
{
    return d->fsName;
}

bool CFSVolumeInfo::isReadOnly() const
{
    return d->readOnly;
}

// Gives the mount point of the file system holding the path, or an empty path when the path is
// empty or the lookup fails.
CPath CFSVolumeInfo::getRootPathByPath(const CPath &path)
{
    if (path.isEmpty())
        return CPath();
    CPlatformVolume::Mount mount;
    if (!CPlatformVolume::mountOf(path.toString(), &mount)) {
        ZQ_CRITICAL << CPlatformError::lastText() << path.toString();
        return CPath();
    }
    return CPath::fromLocalPath(mount.mountPoint);
}

// UNKNOWN has two meanings that *ok separates: true for a mount whose file system name is not
// recognised, false when no mount was found. The pointer must not be null, as it is written at
// once.
CFSVolumeInfo::FsType CFSVolumeInfo::getFsType(const CPath &path, bool *ok)
{
    *ok = false;
    CPlatformVolume::Mount mount;
    if (path.isEmpty() || !CPlatformVolume::mountOf(path.toString(), &mount)) {
        ZQ_CRITICAL << CPlatformError::lastText() << path.toString();
        return UNKNOWN;
    }
    *ok = true;
    return fsTypeFromName(mount.fsType.toUpper());
}

// Asks about an open descriptor, so no path has to be resolved; *ok works as in the path variant.
CFSVolumeInfo::FsType CFSVolumeInfo::getFsType(int fileDescriptor, bool *ok)
{
    *ok = false;
    CPlatformVolume::Mount mount;
    if (!CPlatformVolume::mountOfDescriptor(fileDescriptor, &mount)) {
        ZQ_CRITICAL << CPlatformError::lastText() << fileDescriptor;
        return UNKNOWN;
    }
    *ok = true;
    return fsTypeFromName(mount.fsType.toUpper());
}

// Expects an upper-case name. Exact names are looked up first, then anything containing "FAT" is
// taken as FAT. "VFAT" is not in the table and matches by its ending, "MSDOS" needs its own entry,
// and "FUSEBLK" matches neither and gives UNKNOWN.
CFSVolumeInfo::FsType CFSVolumeInfo::fsTypeFromName(const QString &name)
{
    // Built once, on the first call, and only read afterwards; C++ makes that initialisation safe
    // between threads.
    static const QHash<QString, FsType> names = {
        { QStringLiteral("NTFS"), NTFS },       { QStringLiteral("NTFS3"), NTFS },
        { QStringLiteral("HPFS"), HPFS },       { QStringLiteral("CDFS"), CDFS },
        { QStringLiteral("ISO9660"), CDFS },    { QStringLiteral("UDF"), UDF },
        { QStringLiteral("NWFS"), NWFS },       { QStringLiteral("EXT2"), EXT },
        { QStringLiteral("EXT3"), EXT },        { QStringLiteral("EXT4"), EXT },
        { QStringLiteral("BTRFS"), BTRFS },     { QStringLiteral("XFS"), XFS },
        { QStringLiteral("MSDOS"), FAT },       { QStringLiteral("NFS"), NFS },
        { QStringLiteral("NFS4"), NFS },        { QStringLiteral("CIFS"), SMB },
        { QStringLiteral("SMB3"), SMB },        { QStringLiteral("SMBFS"), SMB },
        { QStringLiteral("HFS"), HFS },         { QStringLiteral("HFSPLUS"), HFS },
        { QStringLiteral("REISERFS"), REISERFS }, { QStringLiteral("FUSE.ENCFS"), EncFS },
        { QStringLiteral("AFS"), AFS },         { QStringLiteral("UFS"), UFS },
    };
    if (name.isEmpty())
        return UNKNOWN;
    const auto found = names.constFind(name);
    if (found != names.constEnd())
        return found.value();
    if (name.contains(QLatin1String("FAT"))) // FAT, VFAT, FAT32, EXFAT
        return FAT;
    return UNKNOWN;
}
