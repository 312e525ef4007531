/*
 * Tests how a CTaskCoordinator passes one lock from task to task. A refused lockCoordinator() puts
 * the asking task on a waiting list; the owner's last unlock chooses a waiting task and schedules
 * it, and that task has to ask again when it runs. Some calls come straight from the test thread,
 * others from task work on the manager's threads, whose results are therefore atomics polled with
 * QTRY_ macros.
 */
#include <QtTest>

#include "CFakeCoreServices.h"
#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "CTestTask.h"
#include "core/CTaskCoordinator.h"
#include "core/CTaskCoordinatorGuard.h"
#include "core/CTaskManager.h"
#include "core/CTaskQueue.h"

class CTaskCoordinatorTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { CTaskQueue::setIdleWaitMs(5); }

    void reentrantForItsOwner()
    {
        CTaskCoordinator coordinator;
        CTestTask a(QStringLiteral("A"));
        {
            CTaskCoordinatorGuard guard(&coordinator, &a);
            QVERIFY(guard.lock());
            // The owner may lock again without waiting. The count goes from 1 to 2, the single
            // unlock brings it back to 1 and keeps the owner, and the guard gives up the last one
            // at the end of the block.
            QVERIFY(coordinator.lockCoordinator(&a));
            QCOMPARE(coordinator.getLockCount(), 2);
            coordinator.unlockCoordinator(&a);
            QCOMPARE(coordinator.getOwner(), &a);
        }
        QCOMPARE(coordinator.getOwner(), nullptr);
        QCOMPARE(coordinator.getLockCount(), 0);
    }

    // B waits while A holds it and is scheduled, at the front, on release; a
    // waiting high-priority C is chosen before B.
    void waitingTasksScheduledOnRelease()
    {
        // Declared before the tasks and so destroyed after them, since a task destroyed while
        // waiting still has to be taken off the list.
        CTaskCoordinator coordinator;
        CTestTask a(QStringLiteral("A")), b(QStringLiteral("B")), c(QStringLiteral("C"));
        std::atomic<int> bGot { 0 }, cGot { 0 };
        b.m_Work = [&](CTask *t) {
            CTaskCoordinatorGuard guard(&coordinator, t);
            if (guard.lock())
                ++bGot;
        };
        c.m_Work = [&](CTask *t) {
            CTaskCoordinatorGuard guard(&coordinator, t);
            if (guard.lock())
                ++cGot;
        };
        QVERIFY(coordinator.lockCoordinator(&a));
        // B is only registered as waiting here; it has not run yet.
        QVERIFY(!coordinator.lockCoordinator(&b));
        c.scheduleAsap(1, false);
        QTRY_COMPARE(c.m_Runs.load(), 1); // asked once while A held it: waits now
        QCOMPARE(cGot.load(), 0);
        // The list keeps the order of asking, with B first; priority counts only when the next
        // task is chosen.
        QCOMPARE(coordinator.getWaitingTasks(), (QList<CTask *>{ &b, &c }));
        QCOMPARE(coordinator.getHighPriorityTasksCount(), 1);
        QVERIFY(coordinator.hasHighPriorityWaiting(&a));

        coordinator.unlockCoordinator(&a);
        QTRY_COMPARE(cGot.load(), 1);
        QCOMPARE(c.getLastInfo().getPriority(), 1);
        QCOMPARE(coordinator.getHighPriorityTasksCount(), 0);
        // C released it again, so B runs next and takes it.
        QTRY_COMPARE(bGot.load(), 1);
        QTRY_COMPARE(coordinator.getOwner(), nullptr);
        QVERIFY(coordinator.getWaitingTasks().isEmpty());
    }

    void askingAgainBeforeTakingItWarns()
    {
        CTaskCoordinator coordinator;
        CTestTask a(QStringLiteral("A")), b(QStringLiteral("B")), c(QStringLiteral("C")), d(QStringLiteral("D"));
        QVERIFY(coordinator.lockCoordinator(&a));
        QVERIFY(!coordinator.lockCoordinator(&b));
        QVERIFY(!coordinator.lockCoordinator(&c));
        b.withdraw(); // b must not run and take the coordinator in this test
        coordinator.unlockCoordinator(&a);
        // The list is empty of b now; c was chosen and scheduled.
        c.withdraw();
        QVERIFY(coordinator.getWaitingTasks().isEmpty());

        CTestTask e(QStringLiteral("E")), f(QStringLiteral("F"));
        QVERIFY(coordinator.lockCoordinator(&d));
        QVERIFY(!coordinator.lockCoordinator(&e));
        QVERIFY(!coordinator.lockCoordinator(&f));
        e.withdraw();
        // F may run once it is chosen, but with empty work it does not take the lock and so stays
        // the next task.
        f.m_Work = [](CTask *) {};
        CRecordingLog log;
        log.start();
        coordinator.unlockCoordinator(&d); // chooses F, which has not taken it yet
        // Nobody holds the lock now, yet E is refused because the turn belongs to F. The list is
        // then F, E, which gives the length 2 in the warning.
        QVERIFY(!coordinator.lockCoordinator(&e)); // E withdrawn: appended again
        QCOMPARE(coordinator.getWaitingTasks().last(), &e);
        QVERIFY(!coordinator.lockCoordinator(&e)); // waiting, F not in yet
        QVERIFY(log.contains(QStringLiteral("Task E already waiting. Queue length: 2, Next task: F")));
        f.withdraw();
    }

    void unlockByOtherTaskKeepsOwner()
    {
        CTaskCoordinator coordinator;
        CTestTask a(QStringLiteral("A")), b(QStringLiteral("B"));
        QVERIFY(coordinator.lockCoordinator(&a));
        CRecordingLog log;
        log.start();
        // The unlock of a task that is not the owner is logged and otherwise ignored, so A can
        // still release the lock properly below.
        coordinator.unlockCoordinator(&b);
        QVERIFY(log.contains(QStringLiteral("[Critical]")));
        QVERIFY(log.contains(QStringLiteral("B did not lock this resource")));
        QCOMPARE(coordinator.getOwner(), &a);
        coordinator.unlockCoordinator(&a);
    }

    void destroyedWaitingTaskLeavesTheList()
    {
        CTaskCoordinator coordinator;
        CTestTask a(QStringLiteral("A"));
        // On the heap, so that it can be destroyed in the middle of the test.
        auto *b = new CTestTask(QStringLiteral("B"));
        CTestTask c(QStringLiteral("C"));
        std::atomic<int> cGot { 0 };
        c.m_Work = [&](CTask *t) {
            CTaskCoordinatorGuard guard(&coordinator, t);
            if (guard.lock())
                ++cGot;
        };
        // B may already run before it is deleted; with empty work it leaves the lock alone.
        b->m_Work = [](CTask *) {};
        QVERIFY(coordinator.lockCoordinator(&a));
        QVERIFY(!coordinator.lockCoordinator(b));
        QVERIFY(!coordinator.lockCoordinator(&c));
        coordinator.unlockCoordinator(&a); // B chosen and scheduled
        // B had been given the turn, so its end has to pass the turn on, or C would wait for ever.
        delete b;                          // ... and gone: C is next
        QTRY_COMPARE(cGot.load(), 1);
        QTRY_VERIFY(coordinator.getWaitingTasks().isEmpty());
    }

    void cleanupTestCase() { sTaskManager()->stop(); }
};

ZQ_TEST_MAIN(CTaskCoordinatorTest)
#include "CTaskCoordinatorTest.moc"
