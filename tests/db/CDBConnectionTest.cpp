/*
 * Checks how database connections are bound to threads, opened, shared out, locked and retired,
 * and how queries behave when a connection is missing or made to fail. Before each test init()
 * resets the settings and creates an empty table t through the main thread's connection. Tests
 * that need a second connection run code on another thread, since each thread gets its own. Where
 * two threads must meet at a certain point, semaphores fix the order, so the outcome does not
 * depend on timing.
 */
#include <QtTest>
#include <QSemaphore>
#include <atomic>
#include <functional>

#include "CDBTestSupport.h"
#include "CTestEnvironment.h"
#include "db/CDBConnectOptions.h"
#include "db/CDBConnection.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "db/CLocking.h"

class CDBConnectionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void eachThreadHasItsOwnConnection();
    void foreignThreadIsRefused();
    void finishedThreadReleasesItsConnection();
    void newDatabaseRunsInWalModeWithCollations();
    void rowLockSuffix_data();
    void rowLockSuffix();
    void unopenablePathGivesEmptyQuery();
    void notADatabaseIsReportedAndUntouched();
    void lockOwnerRunsStatements();
    void writersAreSerialised();
    void unlockWithoutLockIsHarmless();
    void injectedFailureFailsTheNthStatement();
    void injectedFailuresTargetStatementsAndRowReads();
    void newOptionsReachNewConnectionsOnly();
    void shutDownRetiresARunningThreadsConnection();
    void pageCacheIsMeasuredAndReleased();

private:
    // Created in initTestCase() and deleted in cleanupTestCase(); it has to outlive every test,
    // because init() and the tests take the data path and the reset from it.
    CTestDBSettings *m_Settings = nullptr;
};

void CDBConnectionTest::initTestCase()
{
    m_Settings = new CTestDBSettings;
}

void CDBConnectionTest::cleanupTestCase()
{
    delete m_Settings;
}

// Qt Test calls this before every test function and every data row, and skips the test if the
// check here fails. The case-insensitive collation on Name is part of what the collation test
// relies on.
void CDBConnectionTest::init()
{
    m_Settings->reset();
    QVERIFY(dbtest::exec(QStringLiteral("CREATE TABLE t (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT COLLATE UTF16CI)")));
}

void CDBConnectionTest::eachThreadHasItsOwnConnection()
{
    CDBConnection *mine = CDBConnection::current();
    QVERIFY(mine);
    QCOMPARE(CDBConnection::current(), mine);
    // Asking by driver type gives the same object as current(), not a second connection for the
    // thread.
    QCOMPARE(CDBConnection::getConnection(CDBConnection::DT_SQLite2), mine);
    QCOMPARE(mine->getThread(), QThread::currentThread());

    CDBConnection *first = nullptr;
    CDBConnection *again = nullptr;
    dbtest::runOnThread([&] {
        first = CDBConnection::current();
        again = CDBConnection::current();
    });
    QVERIFY(first);
    QCOMPARE(again, first);
    // The worker has ended by now, so its pointer is compared but never dereferenced. The main
    // thread's connection lived all the while, so the two addresses cannot coincide by reuse.
    QVERIFY(first != mine);
}

void CDBConnectionTest::finishedThreadReleasesItsConnection()
{
    // Makes sure the main thread's connection exists before counting, so that the difference below
    // comes from the worker alone.
    CDBConnection::current();
    const int before = CDBConnection::connectionCount();
    int during = 0;
    dbtest::runOnThread([&] {
        // A failed check in here leaves just the lambda; the counter then stays 0 and the
        // comparison after the thread fails too.
        QVERIFY(CDBConnection::current());
        during = CDBConnection::connectionCount();
    });
    QCOMPARE(during, before + 1);
    // The count must be back as soon as the thread has finished, without any explicit clean-up
    // call by the worker.
    QCOMPARE(CDBConnection::connectionCount(), before);
    QVERIFY(CDBConnection::current());
}

void CDBConnectionTest::foreignThreadIsRefused()
{
    // The query is prepared on the main thread and run on another one. It must be refused with an
    // assertion and insert nothing.
    CDBQuery query = CDBQuery::create(QStringLiteral("INSERT INTO t (Name) VALUES ('x')"));
    // Starts as true so that the check fails if the worker never reaches execute().
    bool executed = true;
    CAssertSpy spy;
    dbtest::runOnThread([&] { executed = query.execute(); });
    QVERIFY(!executed);
    QVERIFY(spy.contains(QStringLiteral("(QThread::currentThread() == m_Thread)")));
    QCOMPARE(dbtest::scalar(QStringLiteral("SELECT COUNT(*) FROM t")).toInt(), 0);
}

void CDBConnectionTest::newDatabaseRunsInWalModeWithCollations()
{
    QCOMPARE(dbtest::scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    // SQLite reports the synchronous level as a number; 2 is FULL.
    QCOMPARE(dbtest::scalar(QStringLiteral("PRAGMA synchronous")).toInt(), 2);
    QCOMPARE(dbtest::scalar(QStringLiteral("PRAGMA wal_autocheckpoint")).toInt(), 8000);
    QVERIFY(dbtest::execScript(QStringLiteral("INSERT INTO t (Name) VALUES ('b');INSERT INTO t (Name) VALUES ('A');"
                                              "INSERT INTO t (Name) VALUES ('C');")));

    // The inner select sorts before group_concat joins the names, so the resulting text shows the
    // order of the collation under test.
    const QString ordered = QStringLiteral("SELECT group_concat(Name, '') FROM (SELECT Name FROM t ORDER BY Name COLLATE %1)");
    QCOMPARE(dbtest::scalar(ordered.arg(QStringLiteral("UTF16CI"))).toString(), QStringLiteral("AbC"));
    // Plain UTF16 compares code units, so the capitals A and C come before the small b; UTF16CI
    // ignores case and gives A, b, C.
    QCOMPARE(dbtest::scalar(ordered.arg(QStringLiteral("UTF16"))).toString(), QStringLiteral("ACb"));
    // The query names no collation: 'a' finds 'A' because the column was declared with UTF16CI.
    QCOMPARE(dbtest::scalar(QStringLiteral("SELECT COUNT(*) FROM t WHERE Name = 'a'")).toInt(), 1);

    QString otherThread;
    // SQLite keeps collations per connection, so the worker's new connection has to register them
    // again; without that the statement would fail.
    dbtest::runOnThread([&] { otherThread = dbtest::scalar(ordered.arg(QStringLiteral("UTF16CI"))).toString(); });
    QCOMPARE(otherThread, QStringLiteral("AbC"));
}

// The page cache of the thread's connection, by which a worker tells a run
// that read much from one that read little; a release empties it, and a
// thread without a connection holds none.
void CDBConnectionTest::pageCacheIsMeasuredAndReleased()
{
    // Writes 2000 names of 1000 characters each, as hex doubles the 500 random bytes. That is
    // about two million characters, well above the 1 MiB expected in the cache.
    QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO t (Name) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                                        "SELECT i + 1 FROM n WHERE i < 2000) SELECT hex(randomblob(500)) FROM n")));
    // Reading the length of every name pulls the table's pages into the cache before it is
    // measured.
    QCOMPARE(dbtest::scalar(QStringLiteral("SELECT COUNT(*) FROM t WHERE length(Name) = 1000")).toInt(), 2000);
    const qint64 filled = CDBConnection::pageCacheBytes();
    QVERIFY2(filled > (1 << 20), qPrintable(QString::number(filled)));
    CDBConnection::releaseIdleMemory();
    const qint64 released = CDBConnection::pageCacheBytes();
    QVERIFY2(released < filled / 4, qPrintable(QString::number(released)));
    // Starts at -1 so that 0 must come from the call. The worker asks for the cache size without
    // first opening a connection.
    qint64 otherThread = -1;
    dbtest::runOnThread([&] { otherThread = CDBConnection::pageCacheBytes(); });
    QCOMPARE(otherThread, qint64(0));
}

// Lock mode 0 adds the suffix always, 1 only inside a transaction and 2 never. The rows also cover
// statements and drivers that must stay unchanged in any case.
void CDBConnectionTest::rowLockSuffix_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<int>("lockMode");
    QTest::addColumn<int>("driver");
    QTest::addColumn<bool>("inTransaction");
    QTest::addColumn<QString>("expected");

    const int mysql = CDBConnection::DT_MySQL;
    const int sqlite = CDBConnection::DT_SQLite;
    // The keyword is recognised in any case, and the statement itself keeps its spelling.
    QTest::newRow("lower-case select, always") << "select * from t" << 0 << mysql << false << "select * from t FOR UPDATE";
    // A SELECT inside an INSERT does not count; the statement has to begin with it.
    QTest::newRow("insert with select") << "INSERT INTO t SELECT * FROM u" << 0 << mysql << true
                                        << "INSERT INTO t SELECT * FROM u";
    // An existing suffix is found regardless of case, so it is not added twice.
    QTest::newRow("already for update") << "SELECT * FROM t for update" << 0 << mysql << false
                                        << "SELECT * FROM t for update";
    QTest::newRow("in transaction only, outside") << "SELECT * FROM t" << 1 << mysql << false << "SELECT * FROM t";
    QTest::newRow("in transaction only, inside") << "SELECT * FROM t" << 1 << mysql << true
                                                 << "SELECT * FROM t FOR UPDATE";
    QTest::newRow("never") << "SELECT * FROM t" << 2 << mysql << true << "SELECT * FROM t";
    // SQLite has no FOR UPDATE clause, so even mode 0 inside a transaction must leave the text as
    // it is.
    QTest::newRow("sqlite") << "SELECT * FROM t" << 0 << sqlite << true << "SELECT * FROM t";
}

void CDBConnectionTest::rowLockSuffix()
{
    QFETCH(QString, statement);
    QFETCH(int, lockMode);
    QFETCH(int, driver);
    QFETCH(bool, inTransaction);
    QFETCH(QString, expected);
    // The function gets everything as arguments and needs no connection, so the MySQL rows run
    // without a server.
    QCOMPARE(CDBConnection::applyRowLock(statement, lockMode, driver, inTransaction), expected);
}

void CDBConnectionTest::unopenablePathGivesEmptyQuery()
{
    // The existing connection has to go first, since new options do not affect connections that
    // are already open.
    CDBConnection::deleteAllConnections();
    // SQLite can create a missing file but not a missing folder, so opening this path fails.
    CDBConnectOptions::setOptions(CDBConnectOptions(m_Settings->getDataPath() + QStringLiteral("/missing/folder/x.sqlite"),
                                                    QString(), QString(), QString(), QString(), 0));
    // Cleared beforehand so that the text found later must come from this failed attempt.
    CDBConnection::setLastErrorText(QString());
    CLogCapture log;
    CAssertSpy spy;
    CDBQuery query = CDBQuery::create(QStringLiteral("SELECT 1"));
    QVERIFY(!query.getConnection());
    QVERIFY(log.contains(QStringLiteral("failed to open connection")));
    QVERIFY(log.contains(QStringLiteral("failed to makeQuery: Open connection failed...")));
    QVERIFY(!CDBConnection::lastErrorText().isEmpty());
    // A query without a connection can still be used: execute() returns false and asserts instead
    // of crashing.
    QVERIFY(!query.execute());
    QVERIFY(spy.contains(QStringLiteral("m_QueryConnection")));

    CDBTransactionGuard guard;
    // The guard reports the missing connection through its result as well, so callers have to
    // check begin().
    QVERIFY(!guard.begin());
}

void CDBConnectionTest::notADatabaseIsReportedAndUntouched()
{
    CDBConnection::deleteAllConnections();
    const QString path = m_Settings->getDataPath() + QStringLiteral("/garbage.sqlite");
    // Two times 4096 bytes of 'x' lack the header that SQLite expects at the start of a database
    // file.
    QByteArray content(8192, 'x');
    {
        // The inner block closes the file and so flushes it before a connection opens the path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    CDBConnectOptions::setOptions(CDBConnectOptions(path, QString(), QString(), QString(), QString(), 0));
    CLogCapture log;
    CAssertSpy spy;
    // SQLite reads the header only when a statement first needs it, so the error shows up in
    // execute().
    CDBQuery query = CDBQuery::createUnprepared(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
    QVERIFY(!query.execute());
    QVERIFY(log.contains(QStringLiteral("file is not a database")));
    // Closes the connection before the file is compared, so that anything written on closing would
    // be noticed too.
    CDBConnection::deleteAllConnections();

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
    // A -wal file would mean that the switch to WAL mode had gone through on a file that is not a
    // database.
    QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
}

void CDBConnectionTest::lockOwnerRunsStatements()
{
    // A thread that holds the global lock must still be able to run statements and a transaction;
    // a lock that is not recursive would block it against itself.
    CLocking::lockDatabase();
    QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO t (Name) VALUES ('x')")));
    QCOMPARE(dbtest::scalar(QStringLiteral("SELECT COUNT(*) FROM t")).toInt(), 1);
    CDBTransactionGuard guard;
    QVERIFY(guard.begin());
    QVERIFY(dbtest::exec(QStringLiteral("UPDATE t SET Name = 'y'")));
    QVERIFY(guard.commit());
    // The commit gives back only what the transaction took, so the outer lock is still held until
    // the explicit unlock.
    QVERIFY(CLocking::global().isOwnedByCurrentThread());
    CLocking::unlockDatabase();
    QVERIFY(!CLocking::global().isOwnedByCurrentThread());
}

void CDBConnectionTest::writersAreSerialised()
{
    // A second thread's write waits until the first thread's transaction ends.
    QSemaphore begun;
    // Released by the second thread just before its insert, so the first cannot commit until the
    // second is about to write.
    QSemaphore mayCommit;
    std::atomic<bool> committed { false };
    std::atomic<bool> sawCommitFirst { false };
    QThread *first = QThread::create([&] {
        CDBTransactionGuard guard;
        guard.begin();
        dbtest::exec(QStringLiteral("INSERT INTO t (Name) VALUES ('first')"));
        begun.release();
        mayCommit.acquire();
        // Set before commit() on purpose: the second thread's write can finish as soon as the
        // commit ends, and a flag set afterwards might come too late for it to see.
        committed = true;
        guard.commit();
    });
    QThread *second = QThread::create([&] {
        begun.acquire();
        mayCommit.release();
        dbtest::exec(QStringLiteral("INSERT INTO t (Name) VALUES ('second')"));
        sawCommitFirst = committed.load();
    });
    first->start();
    second->start();
    // The time limit turns a deadlock between the two writers into a failed check instead of a
    // test that hangs.
    QVERIFY(first->wait(10000));
    QVERIFY(second->wait(10000));
    delete first;
    delete second;
    QVERIFY(sawCommitFirst);
    // Sorting by ID shows the order of the inserts, which confirms the flag from the stored rows.
    QCOMPARE(dbtest::scalar(QStringLiteral("SELECT group_concat(Name, ',') FROM (SELECT Name FROM t ORDER BY ID)")).toString(),
             QStringLiteral("first,second"));
}

void CDBConnectionTest::unlockWithoutLockIsHarmless()
{
    // The lock counts its calls: after two locks one unlock leaves it owned, the second frees it.
    CLocking lock;
    lock.lock();
    lock.lock();
    lock.unlock();
    QVERIFY(lock.isOwnedByCurrentThread());
    lock.unlock();
    QVERIFY(!lock.isOwnedByCurrentThread());
    // One unlock too many must change nothing. If it took the count below zero, the worker's lock
    // and ownership check below could go wrong.
    lock.unlock();
    bool taken = false;
    dbtest::runOnThread([&] {
        lock.lock();
        taken = lock.isOwnedByCurrentThread();
        lock.unlock();
    });
    QVERIFY(taken);
}

void CDBConnectionTest::injectedFailureFailsTheNthStatement()
{
    CDBConnection *connection = CDBConnection::current();
    // With a countdown of 2 the first insert passes, the second fails and the third passes again,
    // so the failure happens once and clears itself.
    connection->setFailureCountdown(2);
    CLogCapture log;
    CAssertSpy spy;
    QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO t (Name) VALUES ('one')")));
    QVERIFY(!dbtest::exec(QStringLiteral("INSERT INTO t (Name) VALUES ('two')")));
    QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO t (Name) VALUES ('three')")));
    QVERIFY(log.contains(QStringLiteral("disk I/O error")));
    QCOMPARE(dbtest::scalar(QStringLiteral("SELECT group_concat(Name, ',') FROM t")).toString(), QStringLiteral("one,three"));
}

void CDBConnectionTest::injectedFailuresTargetStatementsAndRowReads()
{
    CDBConnection *connection = CDBConnection::current();
    CLogCapture log;
    CAssertSpy spy;
    // Only statements containing this text are counted, and the second one fails: b1 passes, b2
    // fails, b3 passes, while a1 and a2 do not count.
    connection->faultInjection().failExecution(QStringLiteral("VALUES ('b"), 2);
    // The group_concat query below has no WHERE after the table, so it leaves this rule unused for
    // the query that follows it.
    connection->faultInjection().failRowFetch(QStringLiteral("FROM t WHERE"), 1, CDBFaultInjection::IOError);
    for (const char *name : { "a1", "b1", "a2", "b2", "b3" })
        dbtest::exec(QStringLiteral("INSERT INTO t (Name) VALUES ('%1')").arg(QLatin1String(name)));
    QCOMPARE(dbtest::scalar(QStringLiteral("SELECT group_concat(Name, ',') FROM t")).toString(),
             QStringLiteral("a1,b1,a2,b3"));

    CDBQuery failing = CDBQuery::create(QStringLiteral("SELECT Name FROM t WHERE ID > 0"));
    // The injected error hits the reading of a row, yet execute() already reports it, and the
    // query does not stay active.
    QVERIFY(!failing.execute());
    QVERIFY(!failing.isActive());
    QVERIFY(log.contains(QStringLiteral("disk I/O error")));
    // Each rule fires once; a read error that is not damage asks for no recovery.
    QVERIFY(failing.execute());
    // The same query object can run again after the failure and sees the four rows that were
    // stored.
    QCOMPARE(failing.rowCount(), 4);
    QVERIFY(!m_Settings->isRecoveryRequested());
}

void CDBConnectionTest::newOptionsReachNewConnectionsOnly()
{
    QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO t (Name) VALUES ('old')")));
    const QString otherPath = m_Settings->getDataPath() + QStringLiteral("/other.sqlite");
    CDBConnectOptions::setOptions(CDBConnectOptions(otherPath, QString(), QString(), QString(), QString(), 0));
    // The main thread's connection is still the one opened before the change, so it finds the old
    // row in the old database.
    QCOMPARE(dbtest::scalar(QStringLiteral("SELECT COUNT(*) FROM t")).toInt(), 1);

    QStringList otherTables;
    // The worker has no connection yet and opens one with the new options; SQLite creates the
    // file, which holds no tables.
    dbtest::runOnThread([&] { otherTables = dbtest::tableNames(); });
    QVERIFY(otherTables.isEmpty());
    QVERIFY(QFile::exists(otherPath));
}

// A shut-down on the main thread while a worker is between two statements:
// the worker's query keeps its connection, and the worker's next connection
// opens the database configured now.
void CDBConnectionTest::shutDownRetiresARunningThreadsConnection()
{
    QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO t (Name) VALUES ('old')")));
    QSemaphore prepared;
    QSemaphore shutDown;
    bool heldQueryRan = false;
    int heldCount = -1;
    // Filled with a dummy entry, so that an empty list at the end proves that the worker assigned
    // it.
    QStringList tablesNow { QStringLiteral("unset") };
    QThread *worker = QThread::create([&] {
        CDBQuery query = CDBQuery::create(QStringLiteral("SELECT COUNT(*) FROM t"));
        prepared.release();
        shutDown.acquire();
        // Runs after deleteAllConnections() has returned on the main thread; the query prepared
        // earlier must still work and count the one old row.
        heldQueryRan = query.execute();
        heldCount = heldQueryRan ? query.firstInt() : -1;
        // Needs a current connection, so a new one is opened here while the query still holds the
        // retired one.
        tablesNow = dbtest::tableNames();
        // The query has to let go of the old connection before the retired connection is dropped
        // on the next line.
        query = CDBQuery();
        CDBConnection::dropRetiredConnection();
    });
    worker->start();
    prepared.acquire();
    // Two connections are counted, the main thread's and the worker's, even though the worker's is
    // still in use.
    QCOMPARE(CDBConnection::deleteAllConnections(), 2);
    // Set before the worker is let go, so that its next connection is sure to see the new path.
    CDBConnectOptions::setOptions(CDBConnectOptions(m_Settings->getDataPath() + QStringLiteral("/other.sqlite"),
                                                    QString(), QString(), QString(), QString(), 0));
    shutDown.release();
    QVERIFY(worker->wait(60000));
    delete worker;
    QVERIFY(heldQueryRan);
    QCOMPARE(heldCount, 1);
    QVERIFY(tablesNow.isEmpty());
}

ZQ_TEST_MAIN(CDBConnectionTest)
#include "CDBConnectionTest.moc"
