/*
 * Tests nested transactions, commit triggers and the global database lock on the current thread's
 * connection. init() gives each test a fresh table t and an empty journal, while the settings
 * object serves the whole run. Recording triggers write to the journal when they run and when they
 * are deleted, so one string list shows order, transaction level and lock state together. Row
 * counts, taken on this thread or on a second one, then show what was committed. Several tests use
 * the connection again after a failure, because a leftover level or a lock still held would break
 * later work.
 */
#include <QtTest>
#include <atomic>

#include "CDBTestSupport.h"
#include "CTestEnvironment.h"
#include "db/CDBCommitTrigger.h"
#include "db/CDBConnection.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "db/CLocking.h"

namespace {

// Records when it runs and when it is deleted.
class CRecordingTrigger : public CDBCommitTrigger
{
public:
    // The journal is borrowed, not owned. It has to outlive the trigger, because the destructor
    // still writes to it.
    CRecordingTrigger(int key, QStringList *journal)
        : m_Key(key)
        , m_Journal(journal)
    {
    }
    ~CRecordingTrigger() override { m_Journal->append(QStringLiteral("deleted %1").arg(m_Key)); }

    // Notes the state in which the connection runs the trigger. The tests expect level 0 and a
    // released lock, so a trigger can open a transaction of its own.
    void trigger() override
    {
        const bool unlocked = !CLocking::global().isOwnedByCurrentThread();
        const int level = CDBConnection::current()->getTransactionLevel();
        // The last part stays empty when the lock is free: key 1 gives "ran 1 level 0", and "ran 1
        // level 0 locked" if this thread still owned the lock.
        m_Journal->append(QStringLiteral("ran %1 level %2%3").arg(m_Key).arg(level).arg(unlocked ? "" : " locked"));
    }
    // Key 0 stands for an invalid trigger; triggersAreQueuedOnce() uses it to provoke a refusal.
    bool isValid() const override { return m_Key != 0; }
    // Equality goes by key alone and ignores the journal, so two separate objects with key 1 count
    // as duplicates in the queue.
    bool isEqual(const CDBCommitTrigger *other) const override
    {
        // The cast gives null for a trigger of another class, which then compares as unequal.
        const auto *that = dynamic_cast<const CRecordingTrigger *>(other);
        return that && that->m_Key == m_Key;
    }

private:
    int m_Key;
    QStringList *m_Journal;
};

// Also called on a second thread, where the count shows what was committed rather than what this
// thread has pending.
int rowCount()
{
    return dbtest::scalar(QStringLiteral("SELECT COUNT(*) FROM t")).toInt();
}

// Hands the result back instead of checking it, since callers test for refused inserts as well as
// for successful ones.
bool insertRow(const QString &name)
{
    CDBQuery insert = CDBQuery::create(QStringLiteral("INSERT INTO t (Name) VALUES (?)"));
    insert.bindValue(0, name);
    return insert.execute();
}

} // namespace

class CDBTransactionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void nestedCommitCommitsOnceAtTheOuterLevel();
    void innerRollbackMakesOuterCommitFail();
    void innerGuardFailureFailsTheUnitOfWork_data();
    void innerGuardFailureFailsTheUnitOfWork();
    void triggersAreQueuedOnce();
    void triggerOutsideTransactionIsRefused();
    void rollbackDropsTriggers();
    void failedCommitRollsBackForReal();
    void failedBeginLeavesNoLevel();
    void injectedFailureLeavesNoHalfWrittenRows();
    void guardRules();
    void holderSeesThreadsWaitingForTheLock_data();
    void holderSeesThreadsWaitingForTheLock();

private:
    // Created once for the run and reset by init() before each test.
    CTestDBSettings *m_Settings = nullptr;
    // A member rather than a local: a failed check returns from the test at once, and a trigger
    // still queued then needs a journal when it is deleted later.
    QStringList m_Journal;
};

void CDBTransactionTest::initTestCase()
{
    m_Settings = new CTestDBSettings;
}

void CDBTransactionTest::cleanupTestCase()
{
    delete m_Settings;
}

void CDBTransactionTest::init()
{
    // Has to come before the CREATE TABLE, which fails if t is still there from the test before.
    m_Settings->reset();
    m_Journal.clear();
    QVERIFY(dbtest::exec(QStringLiteral("CREATE TABLE t (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT NOT NULL)")));
}

// Nested begins only count levels; the outermost commit does the work, releases the lock and then
// runs the triggers.
void CDBTransactionTest::nestedCommitCommitsOnceAtTheOuterLevel()
{
    CDBConnection *connection = CDBConnection::current();
    for (int i = 0; i < 3; ++i)
        QVERIFY(connection->begin());
    QCOMPARE(connection->getTransactionLevel(), 3);
    QVERIFY(CLocking::global().isOwnedByCurrentThread());
    QVERIFY(insertRow(QStringLiteral("a")));
    QVERIFY(CDBCommitTrigger::addToTransaction(new CRecordingTrigger(1, &m_Journal)));

    // These two commits lower the level from 3 to 1. The trigger stays queued, so the journal is
    // still empty after them.
    QVERIFY(connection->commit());
    QVERIFY(connection->commit());
    QVERIFY(m_Journal.isEmpty());
    // No count can be -1, so a reader that did not run differs from one that found no rows.
    int seenElsewhere = -1;
    // The thread is only created here. It is started after the last commit, when the row must be
    // visible to it.
    QThread *reader = QThread::create([&] { seenElsewhere = rowCount(); });
    QVERIFY(connection->commit());
    reader->start();
    QVERIFY(reader->wait(10000));
    delete reader;

    // The trigger ran after the level had dropped to 0, without the lock, and was deleted after
    // its run.
    QCOMPARE(m_Journal, QStringList({ QStringLiteral("ran 1 level 0"), QStringLiteral("deleted 1") }));
    QCOMPARE(seenElsewhere, 1);
    QVERIFY(!CLocking::global().isOwnedByCurrentThread());
}

// A rollback at an inner level cannot undo that level alone, so it dooms the whole transaction.
// The outer level still has to be ended by its own call.
void CDBTransactionTest::innerRollbackMakesOuterCommitFail()
{
    CLogCapture log;
    CDBConnection *connection = CDBConnection::current();
    QVERIFY(connection->begin());
    QVERIFY(insertRow(QStringLiteral("outer")));
    QVERIFY(connection->begin());
    QVERIFY(insertRow(QStringLiteral("inner")));
    QVERIFY(CDBCommitTrigger::addToTransaction(new CRecordingTrigger(1, &m_Journal)));
    // Takes the level from 2 to 1, marks the connection rollback-only, and at this point already
    // releases the lock and deletes the queued trigger.
    QVERIFY(connection->rollback());
    QCOMPARE(connection->getTransactionLevel(), 1);
    QVERIFY(connection->isRollbackOnly());
    QVERIFY(!CLocking::global().isOwnedByCurrentThread());
    QCOMPARE(m_Journal, QStringList({ QStringLiteral("deleted 1") }));

    // Until the outer level ends nothing runs: no statement, no new transaction.
    QVERIFY(!insertRow(QStringLiteral("after inner rollback")));
    QVERIFY(!dbtest::exec(QStringLiteral("SELECT COUNT(*) FROM t")));
    QVERIFY(!connection->begin());
    QVERIFY(!insertRow(QStringLiteral("again")));
    // The four refused calls above, two inserts, a SELECT and a begin(), share one log line.
    QCOMPARE(log.count(QStringLiteral("transaction is rollback-only")), 1);
    // The refusal comes before the statement is executed, so no execution error is logged.
    QVERIFY(!log.contains(QStringLiteral("execute failed")));

    // The commit reports failure yet still ends the level, 1 to 0, and clears the rollback-only
    // mark. Both "outer" and "inner" are gone.
    QVERIFY(!connection->commit());
    QCOMPARE(connection->getTransactionLevel(), 0);
    QVERIFY(!connection->isRollbackOnly());
    QCOMPARE(rowCount(), 0);

    // The next transaction is a real one again.
    QVERIFY(connection->begin());
    QVERIFY(insertRow(QStringLiteral("later")));
    QVERIFY(connection->commit());
    QCOMPARE(rowCount(), 1);
}

void CDBTransactionTest::innerGuardFailureFailsTheUnitOfWork_data()
{
    // Says whether the outer guard calls commit(), which must fail, or is simply destroyed. Both
    // ways have to end in the same state.
    QTest::addColumn<bool>("outerCommits");
    QTest::newRow("outer guard commits") << true;
    QTest::newRow("outer guard leaves its scope") << false;
}

// Three nested guards, of which the innermost is left without a commit. Its failure has to reach
// the outer ones even though their own code sees no error at the time.
void CDBTransactionTest::innerGuardFailureFailsTheUnitOfWork()
{
    QFETCH(bool, outerCommits);
    CLogCapture log;
    CAssertSpy spy;
    CDBConnection *connection = CDBConnection::current();
    {
        CDBTransactionGuard outer;
        QVERIFY(outer.begin());
        QVERIFY(insertRow(QStringLiteral("before")));
        {
            CDBTransactionGuard middle;
            QVERIFY(middle.begin());
            {
                // Destroyed without a commit, this guard rolls back: the level goes from 3 to 2
                // and the connection becomes rollback-only.
                CDBTransactionGuard inner;
                QVERIFY(inner.begin());
                QVERIFY(insertRow(QStringLiteral("inner")));
            }
            QCOMPARE(connection->getTransactionLevel(), 2);
            // A method that knows nothing of the failure writes and commits.
            QVERIFY(!insertRow(QStringLiteral("middle")));
            // Fails, but ends the middle level all the same, so the level is 1 afterwards.
            QVERIFY(!middle.commit());
            QCOMPARE(connection->getTransactionLevel(), 1);
        }
        // Still 1: the failed commit has already ended middle's level, so its destructor must not
        // end another one, which would be the outer guard's.
        QCOMPARE(connection->getTransactionLevel(), 1);
        QVERIFY(!insertRow(QStringLiteral("after")));
        if (outerCommits)
            QVERIFY(!outer.commit());
    }
    QCOMPARE(connection->getTransactionLevel(), 0);
    QVERIFY(!connection->isRollbackOnly());
    QCOMPARE(rowCount(), 0);

    // Later work on the connection commits as usual.
    CDBTransactionGuard next;
    QVERIFY(next.begin());
    QVERIFY(insertRow(QStringLiteral("next")));
    QVERIFY(next.commit());
    QCOMPARE(rowCount(), 1);
}

// The queue keeps one trigger per key, in the order of adding, until the outermost commit.
void CDBTransactionTest::triggersAreQueuedOnce()
{
    CDBConnection *connection = CDBConnection::current();
    QVERIFY(connection->begin());
    QVERIFY(CDBCommitTrigger::addToTransaction(new CRecordingTrigger(1, &m_Journal)));
    // Equal to the one already queued, so one of the two is deleted at once. The call still
    // returns true, which means that such a trigger is queued, not that this object was kept; a
    // caller must not use the pointer afterwards.
    QVERIFY(CDBCommitTrigger::addToTransaction(new CRecordingTrigger(1, &m_Journal)));
    QVERIFY(CDBCommitTrigger::addToTransaction(new CRecordingTrigger(2, &m_Journal)));
    QCOMPARE(connection->pendingCommitTriggerCount(), 2);
    QCOMPARE(m_Journal, QStringList({ QStringLiteral("deleted 1") }));
    QVERIFY(!CDBCommitTrigger::addToTransaction(new CRecordingTrigger(0, &m_Journal)));
    // Drops the entries made so far, so that the comparison below covers the commit alone.
    m_Journal.clear();

    QVERIFY(connection->commit());
    // Run in the order of adding, with each trigger deleted before the next one runs.
    QCOMPARE(m_Journal, QStringList({ QStringLiteral("ran 1 level 0"), QStringLiteral("deleted 1"),
                                      QStringLiteral("ran 2 level 0"), QStringLiteral("deleted 2") }));
}

void CDBTransactionTest::triggerOutsideTransactionIsRefused()
{
    // addToTransaction() takes ownership even when it refuses: the object is deleted at once, and
    // the caller must not delete it again.
    QVERIFY(!CDBCommitTrigger::addToTransaction(new CRecordingTrigger(1, &m_Journal)));
    QCOMPARE(m_Journal, QStringList({ QStringLiteral("deleted 1") }));
    QVERIFY(!CDBCommitTrigger::addToTransaction(nullptr));
}

void CDBTransactionTest::rollbackDropsTriggers()
{
    {
        // Left without a commit, so the destructor rolls back, deletes the trigger without running
        // it and brings the level back to 0.
        CDBTransactionGuard guard;
        QVERIFY(guard.begin());
        QVERIFY(insertRow(QStringLiteral("a")));
        QVERIFY(CDBCommitTrigger::addToTransaction(new CRecordingTrigger(1, &m_Journal)));
    }
    QCOMPARE(m_Journal, QStringList({ QStringLiteral("deleted 1") }));
    QCOMPARE(rowCount(), 0);
    QCOMPARE(CDBConnection::current()->getTransactionLevel(), 0);
}

void CDBTransactionTest::failedCommitRollsBackForReal()
{
    // A deferred foreign key makes SQLite refuse the COMMIT and keep the
    // transaction open.
    QVERIFY(dbtest::execScript(QStringLiteral(
        "PRAGMA foreign_keys = ON;"
        "CREATE TABLE parent (ID INTEGER PRIMARY KEY);"
        "CREATE TABLE child (ID INTEGER PRIMARY KEY, ParentID INTEGER "
        "REFERENCES parent(ID) DEFERRABLE INITIALLY DEFERRED);")));
    CLogCapture log;
    CAssertSpy spy;
    {
        CDBTransactionGuard guard;
        QVERIFY(guard.begin());
        QVERIFY(insertRow(QStringLiteral("lost")));
        // No parent 42 exists, but the deferred check lets the INSERT pass and puts the error off
        // until COMMIT.
        QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO child (ParentID) VALUES (42)")));
        QVERIFY(CDBCommitTrigger::addToTransaction(new CRecordingTrigger(1, &m_Journal)));
        QVERIFY(!guard.commit());
        // After a failed commit the guard does not count as completed, although nothing of its
        // work is kept.
        QVERIFY(!guard.isCompleted());
    }
    QCOMPARE(m_Journal, QStringList({ QStringLiteral("deleted 1") }));
    QVERIFY(log.contains(QStringLiteral("FOREIGN KEY constraint failed")));
    // Worded as the SQL driver words a failed COMMIT.
    QCOMPARE(CDBConnection::lastErrorText(),
             QStringLiteral("FOREIGN KEY constraint failed Unable to commit transaction"));
    QVERIFY(!CLocking::global().isOwnedByCurrentThread());

    // No transaction is left open: a later statement is written at once and
    // seen by another connection.
    QVERIFY(insertRow(QStringLiteral("kept")));
    int seenElsewhere = -1;
    QThread *reader = QThread::create([&] { seenElsewhere = rowCount(); });
    reader->start();
    QVERIFY(reader->wait(10000));
    delete reader;
    QCOMPARE(seenElsewhere, 1);
    QCOMPARE(dbtest::scalar(QStringLiteral("SELECT Name FROM t")).toString(), QStringLiteral("kept"));
}

void CDBTransactionTest::failedBeginLeavesNoLevel()
{
    // A transaction opened behind the connection's back makes its BEGIN fail.
    QVERIFY(dbtest::exec(QStringLiteral("BEGIN")));
    CLogCapture log;
    CAssertSpy spy;
    CDBConnection *connection = CDBConnection::current();
    // A begin() that fails must neither raise the level nor keep the lock, since no commit or
    // rollback will follow to undo that.
    QVERIFY(!connection->begin());
    QCOMPARE(CDBConnection::lastErrorText(),
             QStringLiteral("cannot start a transaction within a transaction Unable to begin transaction"));
    QCOMPARE(connection->getTransactionLevel(), 0);
    QVERIFY(!CLocking::global().isOwnedByCurrentThread());
    // Ends the transaction opened by hand; with it still open the begin() below would fail in the
    // same way.
    QVERIFY(dbtest::exec(QStringLiteral("ROLLBACK")));

    // Begun, committed and rolled back again as usual afterwards.
    QVERIFY(connection->begin());
    QVERIFY(insertRow(QStringLiteral("undone")));
    QVERIFY(connection->rollback());
    QVERIFY(connection->begin());
    QVERIFY(insertRow(QStringLiteral("kept")));
    QVERIFY(connection->commit());
    // group_concat joins the names with commas, so a rollback without effect would show up as
    // "undone,kept".
    QCOMPARE(dbtest::scalar(QStringLiteral("SELECT group_concat(Name) FROM t")).toString(), QStringLiteral("kept"));
}

void CDBTransactionTest::injectedFailureLeavesNoHalfWrittenRows()
{
    CLogCapture log;
    CAssertSpy spy;
    // Set before the guard begins. The test does not depend on which call the countdown hits, just
    // on one of the five inserts failing.
    CDBConnection::current()->setFailureCountdown(3);
    {
        CDBTransactionGuard guard;
        QVERIFY(guard.begin());
        QVERIFY(CDBCommitTrigger::addToTransaction(new CRecordingTrigger(1, &m_Journal)));
        bool ok = true;
        // Stops at the first failure and leaves the scope without a commit, as a caller that gives
        // up would.
        for (int i = 0; i < 5 && ok; ++i)
            ok = insertRow(QStringLiteral("row %1").arg(i));
        QVERIFY(!ok);
    }
    // Rows inserted before the failing one have to be gone as well.
    QCOMPARE(rowCount(), 0);
    QCOMPARE(m_Journal, QStringList({ QStringLiteral("deleted 1") }));
}

void CDBTransactionTest::guardRules()
{
    CAssertSpy spy;
    CDBTransactionGuard unused;
    // Committing a guard that was not begun returns false and asserts. The check below compares
    // the text of the asserted condition, so rewording that condition breaks it.
    QVERIFY(!unused.commit());
    QVERIFY(spy.contains(QStringLiteral("(m_Started && !m_Completed)")));

    CDBTransactionGuard guard;
    QVERIFY(guard.begin());
    // A second begin() on the same guard succeeds without opening another level, so a single
    // commit is enough.
    QVERIFY(guard.begin());
    QCOMPARE(CDBConnection::current()->getTransactionLevel(), 1);
    QVERIFY(insertRow(QStringLiteral("first")));
    // Commits "first" and opens the next transaction on the same guard, which therefore still
    // counts as started.
    QVERIFY(guard.commitAndBegin());
    QVERIFY(guard.isStarted());
    QVERIFY(insertRow(QStringLiteral("second")));
    QVERIFY(guard.commit());
    // A completed guard refuses a second commit, and the rows already committed stay.
    QVERIFY(!guard.commit());
    QCOMPARE(rowCount(), 2);
}

void CDBTransactionTest::holderSeesThreadsWaitingForTheLock_data()
{
    QTest::addColumn<bool>("writes");
    QTest::newRow("a read outside a transaction") << false;
    QTest::newRow("another thread's transaction") << true;
}

// A long holder of the database lock (an archiver batch) ends its hold
// early for a thread that waits for it; its own nested use is no waiter.
void CDBTransactionTest::holderSeesThreadsWaitingForTheLock()
{
    QFETCH(bool, writes);
    CLocking &lock = CLocking::global();
    CDBTransactionGuard guard;
    QVERIFY(guard.begin());
    QVERIFY(insertRow(QStringLiteral("held")));
    {
        CDBTransactionGuard nested;
        QVERIFY(nested.begin());
        // Takes the level from 2 to 1; the lock stays with the outer guard.
        QVERIFY(nested.commit());
    }
    QVERIFY(!lock.hasWaiters());

    // Atomic because the other thread writes it while this one reads it. It stays -1 until that
    // thread has got past the lock.
    std::atomic<int> seen { -1 };
    QScopedPointer<QThread> other(QThread::create([&] {
        if (writes) {
            CDBTransactionGuard own;
            // 1 if all three steps succeed, 0 from the first one that fails. The reading branch
            // also ends at 1, the count of the single "held" row, so one comparison serves both
            // cases.
            seen = own.begin() && insertRow(QStringLiteral("other")) && own.commit() ? 1 : 0;
        } else {
            seen = rowCount();
        }
    }));
    // On a failed check too, the other thread ends before what it uses.
    const auto release = qScopeGuard([&] {
        // The commit has to come before the wait: the other thread may be blocked on the lock this
        // guard holds and would otherwise not end.
        if (guard.isStarted())
            guard.commit();
        other->wait();
    });
    other->start();
    // Polls until the other thread is seen waiting. The -1 checked next then means that it is
    // blocked, not that it has yet to start.
    QTRY_VERIFY_WITH_TIMEOUT(lock.hasWaiters(), 10000);
    QCOMPARE(seen.load(), -1);
    // Releases the lock and makes "held" visible, so it has to come before the wait on the other
    // thread.
    QVERIFY(guard.commit());
    QVERIFY(other->wait(10000));
    QCOMPARE(seen.load(), 1);
    QVERIFY(!lock.hasWaiters());
    // "held" alone after a read, "held" and "other" after a write.
    QCOMPARE(rowCount(), writes ? 2 : 1);
}

ZQ_TEST_MAIN(CDBTransactionTest)
#include "CDBTransactionTest.moc"
