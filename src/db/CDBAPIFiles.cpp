// tbl_file: reads, insert and delete, single-column setters, the column groups
// that change together, and the statistics of a Space.

#include "db/CDBAPI.h"
#include "db/CDBAPIBinding.h"
#include "db/CDBFileFlag.h"
#include "db/CDBGlobal.h"
#include "db/CDBRowStream.h"
#include "misc/CTextHelpers.h"
#include "threading/logging/CLogStream.h"

namespace {

// Used by the single-column setters and deleteFile; the statements written out in full name the
// table themselves.
const QString FileTable = QStringLiteral("tbl_file");

// Filter kinds of CDBFileFlag::getSqlList.
constexpr int VisibleFiles = 7;
constexpr int TrashedFiles = 19;

} // namespace

// ---- names and paths ----------------------------------------------------------

bool CDBAPI::isValidFileName(const QString &name)
{
    // A slash separates folders, so it is allowed only as the whole name, which is how the root
    // entry is called: "/" passes while "a/b" and "a/" are refused.
    if (!((name == "/") || !name.contains("/"))) {
        ZQ_ASSERT(((name == "/") || !name.contains("/")));
        return false;
    }
    // A backslash separates folders on Windows, so a name holding one could be read there as a
    // path.
    if (name.contains("\\")) {
        ZQ_ASSERT(!name.contains("\\"));
        return false;
    }
    // Names come from other members too: one that the sync engine would turn
    // into the folder itself or its parent, or that ends a C string early, is
    // refused.
    const bool plainName = !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QChar(0));
    if (!plainName) {
        ZQ_ASSERT(plainName);
        return false;
    }
    return true;
}

// Checks the folder text of an entry, which starts and ends with a slash: "/" and "/docs/a/" pass,
// while "/docs" and "docs/" are refused. The name matters only when the path is empty.
bool CDBAPI::isValidFilePath(const QString &path, const QString &name)
{
    if (path.isEmpty()) {
        // Only the root entry of a Space sits in no folder.
        const bool root = !path.isNull() && name == QLatin1String("/");
        ZQ_ASSERT(root);
        return root;
    }
    // For "/" the first two tests look at the same single character, so the top folder counts as
    // framed.
    bool framed = path.startsWith(QLatin1Char('/')) && path.endsWith(QLatin1Char('/')) && !path.contains(QChar(0))
        && !path.contains(QLatin1Char('\\'));
    // "/" is left out because it has no segments; stripping its frame would leave an empty text,
    // which the loop would refuse.
    if (framed && path.size() > 1) {
        // Drops the first and last slash before splitting. "/a/b/" has 5 characters, so mid(1, 3)
        // gives "a/b" and the segments a and b. A doubled slash, as in "/a//b/", shows up as an
        // empty segment.
        const QStringList segments = path.mid(1, path.size() - 2).split(QLatin1Char('/'));
        for (const QString &segment : segments) {
            if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
                framed = false;
        }
    }
    ZQ_ASSERT(framed);
    return framed;
}

// ---- reads ------------------------------------------------------------------

CDBQuery CDBAPI::getFile(quint32 id)
{
    return select(QStringLiteral("SELECT * FROM tbl_file WHERE ID = ?"), { uintValue(id) });
}

CDBQuery CDBAPI::getFileByGlobalID(const QByteArray &globalID)
{
    return select(QStringLiteral("SELECT * FROM tbl_file WHERE GlobalID = ?"), { emptyIfNull(globalID) });
}

CDBQuery CDBAPI::getFilesByPathAndName(quint32 spaceID, const QString &path, const QString &name)
{
    return select(QStringLiteral("SELECT * FROM tbl_file WHERE SpaceID = ? AND Path = ? AND Name = ?"),
                  { uintValue(spaceID), emptyIfNull(path), emptyIfNull(name) });
}

CDBQuery CDBAPI::getFilesByPathNameAndFlags(quint32 spaceID, const QString &path, const QString &name,
                                            const QString &flagList)
{
    // The flags are numbers written into the text, so flagList must be a ready SQL list and not
    // user input. Path and name are bound, so a percent sign or a quote in them cannot alter the
    // statement.
    return select(
        QStringLiteral("SELECT * FROM tbl_file WHERE SpaceID = ? AND Path = ? AND Name = ? AND Flags IN (%1)").arg(flagList),
        { uintValue(spaceID), emptyIfNull(path), emptyIfNull(name) });
}

CDBQuery CDBAPI::getFileByVersionGlobalID(const QByteArray &versionGlobalID)
{
    // Goes from the version to its file through FileID and returns the columns of tbl_file alone.
    // The version id is tried in all three spellings.
    return select(
        QStringLiteral("SELECT f.* FROM tbl_file f, tbl_version v WHERE f.ID = v.FileID AND v.GlobalID IN (?, ?, ?)"),
        globalIDForms(versionGlobalID));
}

CDBQuery CDBAPI::getFilesByIDs(const QList<quint32> &ids, const QString &flagList)
{
    QString statement = QStringLiteral("SELECT * FROM tbl_file WHERE ID IN (%1)").arg(joinUIntList(ids, QStringLiteral(", ")));
    // An empty flagList means no filter on flags at all, not a filter that matches nothing.
    if (!flagList.isEmpty())
        statement += QStringLiteral(" AND Flags IN (%1)").arg(flagList);
    // The ids are part of the text, which differs with each list, so the statement is not
    // prepared.
    CDBQuery query = CDBQuery::createUnprepared(statement);
    query.execute();
    return query;
}

bool CDBAPI::streamFileNamesInFolder(CDBRowStream &stream, quint32 spaceID, const QString &folder)
{
    // A copy, because appendTrailingSlash changes its argument in place. Stored folders end with a
    // slash, so "/docs" would otherwise match nothing.
    QString path = folder;
    appendTrailingSlash(path);
    // The index over (SpaceID, Path, Name) holds the names: one range of it.
    stream.setStatement(QStringLiteral("SELECT Name FROM tbl_file WHERE SpaceID = ? AND Path = ?"));
    stream.bindValue(0, uintValue(spaceID));
    stream.bindValue(1, path);
    return stream.execute();
}

// Two numbers that together show whether the database has changed. In SQLite, data_version moves
// when another connection commits and total_changes() counts the rows changed through this one, so
// neither is enough alone. Stamps can be compared only if they come from the same connection. Both
// pointers must be valid, and on failure they are not written.
bool CDBAPI::readChangeStamp(qint64 *dataVersion, qint64 *totalChanges)
{
    CDBQuery query = prepare(QStringLiteral("SELECT data_version, total_changes() FROM pragma_data_version"), {});
    if (!query.execute() || !query.next())
        return false;
    *dataVersion = query.value(0).toLongLong();
    *totalChanges = query.value(1).toLongLong();
    return true;
}

// ---- insert and delete ------------------------------------------------------

bool CDBAPI::insertFile(quint32 spaceID, quint32 creatorID, quint32 trasherID, quint32 versionIDInFS,
                        const QString &path, const QString &name, const QByteArray &globalID, qint64 fsid,
                        quint32 flags, quint32 attributes, quint32 permissions, quint32 *newID, double createTime,
                        double trashTime)
{
    // Set first, so a refused name or path also leaves 0 and not a stale id.
    if (newID)
        *newID = 0;
    // A null path is checked as an empty one, which only the root entry named "/" may have. The
    // same replacement is used for the value bound below, so the check covers what is stored.
    if (!isValidFileName(name) || !isValidFilePath(emptyIfNull(path), name))
        return false;
    CDBQuery query = prepare(
        QStringLiteral("INSERT INTO tbl_file (SpaceID, CreatorID, TrasherID, CurrentVersionIDInFS, Path, Name, GlobalID, "
                       "CreateTime, TrashTime, FSID, Flags, Attributes, Permissions) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
                       "?, ?, ?, ?)"),
        { uintValue(spaceID), uintValue(creatorID), uintValue(trasherID), uintValue(versionIDInFS), emptyIfNull(path),
          emptyIfNull(name), emptyIfNull(globalID), createTime, trashTime, static_cast<qlonglong>(fsid),
          uintValue(flags), uintValue(attributes), uintValue(permissions) });
    return insertRow(query, newID);
}

bool CDBAPI::deleteFile(quint32 id)
{
    return deleteWhere(FileTable, QStringLiteral("ID"), id);
}

// ---- single columns ---------------------------------------------------------

bool CDBAPI::setFileFlags(quint32 id, quint32 flags)
{
    // Checked before the write, so a combination that CDBFileFlag does not accept leaves the row
    // as it was.
    if (!CDBFileFlag().isValid(flags)) {
        ZQ_ASSERT(CDBFileFlag().isValid(flags));
        return false;
    }
    return updateField(QStringLiteral("Flags"), id, FileTable, uintValue(flags));
}

bool CDBAPI::setFileCurrentVersionID(quint32 id, quint32 versionID)
{
    return updateField(QStringLiteral("CurrentVersionID"), id, FileTable, uintValue(versionID));
}

bool CDBAPI::setFileCurrentVersionIDInFS(quint32 id, quint32 versionID)
{
    return updateField(QStringLiteral("CurrentVersionIDInFS"), id, FileTable, uintValue(versionID));
}

bool CDBAPI::setFileCreateTime(quint32 id, const QDateTime &time)
{
    // Converts and passes on to the overload below, so both ways of giving the time end in the
    // same column write.
    return setFileCreateTime(id, CDBGlobal::dateTimeToDouble(time));
}

bool CDBAPI::setFileCreateTime(quint32 id, double msecs)
{
    return updateField(QStringLiteral("CreateTime"), id, FileTable, QVariant(msecs));
}

bool CDBAPI::setFileTrashTime(quint32 id, const QDateTime &time)
{
    return updateField(QStringLiteral("TrashTime"), id, FileTable, QVariant(CDBGlobal::dateTimeToDouble(time)));
}

bool CDBAPI::setFileFSID(quint32 id, qint64 fsid)
{
    return updateField(QStringLiteral("FSID"), id, FileTable, QVariant(static_cast<qlonglong>(fsid)));
}

bool CDBAPI::setFileVersionNo(quint32 id, quint32 versionNo)
{
    return updateField(QStringLiteral("VersionNo"), id, FileTable, uintValue(versionNo));
}

bool CDBAPI::setFileAttributes(quint32 id, quint32 attributes)
{
    return updateField(QStringLiteral("Attributes"), id, FileTable, uintValue(attributes));
}

bool CDBAPI::setFilePermissions(quint32 id, quint32 permissions)
{
    return updateField(QStringLiteral("Permissions"), id, FileTable, uintValue(permissions));
}

bool CDBAPI::setFileName(quint32 id, const QString &name)
{
    if (!isValidFileName(name))
        return false;
    // Only the name changes. A move that also renames needs setFilePath as well, and between the
    // two statements the row has one old and one new part.
    return updateField(QStringLiteral("Name"), id, FileTable, QVariant(emptyIfNull(name)));
}

bool CDBAPI::setFilePath(quint32 id, const QString &path)
{
    // A moved entry is never the Space root, so the folder text must be a
    // framed folder.
    if (!isValidFilePath(path, QString()))
        return false;
    return updateField(QStringLiteral("Path"), id, FileTable, QVariant(path));
}

bool CDBAPI::setFileCreatorID(quint32 id, quint32 creatorID)
{
    return updateField(QStringLiteral("CreatorID"), id, FileTable, uintValue(creatorID));
}

bool CDBAPI::setFileTrasherID(quint32 id, quint32 trasherID)
{
    return updateField(QStringLiteral("TrasherID"), id, FileTable, uintValue(trasherID));
}

// ---- column groups ----------------------------------------------------------

bool CDBAPI::updateFileAttributesAndPermissions(quint32 id, quint32 attributes, quint32 permissions)
{
    // Values follow the question marks from left to right, so the id comes last here and in the
    // other column groups, while the setters above pass it separately.
    return updateRowColumns(QStringLiteral("UPDATE tbl_file SET Attributes = ?, Permissions = ? WHERE ID = ?"),
                             { uintValue(attributes), uintValue(permissions), uintValue(id) });
}

bool CDBAPI::setFileVersionInFS(quint32 id, quint32 versionID, qint64 fsid)
{
    // The version on disk and its FSID describe the same file, so one statement writes both, and
    // no reader sees a new version with the FSID of the old one.
    return updateRowColumns(QStringLiteral("UPDATE tbl_file SET CurrentVersionIDInFS = ?, FSID = ? WHERE ID = ?"),
                             { uintValue(versionID), QVariant(static_cast<qlonglong>(fsid)), uintValue(id) });
}

bool CDBAPI::clearFileVersionInFS(quint32 id)
{
    // 0 in both columns stands for no version on disk. CurrentVersionID is left as it is.
    return updateRowColumns(QStringLiteral("UPDATE tbl_file SET CurrentVersionIDInFS = 0, FSID = 0 WHERE ID = ?"),
                             { uintValue(id) });
}

bool CDBAPI::setFileFlagsAndClearVersionInFS(quint32 id, quint32 newFlags)
{
    if (!CDBFileFlag().isValid(newFlags)) {
        ZQ_ASSERT(CDBFileFlag().isValid(newFlags));
        return false;
    }
    // New flags and the cleared disk state arrive together; with two statements, a failure between
    // them would leave the new flags beside a version still marked as on disk.
    return updateRowColumns(
        QStringLiteral("UPDATE tbl_file SET Flags = ?, CurrentVersionIDInFS = 0, FSID = 0 WHERE ID = ?"),
        { uintValue(newFlags), uintValue(id) });
}

bool CDBAPI::trashFile(quint32 id, quint32 newFlags, quint32 trasherID, const QDateTime &trashTime)
{
    if (!CDBFileFlag().isValid(newFlags)) {
        ZQ_ASSERT(CDBFileFlag().isValid(newFlags));
        return false;
    }
    // CurrentVersionID is not cleared, which is why getTrashStatistics can still add up the size
    // of trashed files through it, while the sum over CurrentVersionIDInFS no longer finds them.
    return updateRowColumns(QStringLiteral("UPDATE tbl_file SET Flags = ?, TrashTime = ?, TrasherID = ?, "
                                            "CurrentVersionIDInFS = 0, FSID = 0 WHERE ID = ?"),
                             { uintValue(newFlags), QVariant(CDBGlobal::dateTimeToDouble(trashTime)),
                               uintValue(trasherID), uintValue(id) });
}

// ---- statistics -------------------------------------------------------------

namespace {

// The first value of an aggregate over the Space's files whose flags are in
// the list; false when the statement fails.
template <typename T>
bool spaceAggregate(const QString &statement, quint32 spaceID, const QString &flagList, T *result)
{
    // arg() fills in the flag list and leaves the question mark for the Space, so each statement
    // passed in needs one %1 and one placeholder.
    CDBQuery query = CDBQuery::create(statement.arg(flagList));
    query.bindValue(0, uintValue(spaceID));
    if (!query.execute())
        return false;
    // A null result pointer is allowed: the statement still runs and its success is still
    // reported.
    if (result)
        *result = static_cast<T>(query.firstULongLong());
    return true;
}

const QString CountFiles = QStringLiteral("SELECT COUNT(ID) FROM tbl_file WHERE SpaceID = ? AND Flags IN (%1)");
// Sizes not yet known are stored as -1 and left out of the sums.
const QString SumOnDisk = QStringLiteral("SELECT SUM(v.Size) FROM tbl_version v, tbl_file f WHERE v.SpaceID = ? AND "
                                         "v.ID = f.CurrentVersionIDInFS AND f.Flags IN (%1) AND v.Size > 0");
// Differs from SumOnDisk only in the column that joins the version. For a file with version 10 on
// disk (300 bytes) and version 12 as current (500 bytes), SumOnDisk adds 300 and this adds 500.
const QString SumCurrent = QStringLiteral("SELECT SUM(v.Size) FROM tbl_version v, tbl_file f WHERE v.SpaceID = ? AND "
                                          "v.ID = f.CurrentVersionID AND f.Flags IN (%1) AND v.Size > 0");

} // namespace

// The three statements run in turn and the first failure stops the rest, so after false some
// results may be set and others untouched. They are separate reads: without a transaction around
// the call, a change in between can show in one and not in another.
bool CDBAPI::getSpaceFileStatistics(quint32 spaceID, qint32 *fileCount, qint64 *sizeOnDisk, qint64 *sizeOfCurrent)
{
    const QString flags = CDBFileFlag().getSqlList(VisibleFiles);
    return spaceAggregate(CountFiles, spaceID, flags, fileCount) && spaceAggregate(SumOnDisk, spaceID, flags, sizeOnDisk)
        && spaceAggregate(SumCurrent, spaceID, flags, sizeOfCurrent);
}

bool CDBAPI::getTrashStatistics(quint32 spaceID, qint32 *fileCount, qint64 *size)
{
    // The size comes from the current version of each file, as trashFile has cleared the version
    // on disk.
    const QString flags = CDBFileFlag().getSqlList(TrashedFiles);
    return spaceAggregate(CountFiles, spaceID, flags, fileCount) && spaceAggregate(SumCurrent, spaceID, flags, size);
}
