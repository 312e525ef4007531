/*
 * Holds one version row of a file as a value that is cheap to copy, and reads such rows from
 * queries or inserts them. Copies share one data block until a setter detaches, so a change stays
 * within the record it was made on. Times are kept as numbers in the fields, and their QDateTime
 * forms sit in separate cache slots that have to follow them. The static lookups ask CDBAPI for a
 * query and turn its rows into records through CDBRowList; an optional ok flag is passed along to
 * report the outcome.
 */
#include "db/CDBVersion.h"


#include "db/CDBAPI.h"
#include "db/CDBFile.h"
#include "db/CDBGlobal.h"
#include "db/CDBQuery.h"
#include "db/CDBRowList.h"
#include "db/CDBRowData.h"
#include "db/CDBVersionFlag.h"
#include "threading/logging/CLogStream.h"

namespace {

// The stored values of a row, without the cached date-time forms. The defaults matter: isValid()
// takes zero as not set for the ID, SpaceID, CreatorID, DeleterID and DeleteTime.
struct CDBVersionFields
{
    quint32 ID = 0;
    quint32 SpaceID = 0;
    quint32 FileID = 0;
    quint32 ParentVersionID = 0;
    quint32 ResolvingVersionID = 0;
    quint32 CreatorID = 0;
    quint32 DeleterID = 0;
    double CreateTime = 0.0;
    double DeleteTime = 0.0;
    double ArchiveTime = 0.0;
    qint64 Size = 0;
    quint32 VersionNo = 0;
    quint32 Flags = 0;
    QByteArray Fingerprint;
    QByteArray GlobalID;
    QByteArray ResourceID;

    // Times are compared as exact doubles, with no tolerance. A new field has to be added here
    // too, or records that differ only in it compare as equal.
    bool operator==(const CDBVersionFields &o) const
    {
        return ID == o.ID && SpaceID == o.SpaceID && FileID == o.FileID && ParentVersionID == o.ParentVersionID
            && ResolvingVersionID == o.ResolvingVersionID && CreatorID == o.CreatorID && DeleterID == o.DeleterID
            && CreateTime == o.CreateTime && DeleteTime == o.DeleteTime && ArchiveTime == o.ArchiveTime
            && Size == o.Size && VersionNo == o.VersionNo && Flags == o.Flags && Fingerprint == o.Fingerprint
            && GlobalID == o.GlobalID && ResourceID == o.ResourceID;
    }
};

// Version filter kinds of CDBVersionFlag::getSqlList.
constexpr int AllVersions = 0;
constexpr int NotDeleted = 1;
constexpr int ConflictedVersions = 5;

// The initializer runs during static initialization and is there for its side effect; the comma
// expression only gives the constant a value.
[[maybe_unused]] const int s_MetaTypesRegistered = (CDBVersion::registerMetaTypes(), 0);

} // namespace

// The 3 has to match the number of Cache entries below, which index the time slots.
class CDBVersionData : public CDBRowData<CDBVersionData, CDBVersionFields, 3>
{
public:
    enum Cache { CreateTimeCache = 0, DeleteTimeCache = 1, ArchiveTimeCache = 2 };
};

CDBVersion::CDBVersion()
    : d(new CDBVersionData)
{
}

// Shares the given block instead of copying it; makeNull() uses this to hand out the common null
// block.
CDBVersion::CDBVersion(const QExplicitlySharedDataPointer<CDBVersionData> &data)
    : d(data)
{
}

// Defaulted here, where CDBVersionData is a complete type, because copying and releasing the
// shared pointer need its definition.
CDBVersion::CDBVersion(const CDBVersion &other) = default;
CDBVersion &CDBVersion::operator=(const CDBVersion &other) = default;
CDBVersion::~CDBVersion() = default;

CDBVersion CDBVersion::makeNull()
{
    return CDBVersion(CDBVersionData::null());
}

bool CDBVersion::operator==(const CDBVersion &other) const
{
    // Copies that still share a block are equal without a look at the fields. Otherwise only the
    // fields decide; whether a time was already converted makes no difference.
    return d == other.d || d->m_Fields == other.d->m_Fields;
}

bool CDBVersion::isNull() const
{
    // The pointer test settles records from makeNull() at once; equalsNull() is for those with a
    // block of their own, such as a default-constructed one.
    return d == CDBVersionData::null() || d->equalsNull();
}

// QExplicitlySharedDataPointer does not copy on write by itself, so a setter has to call this
// before it writes. Without it the change would show in every record that shares the block, the
// common null one included. A block with a single owner is not copied.
void CDBVersion::detach()
{
    d.detach();
}

quint32 CDBVersion::getID() const { return d->m_Fields.ID; }
quint32 CDBVersion::getSpaceID() const { return d->m_Fields.SpaceID; }
quint32 CDBVersion::getFileID() const { return d->m_Fields.FileID; }
quint32 CDBVersion::getParentVersionID() const { return d->m_Fields.ParentVersionID; }
quint32 CDBVersion::getResolvingVersionID() const { return d->m_Fields.ResolvingVersionID; }
quint32 CDBVersion::getCreatorID() const { return d->m_Fields.CreatorID; }
quint32 CDBVersion::getDeleterID() const { return d->m_Fields.DeleterID; }
qint64 CDBVersion::getSize() const { return d->m_Fields.Size; }
quint32 CDBVersion::getVersionNo() const { return d->m_Fields.VersionNo; }
quint32 CDBVersion::getFlags() const { return d->m_Fields.Flags; }
QByteArray CDBVersion::getFingerprint() const { return d->m_Fields.Fingerprint; }
QByteArray CDBVersion::getGlobalID() const { return d->m_Fields.GlobalID; }
QByteArray CDBVersion::getResourceID() const { return d->m_Fields.ResourceID; }
// Looks at the flag alone; DeleterID and DeleteTime are not consulted.
bool CDBVersion::isDeleted() const { return d->m_Fields.Flags & CDBVersionFlag::Deleted; }
double CDBVersion::getCreateTimeValue() const { return d->m_Fields.CreateTime; }
double CDBVersion::getDeleteTimeValue() const { return d->m_Fields.DeleteTime; }
double CDBVersion::getArchiveTimeValue() const { return d->m_Fields.ArchiveTime; }

// Passes false for nullIfZero, so a stored zero is converted like any other value, while the
// delete and archive times below pass true. The slot is filled on first use even though the getter
// is const.
QDateTime CDBVersion::getCreateTime() const
{
    return d->m_Times.get(CDBVersionData::CreateTimeCache, d->m_Fields.CreateTime, false);
}

QDateTime CDBVersion::getDeleteTime() const
{
    return d->m_Times.get(CDBVersionData::DeleteTimeCache, d->m_Fields.DeleteTime, true);
}

QDateTime CDBVersion::getArchiveTime() const
{
    return d->m_Times.get(CDBVersionData::ArchiveTimeCache, d->m_Fields.ArchiveTime, true);
}

// Reads the cache slot without filling it, so a stored delete time counts only once its date-time
// form is held there.
bool CDBVersion::hasDeleteInfo() const
{
    return d->m_Fields.DeleterID != 0 && d->m_Times.holdsValid(CDBVersionData::DeleteTimeCache);
}

void CDBVersion::setSpaceID(quint32 spaceID) { detach(); d->m_Fields.SpaceID = spaceID; }
void CDBVersion::setFileID(quint32 fileID) { detach(); d->m_Fields.FileID = fileID; }
void CDBVersion::setParentVersionID(quint32 versionID) { detach(); d->m_Fields.ParentVersionID = versionID; }
void CDBVersion::setResolvingVersionID(quint32 versionID) { detach(); d->m_Fields.ResolvingVersionID = versionID; }
void CDBVersion::setCreatorID(quint32 creatorID) { detach(); d->m_Fields.CreatorID = creatorID; }
void CDBVersion::setDeleterID(quint32 deleterID) { detach(); d->m_Fields.DeleterID = deleterID; }
void CDBVersion::setSize(qint64 size) { detach(); d->m_Fields.Size = size; }
void CDBVersion::setVersionNo(quint32 versionNo) { detach(); d->m_Fields.VersionNo = versionNo; }
void CDBVersion::setFlags(quint32 flags) { detach(); d->m_Fields.Flags = flags; }
void CDBVersion::setFingerprint(const QByteArray &fingerprint) { detach(); d->m_Fields.Fingerprint = fingerprint; }
void CDBVersion::setGlobalID(const QByteArray &globalID) { detach(); d->m_Fields.GlobalID = globalID; }
void CDBVersion::setResourceID(const QByteArray &resourceID) { detach(); d->m_Fields.ResourceID = resourceID; }

// The slot and the field given to setTime() must belong to the same time. Writing the field alone
// would not be enough: a slot that is already filled is returned by the getter without another
// look at the number.
void CDBVersion::setCreateTime(double msecs)
{
    detach();
    d->setTime(CDBVersionData::CreateTimeCache, d->m_Fields.CreateTime, msecs);
}

void CDBVersion::setCreateTime(const QDateTime &time)
{
    detach();
    d->setTime(CDBVersionData::CreateTimeCache, d->m_Fields.CreateTime, time);
}

void CDBVersion::setDeleteTime(double msecs)
{
    detach();
    d->setTime(CDBVersionData::DeleteTimeCache, d->m_Fields.DeleteTime, msecs);
}

void CDBVersion::setDeleteTime(const QDateTime &time)
{
    detach();
    d->setTime(CDBVersionData::DeleteTimeCache, d->m_Fields.DeleteTime, time);
}

void CDBVersion::setArchiveTime(double msecs)
{
    detach();
    d->setTime(CDBVersionData::ArchiveTimeCache, d->m_Fields.ArchiveTime, msecs);
}

// The change stays even when the result is false, which only tells that the new combination of
// flags is not a valid one. With Flags 5, switching on 2 gives 7, and switching off 4 gives 5 & ~4
// = 1.
bool CDBVersion::setFlag(quint32 flag, bool on)
{
    detach();
    if (on)
        d->m_Fields.Flags |= flag;
    else
        d->m_Fields.Flags &= ~flag;
    return CDBVersionFlag().isValid(d->m_Fields.Flags);
}

bool CDBVersion::isValid() const
{
    if (isNull())
        return false;
    const CDBVersionFields &f = d->m_Fields;
    // FileID is not required. The deleter and the delete time must be both set or both zero:
    // DeleterID 7 with DeleteTime 0.0 compares true with false and makes the record invalid.
    const bool valid = f.ID != 0 && f.SpaceID != 0 && f.CreatorID != 0 && !f.GlobalID.isEmpty()
        && ((f.DeleterID != 0) == (f.DeleteTime != 0.0));
    if (!valid) {
        // A null record has returned above without a message; only a filled but inconsistent one
        // is logged.
        ZQ_CRITICAL << toString();
    }
    return valid;
}

QString CDBVersion::toString() const
{
    if (isNull())
        return QStringLiteral("empty CDBVersion");
    // Each arg() call below fills the lowest marker still open, so the calls have to follow the
    // marker numbers: the creator comes thirteenth, after the fingerprint, and not beside the
    // other IDs.
    const CDBVersionFields &f = d->m_Fields;
    // Digests and blob ids are written as the hexadecimal of their bytes.
    return QStringLiteral("ID: %1 SID: %2 FID: %3 PVID: %4 RVID: %5 CT: %6 DT: %7 AT: %8 S: %9 VNO: %10 Flags: %11 "
                          "FP: %12 CID: %13 DID: %14 RID: %15 GID: %16")
        .arg(f.ID)
        .arg(f.SpaceID)
        .arg(f.FileID)
        .arg(f.ParentVersionID)
        .arg(f.ResolvingVersionID)
        .arg(rowTimeText(getCreateTime()))
        .arg(rowTimeText(getDeleteTime()))
        .arg(rowTimeText(getArchiveTime()))
        .arg(f.Size)
        .arg(f.VersionNo)
        .arg(f.Flags)
        .arg(QString::fromLatin1(f.Fingerprint.toHex()))
        .arg(f.CreatorID)
        .arg(f.DeleterID)
        .arg(QString::fromLatin1(f.ResourceID.toHex()))
        .arg(rowAsciiText(f.GlobalID));
}

bool CDBVersion::readRow(const CDBQuery &query, CDBVersion &record)
{
    // When the query is not on a row, the record is left as it was.
    if (!CDBRowList<CDBVersion>::isOnRow(query))
        return false;
    // Detaching has to come before the reference is taken, as it may give the record a new block.
    // The setters called below detach again, but by then the block has one owner and stays in
    // place, so f remains good to the end.
    record.detach();
    CDBVersionFields &f = record.d->m_Fields;
    f.ID = query.getUInt(QStringLiteral("ID"));
    f.SpaceID = query.getUInt(QStringLiteral("SpaceID"));
    f.FileID = query.getUInt(QStringLiteral("FileID"));
    f.ParentVersionID = query.getUInt(QStringLiteral("ParentVersionID"));
    f.ResolvingVersionID = query.getUInt(QStringLiteral("ResolvingVersionID"));
    // The times go through the setters and not through f, so that a record reused for another row
    // does not keep the cached dates of the previous one.
    record.setCreateTime(query.getDouble(QStringLiteral("CreateTime")));
    record.setDeleteTime(query.getDouble(QStringLiteral("DeleteTime")));
    record.setArchiveTime(query.getDouble(QStringLiteral("ArchiveTime")));
    f.Size = query.getLongLong(QStringLiteral("Size"));
    f.VersionNo = query.getUInt(QStringLiteral("VersionNo"));
    record.setFlags(query.getUInt(QStringLiteral("Flags")));
    f.Fingerprint = query.getByteArray(QStringLiteral("Fingerprint"));
    f.CreatorID = query.getUInt(QStringLiteral("CreatorID"));
    f.GlobalID = query.getByteArray(QStringLiteral("GlobalID"));
    f.DeleterID = query.getUInt(QStringLiteral("DeleterID"));
    f.ResourceID = query.getByteArray(QStringLiteral("ResourceID"));
    return true;
}

QList<CDBVersion> CDBVersion::listFromQuery(CDBQuery &query, bool *ok)
{
    return CDBRowList<CDBVersion>::list(query, ok);
}

CDBVersion CDBVersion::fromQuery(CDBQuery &query, bool *ok)
{
    return CDBRowList<CDBVersion>::single(query, ok);
}

// The filter kind is one of CDBVersionFlag's numbers, like the constants at the top; getSqlList()
// turns it into the text that limits the query.
QList<CDBVersion> CDBVersion::listByFile(quint32 fileID, int filterKind, bool *ok)
{
    CDBAPI api;
    CDBQuery query = api.getVersionsOfFile(fileID, CDBVersionFlag().getSqlList(filterKind), true);
    return listFromQuery(query, ok);
}

QList<CDBVersion> CDBVersion::listConflictsOfFile(quint32 fileID, bool *ok)
{
    CDBAPI api;
    CDBQuery query = api.getVersionsOfFile(fileID, CDBVersionFlag().getSqlList(ConflictedVersions), false);
    return listFromQuery(query, ok);
}

QList<CDBVersion> CDBVersion::listUnnumberedOfFile(quint32 fileID, bool *ok)
{
    CDBAPI api;
    CDBQuery query = api.getUnnumberedVersions(fileID);
    return listFromQuery(query, ok);
}

CDBVersion CDBVersion::getByID(quint32 id, bool *ok)
{
    CDBAPI api;
    CDBQuery query = api.getVersion(id);
    return fromQuery(query, ok);
}

CDBVersion CDBVersion::getByGlobalID(const QByteArray &globalID, bool *ok)
{
    CDBAPI api;
    CDBQuery query = api.getVersionByGlobalID(globalID);
    return fromQuery(query, ok);
}

// Prefers the version the file row names as current; only when that ID is 0 does it take the first
// version that is not deleted, in the order the query returns them.
CDBVersion CDBVersion::getCurrentOfFile(quint32 fileID, bool *ok)
{
    bool localOk = false;
    // The flag is read below, so a caller that passed null gets a local one.
    if (!ok)
        ok = &localOk;
    const CDBFile file = CDBFile::getByID(fileID, ok);
    // The flag keeps what the file lookup reported: a row that was read but is not valid gives a
    // null version while ok can still be true.
    if (!(*ok && file.isValid())) {
        zqPrintAssert("(ok && file.isValid())", __FILE__, __LINE__);
        return makeNull();
    }
    CDBAPI api;
    if (file.getCurrentVersionID() != 0) {
        CDBQuery query = api.getVersion(file.getCurrentVersionID());
        return fromQuery(query, ok);
    }
    CDBQuery query = api.getVersionsOfFile(fileID, CDBVersionFlag().getSqlList(NotDeleted), false);
    const QList<CDBVersion> versions = listFromQuery(query, ok);
    // No version left that is not deleted: no current version.
    return versions.isEmpty() ? makeNull() : versions.first();
}

// Gives a number to each version of the file, deleted ones included, for those stored with
// VersionNo 0 as well; nothing is written back. An unnumbered version gets one more than the
// highest number met so far, so the result depends on the order of the list. Stored numbers 1, 0,
// 4, 0 become 1, 2, 4, 5.
QMap<quint32, quint32> CDBVersion::mapByFile(quint32 fileID, bool *ok)
{
    QMap<quint32, quint32> numbers;
    quint32 highest = 0;
    for (const CDBVersion &version : listByFile(fileID, AllVersions, ok)) {
        if (version.getVersionNo() > highest)
            highest = version.getVersionNo();
        if (version.getVersionNo() != 0) {
            numbers.insert(version.getID(), version.getVersionNo());
        } else {
            ++highest;
            numbers.insert(version.getID(), highest);
        }
    }
    return numbers;
}

// Stores the record and takes over the ID the database gave it; an ID it already had is not passed
// on, nor are the deleter and the delete time. On failure the record is unchanged.
bool CDBVersion::insert()
{
    const CDBVersionFields &f = d->m_Fields;
    quint32 id = 0;
    CDBAPI api;
    if (!api.insertVersion(f.SpaceID, f.FileID, f.ParentVersionID, f.ResolvingVersionID, f.CreatorID, f.Size,
                           f.VersionNo, f.Flags, f.Fingerprint, f.GlobalID, f.ResourceID, &id, f.CreateTime,
                           f.ArchiveTime))
        return false;
    // Detached only after the insert succeeded, so other copies keep their old ID. From here f may
    // refer to the block left behind, which is why the ID is written through d.
    detach();
    d->m_Fields.ID = id;
    return true;
}

// Registering by name lets queued signals carry these types; the list needs its own entry because
// signal signatures are matched by the alias as written.
void CDBVersion::registerMetaTypes()
{
    qRegisterMetaType<CDBVersion>("CDBVersion");
    qRegisterMetaType<CDBVersionList>("CDBVersionList");
}

QDebug operator<<(QDebug debug, const CDBVersion &record)
{
    // Puts the caller's quoting and spacing back on return, as the next line changes both.
    QDebugStateSaver saver(debug);
    debug.noquote().nospace() << record.toString();
    return debug;
}
