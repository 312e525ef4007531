/*
 * Exercises task scheduling: when a task runs, on which thread, in what order, and what happens
 * when it is withdrawn or destroyed. Due times come from a manual clock that the tests advance,
 * while the worker threads are real, so checks on their progress poll with the QTRY macros. Runs
 * are held at a gate or in a loop to freeze the queues in a known state. The clock, the fakes and
 * the task manager serve the whole class, so what one test changes carries over to those after it.
 * The first test must stay first, and stopEndsAllThreads must stay the last test.
 */
#include <QScopeGuard>
#include <QtConcurrent>
#include <QtTest>

#include "../db/CDBTestSupport.h"
#include "CFakeCoreServices.h"
#include "CTestEnvironment.h"
#include "CTestTask.h"
#include "core/CAsapTaskQueue.h"
#include "core/CGlobal.h"
#include "core/CScheduleTaskQueue.h"
#include "core/CTaskManager.h"
#include "core/CTaskThread.h"
#include "kernel/CSettings.h"
#include "misc/CManualClock.h"
#include "system/platform/CPlatformThread.h"

class CTaskTest : public QObject
{
    Q_OBJECT

private:
    CManualClock m_Clock;
    CFakeSpaces m_Spaces;
    CFakeRegServer m_RegServer;

    CScheduleTaskQueue *sched() { return static_cast<CScheduleTaskQueue *>(sTaskManager()->getScheduleQueue()); }
    CAsapTaskQueue *asap() { return static_cast<CAsapTaskQueue *>(sTaskManager()->getAsapQueue()); }

    // ASAP tasks that hold their threads until released; released and
    // deleted on scope exit too, so a failed check does not leave the ASAP
    // threads blocked for the tests after it.
    class CBlockers
    {
    public:
        // The work functions capture this, so the object has to stay where it was built until its
        // tasks are gone.
        explicit CBlockers(int count)
        {
            for (int i = 0; i < count; ++i) {
                m_Tasks << new CTestTask(QStringLiteral("blocker%1").arg(i));
                m_Tasks.last()->m_Work = [this](CTask *) { m_Gate.wait(); };
                m_Tasks.last()->scheduleAsap(0, false);
            }
        }
        ~CBlockers() { release(); }
        // Every blocker holds a thread; an idle count of 0 alone does not
        // say that, a woken thread may not have taken its task yet.
        bool allRunning() const
        {
            return std::all_of(m_Tasks.cbegin(), m_Tasks.cend(), [](CTestTask *t) { return t->isRunning(); });
        }
        // Safe to call before the destructor does: the list is empty by then, so the second call
        // releases 0 permits and deletes nothing.
        void release()
        {
            // One permit per blocker, and before the deletes: deleting a task withdraws it, which
            // waits for its run, and a run still held at the gate would use up the whole stop
            // limit.
            m_Gate.open(m_Tasks.size());
            qDeleteAll(m_Tasks);
            m_Tasks.clear();
        }

    private:
        CGate m_Gate;
        QList<CTestTask *> m_Tasks;
    };

private slots:
    // Everything global goes in here, ahead of the first use of the task manager, so that its
    // threads meet the manual clock and the fakes from the start.
    void initTestCase()
    {
        CClock::install(&m_Clock);
        // Real milliseconds, unlike the task times. A test that waits 30 ms to show that nothing
        // runs thereby spans several idle waits of a worker.
        CTaskQueue::setIdleWaitMs(5);
        ICoreSpaces::install(&m_Spaces);
        ICoreRegServer::install(&m_RegServer);
        // Read when the task manager starts its threads.
        QVERIFY(sSettings()->setSetting(SettingID::LowThreadPriorityScan, true));
    }

    // Runs first: nothing before it has started the task manager.
    void valueCodeStartsNoThreads()
    {
        QVERIFY(!CTaskManager::hasInstance());
        CScheduleTaskQueue sched;
        CAsapTaskQueue asap;
        CTaskInfo info(&sched, 5000, 1);
        // An execution time of 0 means due now, and it beats the 5000 already held.
        info.merge(&sched, 0, 0);
        QCOMPARE(info.getQueue(), &sched); // no partner: stays, due now
        QCOMPARE(info.getExecTime(), qint64(0));
        // With a partner queue set, the same merge moves the request over to it. The priority
        // becomes the 0 of the new request; the earlier 1 is not carried along.
        sched.setDueNowQueue(&asap);
        info = CTaskInfo(&sched, 5000, 1);
        info.merge(&sched, 0, 0);
        QCOMPARE(info.getQueue(), &asap);
        QCOMPARE(info.getPriority(), 0);

        CTestTaskT<CSpaceScanTask> scan(1, QStringLiteral("CScannerTask"), QString());
        CTestTask task(QStringLiteral("withdrawn"));
        for (CTask *t : { static_cast<CTask *>(&scan), static_cast<CTask *>(&task) }) {
            // Once withdrawn, a task ignores later requests of each kind, so its next info stays
            // null and no queue is touched.
            QVERIFY(t->withdraw());
            t->schedule(0);
            t->schedule(100);
            t->scheduleAsap(1, true);
            QVERIFY(t->getNextInfo().isNull());
        }
        QVERIFY(!CTaskManager::hasInstance());
    }

    void nameDefault()
    {
        CTestTask task{ QString() };
        QCOMPARE(task.getName(), QStringLiteral("Task???"));
    }

    void scheduledRunsWhenDueNeverEarlier()
    {
        CTestTask task(QStringLiteral("due"));
        task.schedule(5000);
        QCOMPARE(task.getQueue(), sTaskManager()->getScheduleQueue());
        // One millisecond short of the due time. The real wait that follows gives a worker the
        // chance to run the task too early; the last millisecond then makes it due.
        m_Clock.advance(4999);
        QTest::qWait(30);
        QCOMPARE(task.m_Runs.load(), 0);
        m_Clock.advance(1);
        QTRY_COMPARE(task.m_Runs.load(), 1);
        QVERIFY(task.lastThread().startsWith(QLatin1String("SCHED")));
    }

    void sameDueTimeKeepsOrderAdded()
    {
        CTestTask first(QStringLiteral("first")), second(QStringLiteral("second"));
        first.schedule(60000);
        second.schedule(60000);
        // The manual clock stands still between the two calls, so both tasks have the very same
        // due time and only the order of adding can decide.
        QCOMPARE(sched()->getTasks(), (QList<CTask *>{ &first, &second }));
    }

    void earlierRequestWins_data()
    {
        QTest::addColumn<qint64>("a");
        QTest::addColumn<qint64>("b");
        QTest::newRow("60 then 10") << qint64(60000) << qint64(10000);
        QTest::newRow("10 then 60") << qint64(10000) << qint64(60000);
    }
    void earlierRequestWins()
    {
        QFETCH(qint64, a);
        QFETCH(qint64, b);
        CTestTask task(QStringLiteral("twice"));
        const qint64 now = CClock::nowMSecsSinceEpoch();
        task.schedule(a);
        task.schedule(b);
        // Both rows expect the 10000 request to win: it replaces a later time and is not replaced
        // by one. The count of 1 shows that the second request changes the entry and does not add
        // another.
        QCOMPARE(task.getCurrentInfo().getExecTime(), now + 10000);
        QCOMPARE(sched()->getTasks().count(&task), 1);
    }

    void scanTaskGoesToScanQueue()
    {
        CTestTaskT<CSpaceScanTask> task(7, QStringLiteral("CScannerTask"), QString());
        QCOMPARE(task.getName(), QStringLiteral("CScannerTask-7"));
        QCOMPARE(task.getType(), quint32(CTask::TT_Scanner));
        CGate gate;
        task.m_Work = [&](CTask *) { gate.wait(); };
        task.schedule(5000);
        // Being due now takes the task out of the schedule queue and over to the scan threads. The
        // gate keeps the run open while that is checked.
        task.schedule(0);
        QTRY_COMPARE(task.isRunning(), true);
        // isRunning can turn true before performTask has stored the thread name, so an empty name
        // is accepted here. After the run, below, it no longer is.
        QVERIFY(task.lastThread().isEmpty() || task.lastThread().startsWith(QLatin1String("SCANA")));
        QVERIFY(!sched()->getTasks().contains(&task));
        gate.open();
        QTRY_COMPARE(task.m_Runs.load(), 1);
        QVERIFY(task.lastThread().startsWith(QLatin1String("SCANA")));
    }

    void requestDuringRunRequeuesOnce()
    {
        CTestTask task(QStringLiteral("again"));
        task.m_Work = [&task](CTask *t) {
            // m_Runs goes up only after the work function returns, so the first run sees 0 and the
            // second sees 1 and asks for nothing. Two requests in one run thus give 2 runs in
            // total, not 3.
            if (task.m_Runs.load() == 0) {
                t->scheduleAsap(0, true);
                t->schedule(0);
            }
        };
        task.scheduleAsap(0, false);
        // Both conditions are needed: the count rises inside performTask, while the task still
        // counts as running.
        QTRY_VERIFY(task.m_Runs.load() == 2 && !task.isRunning());
        QVERIFY(task.getCurrentInfo().isNull());
        QCOMPARE(task.getQueue(), nullptr);
    }

    // All four ASAP threads busy: a high-priority task goes first, and a
    // normal task that asks canContinue with yield gives way and runs later.
    void highPriorityFirstAndYield()
    {
        // Three blockers and the yielder fill the four threads, so whatever is scheduled next has
        // to stay in the queue.
        CBlockers blockers(3);
        // 0: hold on until the queue has been checked, 1: may yield, 2: test over.
        std::atomic<int> stage { 0 };
        std::atomic<bool> yielded { false };
        CTestTask yielder(QStringLiteral("yielder"));
        yielder.m_Work = [&](CTask *t) {
            // The yielder is scheduled once by the test; its second run comes from giving way in
            // canContinue and has nothing left to do.
            if (yielder.m_Runs.load() > 0)
                return;
            while (stage.load() == 0 || (stage.load() == 1 && t->canContinue(false, true)))
                QThread::msleep(1);
            yielded = true;
        };
        // Ends the loop when a check fails and the test returns early. Declared after the yielder,
        // it fires before the yielder's destructor waits for the run.
        const auto endRun = qScopeGuard([&] { stage = 2; });
        yielder.scheduleAsap(0, false);
        QTRY_VERIFY(blockers.allRunning() && yielder.isRunning());

        QStringList order;
        QMutex orderMutex;
        CTestTask normal(QStringLiteral("normal")), high(QStringLiteral("high"));
        normal.m_Work = [&](CTask *) { QMutexLocker l(&orderMutex); order << QStringLiteral("normal"); };
        high.m_Work = [&](CTask *) { QMutexLocker l(&orderMutex); order << QStringLiteral("high"); };
        normal.scheduleAsap(0, false);
        high.scheduleAsap(1, false);
        QCOMPARE(asap()->getTasks(), (QList<CTask *>{ &high, &normal }));
        stage = 1;

        QTRY_VERIFY(yielded.load());
        QTRY_COMPARE(yielder.m_Runs.load(), 2);
        QTRY_COMPARE(normal.m_Runs.load(), 1);
        // The blockers still hold three threads, so the remaining one took the two tasks one after
        // the other, and the order of the list is the order of the runs.
        QCOMPARE(order.first(), QStringLiteral("high"));
        blockers.release();
    }

    void priorityRaiseMovesToHighList()
    {
        // With all threads held, no worker can take a or b, and the list can be compared without a
        // race.
        CBlockers blockers(4);
        QTRY_VERIFY(blockers.allRunning());
        CTestTask a(QStringLiteral("a")), b(QStringLiteral("b"));
        a.scheduleAsap(0, false);
        b.scheduleAsap(0, false);
        b.scheduleAsap(0, true); // changes nothing: stays where it is
        QCOMPARE(asap()->getTasks(), (QList<CTask *>{ &a, &b }));
        b.scheduleAsap(1, false);
        QCOMPARE(asap()->getTasks(), (QList<CTask *>{ &b, &a }));
        {
            CAssertSpy spy;
            a.scheduleAsap(-1, false);
            QVERIFY(spy.contains(QStringLiteral("(priority >= 0)")));
        }
        blockers.release();
        // Several requests while waiting still add up to one run for each task, and the refused
        // negative priority has not cost a its place.
        QTRY_VERIFY(a.m_Runs.load() == 1 && b.m_Runs.load() == 1);
    }

    void userDisabledStopsAllButPoller()
    {
        m_RegServer.m_UserDisabled = true;
        // -1 means not asked yet; the work functions turn it into 0 for stop or 1 for go on.
        std::atomic<int> normalAnswer { -1 }, pollerAnswer { -1 };
        CTestTask normal(QStringLiteral("n"));
        CTestTask poller(QStringLiteral("p"), CTask::TT_RegServerPoller);
        normal.m_Work = [&](CTask *t) { normalAnswer = t->canContinue(false, false); };
        poller.m_Work = [&](CTask *t) { pollerAnswer = t->canContinue(false, false); };
        normal.scheduleAsap(0, false);
        poller.scheduleAsap(0, false);
        QTRY_VERIFY(normalAnswer.load() >= 0 && pollerAnswer.load() >= 0);
        // Reset ahead of the comparisons, because a failed one returns at once and would leave the
        // user disabled for the tests that follow.
        m_RegServer.m_UserDisabled = false;
        QCOMPARE(normalAnswer.load(), 0);
        QCOMPARE(pollerAnswer.load(), 1);
    }

    void timeBudget()
    {
        std::atomic<int> before { -1 }, after { -1 };
        CTestTaskT<CTask> task(QStringLiteral("budget"), CTask::TT_Publish, QString(), 10000);
        task.m_Work = [&](CTask *t) {
            before = t->canContinue(true, false);
            // Advancing the clock inside the run uses up the budget of 10000 exactly: with 0
            // elapsed the answer is yes, with 10000 it is already no.
            m_Clock.advance(10000);
            after = t->canContinue(true, false);
        };
        task.scheduleAsap(0, false);
        QTRY_COMPARE(task.m_Runs.load(), 1);
        QCOMPARE(before.load(), 1);
        QCOMPARE(after.load(), 0);
    }

    void badRequests()
    {
        CTestTask task(QStringLiteral("bad"));
        {
            CAssertSpy spy;
            task.addRequest(CTaskInfo(), false);
            QVERIFY(spy.contains(QStringLiteral("!info.isNull()")));
        }
        QVERIFY(task.getCurrentInfo().isNull());

        // A Space task whose Space is gone runs, sees no Space and yields nothing.
        std::atomic<int> answer { -1 };
        CTestTaskT<CSpaceTask> orphan(99, CTask::TT_Synchronizer, QStringLiteral("CSynchronizerTask"), QString(), 10000);
        orphan.m_Work = [&](CTask *t) {
            CAssertSpy spy;
            // The order matters: canContinue has to run first, as it raises the assertion the spy
            // then looks for. The answer is 1 only if the task may go on and the assertion was
            // seen.
            answer = t->canContinue(false, true) && spy.contains(QStringLiteral("!m_TaskSpace.isNull()"));
        };
        orphan.scheduleAsap(0, false);
        QTRY_COMPARE(orphan.m_Runs.load(), 1);
        QCOMPARE(answer.load(), 1);
        QVERIFY(orphan.getTaskSpace().isNull());
    }

    void destroyedWhileWaitingIsWithdrawn()
    {
        auto *task = new CTestTask(QStringLiteral("gone"));
        task->schedule(60000);
        QVERIFY(sched()->getTasks().contains(task));
        delete task;
        // The pointer is only compared here, never followed; the destructor has taken the task off
        // the list.
        QVERIFY(!sched()->getTasks().contains(task));
    }

    void destroyedWhileRunningWaitsForTheRun()
    {
        CGate gate;
        std::atomic<bool> inRun { false };
        auto *task = new CTestTask(QStringLiteral("running"));
        task->m_Work = [&](CTask *) {
            inRun = true;
            gate.wait();
        };
        task->scheduleAsap(0, false);
        QTRY_VERIFY(inRun.load());
        // Deleting blocks until the run ends, so it happens on another thread, leaving this one
        // free to check that it is stuck and then to open the gate.
        QFuture<void> deletion = QtConcurrent::run([task] { delete task; });
        QTest::qWait(20);
        QVERIFY(!deletion.isFinished());
        gate.open();
        deletion.waitForFinished();
        QTRY_COMPARE(sTaskManager()->runningTaskCount(), 0);
    }

    // A run that never ends: withdraw gives up after the stop limit, logs the
    // task and lets its owner go on.
    void withdrawGivesUpOnAHungRun()
    {
        CGate gate;
        std::atomic<bool> inRun { false };
        CTestTask task(QStringLiteral("hung"));
        task.m_Work = [&](CTask *) {
            inRun = true;
            gate.wait();
        };
        task.scheduleAsap(0, false);
        QTRY_VERIFY(inRun.load());
        CLogCapture log;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!task.withdraw());
        // The tolerance of 1 ms allows for rounding between two millisecond timers.
        QVERIFY(timer.elapsed() >= CTaskManager::StopTimeoutMs - 1);
        QVERIFY(log.contains(QStringLiteral("hung")));
        QVERIFY(log.contains(QStringLiteral("left to process exit")));
        gate.open();
        // Retried until the worker has left the task, so that the objects its work function refers
        // to are not destroyed under it.
        QTRY_VERIFY(task.withdraw());
        QCOMPARE(task.m_Runs.load(), 1);
    }

    // The scan threads run at a raised nice value when the setting asks for
    // a low priority; the others keep the one they inherited.
    void lowPriorityScanThreads()
    {
        // -100 lies outside the range of nice values, so it can mark a value not yet read.
        std::atomic<int> scanNice { -100 }, asapNice { -100 };
        CTestTaskT<CSpaceScanTask> scan(1, QStringLiteral("CScannerTask"), QString());
        CTestTask normal(QStringLiteral("normal"));
        scan.m_Work = [&](CTask *) { scanNice = CPlatformThread::currentNice(); };
        normal.m_Work = [&](CTask *) { asapNice = CPlatformThread::currentNice(); };
        scan.scheduleAsap(0, false);
        normal.scheduleAsap(0, false);
        QTRY_VERIFY(scanNice.load() != -100 && asapNice.load() != -100);
        const int inherited = CPlatformThread::currentNice();
        QCOMPARE(asapNice.load(), inherited);
        // The thread goes to 10 but never below what it inherited: from 0 it gets 10, from 15 it
        // stays at 15.
        QCOMPARE(scanNice.load(), qMax(10, inherited));
    }

    void statusHtml()
    {
        QCOMPARE(sTaskManager()->getStatusHtml(false), QString());
        m_Spaces.add(3, QStringLiteral("<b>R&D</b>"));
        CGate gate;
        CTestTaskT<CSpaceTask> task(3, CTask::TT_Archiver, QStringLiteral("CArchiverTask"), QStringLiteral("Archiving"),
                                    10000);
        task.m_Work = [&](CTask *) { gate.wait(); };
        task.scheduleAsap(0, false);
        QTRY_COMPARE(sTaskManager()->runningTaskCount(), 1);
        // The Space name may be filled in a little after the task counts as running, and the table
        // below needs it.
        QTRY_VERIFY(!task.getSpaceName().isEmpty());
        // The argument true adds the row about remote changes, for which no task exists here. The
        // markup in the Space name has to come out escaped.
        QCOMPARE(sTaskManager()->getStatusHtml(true),
                 QStringLiteral("<html><body><table>"
                                "<tr><th align='left'><nobr>Description</nobr></th><th align='left'><nobr>Space</nobr></th></tr>"
                                "<tr><td align='left'><nobr>Checking for remote changes</nobr></td><td align='left'><nobr>All Spaces</nobr></td></tr>"
                                "<tr><td align='left'><nobr>Archiving</nobr></td><td align='left'><nobr>&lt;b&gt;R&amp;D&lt;/b&gt;</nobr></td></tr>"
                                "</table></body></html>"));
        gate.open();
        QTRY_COMPARE(task.m_Runs.load(), 1);
    }

    // Leaves the shared task manager without running threads, so a test placed after this one
    // could not get a task run.
    void stopEndsAllThreads()
    {
        QElapsedTimer timer;
        timer.start();
        QVERIFY(sTaskManager()->stop());
        QVERIFY(timer.elapsed() < 2500);
        for (CTaskQueue *queue : { sTaskManager()->getAsapQueue(), sTaskManager()->getScanQueue(), sTaskManager()->getScheduleQueue() }) {
            for (CTaskThread *thread : queue->getThreads())
                QVERIFY(thread->isFinished());
        }
    }

    void cleanupTestCase()
    {
        // The installed pointers refer to members of this object and must not outlive it.
        ICoreSpaces::install(nullptr);
        ICoreRegServer::install(nullptr);
        CClock::install(nullptr);
    }
};

ZQ_TEST_MAIN(CTaskTest)
#include "CTaskTest.moc"
