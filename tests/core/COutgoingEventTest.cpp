/*
 * Checks that storing an outgoing event, recording it in the history and scheduling the message
 * builder happen together or not at all. One database and one history serve the whole run, while
 * init() builds new services, a manager and a Space for each test. Events go in through
 * insertEvent(), and the tests then compare the table rows, the history's cache and the calls a
 * recording scheduler has noted. Because the history and the tables carry over, rows are counted
 * per Space and uploads against an earlier value.
 */
#include <QtTest>

#include "../db/CDBTestDatabase.h"
#include "CFakeCoreServices.h"
#include "CTestEnvironment.h"
#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "core/CTask.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBTransactionGuard.h"
#include "events/CEvent.h"

// Outgoing events of a real Space: the row, its history record and the
// message builder's schedule stand or fall together with the outermost
// transaction.
class COutgoingEventTest : public QObject
{
    Q_OBJECT

    CDBTestDatabase m_Database;
    // Owned through a plain pointer, like the manager: created in init() and deleted in cleanup(),
    // apart from a short use in initTestCase().
    CFakeCoreServices *m_Services = nullptr;
    CSpaceManager *m_Manager = nullptr;
    // Notes the calls the Space makes instead of running tasks. The Space holds a pointer to it,
    // so it has to outlive m_Space.
    CRecordingScheduler m_Scheduler;
    QSharedPointer<CSpace> m_Space;
    // Gives each Space its own global id, GLOBALWORK1, GLOBALWORK2 and so on, since rows of
    // earlier tests stay in the database.
    int m_Counter = 0;

    // Writes the row directly, then asks the manager for the Space by its new id. The result is
    // null if either step fails, which init() checks. Needs m_Services and m_Manager to exist.
    QSharedPointer<CSpace> makeSpace()
    {
        // The URL and key are stored encrypted for the user, so the crypter must use the same user
        // name as the services of this test.
        CUserDataCrypter crypter(m_Services->m_UserName);
        QByteArray url;
        QByteArray key;
        crypter.encrypt("https://host/s", url);
        crypter.encrypt("a2V5", key);
        CDBAPI api;
        quint32 id = 0;
        const QByteArray global = "GLOBALWORK" + QByteArray::number(++m_Counter);
        if (!api.insertSpace(id, 1, CSpace::P_ACTIVE, 0, CSpace::M_Normal, "Work", url, global, "/data/Work",
                             QString(), 10, key, 1, 0, QByteArray(), 0, QDateTime::fromMSecsSinceEpoch(1000), 0))
            return {};
        QSharedPointer<CSpace> space = m_Manager->getSpace(id, 0, __FILE__, __LINE__);
        if (space) {
            space->setStarted(true);
            // Has to be set before the first event, or its schedule would not be counted.
            space->setTaskScheduler(&m_Scheduler);
        }
        return space;
    }

    // The history id the event was given, if any, in historyID.
    bool insertEvent(const QString &fileName, quint32 *historyID = nullptr)
    {
        CEvent event(CEvent::ET_NewFileVersion);
        event.header.setCreator(1);
        event.setString(CEvent::AK_FileName, fileName);
        const bool ok = m_Manager->insertEventOut(event, *m_Space, 0, 0, 0, QString(), QString());
        // Read back even when the insert failed: the rollback test needs the id of the very record
        // that must be gone.
        if (historyID)
            *historyID = event.getUInt(CEvent::AK_HistoryID);
        return ok;
    }

    // Counts only rows of the current Space. Each test has its own, so events committed by earlier
    // tests do not disturb the numbers.
    int stored(const QString &table) const
    {
        return CDBTestDatabase::count(table, QStringLiteral("SpaceID = %1").arg(m_Space->getSpaceID()));
    }

private slots:
    // One database for the run: the history starts once per process.
    void initTestCase()
    {
        QVERIFY(m_Database.create());
        // Needed only while the history starts; removed again so that init() can set up its own
        // for each test.
        m_Services = new CFakeCoreServices;
        QVERIFY(sHistory()->initHistory());
        delete m_Services;
        m_Services = nullptr;
    }

    void init()
    {
        m_Services = new CFakeCoreServices;
        CSwitchBoard::instance();
        m_Manager = new CSpaceManager;
        m_Space = makeSpace();
        QVERIFY(m_Space);
        // Drops whatever was scheduled while the Space was set up, so the tests count from 0.
        m_Scheduler.m_Calls.clear();
    }

    void cleanup()
    {
        // The Space is released before the manager that handed it out, and the manager before the
        // services: the reverse of init().
        m_Space.reset();
        delete m_Manager;
        m_Manager = nullptr;
        delete m_Services;
        m_Services = nullptr;
    }

    void schedulesOnceAfterTheOutermostCommit_data()
    {
        QTest::addColumn<int>("levels");
        QTest::addColumn<int>("events");
        // Without a guard of the caller, the transaction of the insert itself is the outermost
        // one, so the schedule follows at once.
        QTest::newRow("no transaction of the caller") << 0 << 1;
        QTest::newRow("one level, three events") << 1 << 3;
        QTest::newRow("two levels, two events") << 2 << 2;
    }

    void schedulesOnceAfterTheOutermostCommit()
    {
        QFETCH(int, levels);
        QFETCH(int, events);
        {
            // The first guard is the outermost. Shared pointers let the list hold guards, and any
            // left after an early return are still destroyed.
            QList<QSharedPointer<CDBTransactionGuard>> guards;
            for (int i = 0; i < levels; ++i) {
                guards.append(QSharedPointer<CDBTransactionGuard>::create());
                QVERIFY(guards.last()->begin());
            }
            for (int i = 0; i < events; ++i)
                QVERIFY(insertEvent(QStringLiteral("f%1.txt").arg(i)));
            // Commits from the innermost outwards and looks before each commit. With two levels,
            // the count must still be 0 after the inner commit, since the outer one could still
            // roll back.
            while (!guards.isEmpty()) {
                QCOMPARE(m_Scheduler.count(CTask::TT_MessageBuilder), 0);
                QVERIFY(guards.takeLast()->commit());
            }
        }
        // One schedule is enough for all events of the transaction: three events still give 1, not
        // 3.
        QCOMPARE(m_Scheduler.count(CTask::TT_MessageBuilder), 1);
        QCOMPARE(stored("tbl_eventout"), events);
        QCOMPARE(stored("tbl_history"), events);
    }

    // Nothing of a rolled-back event survives: no row, no history record in
    // the table or in the history's cache (the view would show an upload
    // that never happens), no schedule.
    void rolledBackEventLeavesNoTrace_data()
    {
        QTest::addColumn<int>("countdown");
        QTest::newRow("the caller rolls back") << 0;
        // The countdown of 2 makes the row insert fail at a point where the event already has its
        // history id; 0 switches the failure off.
        QTest::newRow("the row insert fails") << 2;
    }

    void rolledBackEventLeavesNoTrace()
    {
        QFETCH(int, countdown);
        // The history lives for the whole run, so its count includes uploads of earlier tests and
        // only the difference means anything.
        const int uploads = sHistory()->getUploadCount();
        quint32 lost = 0;
        {
            // Never committed: it rolls back when the block ends, which undoes the insert even in
            // the row where the insert succeeded.
            CDBTransactionGuard outer;
            QVERIFY(outer.begin());
            // Set after begin(), so that starting the transaction does not use up the countdown.
            CDBConnection::current()->setFailureCountdown(countdown);
            QCOMPARE(insertEvent("lost.txt", &lost), countdown == 0);
            // Switched off inside the block, so that neither the rollback nor the queries below
            // can meet the failure.
            CDBConnection::current()->setFailureCountdown(0);
        }
        // Proves that a history record had been given an id; with 0 the check that it is gone
        // would say nothing.
        QVERIFY(lost != 0);
        QCOMPARE(stored("tbl_eventout"), 0);
        QCOMPARE(stored("tbl_history"), 0);
        QVERIFY(!sHistory()->hasRecord(lost));
        QCOMPARE(sHistory()->getUploadCount(), uploads);
        QCOMPARE(m_Scheduler.count(CTask::TT_MessageBuilder), 0);
        // The same event committed is cached, counted and scheduled.
        quint32 kept = 0;
        // Uses the same Space after the rollback, which shows that the failed attempt left no
        // state behind that blocks later events.
        QVERIFY(insertEvent("kept.txt", &kept));
        QVERIFY(sHistory()->hasRecord(kept));
        QCOMPARE(sHistory()->getUploadCount(), uploads + 1);
        QCOMPARE(m_Scheduler.count(CTask::TT_MessageBuilder), 1);
    }
};

ZQ_TEST_MAIN(COutgoingEventTest)
#include "COutgoingEventTest.moc"
