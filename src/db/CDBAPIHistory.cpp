// The history of Space events (tbl_history) and the queue of notification
// messages (tbl_notificationmessage).

#include "db/CDBAPI.h"
#include "db/CDBAPIBinding.h"
#include "db/CDBGlobal.h"
#include "db/CDBSqlLists.h"
#include "db/EventLevels.h"
#include "db/HistoryKinds.h"
#include "misc/CTextHelpers.h"
#include "threading/logging/CLogStream.h"

#include <QRegularExpression>

namespace {

// A row whose status is in neither list stays out of getHistoryOfSpaces and getHistoryOfSpace:
// status 200 is left out, 290 and 700 are found. A number added here changes both the SQL text and
// the list that the getters return.
const QList<int> s_StatusesA = { 100, 110, 120, 125, 130, 140, 145, 290, 300, 310 };
const QList<int> s_StatusesB = { 500, 510, 700 };

// One SELECT on tbl_history, nothing after it.
bool isHistorySelect(const QString &statement)
{
    // Built once, on the first call. Both gaps are matched by [^;], so a semicolon is refused
    // wherever it stands, even at the very end or inside a quoted text. The word boundary keeps
    // longer table names out: SELECT ID FROM tbl_history WHERE ID = 5 passes, the same text on
    // tbl_history_old does not.
    static const QRegularExpression head(QStringLiteral("^\\s*SELECT\\s[^;]*\\bFROM\\s+tbl_history\\b[^;]*$"),
                                         QRegularExpression::CaseInsensitiveOption);
    return head.match(statement).hasMatch();
}

} // namespace

QString CDBAPI::getHistoryStatusListA()
{
    return sqlNumberList(s_StatusesA);
}

QString CDBAPI::getHistoryStatusListB()
{
    return sqlNumberList(s_StatusesB);
}

QList<int> CDBAPI::getHistoryStatusesA()
{
    return s_StatusesA;
}

// The list is returned by value, so a caller that changes its copy does not alter the filters used
// in the queries below.
QList<int> CDBAPI::getHistoryStatusesB()
{
    return s_StatusesB;
}

bool CDBAPI::insertHistory(quint32 spaceID, int origin, int event, int status, qint64 size,
                           const QByteArray &resourceID, const QString &spaceName, const QString &userName,
                           const QString &subject, const QString &details, quint32 histFileID, quint32 histVersionID,
                           quint32 &newID, double startTime, double lastActiveTime)
{
    // The statement lives for this one row. A caller with many rows can keep one from
    // prepareHistoryInsert and pass it to the other overload each time.
    CDBQuery statement = prepareHistoryInsert();
    return insertHistory(statement, spaceID, origin, event, status, size, resourceID, spaceName, userName, subject,
                         details, histFileID, histVersionID, newID, startTime, lastActiveTime);
}

CDBQuery CDBAPI::prepareHistoryInsert()
{
    // The order of these fourteen columns is a contract with the bindings 0 to 13 in
    // insertHistory: a column moved here without its bindValue puts values into the wrong fields.
    return CDBQuery::create(QStringLiteral("INSERT INTO tbl_history(SpaceID, Origin, Event, Status, StartTime, "
                                           "LastActiveTime, Size, ResourceID, SpaceName, UserName, Subject, Details, "
                                           "HistFileID, HistVersionID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
}

bool CDBAPI::insertHistory(CDBQuery &statement, quint32 spaceID, int origin, int event, int status, qint64 size,
                           const QByteArray &resourceID, const QString &spaceName, const QString &userName,
                           const QString &subject, const QString &details, quint32 histFileID, quint32 histVersionID,
                           quint32 &newID, double startTime, double lastActiveTime)
{
    // H_E_COUNT itself is out of range; the highest valid event is one below it.
    ZQ_ASSERT(event >= History::H_E_UNKNOWN && event < History::H_E_COUNT);
    // Every value is bound again: nothing of the previous row stays.
    statement.bindValue(0, uintValue(spaceID));
    statement.bindValue(1, QVariant(origin));
    statement.bindValue(2, QVariant(event));
    statement.bindValue(3, QVariant(status));
    // The two times take positions 4 and 5, right after the status, although they are the last
    // parameters of the method.
    statement.bindValue(4, QVariant(startTime));
    statement.bindValue(5, QVariant(lastActiveTime));
    statement.bindValue(6, QVariant(size));
    statement.bindValue(7, QVariant(resourceID));
    statement.bindValue(8, QVariant(spaceName));
    statement.bindValue(9, QVariant(userName));
    statement.bindValue(10, QVariant(subject));
    statement.bindValue(11, QVariant(details));
    statement.bindValue(12, uintValue(histFileID));
    statement.bindValue(13, uintValue(histVersionID));
    if (!insertRow(statement, &newID))
        return false;
    // Reached only after a successful insert, so EventLevels does not hear of an ID for which no
    // row was written.
    EventLevels::instance()->updateLastHistoryID(static_cast<qint32>(newID));
    return true;
}

bool CDBAPI::updateHistory(quint32 id, int status, quint32 histFileID, quint32 histVersionID, const QString &details,
                           const QString &subject, double lastActiveTime)
{
    // The SQL text and the value list grow in step, because the placeholders are filled by
    // position. With just details given, the text sets Status, LastActiveTime and Details, and the
    // values are status, lastActiveTime, details, id.
    QString statement = QStringLiteral("UPDATE tbl_history SET Status = ?, LastActiveTime = ?");
    QVariantList values { status, lastActiveTime };
    // One ID other than 0 is enough to write both columns: 7 and 0 replace the stored pair, while
    // 0 and 0 leave it as it is.
    if (histFileID != 0 || histVersionID != 0) {
        statement += QStringLiteral(", HistFileID = ?, HistVersionID = ?");
        values << uintValue(histFileID) << uintValue(histVersionID);
    }
    // The test is for null, not for empty: QString() keeps the stored details, while an empty text
    // that is not null overwrites them. The subject follows the same rule.
    if (!details.isNull()) {
        statement += QStringLiteral(", Details = ?");
        values << details;
    }
    if (!subject.isNull()) {
        statement += QStringLiteral(", Subject = ?");
        values << subject;
    }
    statement += QStringLiteral(" WHERE ID = ?");
    values << uintValue(id);
    return run(statement, values);
}

bool CDBAPI::updateHistoryTransfer(quint32 id, int status, qint64 size, const QByteArray &resourceID,
                                   quint32 histFileID, quint32 histVersionID, double lastActiveTime, double startTime)
{
    // Unlike updateHistory, this has no optional parts: file and version IDs of 0 are written too.
    // The values follow the placeholders, not the parameters, so startTime comes third although it
    // is the last parameter.
    return run(QStringLiteral("UPDATE tbl_history SET Status = ?, LastActiveTime = ?, StartTime = ?, Size = ?, "
                              "ResourceID = ?, HistFileID = ?, HistVersionID = ? WHERE ID = ?"),
               { status, lastActiveTime, startTime, QVariant(size), resourceID, uintValue(histFileID),
                 uintValue(histVersionID), uintValue(id) });
}

bool CDBAPI::updateHistoryDetails(quint32 id, int status, const QString &details, double lastActiveTime)
{
    // The details are replaced whatever they hold; a null text does not mean "keep" here, as it
    // does in updateHistory.
    return run(QStringLiteral("UPDATE tbl_history SET Status = ?, LastActiveTime = ?, Details = ? WHERE ID = ?"),
               { status, lastActiveTime, details, uintValue(id) });
}

bool CDBAPI::deleteHistory(quint32 id)
{
    return deleteWhere(QStringLiteral("tbl_history"), QStringLiteral("ID"), id);
}

bool CDBAPI::deleteHistoryByStatus(int status)
{
    // There is no Space in the condition, so rows with this status go in all Spaces at once.
    return run(QStringLiteral("DELETE FROM tbl_history WHERE Status = ?"), { status });
}

CDBQuery CDBAPI::getHistoryOfSpaces(const QList<quint32> &spaceIDs)
{
    // The three lists are put into the text, as one placeholder cannot stand for a list of
    // numbers. Rows come with the oldest activity first.
    return selectUnprepared(
        QStringLiteral("SELECT * FROM tbl_history WHERE Status IN (%1, %2) AND SpaceID IN (%3) ORDER BY LastActiveTime ASC")
            .arg(getHistoryStatusListA(), getHistoryStatusListB(), joinIdList(spaceIDs)));
}

CDBQuery CDBAPI::getHistoryOfSpace(quint32 spaceID, quint32 highestID)
{
    QString statement = QStringLiteral("SELECT * FROM tbl_history WHERE SpaceID = ?");
    QVariantList values { uintValue(spaceID) };
    // A highestID of 0 means no upper limit; with 50, row 50 is still included. The query sets no
    // order, so callers must not rely on one.
    if (highestID != 0) {
        statement += QStringLiteral(" AND ID <= ?");
        values << uintValue(highestID);
    }
    statement += QStringLiteral(" AND Status IN (%1, %2)").arg(getHistoryStatusListA(), getHistoryStatusListB());
    return select(statement, values);
}

CDBQuery CDBAPI::getHistoryOfSpaceByStatus(quint32 spaceID, const QList<int> &statuses)
{
    // Here the caller's statuses replace the two fixed lists, so rows outside those lists can be
    // read as well.
    return select(QStringLiteral("SELECT * FROM tbl_history WHERE SpaceID = ? AND Status IN (%1) ORDER BY LastActiveTime ASC")
                      .arg(sqlNumberList(statuses)),
                  { uintValue(spaceID) });
}

CDBQuery CDBAPI::getHistoryRange(const QList<quint32> &spaceIDs, quint32 firstID, quint32 lastID)
{
    // Both ends belong to the range: 5 to 5 reads one ID, and a firstID above lastID matches
    // nothing. No status filter applies, so rows that getHistoryOfSpaces leaves out can appear.
    CDBQuery query = CDBQuery::createWithoutLock(
        QStringLiteral("SELECT * FROM tbl_history WHERE ID >= ? AND ID <= ? AND SpaceID IN (%1)").arg(joinIdList(spaceIDs)));
    query.bindValue(0, uintValue(firstID));
    query.bindValue(1, uintValue(lastID));
    // The result of execute is not passed on separately; the caller has to check the returned
    // query before it reads rows.
    query.execute();
    return query;
}

CDBQuery CDBAPI::getHistoryRecordRow(quint32 id)
{
    // These are the columns of prepareHistoryInsert in the same order, without the ID. Code that
    // reads by position finds SpaceID at 0 and HistVersionID at 13.
    CDBQuery query = CDBQuery::createWithoutLock(
        QStringLiteral("SELECT SpaceID, Origin, Event, Status, StartTime, LastActiveTime, Size, ResourceID, SpaceName, "
                       "UserName, Subject, Details, HistFileID, HistVersionID FROM tbl_history WHERE ID = ?"));
    query.bindValue(0, uintValue(id));
    query.execute();
    return query;
}

CDBQuery CDBAPI::getHistoryByResource(const QByteArray &resourceID)
{
    // The ID is bound just as it was passed, without the other forms that getPackage tries.
    CDBQuery query = CDBQuery::createWithoutLock(QStringLiteral("SELECT * FROM tbl_history WHERE ResourceID = ?"));
    query.bindValue(0, resourceID);
    query.execute();
    return query;
}

CDBQuery CDBAPI::runHistoryQuery(const QString &statement, const QVariantList &values)
{
    if (!isHistorySelect(statement)) {
        ZQ_ERROR << "refused history query:" << statement;
        // A refused statement yields a default-constructed query on which nothing was run, and the
        // text is logged.
        return CDBQuery();
    }
    return select(statement, values);
}

// ---- tbl_notificationmessage ----------------------------------------------------

bool CDBAPI::insertNotificationMessage(quint32 spaceID, quint32 fileID, quint32 versionID, const QDateTime &created,
                                       const QString &subject, const QString &messageText, const QString &receivers)
{
    // Type is fixed at 1 for each message written here. The creation time is stored as a number,
    // so it goes through dateTimeToDouble.
    return run(QStringLiteral("INSERT INTO tbl_notificationmessage(SpaceID, FileID, VersionID, Type, Created, Subject, "
                              "MessageText, Receivers) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
               { uintValue(spaceID), uintValue(fileID), uintValue(versionID), 1, CDBGlobal::dateTimeToDouble(created),
                 subject, messageText, receivers });
}

CDBQuery CDBAPI::getNotificationMessages(const QList<quint32> &spaceIDs)
{
    return selectUnprepared(
        QStringLiteral("SELECT * FROM tbl_notificationmessage WHERE SpaceID IN (%1) ORDER BY ID ASC").arg(joinIdList(spaceIDs)));
}

bool CDBAPI::deleteNotificationMessage(quint32 id)
{
    return deleteWhere(QStringLiteral("tbl_notificationmessage"), QStringLiteral("ID"), id);
}
