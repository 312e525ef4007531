// Comments on versions (tbl_comment) and published versions
// (tbl_publishedversion), whose phase changes only by compare-and-set.

#include "db/CDBAPI.h"
#include "db/CDBAPIBinding.h"
#include "db/CDBGlobal.h"
#include "db/CDBSqlLists.h"
#include "misc/CTextHelpers.h"

namespace {

// Runs a statement with a single placeholder and hands the query back even when execute() fails,
// so a caller learns of a failure only from the query itself. The three lookups of one published
// version or file below share it.
CDBQuery selectForUpdate(const QString &statement, const QVariant &value)
{
    CDBQuery query = CDBQuery::createForUpdate(statement);
    query.bindValue(0, value);
    query.execute();
    return query;
}

} // namespace

// ---- tbl_comment ----------------------------------------------------------------

bool CDBAPI::insertComment(quint32 spaceID, quint32 fileID, quint32 versionID, quint32 creatorID,
                           const QDateTime &createTime, const QByteArray &globalID, const QString &comment,
                           quint32 &newID)
{
    // The values bind by position, so their order must follow the column list: a new column needs
    // its name, its question mark and its value at the same place in all three lists.
    return insertWithID(QStringLiteral("INSERT INTO tbl_comment (SpaceID, FileID, VersionID, CreatorID, CreateTime, "
                                       "GlobalID, Comment) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                        { uintValue(spaceID), uintValue(fileID), uintValue(versionID), uintValue(creatorID),
                          CDBGlobal::dateTimeToDouble(createTime), emptyIfNull(globalID), comment },
                        newID);
}

CDBQuery CDBAPI::getCommentByGlobalID(const QByteArray &globalID)
{
    return select(QStringLiteral("SELECT * FROM tbl_comment WHERE GlobalID = ?"), { emptyIfNull(globalID) });
}

CDBQuery CDBAPI::getCommentsByFile(quint32 fileID)
{
    // The highest version id comes first and, within a version, the latest comment: for versions 4
    // and 9, all comments of 9 precede those of 4.
    return select(QStringLiteral("SELECT * FROM tbl_comment WHERE FileID = ? ORDER BY VersionID DESC, CreateTime DESC"),
                  { uintValue(fileID) });
}

bool CDBAPI::deleteComment(quint32 id)
{
    return deleteWhere(QStringLiteral("tbl_comment"), QStringLiteral("ID"), id);
}

bool CDBAPI::deleteCommentsOfFile(quint32 fileID)
{
    return deleteWhere(QStringLiteral("tbl_comment"), QStringLiteral("FileID"), fileID);
}

// ---- tbl_publishedversion -------------------------------------------------------

bool CDBAPI::insertPublishedVersion(quint32 spaceID, quint32 fileID, quint32 versionID, int phase,
                                    quint32 publisherID, const QDateTime &publishTime, const QString &publishName,
                                    const QByteArray &publishEvent)
{
    // ResourceID is left out of the insert. setPublishPhaseAndResource writes it later, together
    // with a phase, and until then getPublishedVersionByResource cannot find the row by its
    // resource.
    return run(QStringLiteral("INSERT INTO tbl_publishedversion(SpaceID, FileID, VersionID, PublishPhase, PublisherID, "
                              "PublishTime, PublishName, PublishEvent) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
               { uintValue(spaceID), uintValue(fileID), uintValue(versionID), phase, uintValue(publisherID),
                 CDBGlobal::dateTimeToDouble(publishTime), publishName, emptyIfNull(publishEvent) });
}

CDBQuery CDBAPI::getPublishedVersions(const QList<quint32> &spaceIDs, const QList<int> &phases)
{
    // Both lists vary in length, so they are written into the text as numbers instead of being
    // bound. The two-argument arg() fills %1 and %2 in one pass.
    return selectUnprepared(
        QStringLiteral("SELECT * FROM tbl_publishedversion WHERE SpaceID IN (%1) AND PublishPhase IN (%2) ORDER BY ID ASC")
            .arg(joinIdList(spaceIDs), sqlNumberList(phases)));
}

CDBQuery CDBAPI::getPublishedVersionByVersion(quint32 versionID)
{
    return selectForUpdate(QStringLiteral("SELECT * FROM tbl_publishedversion WHERE VersionID = ?"), uintValue(versionID));
}

CDBQuery CDBAPI::getPublishedVersionsByFile(quint32 fileID)
{
    return selectForUpdate(QStringLiteral("SELECT * FROM tbl_publishedversion WHERE FileID = ?"), uintValue(fileID));
}

CDBQuery CDBAPI::getPublishedVersionByResource(const QByteArray &resourceID)
{
    return selectForUpdate(QStringLiteral("SELECT * FROM tbl_publishedversion WHERE ResourceID = ?"),
                           emptyIfNull(resourceID));
}

bool CDBAPI::deletePublishedVersion(quint32 id)
{
    return deleteWhere(QStringLiteral("tbl_publishedversion"), QStringLiteral("ID"), id);
}

// Common part of the compare-and-set. The caller's WHERE clause names the phase it believes the
// row is in, so the database tests and changes the row in one step. The return value says only
// whether the statement ran; *changed says whether a row matched.
bool CDBAPI::setPublishPhaseColumns(const QString &statement, const QVariantList &values, bool *changed)
{
    // Cleared before the statement runs, so a failure leaves it false as well.
    if (changed)
        *changed = false;
    qint32 count = 0;
    if (!run(statement, values, &count))
        return false;
    // No matching row is still a success. If the caller expects phase 2 but the row has moved on
    // to 3, or the id is gone, the result is true with *changed false.
    if (changed && count > 0)
        *changed = true;
    return true;
}

bool CDBAPI::setPublishPhase(quint32 id, int phase, const QByteArray &publishEvent, int expectedPhase, bool *changed)
{
    // The last two placeholders form the condition, the id and then the expected phase. Phase and
    // event change in one statement, so no reader finds the new phase beside the old event. SQLite
    // takes == as =.
    return setPublishPhaseColumns(
        QStringLiteral("UPDATE tbl_publishedversion SET PublishPhase = ?, PublishEvent = ? WHERE ID = ? AND PublishPhase == ?"),
        { phase, publishEvent, uintValue(id), expectedPhase }, changed);
}

bool CDBAPI::setPublishPhaseAndResource(quint32 id, int phase, const QByteArray &resourceID, int expectedPhase,
                                        bool *changed)
{
    // PublishEvent keeps its value here, just as ResourceID does in setPublishPhase.
    return setPublishPhaseColumns(
        QStringLiteral("UPDATE tbl_publishedversion SET PublishPhase = ?, ResourceID = ? WHERE ID = ? AND PublishPhase == ?"),
        { phase, emptyIfNull(resourceID), uintValue(id), expectedPhase }, changed);
}
