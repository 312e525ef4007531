/*
 * Holds a file row in memory and moves it between the database and the program. The fields live in
 * a shared data block that setters detach before writing, so a change stays in one copy. Lookups
 * build a CDBAPI query, with the filter kind first turned into a list of flag words, and hand the
 * query to the CDBRowList helpers, which give back records. insert() goes the other way and takes
 * over the new row ID. Times are kept as raw doubles and pass through cache slots when read or set
 * as QDateTime.
 */
#include "db/CDBFile.h"

#include <algorithm>

#include "db/CDBAPI.h"
#include "db/CDBFileFlag.h"
#include "db/CDBGlobal.h"
#include "db/CDBQuery.h"
#include "db/CDBRowList.h"
#include "db/CDBRowData.h"
#include "misc/CPath.h"
#include "threading/logging/CLogStream.h"

namespace {

// The stored values by themselves, apart from the time caches, so that two records can be compared
// field by field. A new field must also be added to operator==, readRow() and toString(), and to
// insert() if it is to be written; the compiler reports none of these when forgotten.
struct CDBFileFields
{
    quint32 ID = 0;
    quint32 SpaceID = 0;
    quint32 CurrentVersionID = 0;
    quint32 CurrentVersionIDInFS = 0;
    quint32 CreatorID = 0;
    quint32 TrasherID = 0;
    double CreateTime = 0.0;
    double TrashTime = 0.0;
    quint32 Flags = 0;
    qint64 FSID = 0;
    quint32 VersionNo = 0;
    qint32 Attributes = 0;
    qint32 Permissions = 0;
    QByteArray GlobalID;
    QString Path;
    QString Name;

    // Times are compared as raw doubles, without rounding. A NaN time makes the result false even
    // when a block is compared with itself.
    bool operator==(const CDBFileFields &o) const
    {
        return ID == o.ID && SpaceID == o.SpaceID && CurrentVersionID == o.CurrentVersionID
            && CurrentVersionIDInFS == o.CurrentVersionIDInFS && CreatorID == o.CreatorID && TrasherID == o.TrasherID
            && CreateTime == o.CreateTime && TrashTime == o.TrashTime && Flags == o.Flags && FSID == o.FSID
            && VersionNo == o.VersionNo && Attributes == o.Attributes && Permissions == o.Permissions
            && GlobalID == o.GlobalID && Path == o.Path && Name == o.Name;
    }
};

// The comma expression gives the void call an int value, so the types are registered during static
// initialization and no explicit call at startup is needed.
[[maybe_unused]] const int s_MetaTypesRegistered = (CDBFile::registerMetaTypes(), 0);

} // namespace

// Passes itself as the first template argument so that the base can work with the concrete type;
// the 2 is the number of time caches and must grow with the Cache enumeration.
class CDBFileData : public CDBRowData<CDBFileData, CDBFileFields, 2>
{
public:
    // Indexes of the cache slots. Each slot belongs to one time field, and getter and setters must
    // use the same pair.
    enum Cache { CreateTimeCache = 0, TrashTimeCache = 1 };
};

// Allocates a block of its own instead of taking the shared null one, so here isNull() has to
// compare by value.
CDBFile::CDBFile()
    : d(new CDBFileData)
{
}

CDBFile::CDBFile(const QExplicitlySharedDataPointer<CDBFileData> &data)
    : d(data)
{
}

// Copying and destruction are defaulted here and not in the header, because the shared pointer
// needs the complete CDBFileData, which the header only declares.
CDBFile::CDBFile(const CDBFile &other) = default;
CDBFile &CDBFile::operator=(const CDBFile &other) = default;
CDBFile::~CDBFile() = default;

CDBFile CDBFile::makeNull()
{
    return CDBFile(CDBFileData::null());
}

bool CDBFile::operator==(const CDBFile &other) const
{
    // The pointer test spares the field comparison for copies that still share their data.
    return d == other.d || d->m_Fields == other.d->m_Fields;
}

bool CDBFile::isNull() const
{
    // Two steps: the pointer test catches records from makeNull() cheaply, and the comparison
    // catches a block of its own that still equals the null record. A record therefore stops being
    // null through a changed value, not through detach() alone.
    return d == CDBFileData::null() || d->equalsNull();
}

void CDBFile::detach()
{
    // QExplicitlySharedDataPointer does not copy on write by itself. Without this call before a
    // write, the change would show in every record sharing the block. It copies only while the
    // block is shared.
    d.detach();
}

quint32 CDBFile::getID() const { return d->m_Fields.ID; }
quint32 CDBFile::getSpaceID() const { return d->m_Fields.SpaceID; }
quint32 CDBFile::getCurrentVersionID() const { return d->m_Fields.CurrentVersionID; }
quint32 CDBFile::getCurrentVersionIDInFS() const { return d->m_Fields.CurrentVersionIDInFS; }
quint32 CDBFile::getCreatorID() const { return d->m_Fields.CreatorID; }
quint32 CDBFile::getTrasherID() const { return d->m_Fields.TrasherID; }
quint32 CDBFile::getFlags() const { return d->m_Fields.Flags; }
qint64 CDBFile::getFSID() const { return d->m_Fields.FSID; }
quint32 CDBFile::getVersionNo() const { return d->m_Fields.VersionNo; }
qint32 CDBFile::getAttributes() const { return d->m_Fields.Attributes; }
qint32 CDBFile::getPermissions() const { return d->m_Fields.Permissions; }
QByteArray CDBFile::getGlobalID() const { return d->m_Fields.GlobalID; }
QString CDBFile::getPath() const { return d->m_Fields.Path; }
QString CDBFile::getName() const { return d->m_Fields.Name; }
// The flag tests look at single bits and do not ask whether the whole word is valid; a word can be
// Directory and Visible at once.
bool CDBFile::isDirectory() const { return d->m_Fields.Flags & CDBFileFlag::Directory; }
bool CDBFile::isTrashed() const { return d->m_Fields.Flags & CDBFileFlag::Trashed; }
bool CDBFile::isVisible() const { return d->m_Fields.Flags & CDBFileFlag::Visible; }
bool CDBFile::isVirtual() const { return d->m_Fields.Flags & CDBFileFlag::Virtual; }
double CDBFile::getCreateTimeValue() const { return d->m_Fields.CreateTime; }
double CDBFile::getTrashTimeValue() const { return d->m_Fields.TrashTime; }

QDateTime CDBFile::getCreateTime() const
{
    // Slot and field must name the same time, and the last argument settles how a stored 0 is
    // read: false here, true for the trash time.
    return d->m_Times.get(CDBFileData::CreateTimeCache, d->m_Fields.CreateTime, false);
}

QDateTime CDBFile::getTrashTime() const
{
    return d->m_Times.get(CDBFileData::TrashTimeCache, d->m_Fields.TrashTime, true);
}

// Every setter detaches first, even when the new value equals the old one. References into
// m_Fields taken earlier may then point to the block of the other copies.
void CDBFile::setID(quint32 id) { detach(); d->m_Fields.ID = id; }
void CDBFile::setSpaceID(quint32 spaceID) { detach(); d->m_Fields.SpaceID = spaceID; }
void CDBFile::setCurrentVersionID(quint32 versionID) { detach(); d->m_Fields.CurrentVersionID = versionID; }
void CDBFile::setCurrentVersionIDInFS(quint32 versionID) { detach(); d->m_Fields.CurrentVersionIDInFS = versionID; }
void CDBFile::setCreatorID(quint32 creatorID) { detach(); d->m_Fields.CreatorID = creatorID; }
void CDBFile::setTrasherID(quint32 trasherID) { detach(); d->m_Fields.TrasherID = trasherID; }
void CDBFile::setFlags(quint32 flags) { detach(); d->m_Fields.Flags = flags; }
void CDBFile::setFSID(qint64 fsid) { detach(); d->m_Fields.FSID = fsid; }
void CDBFile::setVersionNo(quint32 versionNo) { detach(); d->m_Fields.VersionNo = versionNo; }
void CDBFile::setAttributes(qint32 attributes) { detach(); d->m_Fields.Attributes = attributes; }
void CDBFile::setPermissions(qint32 permissions) { detach(); d->m_Fields.Permissions = permissions; }
void CDBFile::setGlobalID(const QByteArray &globalID) { detach(); d->m_Fields.GlobalID = globalID; }
void CDBFile::setPath(const QString &path) { detach(); d->m_Fields.Path = path; }
void CDBFile::setName(const QString &name) { detach(); d->m_Fields.Name = name; }

void CDBFile::setCreateTime(double msecs)
{
    detach();
    // The field is handed to setTime() together with its cache slot; assigning the field directly
    // would bypass the slot.
    d->setTime(CDBFileData::CreateTimeCache, d->m_Fields.CreateTime, msecs);
}

void CDBFile::setCreateTime(const QDateTime &time)
{
    detach();
    d->setTime(CDBFileData::CreateTimeCache, d->m_Fields.CreateTime, time);
}

void CDBFile::setTrashTime(double msecs)
{
    detach();
    d->setTime(CDBFileData::TrashTimeCache, d->m_Fields.TrashTime, msecs);
}

void CDBFile::setTrashTime(const QDateTime &time)
{
    detach();
    d->setTime(CDBFileData::TrashTimeCache, d->m_Fields.TrashTime, time);
}

// With Flags 0x4 (Visible), setting Trashed gives 0x6 and returns true. Setting Virtual after that
// gives 0x26 and returns false, because a trashed entry may not be virtual, yet 0x26 stays stored.
// A caller that gets false has to undo the change itself.
bool CDBFile::setFlag(quint32 flag, bool on)
{
    detach();
    if (on)
        d->m_Fields.Flags |= flag;
    else
        d->m_Fields.Flags &= ~flag;
    return CDBFileFlag().isValid(d->m_Fields.Flags);
}

bool CDBFile::isValid() const
{
    if (isNull())
        return false;
    const CDBFileFields &f = d->m_Fields;
    // The ID must be set, so a new record does not pass before insert() has given it one. The
    // version IDs, FSID and VersionNo are not checked here.
    bool valid = CDBFileFlag().isValid(f.Flags) && f.ID != 0 && f.SpaceID != 0;
    const bool named = !f.Path.isEmpty() && !f.Name.isEmpty();
    // The root folder is the one entry allowed to have an empty Path: it must be a directory named
    // "/". Everything else needs both a path and a name.
    const bool root = (f.Flags & CDBFileFlag::Directory) && f.Name == QLatin1String("/") && f.Path.isEmpty();
    valid = valid && (named || root) && f.CreatorID != 0;
    // A trashed entry must record who trashed it and when; a TrashTime of 0 counts as missing.
    if (f.Flags & CDBFileFlag::Trashed)
        valid = valid && f.TrasherID != 0 && f.TrashTime != 0.0;
    // Directories may go without a GlobalID, files may not.
    if (!(f.Flags & CDBFileFlag::Directory))
        valid = valid && !f.GlobalID.isEmpty();
    if (!valid) {
        ZQ_CRITICAL << toString();
    }
    return valid;
}

QString CDBFile::toString() const
{
    if (isNull())
        return QStringLiteral("empty CDBFile");
    const CDBFileFields &f = d->m_Fields;
    // The arg() calls fill the markers from the lowest number upwards, so their order must follow
    // the numbers: CT is %5 and therefore comes before VNO. A field put in the middle shifts all
    // markers after it.
    return QStringLiteral("Path: %1 Name: %2 Flags: %3 FSID: %4 CT: %5 VNO: %6 A: %7 P: %8 ID: %9 SID: %10 CVID: %11 "
                          "CVIDFS: %12 TT: %13 TID: %14 CID: %15 GID: %16")
        .arg(f.Path, f.Name)
        .arg(f.Flags)
        .arg(f.FSID)
        .arg(rowTimeText(getCreateTime()))
        .arg(f.VersionNo)
        .arg(f.Attributes)
        .arg(f.Permissions)
        .arg(f.ID)
        .arg(f.SpaceID)
        .arg(f.CurrentVersionID)
        .arg(f.CurrentVersionIDInFS)
        .arg(rowTimeText(getTrashTime()))
        .arg(f.TrasherID)
        .arg(f.CreatorID)
        .arg(rowAsciiText(f.GlobalID));
}

bool CDBFile::readRow(const CDBQuery &query, CDBFile &record)
{
    if (!CDBRowList<CDBFile>::isOnRow(query))
        return false;
    // The record passed in may share its block with other copies, so it is detached before f is
    // bound to the block. When the row check above fails, the record is left as it was.
    record.detach();
    CDBFileFields &f = record.d->m_Fields;
    f.ID = query.getUInt(QStringLiteral("ID"));
    f.SpaceID = query.getUInt(QStringLiteral("SpaceID"));
    f.CurrentVersionID = query.getUInt(QStringLiteral("CurrentVersionID"));
    f.CurrentVersionIDInFS = query.getUInt(QStringLiteral("CurrentVersionIDInFS"));
    f.CreatorID = query.getUInt(QStringLiteral("CreatorID"));
    f.TrasherID = query.getUInt(QStringLiteral("TrasherID"));
    // The times go through the setters for the sake of their cache slots. These setters detach
    // again, which copies nothing since the block is already unshared, so f stays bound to the
    // record's data.
    record.setCreateTime(query.getDouble(QStringLiteral("CreateTime")));
    record.setTrashTime(query.getDouble(QStringLiteral("TrashTime")));
    record.setFlags(query.getUInt(QStringLiteral("Flags")));
    f.FSID = query.getLongLong(QStringLiteral("FSID"));
    f.VersionNo = query.getUInt(QStringLiteral("VersionNo"));
    // Attributes and Permissions are signed here but travel as unsigned numbers, the reverse of
    // the casts in insert(): -1 is passed on as 4294967295 and becomes -1 again.
    f.Attributes = static_cast<qint32>(query.getUInt(QStringLiteral("Attributes")));
    f.Permissions = static_cast<qint32>(query.getUInt(QStringLiteral("Permissions")));
    f.GlobalID = query.getByteArray(QStringLiteral("GlobalID"));
    f.Path = query.getString(QStringLiteral("Path"));
    f.Name = query.getString(QStringLiteral("Name"));
    return true;
}

QList<CDBFile> CDBFile::listFromQuery(CDBQuery &query, bool *ok)
{
    return CDBRowList<CDBFile>::list(query, ok);
}

CDBFile CDBFile::fromQuery(CDBQuery &query, bool *ok)
{
    return CDBRowList<CDBFile>::single(query, ok);
}

QList<CDBFile> CDBFile::listByPathAndName(quint32 spaceID, const QString &folder, const QString &name, int filterKind,
                                          bool *ok)
{
    CDBAPI api;
    // getSqlList() turns the kind into the flag words allowed in the row. A kind outside 0 to 29
    // trips its assertion and yields a null text, so callers must pass a known one.
    CDBQuery query = api.getFilesByPathNameAndFlags(spaceID, folder, name, CDBFileFlag().getSqlList(filterKind));
    return listFromQuery(query, ok);
}

QList<CDBFile> CDBFile::listByFolder(quint32 spaceID, const QString &folder, int filterKind, int versionOnDisk,
                                     bool *ok)
{
    CDBAPI api;
    CDBQuery query = api.findFilesInFolder(spaceID, folder, CDBFileFlag().getSqlList(filterKind), false,
                                           versionOnDisk, QString(), CDBGlobal::MM_Exact, true, 0);
    return listFromQuery(query, ok);
}

QList<CDBFile> CDBFile::listTrashedBelow(quint32 spaceID, const QString &folder, bool *ok)
{
    // Filter kind 20: Trashed and Visible, folders included.
    CDBAPI api;
    CDBQuery query = api.findFilesByNameBelow(spaceID, folder, CDBFileFlag().getSqlList(20), QString());
    return listFromQuery(query, ok);
}

QList<CDBFile> CDBFile::listBelow(quint32 spaceID, const CPath &folder, const CPath &subPath, int filterKind,
                                  bool recursive, int versionOnDisk, const QString &name, bool nameCaseSensitive,
                                  const QDateTime &activeSince, bool *ok)
{
    CDBAPI api;
    CDBQuery query = api.findFilesBelow(spaceID, folder, subPath, CDBFileFlag().getSqlList(filterKind), recursive,
                                        versionOnDisk, name, nameCaseSensitive, activeSince);
    return listFromQuery(query, ok);
}

QList<CDBFile> CDBFile::listByFoldedName(quint32 spaceID, const CPath &folder, int filterKind, const QString &name,
                                         bool *ok)
{
    CDBAPI api;
    // This query takes the folder as text, unlike findFilesBelow(), which takes the CPath itself.
    CDBQuery query = api.findFilesByFoldedName(spaceID, folder.toFolderText(), CDBFileFlag().getSqlList(filterKind), name);
    return listFromQuery(query, ok);
}

QList<CDBFile> CDBFile::listBelowDescending(quint32 spaceID, const CPath &folder, const CPath &subPath, int filterKind,
                                            int versionOnDisk, const QString &name, const QDateTime &activeSince,
                                            bool *ok)
{
    CDBAPI api;
    CDBQuery query = api.findFilesBelowDescending(spaceID, folder, subPath, CDBFileFlag().getSqlList(filterKind),
                                                  versionOnDisk, name, activeSince);
    return listFromQuery(query, ok);
}

CDBFile CDBFile::getByID(quint32 id, bool *ok)
{
    CDBAPI api;
    CDBQuery query = api.getFile(id);
    // An unknown ID gives a null record, so callers should test isNull() before using the result.
    return fromQuery(query, ok);
}

CDBFile CDBFile::getByGlobalID(const QByteArray &globalID, bool *ok)
{
    CDBAPI api;
    CDBQuery query = api.getFileByGlobalID(globalID);
    return fromQuery(query, ok);
}

CDBFile CDBFile::getByVersionGlobalID(const QByteArray &versionGlobalID, bool *ok)
{
    CDBAPI api;
    CDBQuery query = api.getFileByVersionGlobalID(versionGlobalID);
    return fromQuery(query, ok);
}

bool CDBFile::insert()
{
    // f refers to the current block and must not be used after setID(), which may move the record
    // to a new one.
    const CDBFileFields &f = d->m_Fields;
    quint32 id = 0;
    CDBAPI api;
    // The record's own ID is ignored. CurrentVersionID and VersionNo are not handed over either,
    // so the record keeps its values for them whatever the row holds. On failure the record stays
    // unchanged.
    if (!api.insertFile(f.SpaceID, f.CreatorID, f.TrasherID, f.CurrentVersionIDInFS, f.Path, f.Name, f.GlobalID, f.FSID,
                        f.Flags, static_cast<quint32>(f.Attributes), static_cast<quint32>(f.Permissions), &id,
                        f.CreateTime, f.TrashTime))
        return false;
    // Copies made before the insert keep their old ID, since setID() detaches this record from
    // them.
    setID(id);
    return true;
}

int CDBFile::removeFromListByID(QList<CDBFile> &list, quint32 id)
{
    // remove_if moves the kept records to the front in their old order and returns where the
    // leftovers start. They must be counted before erase(), which invalidates the iterators.
    const auto end = std::remove_if(list.begin(), list.end(), [id](const CDBFile &record) { return record.getID() == id; });
    const int removed = static_cast<int>(std::distance(end, list.end()));
    list.erase(end, list.end());
    return removed;
}

void CDBFile::registerMetaTypes()
{
    // Queued connections find argument types by the name written in the signal, so the alias
    // CDBFileList is registered under its own name. Registering again does no harm.
    qRegisterMetaType<CDBFile>("CDBFile");
    qRegisterMetaType<CDBFileList>("CDBFileList");
}

QDebug operator<<(QDebug debug, const CDBFile &record)
{
    // Restores the caller's quoting and spacing settings on return; noquote() keeps the text free
    // of quotation marks and escapes.
    QDebugStateSaver saver(debug);
    debug.noquote().nospace() << record.toString();
    return debug;
}
