/*
 * Checks that a task set hands out the tasks of one Space by type bit, passes scheduling requests
 * on to them and drops such requests once it is withdrawn. Three tests build a set directly, with
 * a fake factory or a shared task where needed, while the last goes through the registry of a sync
 * fixture. Times are compared with a manual clock, and tasks are scheduled an hour ahead so that
 * they can be found in the schedule queue. The clock and the transfer factory are installed
 * globally and have to be removed again before the objects behind them go.
 */
#include <QtTest>

#include "../support/CTestEnvironment.h"
#include "../sync/CSyncTestFixture.h"
#include "core/CGlobal.h"
#include "core/CSpaceTaskSet.h"
#include "core/CTaskManager.h"
#include "core/ISpaceTransferTasks.h"
#include "misc/CManualClock.h"
#include "sync/CScannerTask.h"
#include "sync/CSynchronizerTask.h"

namespace {

// A task shared by all Spaces, as the phase task is.
class CSharedTask : public CTask
{
public:
    CSharedTask() : CTask(QStringLiteral("Shared"), CTask::TT_SpacePhase, QString(), -1) {}
    // Withdrawn here and not left to the base class: once ~CTask() runs, the performTask()
    // override no longer exists.
    ~CSharedTask() override { withdraw(); }
    void performTask() override {}
};

// The transfer layer's tasks of a Space, as its factory makes them.
class CFakeTransferTask : public CTask
{
public:
    CFakeTransferTask(quint32 type, const QString &name) : CTask(name, type, QString(), -1) {}
    ~CFakeTransferTask() override { withdraw(); }
    void performTask() override {}
};

// Records the Space ID of each request and makes just two task types, so a test can see when the
// factory was asked and which bits it serves.
class CFakeTransferTasks : public ISpaceTransferTasks
{
public:
    std::vector<std::unique_ptr<CTask>> makeTasks(quint32 spaceId) override
    {
        m_SpaceIds << spaceId;
        std::vector<std::unique_ptr<CTask>> tasks;
        tasks.push_back(std::make_unique<CFakeTransferTask>(CTask::TT_TransferOut, QStringLiteral("Out")));
        tasks.push_back(std::make_unique<CFakeTransferTask>(CTask::TT_LogPoller, QStringLiteral("Poller")));
        return tasks;
    }

    QList<quint32> m_SpaceIds;
};

// One hour in milliseconds, 60 * 60 * 1000, the unit of msecsSinceEpoch() to which schedule() adds
// it.
const qint64 Hour = 3600000;

} // namespace

// One object per Space owns its tasks and reaches them by type bit; the
// Space registry gives one to every Space it holds.
class CSpaceTaskSetTest : public QObject
{
    Q_OBJECT

    CManualClock m_Clock;

private slots:
    // QtTest runs init() and cleanup() around each test function and each data row, so the clock
    // is in place before a set is made.
    void init() { CClock::install(&m_Clock); }
    void cleanup() { CClock::install(nullptr); }

    void everyPerSpaceTaskIsReachedByItsBit_data()
    {
        QTest::addColumn<quint32>("bit");
        QTest::addColumn<QString>("name");
        QTest::newRow("synchronizer") << quint32(CTask::TT_Synchronizer) << "CSynchronizerTask-5";
        QTest::newRow("delayed synchronizer") << quint32(CTask::TT_DelayedSynchronizer) << "CDelayedSynchronizerTask-5";
        QTest::newRow("purge/unpurge") << quint32(CTask::TT_PurgeUnpurge) << "CPurgeUnpurgeTask-5";
        QTest::newRow("archiver") << quint32(CTask::TT_Archiver) << "CArchiverTask-5";
        QTest::newRow("delayed archiver") << quint32(CTask::TT_DelayedArchiver) << "CDelayedArchiverTask-5";
        QTest::newRow("scanner") << quint32(CTask::TT_Scanner) << "CScannerTask-5";
    }
    void everyPerSpaceTaskIsReachedByItsBit()
    {
        QFETCH(quint32, bit);
        QFETCH(QString, name);
        // The ID given here is the "-5" at the end of the expected names.
        CSpaceTaskSet set(5);
        CTask *task = set.getTask(bit);
        QVERIFY(task);
        QCOMPARE(task->getName(), name);
        QCOMPARE(task->getType(), bit);
        set.schedule(bit, Hour);
        QVERIFY(task->getQueue() == sTaskManager()->getScheduleQueue());
        // The manual clock is not moved in between, so the time can be compared exactly instead of
        // within a range.
        QCOMPARE(task->getCurrentInfo().getExecTime(), m_Clock.msecsSinceEpoch() + Hour);
        set.unschedule(bit);
        QVERIFY(task->getQueue() == nullptr);
    }

    // The transfer tasks come from the factory the transfer layer installs;
    // without one the set has none and requests for them do nothing.
    void theTransferTasksComeFromTheInstalledFactory()
    {
        CFakeTransferTasks factory;
        // Has to come before the set is made: the constructor asks the factory, and m_SpaceIds
        // already holds 5 on the next check.
        ISpaceTransferTasks::install(&factory);
        {
            // The inner scope ends the life of this set and its fake tasks before the factory is
            // uninstalled.
            CSpaceTaskSet set(5);
            QCOMPARE(factory.m_SpaceIds, QList<quint32>({ 5 }));
            for (quint32 bit : { quint32(CTask::TT_TransferOut), quint32(CTask::TT_LogPoller) }) {
                CTask *task = set.getTask(bit);
                QVERIFY(task);
                QCOMPARE(task->getType(), bit);
                set.schedule(bit, Hour);
                QVERIFY(task->getQueue() == sTaskManager()->getScheduleQueue());
            }
            QVERIFY(set.getTask(CTask::TT_Scanner));
            // Withdrawing empties the queue but keeps the tasks reachable, so getTask() still
            // answers below.
            set.withdrawAll();
            QVERIFY(set.getTask(CTask::TT_TransferOut)->getQueue() == nullptr);
        }
        ISpaceTransferTasks::install(nullptr);

        CSpaceTaskSet set(6);
        QVERIFY(!set.getTask(CTask::TT_TransferOut));
        QVERIFY(!set.getTask(CTask::TT_MessageBuilder));
        set.scheduleAsap(CTask::TT_TransferOut, false);
        QVERIFY(set.getTask(CTask::TT_Synchronizer));
    }

    void aWithdrawnSetSchedulesNothingAndSharedTasksStay()
    {
        // Declared before the set, which holds only a plain pointer to it, so it is destroyed
        // after the set.
        CSharedTask shared;
        CSpaceTaskSet set(5, { &shared });
        QCOMPARE(set.getTask(CTask::TT_SpacePhase), static_cast<CTask *>(&shared));
        QVERIFY(!set.getTask(CTask::TT_CleanupArchive));
        set.schedule(CTask::TT_CleanupArchive, Hour); // no task: nothing happens
        shared.schedule(Hour);
        // One Space must not cancel a task that others may be waiting for, so the shared task
        // stays queued.
        set.unschedule(CTask::TT_SpacePhase);
        QVERIFY(shared.getQueue() != nullptr);
        // Taken out directly, so that the null queue at the end proves that the withdrawn set
        // ignored scheduleAsap().
        shared.unschedule();

        set.withdrawAll();
        set.schedule(CTask::TT_Synchronizer, Hour);
        set.scheduleAsap(CTask::TT_SpacePhase, false);
        QVERIFY(set.getTask(CTask::TT_Synchronizer)->getQueue() == nullptr);
        QVERIFY(set.getTask(CTask::TT_Synchronizer)->isWithdrawn());
        QVERIFY(shared.getQueue() == nullptr);
        QVERIFY(!shared.isWithdrawn());
    }

    void theRegistryGivesEverySpaceItsTasks()
    {
        CSyncTestFixture f;
        QVERIFY(f.init());
        // Holding this reference keeps the old set alive after forgetSpace(), so its state can be
        // read and its address cannot be reused by the new set compared at the end.
        const QSharedPointer<CSpaceTaskSet> set = f.m_Manager->getTaskSet(f.m_SpaceID);
        QVERIFY(set);
        QCOMPARE(set->getSpaceID(), f.m_SpaceID);
        QVERIFY(set->getTask(CTask::TT_SpacePhase) == f.m_Manager->getSpacePhaseTask());
        // The Space's own trigger reaches the set's task.
        f.m_Space->setTaskScheduler(set.data());
        f.m_Space->scheduleTask(CTask::TT_Synchronizer, Hour);
        QVERIFY(set->getTask(CTask::TT_Synchronizer)->getQueue() == sTaskManager()->getScheduleQueue());

        // A Space that leaves the registry loses its tasks.
        f.m_Manager->forgetSpace(f.m_SpaceID);
        QVERIFY(!f.m_Manager->getTaskSet(f.m_SpaceID));
        QVERIFY(set->isWithdrawn());
        QVERIFY(set->getTask(CTask::TT_Synchronizer)->getQueue() == nullptr);
        // The Space still has the old set as its scheduler, so the request arrives there and has
        // to be dropped.
        f.m_Space->scheduleTask(CTask::TT_Synchronizer, Hour);
        QVERIFY(set->getTask(CTask::TT_Synchronizer)->getQueue() == nullptr);

        // Loaded again, it gets a new set.
        QVERIFY(f.m_Manager->getSpace(f.m_SpaceID, 0, __FILE__, __LINE__));
        QVERIFY(f.m_Manager->getTaskSet(f.m_SpaceID));
        QVERIFY(f.m_Manager->getTaskSet(f.m_SpaceID) != set);
        f.cleanup();
    }
};

ZQ_TEST_MAIN(CSpaceTaskSetTest)
#include "CSpaceTaskSetTest.moc"
