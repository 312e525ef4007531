/*
 * Tests the two queues that CDBAPI keeps in the database, blobs to download and blobs to delete on
 * the server. An entry is identified by its Space and resource together; queuing it again succeeds
 * without a second row and is reported through an optional flag. The database is created once for
 * all tests, so each uses Space numbers of its own to keep its counts independent.
 */
#include <QtTest>

#include "CDBTestDatabase.h"
#include "CTestEnvironment.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBGlobal.h"

// The download queue (tbl_transferload) and the server deletions
// (tbl_transferdelete).
class CDBAPIDownloadsTest : public QObject
{
    Q_OBJECT

private:
    CDBTestDatabase m_Database;

    static int rows(const QString &table, quint32 space)
    {
        return CDBTestDatabase::count(table, QStringLiteral("SpaceID = %1").arg(space));
    }

private slots:
    void initTestCase() { QVERIFY(m_Database.create()); }

    void downloadQueue()
    {
        CDBAPI api;
        QCOMPARE(api.countTransferLoad(1), 0);

        // Starts as true, so the check after the insert proves that the call writes the flag for a
        // new row too.
        bool duplicate = true;
        QVERIFY(api.insertTransferLoad(1, QByteArray("R1"), &duplicate, 1234.5));
        QVERIFY(!duplicate);
        QVERIFY(api.insertTransferLoad(1, QByteArray("R2"), nullptr, 99.0));
        // The same resource in another Space is a separate entry, not a duplicate.
        QVERIFY(api.insertTransferLoad(2, QByteArray("R1"), nullptr, 5.0));
        // The same blob queued again for the same Space adds no row.
        QVERIFY(api.insertTransferLoad(1, QByteArray("R1"), &duplicate, 7.0));
        QVERIFY(duplicate);
        QCOMPARE(api.countTransferLoad(1), 2);
        QCOMPARE(api.countTransferLoad(2), 1);

        CDBQuery query = api.getTransferLoadBySpace(1);
        QVERIFY(query.next());
        const quint32 first = query.getUInt(QStringLiteral("ID"));
        QCOMPARE(query.getByteArray(QStringLiteral("ResourceID")), QByteArray("R1"));
        // Still 1234.5: the repeated insert with 7.0 did not touch the time of the queued row. R1
        // also comes before R2 although its time is later, so the order follows the queuing and
        // not CreateTime.
        QCOMPARE(query.getDouble(QStringLiteral("CreateTime")), 1234.5);
        QVERIFY(query.next());
        QCOMPARE(query.getByteArray(QStringLiteral("ResourceID")), QByteArray("R2"));
        QVERIFY(!query.next());

        QVERIFY(api.deleteTransferLoad(first));
        QCOMPARE(api.countTransferLoad(1), 1);
    }

    void downloadsOfSeveralSpaces()
    {
        CDBAPI api;
        QVERIFY(api.insertTransferLoad(10, QByteArray("A"), nullptr, 1.0));
        QVERIFY(api.insertTransferLoad(11, QByteArray("B"), nullptr, 1.0));
        QVERIFY(api.insertTransferLoad(12, QByteArray("C"), nullptr, 1.0));

        CDBQuery query = api.getTransferLoadBySpaces({ 10, 12 });
        // A set, because the order across Spaces is not part of what is checked.
        QSet<QByteArray> found;
        while (query.next())
            found.insert(query.getByteArray(QStringLiteral("ResourceID")));
        QCOMPARE(found, (QSet<QByteArray> { "A", "C" }));

        // No Spaces means no rows, but the query must still be a valid, active one.
        CDBQuery none = api.getTransferLoadBySpaces({});
        QVERIFY(none.isActive());
        QVERIFY(!none.next());
    }

    // A failed count gives -1, since 0 is the proper answer for an empty queue.
    void countFailureIsDistinctFromEmpty()
    {
        CDBAPI api;
        CDBConnection::current()->setFailureCountdown(1);
        QCOMPARE(api.countTransferLoad(1), -1);
        CDBConnection::current()->setFailureCountdown(0);
    }

    void deletionQueue()
    {
        CDBAPI api;
        // Taken before the insert, so that the stored time must lie between this value and the
        // clock at the check.
        const double before = CDBGlobal::currentTimeAsDouble();
        bool duplicate = true;
        QVERIFY(api.insertTransferDelete(20, QByteArray("D1"), &duplicate));
        QVERIFY(!duplicate);
        QVERIFY(api.insertTransferDelete(20, QByteArray("D1"), &duplicate));
        QVERIFY(duplicate);
        QCOMPARE(rows(QStringLiteral("tbl_transferdelete"), 20), 1);

        CDBQuery query = api.getTransferDeleteBySpace(20);
        QVERIFY(query.next());
        // The queue time is taken from the clock.
        QVERIFY(query.getDouble(QStringLiteral("CreateTime")) >= before);
        QVERIFY(query.getDouble(QStringLiteral("CreateTime")) <= CDBGlobal::currentTimeAsDouble());
        QVERIFY(api.deleteTransferDelete(query.getUInt(QStringLiteral("ID"))));
        QCOMPARE(rows(QStringLiteral("tbl_transferdelete"), 20), 0);
    }

    void nullResourceIsStoredEmpty()
    {
        CDBAPI api;
        QVERIFY(api.insertTransferLoad(30, QByteArray(), nullptr, 1.0));
        QVERIFY(api.insertTransferDelete(30, QByteArray()));
        for (const QString &table : { QStringLiteral("tbl_transferload"), QStringLiteral("tbl_transferdelete") }) {
            // Two checks, because length() of NULL is NULL: the first rules out a NULL resource,
            // the second requires exactly one row with an empty one.
            QCOMPARE(CDBTestDatabase::count(table, QStringLiteral("SpaceID = 30 AND ResourceID IS NULL")), 0);
            QCOMPARE(CDBTestDatabase::count(table, QStringLiteral("SpaceID = 30 AND length(ResourceID) = 0")), 1);
        }
    }
};

ZQ_TEST_MAIN(CDBAPIDownloadsTest)
#include "CDBAPIDownloadsTest.moc"
