/*
 * Tests the CDBAPI calls for comments and published versions against a database that is created
 * once and shared by all tests here. As nothing is cleaned up between tests, each works on file or
 * space numbers of its own. The central rule is the compare-and-set of the publish phase: a change
 * names the phase it expects, the return value tells whether the statement worked, and a separate
 * flag tells whether the row changed. One test runs this from two threads at once.
 */
#include <QtTest>

#include <atomic>

#include "CDBTestDatabase.h"
#include "CTestEnvironment.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"

// Comments on versions and the phases of published versions.
class CDBAPICommentsTest : public QObject
{
    Q_OBJECT

private:
    CDBTestDatabase m_Database;

    static QDateTime at(qint64 msecs) { return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC); }

    // Returns the new row's ID, or 0 if the insert fails. The ID is read back as the highest one
    // in the table, which is right only while nobody else inserts; the racing test therefore
    // publishes before it starts its threads. All rows belong to file 1.
    static quint32 publish(quint32 space, quint32 version, int phase)
    {
        CDBAPI api;
        if (!api.insertPublishedVersion(space, 1, version, phase, 3, at(1000), QStringLiteral("name"), QByteArray()))
            return 0;
        return dbtest::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_publishedversion")).toUInt();
    }

    static QVariant column(const QString &name, quint32 id)
    {
        return dbtest::scalar(QStringLiteral("SELECT %1 FROM tbl_publishedversion WHERE ID = %2").arg(name).arg(id));
    }

private slots:
    void initTestCase() { QVERIFY(m_Database.create()); }

    void commentsNewestVersionFirst()
    {
        CDBAPI api;
        struct Row
        {
            quint32 version;
            qint64 time;
            const char *text;
        };
        // Neither in time order nor grouped by version, so the expected order can come only from
        // the query's sorting. The text also serves as the global ID, by which one comment is
        // looked up later.
        const Row rows[] = { { 1, 100, "v1 old" }, { 2, 50, "v2 old" }, { 1, 300, "v1 new" }, { 2, 200, "v2 new" } };
        for (const Row &row : rows) {
            quint32 id = 0;
            QVERIFY(api.insertComment(1, 10, row.version, 4, at(row.time), QByteArray(row.text), QLatin1String(row.text), id));
            QVERIFY(id > 0);
        }
        CDBQuery query = api.getCommentsByFile(10);
        QStringList order;
        while (query.next())
            order.append(query.getString(QStringLiteral("Comment")));
        // Version comes before time: "v1 new" has the latest time, 300, yet follows both comments
        // of version 2, whose times are 200 and 50.
        QCOMPARE(order, (QStringList { "v2 new", "v2 old", "v1 new", "v1 old" }));

        CDBQuery byGlobalID = api.getCommentByGlobalID(QByteArray("v1 new"));
        QVERIFY(byGlobalID.next());
        QVERIFY(api.deleteComment(byGlobalID.getUInt(QStringLiteral("ID"))));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_comment"), QStringLiteral("FileID = 10")), 3);
        QVERIFY(api.deleteCommentsOfFile(10));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_comment"), QStringLiteral("FileID = 10")), 0);
    }

    void commentWithoutGlobalID()
    {
        CDBAPI api;
        quint32 id = 0;
        QVERIFY(api.insertComment(1, 11, 1, 4, at(1), QByteArray(), QStringLiteral("text"), id));
        QVERIFY(id > 0);
        // A null ID has to be stored as an empty value. The length of NULL is NULL in SQL, so a
        // NULL column would not be counted here.
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_comment"), QStringLiteral("ID = %1 AND length(GlobalID) = 0").arg(id)), 1);
        CDBQuery query = api.getCommentByGlobalID(QByteArray());
        QVERIFY(query.next());
        QCOMPARE(query.getUInt(QStringLiteral("ID")), id);

        // Starts at 5 to show that a failed insert sets the ID to 0 instead of leaving the old
        // value.
        quint32 failed = 5;
        CDBConnection::current()->setFailureCountdown(1);
        QVERIFY(!api.insertComment(1, 11, 1, 4, at(1), QByteArray("G"), QStringLiteral("text"), failed));
        CDBConnection::current()->setFailureCountdown(0);
        QCOMPARE(failed, 0u);
    }

    // Takes one row through phases 1, 2, 4, 5 and 6. The second argument is the new phase and the
    // fourth the phase the row must be in for the change to happen.
    void compareAndSetPhase()
    {
        CDBAPI api;
        const quint32 id = publish(2, 20, 1);
        QVERIFY(id > 0);
        QVERIFY(column(QStringLiteral("ResourceID"), id).isNull());
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_publishedversion"),
                                        QStringLiteral("ID = %1 AND length(PublishEvent) = 0").arg(id)),
                 1);

        bool changed = false;
        QVERIFY(api.setPublishPhase(id, 2, QByteArray("event"), 1, &changed));
        QVERIFY(changed);
        QCOMPARE(column(QStringLiteral("PublishPhase"), id).toInt(), 2);
        QCOMPARE(column(QStringLiteral("PublishEvent"), id).toByteArray(), QByteArray("event"));

        // The row is no longer in the expected phase: nothing changes.
        QVERIFY(api.setPublishPhase(id, 2, QByteArray("other"), 1, &changed));
        QVERIFY(!changed);
        QCOMPARE(column(QStringLiteral("PublishEvent"), id).toByteArray(), QByteArray("event"));
        // The flag may be left out. The row is in phase 2, not 1, so this changes nothing either,
        // as the next call confirms by expecting phase 2.
        QVERIFY(api.setPublishPhase(id, 3, QByteArray("x"), 1, nullptr));

        // A null event is stored as NULL, a null resource as the empty value.
        QVERIFY(api.setPublishPhase(id, 4, QByteArray(), 2, &changed));
        QVERIFY(changed);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_publishedversion"),
                                        QStringLiteral("ID = %1 AND PublishEvent IS NULL").arg(id)),
                 1);
        QVERIFY(api.setPublishPhaseAndResource(id, 5, QByteArray(), 4, &changed));
        QVERIFY(changed);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_publishedversion"),
                                        QStringLiteral("ID = %1 AND ResourceID IS NOT NULL AND length(ResourceID) = 0").arg(id)),
                 1);

        QVERIFY(api.setPublishPhaseAndResource(id, 6, QByteArray("RES"), 5, &changed));
        CDBQuery byResource = api.getPublishedVersionByResource(QByteArray("RES"));
        QVERIFY(byResource.next());
        QCOMPARE(byResource.getUInt(QStringLiteral("ID")), id);

        // A failed statement is a failure, not a lost race.
        changed = true;
        CDBConnection::current()->setFailureCountdown(1);
        QVERIFY(!api.setPublishPhase(id, 7, QByteArray(), 6, &changed));
        CDBConnection::current()->setFailureCountdown(0);
        QVERIFY(!changed);
    }

    void racingPhaseChanges()
    {
        // Two threads move the same rows from phase 1 to 2: each row changes
        // exactly once, and the loser only learns it through the flag.
        QList<quint32> ids;
        for (quint32 i = 0; i < 40; ++i)
            ids.append(publish(3, 100 + i, 1));
        // A plain loop sets the counters, since a default-constructed std::atomic has no defined
        // value before C++20.
        std::atomic<int> wins[40];
        for (auto &w : wins)
            w = 0;
        std::atomic<int> failures { 0 };
        // Starts with no permits, so both threads wait in acquire() until release(2) lets them go
        // together. Without it the first could be done before the second begins.
        QSemaphore start;
        auto work = [&] {
            start.acquire();
            // Each thread makes its own CDBAPI instead of sharing one across threads.
            CDBAPI api;
            for (int i = 0; i < ids.size(); ++i) {
                bool changed = false;
                if (!api.setPublishPhase(ids.at(i), 2, QByteArray("e"), 1, &changed))
                    ++failures;
                else if (changed)
                    ++wins[i];
            }
        };
        QThread *first = QThread::create(work);
        QThread *second = QThread::create(work);
        first->start();
        second->start();
        start.release(2);
        // Both threads must have ended before they are deleted, as Qt does not allow a running
        // QThread to be destroyed.
        QVERIFY(first->wait(20000));
        QVERIFY(second->wait(20000));
        delete first;
        delete second;
        // Losing a race must not count as an error, so neither thread may see a failed call.
        QCOMPARE(failures.load(), 0);
        // 0 would mean that nobody was told of the change, 2 that both threads believed they had
        // made it.
        for (int i = 0; i < ids.size(); ++i)
            QCOMPARE(wins[i].load(), 1);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_publishedversion"), QStringLiteral("SpaceID = 3 AND PublishPhase = 2")),
                 ids.size());
    }

    void publicationReaders()
    {
        CDBAPI api;
        const quint32 a = publish(4, 200, 0);
        const quint32 b = publish(4, 201, 2);
        const quint32 c = publish(5, 202, 2);
        // Both lists must match: a is in space 4 but in phase 0, so only b and c remain. No row of
        // these spaces is in phase 8, which does no harm.
        CDBQuery query = api.getPublishedVersions({ 4, 5 }, { 2, 8 });
        QList<quint32> found;
        while (query.next())
            found.append(query.getUInt(QStringLiteral("ID")));
        QCOMPARE(found, (QList<quint32> { b, c }));

        // An empty list matches nothing, but still gives an active query, so callers can tell "no
        // rows" from a failed statement.
        CDBQuery noSpaces = api.getPublishedVersions({}, { 0, 2 });
        QVERIFY(noSpaces.isActive());
        QVERIFY(!noSpaces.next());
        CDBQuery noPhases = api.getPublishedVersions({ 4 }, {});
        QVERIFY(noPhases.isActive());
        QVERIFY(!noPhases.next());

        CDBQuery byVersion = api.getPublishedVersionByVersion(200);
        QVERIFY(byVersion.next());
        QCOMPARE(byVersion.getUInt(QStringLiteral("ID")), a);
        CDBQuery byFile = api.getPublishedVersionsByFile(1);
        // Rows of the earlier tests also belong to file 1, so the expected number is counted, not
        // fixed: 1 + 40 + 3 = 44 in a full run, fewer if this test runs alone.
        QCOMPARE(byFile.rowCount(), CDBTestDatabase::count(QStringLiteral("tbl_publishedversion"), QStringLiteral("FileID = 1")));
        QVERIFY(api.deletePublishedVersion(a));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_publishedversion"), QStringLiteral("ID = %1").arg(a)), 0);
    }
};

ZQ_TEST_MAIN(CDBAPICommentsTest)
#include "CDBAPICommentsTest.moc"
