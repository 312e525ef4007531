/*
 * Checks the history filter in three layers: the SQL text and bound values from buildQuery(), the
 * rows this SQL finds in a test database, and the background run that carries them into CHistory.
 * storeRow() writes rows and run() reads their ids back. The tests share one database, created
 * once before them, and cleanup() empties tbl_history after each, so a test sees only its own
 * rows.
 */
#include <QtTest>

#include "../db/CDBTestDatabase.h"
#include "CFakeCoreServices.h"
#include "CTestEnvironment.h"
#include "core/CHistory.h"
#include "core/CHistoryFilterTask.h"
#include "core/CTaskManager.h"
#include "db/CDBAPI.h"

class CHistoryFilterTaskTest : public QObject
{
    Q_OBJECT

    CDBTestDatabase m_Database;

    // Returns the new row's id, which insertHistory() hands back through its id argument.
    quint32 storeRow(quint32 spaceID, int status, const QString &subject, const QString &spaceName = "Work")
    {
        quint32 id = 0;
        CDBAPI api;
        api.insertHistory(spaceID, History::H_GUI, 3, status, 0, QByteArray(), spaceName, "alice", subject, QString(),
                          0, 0, id, 0.0, 1000.0 + id);
        return id;
    }

    // Uses a fixed sort and a limit of 250. The ids come back in ascending order whatever ORDER BY
    // gave, so callers can list them in the order of storing. A statement that fails leaves the
    // query inactive and looks like no hits.
    QList<quint32> run(int filter, const QString &text, const QList<quint32> &spaces)
    {
        QVariantList values;
        const QString statement = CHistoryFilterTask::buildQuery(filter, text, 5, 1, 250, spaces, values);
        CDBAPI api;
        CDBQuery query = api.runHistoryQuery(statement, values);
        QList<quint32> ids;
        while (query.isActive() && query.next())
            ids.append(query.getUInt("ID"));
        std::sort(ids.begin(), ids.end());
        return ids;
    }

private slots:
    void initTestCase() { QVERIFY(m_Database.create()); }

    void cleanupTestCase()
    {
        if (CTaskManager::hasInstance())
            sTaskManager()->stop();
    }

    void cleanup() { QVERIFY(dbtest::exec("DELETE FROM tbl_history")); }

    // The values column is the number of ? marks, since the filter text is bound and not written
    // into the statement. Order 0 gives ASC, 1 gives DESC and 2 no direction. The spacing must
    // match to the character, including the two blanks after ESCAPE '^'.
    void statement_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QString>("spaces");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("values");
        QTest::newRow("subject text") << 0 << "abc" << 4 << 0 << "1,2"
                                      << "SELECT * FROM tbl_history WHERE Subject LIKE ? ESCAPE '^'  AND SpaceID IN "
                                         "(1,2) ORDER BY UserName ASC LIMIT 250"
                                      << 1;
        QTest::newRow("errors") << 14 << "" << 5 << 1 << "1,2"
                                << "SELECT * FROM tbl_history WHERE Status IN (160, 170, 330, 510, 530) AND SpaceID "
                                   "IN (1,2) ORDER BY LastActiveTime DESC LIMIT 250"
                                << 0;
        QTest::newRow("all") << 7 << "" << 3 << 1 << "1"
                             << "SELECT * FROM tbl_history WHERE SpaceID IN (1) ORDER BY StartTime DESC LIMIT 250" << 0;
        QTest::newRow("all with text")
            << 7 << "x" << 1 << 0 << "1"
            << "SELECT * FROM tbl_history WHERE ( Subject LIKE ? ESCAPE '^'  OR SpaceName LIKE ? ESCAPE '^'  OR "
               "UserName LIKE ? ESCAPE '^' ) AND SpaceID IN (1) ORDER BY Subject ASC LIMIT 250"
            << 3;
        // An empty space list becomes IN (0) rather than dropping the condition, which would open
        // the search to all spaces.
        QTest::newRow("invited with text")
            << 3 << "ann" << 0 << 1 << ""
            << "SELECT * FROM tbl_history WHERE Subject LIKE ? ESCAPE '^'  AND Event IN (8, 9, 10) AND SpaceID IN (0) "
               "ORDER BY Event DESC LIMIT 250"
            << 1;
        // Column 9 names no sort, so ORDER BY is left out and order 1 has no effect.
        QTest::newRow("user, unknown sort") << 2 << "bob" << 9 << 1 << "1"
                                            << "SELECT * FROM tbl_history WHERE UserName LIKE ? ESCAPE '^'  AND "
                                               "SpaceID IN (1) LIMIT 250"
                                            << 1;
        QTest::newRow("trash") << 15 << "" << 2 << 2 << "1"
                               << "SELECT * FROM tbl_history WHERE Event IN (13, 17) AND SpaceID IN (1) ORDER BY "
                                  "SpaceName LIMIT 250"
                               << 0;
    }
    void statement()
    {
        QFETCH(int, filter);
        QFETCH(QString, text);
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QString, spaces);
        QFETCH(QString, expected);
        QFETCH(int, values);
        // SkipEmptyParts turns "" into an empty list. Without it the list would hold one id 0, and
        // the case of no spaces would go untested.
        QList<quint32> ids;
        for (const QString &id : spaces.split(',', Qt::SkipEmptyParts))
            ids << id.toUInt();
        QVariantList bound;
        QCOMPARE(CHistoryFilterTask::buildQuery(filter, text, column, order, 250, ids, bound), expected);
        QCOMPARE(bound.size(), values);
    }

    // A NUL would end the bound pattern early; an overlong text would make
    // SQLite refuse the statement. Both are cut, with a log line.
    void filterTextIsBounded_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("used");
        QTest::addColumn<QString>("logged");
        const QString longest(CHistoryFilterTask::MaxFilterTextLength, QLatin1Char('a'));
        QTest::newRow("NUL inside") << QStringLiteral("zzz") + QChar(0) + QStringLiteral("txt") << "zzz" << "NUL";
        QTest::newRow("NUL first") << QString(QChar(0)) + QStringLiteral("zzz") << "" << "NUL";
        QTest::newRow("longest") << longest << longest << "";
        QTest::newRow("too long") << QString(100000, QLatin1Char('a')) << longest << "cut to the first";
    }
    void filterTextIsBounded()
    {
        QFETCH(QString, text);
        QFETCH(QString, used);
        QFETCH(QString, logged);
        // The subject contains each text in its cut form: "zzz", the empty text and a run of a's.
        // The 1200 a's must stay at least MaxFilterTextLength, or the two long cases find nothing.
        const quint32 hit = storeRow(1, 150, QStringLiteral("/zzz.txt ") + QString(1200, QLatin1Char('a')));
        // Drops what earlier steps logged, so that the next checks see the line from
        // boundFilterText() alone.
        m_Database.log().clear();
        QCOMPARE(CHistoryFilterTask::boundFilterText(text), used);
        QCOMPARE(m_Database.log().contains(QStringLiteral("History filter text")), !logged.isEmpty());
        QVERIFY(logged.isEmpty() || m_Database.log().contains(logged));
        // The statement runs and finds the row by what is left of the text.
        QCOMPARE(run(0, text, { 1 }), QList<quint32> { hit });
    }

    void userTextIsLiteralAndSpacesRestrictAll()
    {
        const quint32 hit = storeRow(1, 150, "/report 50%_'^.txt");
        // Tells a literal % from a wildcard: "REPORT 50%" below finds the two subjects with "50%",
        // and would find this one too if % matched anything.
        storeRow(1, 150, "/report 50xyz.txt");
        const quint32 bySpaceName = storeRow(2, 150, "/plain", "Club 50%_'^");
        storeRow(3, 150, "/report 50%_'^.txt");
        storeRow(3, 150, "/other", "Club 50%_'^");
        QCOMPARE(run(7, "50%_'^", { 1, 2 }), (QList<quint32> { hit, bySpaceName }));
        QCOMPARE(run(0, "REPORT 50%", { 1, 2, 3 }).size(), 2);
        QCOMPARE(run(1, "club", { 1, 2 }), (QList<quint32> { bySpaceName }));
        QVERIFY(run(7, QString(), {}).isEmpty());
    }

    void firstRunLoadsUnfinishedAndEnablesCounts()
    {
        CFakeCoreServices services;
        services.add(1, "Work");
        // Status 120 counts as an upload in progress, 500 as a download and 150 as done. Space 2
        // is not among the services, so its open row must stay out.
        const quint32 open = storeRow(1, 120, "/open");
        const quint32 received = storeRow(1, 500, "/in");
        storeRow(1, 150, "/done");
        storeRow(2, 120, "/gone");
        CHistory history;
        QVERIFY(history.initHistory());

        // The initial view does not start the task.
        history.getFilteredMessageIDs(7, QString(), 5, 1);
        QTest::qWait(50);
        QVERIFY(history.getFilterTask()->isFirstRun());
        QVERIFY(!history.isCountsReady());

        // None of the rows has an error status, so the two records cached after this run come from
        // the first run's extra load of unfinished rows.
        history.getFilteredMessageIDs(14, QString(), 5, 1);
        QTRY_VERIFY(history.isCountsReady());
        QVERIFY(!history.getFilterTask()->isFirstRun());
        QCOMPARE(history.getUploadCount(), 1);
        QCOMPARE(history.getDownloadCount(), 1);
        QVERIFY(history.hasRecord(open));
        QVERIFY(history.hasRecord(received));
        QCOMPARE(history.getCachedRecordCount(), 2);

        // The same view again starts nothing; another one runs once more.
        history.getFilteredMessageIDs(14, QString(), 5, 1);
        QTest::qWait(50);
        QCOMPARE(history.getFilterTask()->getCompletedRuns(), 1);
        // This view takes in the finished row of space 1 as well, so the cache grows from 2 to 3.
        history.getFilteredMessageIDs(7, QString(), 5, 1);
        QTRY_COMPARE(history.getFilterTask()->getCompletedRuns(), 2);
        QCOMPARE(history.getCachedRecordCount(), 3);
        QCOMPARE(history.getFilteredMessageIDs(7, QString(), 5, 1).size(), 3);
        QCOMPARE(history.getFilteredMessageIDs(7, QStringLiteral("OPEN"), 5, 1).size(), 1);
    }
};

ZQ_TEST_MAIN(CHistoryFilterTaskTest)
#include "CHistoryFilterTaskTest.moc"
