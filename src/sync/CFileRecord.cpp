/*
 * Builds a record of one file or folder from a disk entry, a directory walk or database rows, and
 * compares two such records. The disk routes share readTimes, takeTimes and fromDisk, while the
 * row routes copy stored values and leave the record marked as not in the file system, which keeps
 * getFingerprint away from the disk. Copies point at one shared data block, so a setter has to
 * detach before it writes. The comparisons go from cheap fields to costly ones and hash content
 * last. They report through ok whether an answer was possible, which is separate from the answer
 * itself.
 */
#include "sync/CFileRecord.h"

#include <QSharedData>
#include <cmath>

#include "cryptography/CHash.h"
#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "events/EventTime.h"
#include "fs/CFSVolumeInfo.h"
#include "fs/CFileInfo.h"
#include "sync/FileAttributes.h"
#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformFileSystem.h"
#include "threading/logging/CLogStream.h"

// The block that copies of a record share by reference count. A detach copies it whole, cached
// times and fingerprint included; from then on a fingerprint computed through one record no longer
// reaches the other.
class CFileRecordData : public QSharedData
{
public:
    bool isDirectory = false;
    // With a root set this is the folder relative to it, otherwise the folder as the source named
    // it. The comparisons treat it as plain text.
    QString path;
    QString name;
    double createTime = 0.0;
    // False where the file system keeps no birth time (or a row holds 0):
    // the time then says nothing about the entry's identity.
    bool createTimeKnown = true;
    double modifyTime = 0.0;
    // Null until the date-time is first asked for. Code that changes createTime to another
    // millisecond must also reset this, or getCreateTime keeps giving the old time.
    mutable QDateTime createTimeCache;
    mutable QDateTime modifyTimeCache;
    qint64 fsid = -1;
    // Negative means not known, which makes sameSize report failure instead of a difference.
    // Folder rows store 0.
    qint64 size = -1;
    // Filled in place by getFingerprint, for every copy sharing the data.
    mutable QByteArray fingerprint;
    quint32 attributes = 0;
    quint32 permissions = 0;
    // Empty for records made from rows or without a Space root; getFingerprint then joins path and
    // name as they stand.
    CPath root;
    // Starts as true so that a record counts as present only after a disk route says so. While it
    // is true, getFingerprint returns what is stored and opens no file.
    bool notInFileSystem = true;
    int driveType = 0;
    int fileSystemType = 0;
    // Device and inode of an entry read from disk; 0 when not read.
    quint64 device = 0;
    quint64 inode = 0;
};

namespace {

// Redirects a null ok to the caller's local variable. The pointer is taken by reference, so after
// this call the caller can read and write *ok, and pass ok on, without testing for null.
bool &useLocal(bool *&ok, bool &local)
{
    if (!ok)
        ok = &local;
    return *ok;
}

// Converts on first use and keeps the result in the shared data, so a const getter can write here
// for every copy at once.
QDateTime cachedTime(QDateTime &cache, double msecs)
{
    if (cache.isNull())
        cache = eventMsecsToDateTime(msecs);
    return cache;
}

// Whether a time in milliseconds carries a fraction of one: a birth time read
// since they are kept so, not a row written before.
bool hasFraction(double msecs)
{
    // 1500.25 gives true and 1500.0 gives false. A precise time that happens to fall on a whole
    // millisecond therefore looks like one without a fraction.
    return msecs != std::floor(msecs);
}

// The milliseconds of eventMsecsToDateTime(msecs); false where it gives no valid time.
bool wholeMsecs(double msecs, qint64 *whole)
{
    // The bound lies just under the qint64 maximum of about 9.223e18, because casting a double
    // outside the range is undefined. On failure *whole keeps its previous value.
    if (!std::isfinite(msecs) || std::fabs(msecs) >= 9.2e18)
        return false;
    *whole = qint64(msecs);
    return true;
}

// Milliseconds cut down to a multiple of 10, as a FAT volume keeps them.
qint64 toFatStep(qint64 msecs)
{
    // The floor rounds towards minus infinity, so steps stay even across 1970: 1239 becomes 1230
    // and -15 becomes -20, where integer division would give -10.
    return qint64(std::floor(double(msecs) / 10.0)) * 10;
}

} // namespace

// The data block is allocated at once, so the methods use d without a null check.
CFileRecord::CFileRecord() : d(new CFileRecordData)
{
}

// The copy members and the destructor are defined here because the shared pointer needs the
// complete CFileRecordData type, which the header only declares.
CFileRecord::CFileRecord(const CFileRecord &other) = default;
CFileRecord &CFileRecord::operator=(const CFileRecord &other) = default;
CFileRecord::~CFileRecord() = default;

// --- construction -----------------------------------------------------------

void CFileRecord::setVolume(const CFSVolumeInfo *volume)
{
    // A null volume is allowed and leaves the types as they are; fromDisk passes one on when its
    // caller has no volume.
    if (volume && !volume->getRootPath().isEmpty())
        setVolumeType(volume->getDriveType(), volume->getFsType());
}

CFileRecord CFileRecord::fromListedEntry(const CPath &spaceRoot, const QString &path, const QString &name,
                                         bool isDirectory, double createdMs, qint64 modifiedMs, qint64 size,
                                         quint32 attributes, quint32 permissions, const CFSVolumeInfo &volume)
{
    CFileRecord record;
    // This raw pointer stays valid through the setter calls below because the record has a single
    // owner, so their detach copies nothing. Copying the record before the last write through it
    // would break that.
    CFileRecordData *data = record.d.data();
    data->isDirectory = isDirectory;
    data->path = path;
    data->name = name;
    data->root = spaceRoot;
    // Any negative value counts as unknown, not only -1. createTime then stays 0.
    if (createdMs >= 0)
        data->createTime = createdMs;
    else
        data->createTimeKnown = false;
    data->modifyTime = double(modifiedMs);
    data->fsid = 0;
    data->size = size;
    data->attributes = attributes;
    data->permissions = permissions;
    data->notInFileSystem = false;
    record.setVolume(&volume);
    return record;
}

// Tries the single status read first and falls back to the file information for links and failed
// reads. In the first case kind, size and times are already set, so the later steps add only
// location, attributes, permissions and existence.
CFileRecord CFileRecord::fromDisk(const CFileInfo &info, const CPath &spaceRoot, const CFSVolumeInfo *volume)
{
    CFileRecord record;
    CFileRecordData *data = record.d.data();
    const bool timesRead = record.readTimes(info.absoluteFilePath());
    if (!timesRead)
        data->isDirectory = info.isDir();
    if (spaceRoot.isEmpty()) {
        data->path = info.path();
        data->name = info.fileName();
    } else {
        // For an entry b.txt in folder a below the root, the relative path splits into the folder
        // text and the name b.txt, the two parts that rows hold as well.
        const CPath relative = CPath::fromLocalPath(info.absoluteFilePath()).getRelativePath(spaceRoot);
        data->path = relative.getFolderText();
        data->name = relative.getNameOrRoot();
        data->root = spaceRoot;
    }
    const QString name = data->name;
    ZQ_ASSERT(!name.isEmpty());
    if (!timesRead) {
        // The birth time where the file system keeps one; never the status
        // change time, which moves on every rename and chmod.
        const QDateTime born = info.birthTime();
        record.setCreateTime(born.isValid() ? born.toUTC() : QDateTime());
        data->createTimeKnown = born.isValid();
        // Has to follow setCreateTime, which would overwrite the fraction. The date-time cached
        // there stays right, since only a value within the same millisecond is accepted.
        if (born.isValid())
            record.takePreciseBirthTime(info.absoluteFilePath(), born.toMSecsSinceEpoch());
        record.setModifyTime(info.lastModified().toUTC());
        data->size = info.size();
    }
    data->fsid = 0;
    // Converted to the stored form so that the value can be compared with one from a row.
    data->attributes = storedAttributesFromDisk(info.attributes());
    data->permissions = quint32(info.permissions());
    // The check is case-sensitive, so an entry asked for under a different case of its name is
    // marked absent and its content is not read.
    data->notInFileSystem = !info.exists(Qt::CaseSensitive);
    record.setVolume(volume);
    return record;
}

// Fills the record only after both checks pass, so on false the caller can still set every field
// by the long way.
bool CFileRecord::readTimes(const QString &absolutePath)
{
    // One status read of the entry itself gives what the file information
    // gives through several, without their conversions to local time. A
    // link (the file information describes what it leads to) or a failed
    // read takes the long way.
    CPlatformFileSystem::EntryTimes status;
    if (!CPlatformFileSystem::entryTimes(absolutePath, false, &status) || status.kind == CPlatformFileSystem::KindLink)
        return false;
    takeTimes(status);
    return true;
}

// Sets kind, size and both times, and leaves existence, path and attributes to the caller. It does
// not test for a link, so callers rule that out beforehand.
void CFileRecord::takeTimes(const CPlatformFileSystem::EntryTimes &status)
{
    CFileRecordData *data = d.data();
    data->isDirectory = status.kind == CPlatformFileSystem::KindFolder;
    // The file information takes a birth time of 0 for none; its fraction
    // of a millisecond is kept as takePreciseBirthTime keeps it.
    const bool born = status.hasBirth && status.bornMs != 0;
    if (born) {
        // The fraction is accepted only if it cuts down to the same millisecond: with bornMs 1500,
        // a createdMs of 1500.25 is kept, while 1499.9 is dropped in favour of 1500.
        const bool precise = !CPlatformFileSystem::testHidesBirthTimes() && status.createdMs >= 0
            && qint64(status.createdMs) == status.bornMs;
        setCreateTime(precise ? status.createdMs : double(status.bornMs));
    } else {
        // Passing an invalid date-time clears the cached time along with the known flag.
        setCreateTime(QDateTime());
    }
    data->createTimeKnown = born;
    setModifyTime(double(status.modifiedMs));
    data->size = status.size;
}

CFileRecord CFileRecord::fromStatus(const CPath &path, const CPath &spaceRoot,
                                    const CPlatformFileSystem::EntryTimes &status, const CFSVolumeInfo &volume)
{
    CFileRecord record;
    record.takeTimes(status);
    CFileRecordData *data = record.d.data();
    data->notInFileSystem = false;
    record.setVolume(&volume);
    // Without a root the record holds just kind, size, times and volume type; path and name stay
    // empty and fsid stays -1.
    if (spaceRoot.isEmpty())
        return record;
    const QString absolute = path.toString();
    const CPath relative = CPath::fromLocalPath(absolute).getRelativePath(spaceRoot);
    data->path = relative.getFolderText();
    data->name = relative.getNameOrRoot();
    data->root = spaceRoot;
    ZQ_ASSERT(!data->name.isEmpty());
    data->fsid = 0;
    // As the file information answers: a failed read counts as no attribute.
    int attributes = 0;
    // A failure is logged but does not fail the record, which is still returned with its times and
    // size.
    if (!CPlatformFileSystem::attributes(absolute, status.mode, &attributes))
        ZQ_CRITICAL << CPlatformError::lastText() << absolute;
    data->attributes = storedAttributesFromDisk(attributes);
    data->permissions = CPlatformFileSystem::permissions(absolute, status.mode);
    return record;
}

CFileRecord CFileRecord::timesOnDisk(const CPath &path, const CFSVolumeInfo &volume)
{
    CFileRecord record;
    // Links and failed reads go through fromDisk, which also fills path, name and attributes and
    // checks existence itself. Rely only on the kind, size and times, which both ways provide.
    if (!record.readTimes(path.toString()))
        return fromDisk(CFileInfo(path), CPath(), &volume);
    record.d->notInFileSystem = false;
    record.setVolume(&volume);
    return record;
}

CFileRecord CFileRecord::fromFileSystem(const CFileInfo &info, const CFSVolumeInfo &volume)
{
    // The empty root makes fromDisk keep the folder that info names.
    return fromDisk(info, QString(), &volume);
}

CFileRecord CFileRecord::fromFileSystem(const CFileInfo &info)
{
    return fromDisk(info, QString(), nullptr);
}

CFileRecord CFileRecord::fromPath(const CFileInfo &info, const CPath &spaceRoot, const CFSVolumeInfo &volume)
{
    return fromDisk(info, spaceRoot, &volume);
}

CFileRecord CFileRecord::fromPath(const CFileInfo &info, const CPath &spaceRoot)
{
    return fromDisk(info, spaceRoot, nullptr);
}

// The record stays marked as not in the file system and has no root, so its fingerprint is the one
// passed in, even when that is empty.
CFileRecord CFileRecord::fromDatabase(bool isDirectory, const QString &path, const QString &name, qint64 fsid,
                                      qint64 size, quint32 attributes, quint32 permissions,
                                      const QByteArray &fingerprint, const CFSVolumeInfo &volume,
                                      double createTime, double modifyTime)
{
    ZQ_ASSERT(!name.isEmpty());
    CFileRecord record;
    CFileRecordData *data = record.d.data();
    data->isDirectory = isDirectory;
    data->path = path;
    data->name = name;
    data->fsid = fsid;
    data->size = size;
    data->attributes = attributes;
    data->permissions = permissions;
    data->fingerprint = fingerprint;
    data->createTime = createTime;
    // A stored 0 means that no birth time was known, so sameTime lets it agree with any other
    // creation time.
    data->createTimeKnown = createTime != 0.0;
    data->modifyTime = modifyTime;
    record.setVolume(&volume);
    return record;
}

CFileRecord CFileRecord::fromDirectoryRow(const CDBFile &dir, const CFSVolumeInfo &volume)
{
    CFileRecord record = fromDirectoryRow(dir);
    // A row of the wrong kind gives a default record, and that must stay without a volume type
    // too.
    if (dir.isDirectory())
        record.setVolume(&volume);
    return record;
}

CFileRecord CFileRecord::fromDirectoryRow(const CDBFile &dir)
{
    if (!dir.isDirectory()) {
        ZQ_ASSERT(dir.isDirectory());
        return CFileRecord();
    }
    CFileRecord record;
    CFileRecordData *data = record.d.data();
    data->isDirectory = true;
    data->path = dir.getPath();
    data->name = dir.getName();
    data->fsid = dir.getFSID();
    // A folder gets size 0 instead of the unset -1. Its modification time is not filled and stays
    // 0.
    data->size = 0;
    data->attributes = quint32(dir.getAttributes());
    data->permissions = quint32(dir.getPermissions());
    data->createTime = dir.getCreateTimeValue();
    data->createTimeKnown = data->createTime != 0.0;
    return record;
}

CFileRecord CFileRecord::fromVersionRow(const CDBFile &file, const CDBVersion &version, const CFSVolumeInfo &volume)
{
    CFileRecord record = fromVersionRow(file, version);
    // An empty name marks the default record returned for rows that do not belong together, so no
    // volume type is added to it.
    if (!record.d->name.isEmpty())
        record.setVolume(&volume);
    return record;
}

// Joins two rows: the file row gives location, attributes and creation time, the version row gives
// size, fingerprint and modification time. Both must name the same Space and the same file,
// otherwise a default record comes back.
CFileRecord CFileRecord::fromVersionRow(const CDBFile &file, const CDBVersion &version)
{
    if (file.isDirectory()) {
        ZQ_ASSERT(!file.isDirectory());
        return CFileRecord();
    }
    if (file.getSpaceID() != version.getSpaceID()) {
        ZQ_ASSERT((file.getSpaceID() == version.getSpaceID()));
        return CFileRecord();
    }
    if (file.getID() != version.getFileID()) {
        ZQ_ASSERT((file.getID() == version.getFileID()));
        return CFileRecord();
    }
    CFileRecord record;
    CFileRecordData *data = record.d.data();
    data->path = file.getPath();
    data->name = file.getName();
    data->fsid = file.getFSID();
    data->size = version.getSize();
    data->attributes = quint32(file.getAttributes());
    data->permissions = quint32(file.getPermissions());
    data->fingerprint = version.getFingerprint();
    data->createTime = file.getCreateTimeValue();
    data->createTimeKnown = data->createTime != 0.0;
    // The creation time of the version row serves as the modification time of the file content,
    // and sameTime compares it with the one on disk.
    data->modifyTime = version.getCreateTimeValue();
    return record;
}

// --- accessors ----------------------------------------------------------------

bool CFileRecord::isDirectory() const
{
    return d->isDirectory;
}

QString CFileRecord::getPath() const
{
    return d->path;
}

QString CFileRecord::getName() const
{
    return d->name;
}

QDateTime CFileRecord::getCreateTime() const
{
    if (!d->createTimeKnown)
        return QDateTime();
    return cachedTime(d->createTimeCache, d->createTime);
}

bool CFileRecord::hasCreateTime() const
{
    return d->createTimeKnown;
}

double CFileRecord::getCreateTimeMs() const
{
    return d->createTimeKnown ? d->createTime : 0.0;
}

// On a mismatch or a failed read the whole millisecond set earlier simply stays. The write skips
// detach, so call it only while the record is still being built.
void CFileRecord::takePreciseBirthTime(const QString &path, qint64 bornMs)
{
    // The file information names the entry a link leads to; the status read
    // here, the entry itself: only the same millisecond is the same birth.
    CPlatformFileSystem::EntryState state;
    if (CPlatformFileSystem::entryState(path, &state) && state.createdMs >= 0 && qint64(state.createdMs) == bornMs)
        d->createTime = state.createdMs;
}

void CFileRecord::setIdentity(quint64 device, quint64 inode)
{
    // The pointer is explicitly shared and does not detach on write. Without this call the change
    // would show up in every copy.
    d.detach();
    d->device = device;
    d->inode = inode;
}

quint64 CFileRecord::getDevice() const
{
    return d->device;
}

quint64 CFileRecord::getInode() const
{
    return d->inode;
}

QDateTime CFileRecord::getModifyTime() const
{
    return cachedTime(d->modifyTimeCache, d->modifyTime);
}

qint64 CFileRecord::getFSID() const
{
    return d->fsid;
}

qint64 CFileRecord::getSize() const
{
    return d->size;
}

quint32 CFileRecord::getAttributes() const
{
    return d->attributes;
}

quint32 CFileRecord::getPermissions() const
{
    return d->permissions;
}

CPath CFileRecord::getRoot() const
{
    return d->root;
}

bool CFileRecord::isNotInFileSystem() const
{
    return d->notInFileSystem;
}

int CFileRecord::getDriveType() const
{
    return d->driveType;
}

int CFileRecord::getFileSystemType() const
{
    return d->fileSystemType;
}

// An empty result with ok true means that there is no fingerprint to give, as for a folder or an
// absent entry without a stored one. Callers that need content must test for empty as well as for
// ok.
QByteArray CFileRecord::getFingerprint(bool *ok) const
{
    bool local;
    bool &result = useLocal(ok, local);
    result = true;
    // A fingerprint already held is returned as it is, so a later change to the file goes
    // unnoticed by this record. A fresh record is needed to see new content.
    if (d->isDirectory || d->notInFileSystem || !d->fingerprint.isEmpty())
        return d->fingerprint;
    CPath file;
    if (d->root.isEmpty()) {
        file = CPath(d->path);
        file += CPath(d->name);
    } else {
        // Each component as one name, as the listing read it; a component
        // that is no name ("..", one with a "/") gives no path at all.
        file = d->root;
        // Skipping empty parts drops the slashes at both ends: "/a/b/" gives "a" and then "b".
        for (const QStringRef &part : d->path.splitRef(QLatin1Char('/'), Qt::SkipEmptyParts))
            file = file.childPath(part.toString());
        file = file.childPath(d->name);
    }
    // Path and Name may come from other members: never read outside the root.
    if (!d->root.isEmpty() && !file.isSubPath(d->root, Qt::CaseSensitive)) {
        ZQ_CRITICAL << "File record lies outside its root:" << file.toString();
        result = false;
        return QByteArray();
    }
    QByteArray md5;
    // A failed read is not remembered, so the next call tries the file again.
    if (!CHash::hashFile(file.toString(), md5)) {
        result = false;
        return QByteArray();
    }
    d->fingerprint = md5;
    return md5;
}

namespace {

using TimeField = double CFileRecordData::*;
using TimeCache = QDateTime CFileRecordData::*;

// A new double drops the cached date-time; a date-time is stored with its double.
void storeTime(CFileRecordData &data, TimeField field, TimeCache cache, double msecs)
{
    // Setting an equal value keeps the cached date-time, which still matches it.
    if (msecs != data.*field) {
        data.*field = msecs;
        data.*cache = QDateTime();
    }
}

void storeTime(CFileRecordData &data, TimeField field, TimeCache cache, const QDateTime &time)
{
    data.*field = eventDateTimeToMsecs(time);
    // An invalid time leaves the cache null. A valid one is kept in UTC, like the times read from
    // disk.
    data.*cache = time.isValid() ? time.toUTC() : QDateTime();
}

} // namespace

void CFileRecord::setCreateTime(double msecs)
{
    d.detach();
    storeTime(*d, &CFileRecordData::createTime, &CFileRecordData::createTimeCache, msecs);
    // Any number passed here counts as known, even 0, unlike a 0 from a row.
    d->createTimeKnown = true;
}

void CFileRecord::setCreateTime(const QDateTime &time)
{
    d.detach();
    storeTime(*d, &CFileRecordData::createTime, &CFileRecordData::createTimeCache, time);
    d->createTimeKnown = time.isValid();
}

void CFileRecord::setModifyTime(double msecs)
{
    d.detach();
    storeTime(*d, &CFileRecordData::modifyTime, &CFileRecordData::modifyTimeCache, msecs);
}

void CFileRecord::setModifyTime(const QDateTime &time)
{
    d.detach();
    storeTime(*d, &CFileRecordData::modifyTime, &CFileRecordData::modifyTimeCache, time);
}

void CFileRecord::setNotInFileSystem(bool notInFileSystem)
{
    // Changing this to false lets getFingerprint read the file, so path, name and root must
    // already lead to it.
    d.detach();
    d->notInFileSystem = notInFileSystem;
}

void CFileRecord::setPermissions(quint32 permissions)
{
    d.detach();
    d->permissions = permissions;
}

void CFileRecord::setVolumeType(int driveType, int fileSystemType)
{
    d.detach();
    d->driveType = driveType;
    d->fileSystemType = fileSystemType;
}

// --- comparisons ----------------------------------------------------------------

bool CFileRecord::samePath(const CFileRecord &a, const CFileRecord &b)
{
    // An exact text comparison: case and a trailing slash both count.
    return a.d->path == b.d->path;
}

bool CFileRecord::sameName(const CFileRecord &a, const CFileRecord &b)
{
    return a.d->name == b.d->name;
}

bool CFileRecord::samePathAndName(const CFileRecord &a, const CFileRecord &b)
{
    return samePath(a, b) && sameName(a, b);
}

bool CFileRecord::equals(const CFileRecord &a, const CFileRecord &b, bool compareContent, bool *ok)
{
    bool local;
    // Records of different kinds count as a comparison that could not be made, so ok becomes
    // false. A different name or path is an ordinary false with ok left true.
    useLocal(ok, local) = a.isDirectory() == b.isDirectory();
    if (!*ok) {
        ZQ_ASSERT(*ok);
        return false;
    }
    return sameName(a, b) && samePath(a, b) && isSame(a, b, compareContent, ok);
}

bool CFileRecord::isSame(const CFileRecord &a, const CFileRecord &b, bool compareContent, bool *ok)
{
    bool local;
    useLocal(ok, local) = a.isDirectory() == b.isDirectory();
    if (!*ok) {
        ZQ_ASSERT(*ok);
        return false;
    }
    // The cheap fields first: the content is read only when they agree.
    bool result = sameTime(a, b, CF_CreateTime, ok) && sameDiskAttributes(a.d->attributes, b.d->attributes);
    // Folders are settled by creation time and attributes alone; their modification time and size
    // are not looked at.
    if (!result || a.isDirectory())
        return result;
    if (!sameTime(a, b, CF_ModifyTime, ok))
        return false;
    // Without compareContent the size alone stands for the content and no file is opened.
    return compareContent ? isSameFile(a, b, ok) : sameSize(a, b, ok);
}

bool CFileRecord::holdsVersion(const CFileRecord &copy, const CFileRecord &version, bool *ok)
{
    bool local;
    useLocal(ok, local) = !copy.isDirectory() && !version.isDirectory();
    if (!*ok) {
        ZQ_ASSERT(*ok);
        return false;
    }
    // The size comes first because it can rule a copy out without hashing the file.
    if (!sameSize(copy, version, ok) || !*ok)
        return false;
    // A version without a recorded fingerprint cannot be judged, so an empty one sets ok to false
    // instead of counting as different.
    const QByteArray recorded = version.getFingerprint(ok);
    if (!*ok || recorded.isEmpty()) {
        ZQ_ASSERT((*ok) && !recorded.isEmpty());
        *ok = false;
        return false;
    }
    // A separate flag keeps a read failure of the copy out of ok: the caller gets a plain false,
    // meaning not confirmed as this version.
    bool readable = false;
    const QByteArray actual = copy.getFingerprint(&readable);
    return readable && actual == recorded;
}

bool CFileRecord::isSameFile(const CFileRecord &a, const CFileRecord &b, bool *ok)
{
    bool local;
    useLocal(ok, local) = !a.isDirectory() && !b.isDirectory();
    if (!*ok) {
        ZQ_ASSERT(*ok);
        return false;
    }
    // Files of different sizes stop here, before either is hashed.
    return sameSize(a, b, ok) && sameFingerprint(a, b, ok);
}

bool CFileRecord::sameSize(const CFileRecord &a, const CFileRecord &b, bool *ok)
{
    bool local;
    useLocal(ok, local) = true;
    // A folder has no size to compare, so the answer is false while ok stays true.
    if (a.isDirectory() || b.isDirectory())
        return false;
    if (a.d->size < 0 || b.d->size < 0) {
        *ok = false;
        ZQ_ASSERT(*ok);
        return false;
    }
    return a.d->size == b.d->size;
}

bool CFileRecord::sameFingerprint(const CFileRecord &a, const CFileRecord &b, bool *ok)
{
    bool local;
    useLocal(ok, local) = true;
    if (a.isDirectory() || b.isDirectory())
        return false;
    const QByteArray f1 = a.getFingerprint(ok);
    // An empty fingerprint is treated as a failure. Otherwise two absent entries with nothing
    // stored would pass as having equal content.
    if (!*ok || f1.isEmpty()) {
        ZQ_ASSERT((*ok) && !f1.isEmpty());
        *ok = false;
        return false;
    }
    const QByteArray f2 = b.getFingerprint(ok);
    if (!*ok || f2.isEmpty()) {
        ZQ_ASSERT((*ok) && !f2.isEmpty());
        *ok = false;
        return false;
    }
    return f1 == f2;
}

bool CFileRecord::sameTime(const CFileRecord &a, const CFileRecord &b, CompareField field, bool *ok)
{
    bool local;
    const bool create = field == CF_CreateTime;
    // A birth time the file system does not keep is no sign of change.
    if (create && (!a.hasCreateTime() || !b.hasCreateTime())) {
        // Returns before the values are looked at, so the 0 kept for an unknown time is not
        // compared with a real one.
        useLocal(ok, local) = true;
        return true;
    }
    // Whole milliseconds as the date-times of the values give them, without making those.
    qint64 m1 = 0;
    qint64 m2 = 0;
    // A field that is not a time also ends up here as a failure, since the last condition rejects
    // it.
    useLocal(ok, local) = wholeMsecs(create ? a.d->createTime : a.d->modifyTime, &m1)
        && wholeMsecs(create ? b.d->createTime : b.d->modifyTime, &m2) && (create || field == CF_ModifyTime);
    if (!*ok) {
        ZQ_ASSERT(*ok);
        return false;
    }
    // 1500.25 and 1500.75 share a millisecond but differ here as 1500250 and 1500750. If only one
    // side has a fraction, 1500 and 1500.25 agree below. Rounding to microseconds absorbs tiny
    // differences in the doubles. The product fits, since a double with a fraction is below 2^52,
    // about 4.5e15. This test comes before the FAT step, so two precise times are not coarsened.
    if (create && hasFraction(a.d->createTime) && hasFraction(b.d->createTime))
        return std::llround(a.d->createTime * 1000.0) == std::llround(b.d->createTime * 1000.0);
    // One record on FAT is enough to coarsen both sides: 1239 from another volume agrees with
    // 1230, while 1240 does not.
    if (a.d->fileSystemType == CFSVolumeInfo::FAT || b.d->fileSystemType == CFSVolumeInfo::FAT) {
        m1 = toFatStep(m1);
        m2 = toFatStep(m2);
    }
    return m1 == m2;
}

// Takes no ok, so a comparison that could not be made reads as not equal. CF_Size and
// CF_Fingerprint give false as soon as either record is a folder.
bool CFileRecord::equalIn(const CFileRecord &a, const CFileRecord &b, CompareField field)
{
    switch (field) {
    case CF_DirectoriesFirst:
    case CF_FilesFirst:
        return a.isDirectory() == b.isDirectory();
    case CF_Path:
        return samePath(a, b);
    case CF_Name:
        return sameName(a, b);
    case CF_PathAndName:
        return samePathAndName(a, b);
    case CF_CreateTime:
    case CF_ModifyTime:
        return sameTime(a, b, field);
    case CF_FSID:
        return a.d->fsid == b.d->fsid;
    case CF_Size:
        return sameSize(a, b);
    case CF_Fingerprint:
        return sameFingerprint(a, b);
    case CF_Attributes:
        // Compares every stored bit, whereas isSame goes through sameDiskAttributes.
        return a.d->attributes == b.d->attributes;
    case CF_Permissions:
        return a.d->permissions == b.d->permissions;
    }
    return false;
}

bool CFileRecord::lessThan(const CFileRecord &other, CompareField field) const
{
    const CFileRecordData &a = *d;
    const CFileRecordData &b = *other.d;
    switch (field) {
    case CF_DirectoriesFirst:
        // Two entries of the same kind are neither less nor greater, so a further field has to
        // order them.
        return a.isDirectory && !b.isDirectory;
    case CF_FilesFirst:
        return !a.isDirectory && b.isDirectory;
    case CF_Path:
        return a.path < b.path;
    case CF_Name:
        return a.name < b.name;
    case CF_PathAndName:
        return a.path + a.name < b.path + b.name;
    case CF_CreateTime:
        // Orders by the date-times, which hold whole milliseconds, so 1500.25 and 1500.75 tie.
        return getCreateTime() < other.getCreateTime();
    case CF_ModifyTime:
        return getModifyTime() < other.getModifyTime();
    case CF_FSID:
        return a.fsid < b.fsid;
    case CF_Size:
        return a.size < b.size;
    // Sorting by this field can hash each file that has no fingerprint yet, and a failed read
    // sorts as an empty string.
    case CF_Fingerprint:
        // Compared as zero-terminated strings, as the stored order has it.
        return qstrcmp(getFingerprint().constData(), other.getFingerprint().constData()) < 0;
    case CF_Attributes:
        // Compared as signed numbers, so a value with the top bit set, such as 0x80000000, sorts
        // before 0.
        return qint32(a.attributes) < qint32(b.attributes);
    case CF_Permissions:
        return qint32(a.permissions) < qint32(b.permissions);
    }
    return false;
}

// Path and name are printed without a separator, so the path has to bring its own trailing slash.
// The times are rounded to whole milliseconds.
QString CFileRecord::toString() const
{
    return QStringLiteral("%1 %2%3 size=%4 fsid=%5 created=%6 modified=%7 attributes=%8")
        .arg(d->isDirectory ? QStringLiteral("folder") : QStringLiteral("file"), d->path, d->name)
        .arg(d->size)
        .arg(d->fsid)
        .arg(d->createTime, 0, 'f', 0)
        .arg(d->modifyTime, 0, 'f', 0)
        .arg(d->attributes);
}
