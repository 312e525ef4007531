// Searches of tbl_file below a folder of a Space: the composed search, its
// fixed-option forms, the scanner's reads, the existence tests of the file
// tree and the count of entries below a folder.

#include "db/CDBAPI.h"
#include "db/CDBAPIBinding.h"
#include "db/CDBFileFlag.h"
#include "db/CDBGlobal.h"
#include "db/CDBRowStream.h"
#include "db/CDBVersionFlag.h"
#include "misc/CPath.h"
#include "misc/CTextHelpers.h"
#include "threading/logging/CLogStream.h"

namespace {

// Filter kinds of CDBFileFlag::getSqlList and CDBVersionFlag::getSqlList.
constexpr int VisibleFolders = 6;
constexpr int SearchVisibleFiles = 7;
constexpr int VersionsNotDeleted = 1;

QString folderText(const QString &folder)
{
    QString text = folder;
    appendTrailingSlash(text);
    return text;
}

QString joinedFolderText(const CPath &basePath, const CPath &relativePath)
{
    CPath folder = basePath;
    folder += relativePath;
    return folder.toFolderText();
}

// The condition on the folder column: the folder itself, or every path below
// it. Below: the GLOB prefix, and beside it the same rows as a range that the
// index over (SpaceID, Path) can use; GLOB alone makes SQLite read every row
// of the Space.
QString folderCondition(const QString &column, bool recursive)
{
    if (!recursive)
        return QStringLiteral("%1 = ?").arg(column);
    return QStringLiteral("(%1 AND %2 >= ? AND %2 < ?)")
        .arg(CDBGlobal::makeMatchCondition(column, false, true).trimmed(), column);
}

// The least text above every text that starts with the prefix, in the order
// of the collation UTF16 (code units compared one by one). A folder text ends
// in "/", so this is the folder with "0" in place of its last "/". Only a
// text of U+FFFF alone has none (empty).
QString prefixUpperBound(const QString &prefix)
{
    QString upper = prefix;
    while (!upper.isEmpty() && upper.back().unicode() == 0xFFFF)
        upper.chop(1);
    if (!upper.isEmpty())
        upper.back() = QChar(static_cast<ushort>(upper.back().unicode() + 1));
    return upper;
}

// ASCII letters of a name whose letter case a folded-name search spells out;
// the rest of the name is matched by upper() alone.
constexpr int FoldedLetters = 5;

// Every spelling of the name's beginning, up to its FoldedLetters+1-th ASCII
// letter, in either letter case: the names that LIKE takes for the name (it
// folds ASCII letters only) start with one of them. The characters after the
// last spelled-out letter (digits, say) narrow each range for free.
QStringList foldedPrefixes(const QString &name)
{
    QStringList prefixes { QString() };
    int letters = 0;
    for (const QChar c : name) {
        const ushort code = c.unicode();
        const bool isLetter = (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z');
        if (isLetter && letters == FoldedLetters)
            break;
        if (!isLetter) {
            for (QString &prefix : prefixes)
                prefix += c;
            continue;
        }
        ++letters;
        QStringList next;
        next.reserve(prefixes.size() * 2);
        for (const QString &prefix : qAsConst(prefixes)) {
            next.append(prefix + QChar(code & ~0x20));
            next.append(prefix + QChar(code | 0x20));
        }
        prefixes.swap(next);
    }
    return prefixes;
}

// Binds the values of folderCondition from the position on; the next position.
int bindFolder(CDBQuery &query, int position, const QString &folder, bool recursive)
{
    if (!recursive) {
        query.bindValue(position++, folder);
        return position;
    }
    const QString upper = prefixUpperBound(folder);
    ZQ_ASSERT(!upper.isEmpty());
    query.bindValue(position++, CDBGlobal::makePattern(folder, CDBGlobal::MM_Prefix, true, true));
    query.bindValue(position++, folder);
    query.bindValue(position++, upper);
    return position;
}

QString versionOnDiskCondition(const QString &column, int versionOnDisk)
{
    if (versionOnDisk == 1)
        return QStringLiteral(" AND %1 != 0").arg(column);
    if (versionOnDisk == 2)
        return QStringLiteral(" AND %1 = 0").arg(column);
    return QString();
}

// The folder condition of a scanner's listing. Below a folder it is the range
// alone: the collation UTF16 compares code units one by one, so the range
// holds exactly the paths that start with the folder, and SQLite need not
// convert every path of the Space for a GLOB.
QString scanFolderCondition(const QString &column, const QString &folder, bool recursive)
{
    if (!recursive)
        return QStringLiteral("%1 = ?").arg(column);
    if (prefixUpperBound(folderText(folder)).isEmpty())
        return QStringLiteral("%1 >= ?").arg(column);
    return QStringLiteral("(%1 >= ? AND %1 < ?)").arg(column);
}

// Binds the Space and the folder condition of a scanner's listing and runs it.
bool bindAndRun(CDBRowStream &stream, quint32 spaceID, const QString &folder, bool recursive)
{
    const QString path = folderText(folder);
    stream.bindValue(0, uintValue(spaceID));
    stream.bindValue(1, path);
    const QString upper = prefixUpperBound(path);
    if (recursive && !upper.isEmpty())
        stream.bindValue(2, upper);
    return stream.execute();
}

} // namespace

CDBQuery CDBAPI::findFiles(quint32 spaceID, const QString &folder, const QString &flagList, bool recursive,
                           bool ascending, int versionOnDisk, const QString &name, int nameMatchMode,
                           bool nameCaseSensitive, const QDateTime &activeSince, int limit)
{
    const QString folderPath = folderText(folder);
    const bool byActivity = !activeSince.isNull() && activeSince.isValid();

    QString statement = byActivity ? QStringLiteral("SELECT F.* FROM tbl_file F, tbl_history H WHERE H.SpaceID = ? AND "
                                                    "H.LastActiveTime > ? AND H.HistFileID = F.ID AND %1")
                                   : QStringLiteral("SELECT * FROM tbl_file F WHERE F.SpaceID = ? AND %1");
    statement = statement.arg(folderCondition(QStringLiteral("F.Path"), recursive));
    if (!flagList.isEmpty())
        statement += QStringLiteral(" AND F.Flags IN (%1)").arg(flagList);
    if (!name.isEmpty())
        statement += QStringLiteral(" AND %1").arg(CDBGlobal::makeMatchCondition(QStringLiteral("F.Name"), false, nameCaseSensitive));
    statement += versionOnDiskCondition(QStringLiteral("F.CurrentVersionIDInFS"), versionOnDisk);
    if (limit != 1)
        statement += QStringLiteral(" ORDER BY F.Path %1, F.Name ASC").arg(ascending ? QStringLiteral("ASC") : QStringLiteral("DESC"));
    if (limit > 0)
        statement += QStringLiteral(" LIMIT %1").arg(limit);

    CDBQuery query = CDBQuery::create(statement);
    int position = 0;
    query.bindValue(position++, uintValue(spaceID));
    if (byActivity)
        query.bindValue(position++, QVariant(CDBGlobal::dateTimeToDouble(activeSince)));
    position = bindFolder(query, position, folderPath, recursive);
    if (!name.isEmpty())
        query.bindValue(position++, CDBGlobal::makePattern(name, nameMatchMode, true, nameCaseSensitive));
    query.execute();
    return query;
}

CDBQuery CDBAPI::findFilesByFoldedName(quint32 spaceID, const QString &folder, const QString &flagList,
                                      const QString &name)
{
    // The same rows as the LIKE test over the whole folder, which reads every
    // entry of it: one index range per spelling of the name's beginning (at
    // most 32).
    const QStringList prefixes = foldedPrefixes(name);
    for (const QString &prefix : prefixes) {
        if (prefix.isEmpty() || prefixUpperBound(prefix).isEmpty())
            return findFiles(spaceID, folder, flagList, false, true, 0, name, CDBGlobal::MM_Exact, false, QDateTime(), 0);
    }
    // upper() folds the ASCII letters alone, as LIKE does; unlike a LIKE with
    // a bound pattern it does not make SQLite prepare the statement again for
    // every new name. The ranges come as a table that the CROSS JOIN walks
    // first: one cursor seeks each range in the index, where a UNION of one
    // arm per range opened a cursor and bound five values per range.
    QStringList ranges;
    for (int i = 0; i < prefixes.size(); ++i)
        ranges.append(QStringLiteral("(?, ?)"));
    QString statement = QStringLiteral("SELECT F.* FROM (VALUES %1) R CROSS JOIN tbl_file F"
                                       " WHERE F.SpaceID = ? AND F.Path = ? AND F.Name >= R.column1"
                                       " AND F.Name < R.column2")
                            .arg(ranges.join(QStringLiteral(", ")));
    if (!flagList.isEmpty())
        statement += QStringLiteral(" AND F.Flags IN (%1)").arg(flagList);
    statement += QStringLiteral(" AND upper(F.Name) = upper(?) ORDER BY F.Path ASC, F.Name ASC");
    CDBQuery query = CDBQuery::create(statement);
    int position = 0;
    for (const QString &prefix : prefixes) {
        query.bindValue(position++, prefix);
        query.bindValue(position++, prefixUpperBound(prefix));
    }
    query.bindValue(position++, uintValue(spaceID));
    query.bindValue(position++, folderText(folder));
    query.bindValue(position++, name);
    query.execute();
    return query;
}

CDBQuery CDBAPI::findFilesInFolder(quint32 spaceID, const QString &folder, const QString &flagList, bool recursive,
                                   int versionOnDisk, const QString &name, int nameMatchMode, bool nameCaseSensitive,
                                   int limit)
{
    return findFiles(spaceID, folder, flagList, recursive, true, versionOnDisk, name, nameMatchMode, nameCaseSensitive,
                     QDateTime(), limit);
}

CDBQuery CDBAPI::findFilesByNameBelow(quint32 spaceID, const QString &folder, const QString &flagList,
                                      const QString &name)
{
    return findFiles(spaceID, folder, flagList, true, false, 0, name, CDBGlobal::MM_Exact, true, QDateTime(), 0);
}

CDBQuery CDBAPI::findFilesBelow(quint32 spaceID, const CPath &basePath, const CPath &relativePath,
                                const QString &flagList, bool recursive, int versionOnDisk, const QString &name,
                                bool nameCaseSensitive, const QDateTime &activeSince)
{
    return findFiles(spaceID, joinedFolderText(basePath, relativePath), flagList, recursive, true, versionOnDisk, name,
                     CDBGlobal::MM_Exact, nameCaseSensitive, activeSince, 0);
}

CDBQuery CDBAPI::findFilesBelowDescending(quint32 spaceID, const CPath &basePath, const CPath &relativePath,
                                          const QString &flagList, int versionOnDisk, const QString &name,
                                          const QDateTime &activeSince)
{
    return findFiles(spaceID, joinedFolderText(basePath, relativePath), flagList, true, false, versionOnDisk, name,
                     CDBGlobal::MM_Exact, true, activeSince, 0);
}

int CDBAPI::countFiles(quint32 spaceID, const CPath &basePath, const CPath &relativePath, const QString &flagList,
                       const QString &name)
{
    const QString folder = joinedFolderText(basePath, relativePath);
    QString statement = QStringLiteral("SELECT COUNT(*) FROM tbl_file WHERE SpaceID = ? AND %1")
                            .arg(folderCondition(QStringLiteral("Path"), true));
    if (!name.isEmpty())
        statement += QStringLiteral(" AND %1").arg(CDBGlobal::makeMatchCondition(QStringLiteral("Name"), false, true));
    if (!flagList.isEmpty())
        statement += QStringLiteral(" AND Flags IN (%1)").arg(flagList);
    CDBQuery query = CDBQuery::create(statement);
    query.bindValue(0, uintValue(spaceID));
    const int position = bindFolder(query, 1, folder, true);
    if (!name.isEmpty())
        query.bindValue(position, CDBGlobal::makePattern(name, CDBGlobal::MM_Contains, true, true));
    if (!query.execute())
        return -1;
    return query.firstInt();
}

CDBQuery CDBAPI::getFilesForScan(quint32 spaceID, const QString &folder, bool recursive)
{
    const QString statement =
        QStringLiteral(
            "SELECT f.ID FileID, f.SpaceID, f.CurrentVersionID, f.CurrentVersionIDInFS, f.CreatorID FileCreatorID, "
            "f.TrasherID, f.CreateTime FileCreateTime, f.TrashTime, f.Flags FileFlags, f.FSID, f.Attributes, "
            "f.Permissions, f.GlobalID FileGlobalID, f.Path, f.Name, v.ID VersionID, v.ParentVersionID, "
            "v.ResolvingVersionID, v.CreatorID VersionCreatorID, v.DeleterID, v.CreateTime VersionCreateTime, "
            "v.DeleteTime, v.ArchiveTime, v.Size, v.VersionNo, v.Flags VersionFlags, v.Fingerprint, v.GlobalID "
            "VersionGlobalID, v.ResourceID FROM tbl_file f, tbl_version v WHERE f.SpaceID = ? AND %1 AND f.SpaceID = "
            "v.SpaceID AND f.ID = v.FileID AND f.CurrentVersionIDInFS = v.ID AND f.Flags IN (%2) AND v.Flags IN (%3)")
            .arg(folderCondition(QStringLiteral("f.Path"), recursive), CDBFileFlag().getSqlList(SearchVisibleFiles),
                 CDBVersionFlag().getSqlList(VersionsNotDeleted))
        + QStringLiteral(" ORDER BY Path ASC, Name ASC");
    CDBQuery query = CDBQuery::create(statement);
    query.bindValue(0, uintValue(spaceID));
    bindFolder(query, 1, folderText(folder), recursive);
    query.execute();
    return query;
}

bool CDBAPI::streamFilesForScan(CDBRowStream &stream, quint32 spaceID, const QString &folder, bool recursive)
{
    stream.setStatement(
        QStringLiteral("SELECT f.Path, f.Name, f.FSID, v.Size, f.Attributes, f.Permissions, v.Fingerprint, "
                       "f.CreateTime, v.CreateTime FROM tbl_file f, tbl_version v WHERE f.SpaceID = ? AND %1 AND "
                       "f.SpaceID = v.SpaceID AND f.ID = v.FileID AND f.CurrentVersionIDInFS = v.ID AND f.Flags IN "
                       "(%2) AND v.Flags IN (%3) ORDER BY f.Path ASC, f.Name ASC")
            .arg(scanFolderCondition(QStringLiteral("f.Path"), folder, recursive),
                 CDBFileFlag().getSqlList(SearchVisibleFiles), CDBVersionFlag().getSqlList(VersionsNotDeleted)));
    return bindAndRun(stream, spaceID, folder, recursive);
}

bool CDBAPI::streamFoldersForScan(CDBRowStream &stream, quint32 spaceID, const QString &folder, bool recursive)
{
    stream.setStatement(QStringLiteral("SELECT F.Path, F.Name, F.FSID, F.Attributes, F.Permissions, F.CreateTime "
                                       "FROM tbl_file F WHERE F.SpaceID = ? AND %1 AND F.Flags IN (%2)%3 ORDER BY "
                                       "F.Path ASC, F.Name ASC")
                            .arg(scanFolderCondition(QStringLiteral("F.Path"), folder, recursive),
                                 CDBFileFlag().getSqlList(VisibleFolders),
                                 versionOnDiskCondition(QStringLiteral("F.CurrentVersionIDInFS"), 1)));
    return bindAndRun(stream, spaceID, folder, recursive);
}

CDBQuery CDBAPI::getFoldersForScan(quint32 spaceID, const QString &folder, bool recursive)
{
    return findFiles(spaceID, folder, CDBFileFlag().getSqlList(VisibleFolders), recursive, true, 1, QString(),
                     CDBGlobal::MM_Exact, true, QDateTime(), 0);
}

CDBQuery CDBAPI::findFilesWith(const QString &head, quint32 spaceID, const QString &folder, const QString &name)
{
    QString statement = head.arg(folderCondition(QStringLiteral("F.Path"), true));
    if (!name.isEmpty())
        statement += QStringLiteral(" AND ") + CDBGlobal::makeMatchCondition(QStringLiteral("F.Name"), false, false);
    statement += QStringLiteral(" LIMIT %1").arg(1);
    CDBQuery query = CDBQuery::create(statement);
    query.bindValue(0, uintValue(spaceID));
    // Framed like every other search, so "/a" never matches below "/ab/".
    const int position = bindFolder(query, 1, folderText(folder), true);
    if (!name.isEmpty())
        query.bindValue(position, CDBGlobal::makePattern(name, CDBGlobal::MM_Contains, true, false));
    query.execute();
    return query;
}

CDBQuery CDBAPI::findFilesWithComments(quint32 spaceID, const QString &folder, const QString &name)
{
    return findFilesWith(QStringLiteral("SELECT F.* FROM tbl_file F, tbl_comment P WHERE F.SpaceID = ? AND F.SpaceID = "
                                        "P.SpaceID AND P.FileID = F.ID AND %1"),
                         spaceID, folder, name);
}

CDBQuery CDBAPI::findFilesWithPublications(quint32 spaceID, const QString &folder, const QString &name)
{
    return findFilesWith(QStringLiteral("SELECT F.* FROM tbl_file F, tbl_publishedversion P WHERE F.SpaceID = ? AND "
                                        "F.SpaceID = P.SpaceID AND P.FileID = F.ID AND %1"),
                         spaceID, folder, name);
}

CDBQuery CDBAPI::findFilesWithUnnumberedVersions(quint32 spaceID, const QString &folder, const QString &name)
{
    return findFilesWith(QStringLiteral("SELECT F.* FROM tbl_file F, tbl_version V WHERE F.SpaceID = ? AND V.FileID = "
                                        "F.ID AND V.VersionNo = 0 AND %1"),
                         spaceID, folder, name);
}

CDBQuery CDBAPI::findFilesWithDelayedUploads(quint32 spaceID, const QString &folder, const QString &name)
{
    return findFilesWith(QStringLiteral("SELECT F.* FROM tbl_transferoutdelayed T, tbl_version V, tbl_file F WHERE "
                                        "T.SpaceID = ? AND T.Type = 1 AND T.GlobalID = V.ResourceID AND V.FileID = "
                                        "F.ID AND %1"),
                         spaceID, folder, name);
}
