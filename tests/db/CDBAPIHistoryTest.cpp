/*
 * Checks the statements for history rows and notification messages on a test database shared by
 * the whole run. insert() creates history rows with fixed filler values, column() reads single
 * fields back past the API, and ids() reduces a query to its row IDs. The slots mostly keep apart
 * by using space numbers of their own instead of emptying the tables, so a new test needs an
 * unused number.
 */
#include <QtTest>

#include "CDBTestDatabase.h"
#include "CTestEnvironment.h"
#include "db/CDBAPI.h"
#include "db/CDBGlobal.h"
#include "db/EventLevels.h"

// History rows and notification messages.
class CDBAPIHistoryTest : public QObject
{
    Q_OBJECT

private:
    CDBTestDatabase m_Database;

    // Returns the new ID, or 0 on failure. The defaults give rows the same resource "RES" and last
    // active time 1.0, so tests that search or sort by these must pass their own.
    static quint32 insert(quint32 space, int status, const QString &subject = QStringLiteral("subject"),
                          double lastActive = 1.0, const QByteArray &resource = QByteArray("RES"))
    {
        CDBAPI api;
        quint32 id = 0;
        const bool ok = api.insertHistory(space, 2, 3, status, 100, resource, QStringLiteral("space"),
                                          QStringLiteral("user"), subject, QStringLiteral("details"), 0, 0, id, 0.5,
                                          lastActive);
        return ok ? id : 0;
    }

    // The name goes into the statement as text because a column cannot be bound; it has to be a
    // constant from the tests.
    static QVariant column(const QString &name, quint32 id)
    {
        return dbtest::scalar(QStringLiteral("SELECT %1 FROM tbl_history WHERE ID = %2").arg(name).arg(id));
    }

    // Advances the caller's query to its end, so each query can be read only once.
    static QList<quint32> ids(CDBQuery &query)
    {
        QList<quint32> list;
        while (query.next())
            list.append(query.getUInt(QStringLiteral("ID")));
        return list;
    }

private slots:
    void initTestCase() { QVERIFY(m_Database.create()); }

    void statusListTexts()
    {
        // Pins the exact text of the lists, including order and separators.
        QCOMPARE(CDBAPI::getHistoryStatusListA(), QStringLiteral("100, 110, 120, 125, 130, 140, 145, 290, 300, 310"));
        QCOMPARE(CDBAPI::getHistoryStatusListB(), QStringLiteral("500, 510, 700"));
    }

    void insertRaisesTheLastHistoryID()
    {
        CDBAPI api;
        quint32 id = 0;
        QVERIFY(api.insertHistory(1, 1, 4, 100, -1, QByteArray("R"), QStringLiteral("S"), QString(),
                                  QStringLiteral("sub"), QString(), 5, 6, id, 10.0, 20.0));
        QVERIFY(id > 0);
        // The level is shared by the process and may already be higher, so it is only required to
        // have reached the new ID.
        QVERIFY(EventLevels::instance()->getLastHistoryID() >= static_cast<qint32>(id));
        QCOMPARE(api.getMaxHistoryID(), id);
        QCOMPARE(column(QStringLiteral("StartTime"), id).toDouble(), 10.0);
        QCOMPARE(column(QStringLiteral("LastActiveTime"), id).toDouble(), 20.0);
        QCOMPARE(column(QStringLiteral("HistVersionID"), id).toInt(), 6);
        // A null QString is stored as SQL NULL, not as an empty text.
        QVERIFY(column(QStringLiteral("UserName"), id).isNull());

        // An unknown event kind is asserted against and stored all the same.
        quint32 odd = 0;
        {
            CAssertSpy spy;
            QVERIFY(api.insertHistory(1, 1, 24, 100, 0, QByteArray(), QStringLiteral("S"), QString(),
                                      QStringLiteral("sub"), QString(), 0, 0, odd, 0, 0));
            QVERIFY(spy.contains(QStringLiteral("event >= History::H_E_UNKNOWN && event < History::H_E_COUNT")));
        }
        QCOMPARE(column(QStringLiteral("Event"), odd).toInt(), 24);
    }

    // The rows are inserted with file 1, version 2 and fixed texts; the expected columns show
    // which of these an update leaves alone.
    void updateWritesOnlyTheGivenParts_data()
    {
        QTest::addColumn<quint32>("fileID");
        QTest::addColumn<quint32>("versionID");
        QTest::addColumn<QString>("details");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<int>("expectedFile");
        QTest::addColumn<int>("expectedVersion");
        QTest::addColumn<QString>("expectedDetails");
        QTest::addColumn<QString>("expectedSubject");
        QTest::newRow("status only") << 0u << 0u << QString() << QString() << 1 << 2 << "details" << "subject";
        // File and version are written as a pair as soon as one of them is not 0, so the 0 given
        // for the file replaces the stored 1. With both at 0, as in the row above, the pair is
        // kept.
        QTest::newRow("version only") << 0u << 7u << QString() << QString() << 0 << 7 << "details" << "subject";
        // QString("") is empty but not null, so it clears the details, while a null QString leaves
        // them as they are.
        QTest::newRow("empty details") << 0u << 0u << QString("") << QString() << 1 << 2 << "" << "subject";
        QTest::newRow("all") << 3u << 4u << QString("d") << QString("s") << 3 << 4 << "d" << "s";
    }

    void updateWritesOnlyTheGivenParts()
    {
        QFETCH(quint32, fileID);
        QFETCH(quint32, versionID);
        QFETCH(QString, details);
        QFETCH(QString, subject);
        CDBAPI api;
        quint32 id = 0;
        QVERIFY(api.insertHistory(2, 1, 3, 100, 0, QByteArray(), QStringLiteral("S"), QString(),
                                  QStringLiteral("subject"), QStringLiteral("details"), 1, 2, id, 0, 0));
        QVERIFY(api.updateHistory(id, 170, fileID, versionID, details, subject, 99.0));
        QCOMPARE(column(QStringLiteral("Status"), id).toInt(), 170);
        QCOMPARE(column(QStringLiteral("LastActiveTime"), id).toDouble(), 99.0);
        QTEST(column(QStringLiteral("HistFileID"), id).toInt(), "expectedFile");
        QTEST(column(QStringLiteral("HistVersionID"), id).toInt(), "expectedVersion");
        QTEST(column(QStringLiteral("Details"), id).toString(), "expectedDetails");
        QTEST(column(QStringLiteral("Subject"), id).toString(), "expectedSubject");
    }

    void transferAndDetailUpdates()
    {
        CDBAPI api;
        const quint32 id = insert(3, 120);
        // The last argument is the start time: 40 replaces the 0.5 set by insert(). "BLOB"
        // replaces "RES", which makes the row the only hit of the resource search below.
        QVERIFY(api.updateHistoryTransfer(id, 130, 4096, QByteArray("BLOB"), 8, 9, 50.0, 40.0));
        QCOMPARE(column(QStringLiteral("Size"), id).toLongLong(), 4096);
        QCOMPARE(column(QStringLiteral("StartTime"), id).toDouble(), 40.0);
        QCOMPARE(column(QStringLiteral("ResourceID"), id).toByteArray(), QByteArray("BLOB"));
        QVERIFY(api.updateHistoryDetails(id, 150, QStringLiteral("done"), 60.0));
        QCOMPARE(column(QStringLiteral("Status"), id).toInt(), 150);
        QCOMPARE(column(QStringLiteral("Details"), id).toString(), QStringLiteral("done"));

        CDBQuery byResource = api.getHistoryByResource(QByteArray("BLOB"));
        QCOMPARE(ids(byResource), QList<quint32> { id });

        QVERIFY(api.deleteHistory(id));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_history"), QStringLiteral("ID = %1").arg(id)), 0);
        const quint32 a = insert(3, 290);
        const quint32 b = insert(3, 110);
        // Takes no space or ID: rows go by status alone, so a with 290 disappears and b with 110
        // stays.
        QVERIFY(api.deleteHistoryByStatus(290));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_history"), QStringLiteral("ID = %1").arg(a)), 0);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_history"), QStringLiteral("ID = %1").arg(b)), 1);
    }

    void entriesInProgress()
    {
        CDBAPI api;
        // The times run against the order of the IDs, so sorting by time can be told from sorting
        // by ID. Status 600 is in neither status list and marks the finished entry.
        const quint32 open1 = insert(10, 100, QStringLiteral("s"), 30.0);
        const quint32 open2 = insert(10, 700, QStringLiteral("s"), 10.0);
        const quint32 done = insert(10, 600);
        const quint32 other = insert(11, 500, QStringLiteral("s"), 20.0);
        const quint32 open3 = insert(10, 125, QStringLiteral("s"), 40.0);
        Q_UNUSED(done);

        // An ID of 0 sets no upper limit, while open2 in the next call is a limit that includes
        // its own row. Sorting the IDs first leaves the order of the rows out of the check.
        CDBQuery all = api.getHistoryOfSpace(10, 0);
        QList<quint32> list = ids(all);
        std::sort(list.begin(), list.end());
        QCOMPARE(list, (QList<quint32> { open1, open2, open3 }));

        CDBQuery upTo = api.getHistoryOfSpace(10, open2);
        list = ids(upTo);
        std::sort(list.begin(), list.end());
        QCOMPARE(list, (QList<quint32> { open1, open2 }));

        CDBQuery spaces = api.getHistoryOfSpaces({ 10, 11 });
        // Not sorted here, because the order counts: last active times 10, 20, 30 and 40, across
        // both spaces.
        QCOMPARE(ids(spaces), (QList<quint32> { open2, other, open1, open3 }));
        // An empty list gives an active query without rows, not a failed one; the same holds for
        // the empty status list below.
        CDBQuery none = api.getHistoryOfSpaces({});
        QVERIFY(none.isActive());
        QVERIFY(ids(none).isEmpty());

        CDBQuery byStatus = api.getHistoryOfSpaceByStatus(10, { 700, 100 });
        QCOMPARE(ids(byStatus), (QList<quint32> { open2, open1 }));
        CDBQuery noStatus = api.getHistoryOfSpaceByStatus(10, {});
        QVERIFY(noStatus.isActive());
        QVERIFY(ids(noStatus).isEmpty());

        // The range includes both ends and ignores the status, so done is part of it. other has an
        // ID in between but belongs to space 11.
        CDBQuery range = api.getHistoryRange({ 10 }, open2, open3);
        list = ids(range);
        std::sort(list.begin(), list.end());
        QCOMPARE(list, (QList<quint32> { open2, done, open3 }));
    }

    // Filter text from the user is bound, matched literally and never
    // changes the statement.
    void filterTextIsBound_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("quote") << "it's";
        QTest::newRow("percent") << "100%";
        QTest::newRow("underscore") << "a_b";
        QTest::newRow("fragment") << "x' OR '1'='1";
        QTest::newRow("statement") << "'); DROP TABLE tbl_history; --";
    }

    void filterTextIsBound()
    {
        QFETCH(QString, text);
        CDBAPI api;
        // Gives each data row a space of its own from the first letter of its tag, for instance 20
        // + 113 = 133 for "quote". Tags must therefore start with different letters, or their rows
        // would mix.
        const quint32 space = 20 + static_cast<quint32>(QTest::currentDataTag()[0]);
        const quint32 match = insert(space, 100, QStringLiteral("pre ") + text + QStringLiteral(" post"));
        insert(space, 100, QStringLiteral("plain subject"));
        // A decoy for wildcards: "a-b" would match "a_b" and "1000" would match "100%" if the
        // underscore and the percent sign were not taken literally.
        insert(space, 100, QStringLiteral("a-b 1000 its x"));

        CDBQuery query = api.runHistoryQuery(
            QStringLiteral("SELECT * FROM tbl_history WHERE SpaceID = ? AND ") + CDBGlobal::makeMatchCondition(QStringLiteral("Subject"), false, false),
            { space, CDBGlobal::makePattern(text, CDBGlobal::MM_Contains, true, false) });
        QVERIFY(query.isActive());
        QCOMPARE(ids(query), QList<quint32> { match });
        QVERIFY(dbtest::tableNames().contains(QStringLiteral("tbl_history")));
    }

    void otherStatementsAreRefused()
    {
        CDBAPI api;
        // One statement that writes, one that reads another table, and one that begins as a
        // permitted query but carries a second statement.
        for (const QString &statement : { QStringLiteral("DELETE FROM tbl_history"),
                                          QStringLiteral("SELECT * FROM tbl_registration"),
                                          QStringLiteral("SELECT * FROM tbl_history; DELETE FROM tbl_history") }) {
            CDBQuery query = api.runHistoryQuery(statement, {});
            QVERIFY2(!query.isActive(), qPrintable(statement));
        }
        // Shows that neither DELETE was carried out. It relies on rows left by earlier slots.
        QVERIFY(CDBTestDatabase::count(QStringLiteral("tbl_history")) > 0);
    }

    void notificationMessages()
    {
        CDBAPI api;
        const QDateTime created = QDateTime::fromMSecsSinceEpoch(123456, Qt::UTC);
        QVERIFY(api.insertNotificationMessage(30, 1, 2, created, QStringLiteral("sub"), QStringLiteral("text"),
                                              QStringLiteral("a@x")));
        QVERIFY(api.insertNotificationMessage(31, 0, 0, created, QStringLiteral("sub2"), QString(), QStringLiteral("b@x")));
        CDBQuery query = api.getNotificationMessages({ 30, 31 });
        QList<quint32> list;
        while (query.next()) {
            // Both messages read back as Type 1 although the numbers passed on insert differ, so
            // the type does not come from those arguments.
            QCOMPARE(query.getInt(QStringLiteral("Type")), 1);
            QCOMPARE(query.getDouble(QStringLiteral("Created")), 123456.0);
            list.append(query.getUInt(QStringLiteral("ID")));
        }
        QCOMPARE(list.size(), 2);
        // The messages come in ascending order of their IDs.
        QVERIFY(list.first() < list.last());
        CDBQuery none = api.getNotificationMessages({});
        QVERIFY(ids(none).isEmpty());
        QVERIFY(api.deleteNotificationMessage(list.first()));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_notificationmessage")), 1);
    }
};

ZQ_TEST_MAIN(CDBAPIHistoryTest)
#include "CDBAPIHistoryTest.moc"
