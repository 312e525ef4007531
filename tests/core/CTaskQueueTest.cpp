#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <functional>
#include <cstdlib>
#include <vector>

#include "CFakeCoreServices.h"
#include "CTestEnvironment.h"
#include "CTestTask.h"
#include "core/CAsapTaskQueue.h"
#include "core/CScheduleTaskQueue.h"
#include "core/CTaskManager.h"
#include "core/CTaskThread.h"
#include "misc/CClock.h"
#include "system/platform/CPlatformMemory.h"
#include "system/platform/CPlatformThread.h"

namespace {

void burnCpu(qint64 us)
{
    const qint64 start = CPlatformThread::currentCpuTimeUs();
    while (CPlatformThread::currentCpuTimeUs() - start < us) {
    }
}

// A count summed over the ASAP queue's workers.
int workerTotal(int (CTaskThread::*count)() const)
{
    int sum = 0;
    for (const CTaskThread *thread : sTaskManager()->getAsapQueue()->getThreads())
        sum += (thread->*count)();
    return sum;
}

} // namespace

// Idle worker threads on the system clock: they sleep until the next task is
// due, or without a limit while their queue is empty, and are woken by new
// work and by a stop. (The task tests run on a manual clock.)
class CTaskQueueTest : public QObject
{
    Q_OBJECT

private:
    CFakeSpaces m_Spaces;
    CFakeRegServer m_RegServer;

private slots:
    void initTestCase()
    {
        QVERIFY(!CClock::isTestClock());
        ICoreSpaces::install(&m_Spaces);
        ICoreRegServer::install(&m_RegServer);
    }

    // The SCHED workers already sleep until a task due later when a task due
    // sooner arrives, or the waiting task itself is asked for sooner.
    void idleWorkerRunsTaskWhenDue_data()
    {
        QTest::addColumn<bool>("sameTask");
        QTest::newRow("another task") << false;
        QTest::newRow("task moved earlier") << true;
    }

    void idleWorkerRunsTaskWhenDue()
    {
        QFETCH(bool, sameTask);
        CTestTask later(QStringLiteral("later"));
        CTestTask other(QStringLiteral("sooner"));
        QElapsedTimer sinceLater;
        sinceLater.start();
        later.schedule(2500);
        QTest::qWait(100);
        CTestTask &sooner = sameTask ? later : other;
        QElapsedTimer sinceSooner;
        sinceSooner.start();
        sooner.schedule(300);
        QTRY_COMPARE_WITH_TIMEOUT(sooner.m_Runs.load(), 1, 2000);
        // Due times are wall-clock milliseconds: allow their rounding.
        QVERIFY2(sinceSooner.elapsed() >= 295, qPrintable(QString::number(sinceSooner.elapsed())));
        QVERIFY(sooner.lastThread().startsWith(QLatin1String("SCHED")));
        if (!sameTask) {
            QCOMPARE(later.m_Runs.load(), 0);
            QTRY_COMPARE_WITH_TIMEOUT(later.m_Runs.load(), 1, 4000);
            QVERIFY2(sinceLater.elapsed() >= 2495, qPrintable(QString::number(sinceLater.elapsed())));
        }
        QCOMPARE(sTaskManager()->getScheduleQueue()->taskCount(), 0);
    }

    // A stop reaches every thread wherever it is: starting, between two
    // looks at the queue, or asleep with nothing queued. A thread that
    // missed it would sleep for ever.
    void stopEndsIdleThreadsPromptly()
    {
        for (int round = 0; round < 30; ++round) {
            CAsapTaskQueue asap;
            CScheduleTaskQueue sched;
            asap.startThreads(QThread::InheritPriority);
            sched.startThreads(QThread::InheritPriority);
            QTest::qWait(round % 3 * 10);
            asap.exitThreads();
            sched.exitThreads();
            QVERIFY2(asap.waitThreads(1000) && sched.waitThreads(1000), qPrintable(QString::number(round)));
        }
    }

    // A worker gives memory back when it comes to rest only after a run of
    // real work: short periodic tasks trim no heap, however many there are.
    // Trims come at most once per gap between all the workers.
    void workerReleasesMemoryOnlyAfterWork()
    {
        const int pauses = workerTotal(&CTaskThread::pauseCount);
        const int releases = workerTotal(&CTaskThread::releaseCount);
        CTestTask light(QStringLiteral("light"));
        light.m_Work = [](CTask *) { burnCpu(CTaskThread::ReleaseAfterCpuUs * 3 / 10); };
        for (int run = 1; run <= 5; ++run) {
            light.scheduleAsap(0, false);
            QTRY_COMPARE_WITH_TIMEOUT(workerTotal(&CTaskThread::pauseCount), pauses + run, 10000);
        }
        QCOMPARE(light.m_Runs.load(), 5);
        QCOMPARE(workerTotal(&CTaskThread::releaseCount), releases);

        CTestTask heavy(QStringLiteral("heavy"));
        heavy.m_Work = [](CTask *) { burnCpu(CTaskThread::ReleaseAfterCpuUs); };
        heavy.scheduleAsap(0, false);
        QTRY_COMPARE_WITH_TIMEOUT(workerTotal(&CTaskThread::pauseCount), pauses + 6, 30000);
        // Due at once, or once the gap since an earlier trim has passed.
        QTRY_COMPARE_WITH_TIMEOUT(workerTotal(&CTaskThread::releaseCount), releases + 1, 30000);

        // Heavy runs in a row trim once per gap between all workers; the
        // trim the later run owes still comes, from a worker at rest.
        QElapsedTimer sinceTrim;
        sinceTrim.start();
        heavy.scheduleAsap(0, false);
        QTRY_COMPARE_WITH_TIMEOUT(workerTotal(&CTaskThread::pauseCount), pauses + 7, 30000);
        QCOMPARE(workerTotal(&CTaskThread::releaseCount), releases + 1);
        QTRY_COMPARE_WITH_TIMEOUT(workerTotal(&CTaskThread::releaseCount), releases + 2, 30000);
        QVERIFY(sinceTrim.elapsed() >= CTaskThread::ReleaseGapMs - 500);
        QTest::qWait(100);
        QCOMPARE(workerTotal(&CTaskThread::releaseCount), releases + 2);
    }

    // A run that frees 600 blocks of 64 KiB below a live one (*pin, which
    // the caller frees), so that the freed memory stays below the top, and
    // notes what the heaps then hold free.
    static std::function<void(CTask *)> freeBelowALiveBlock(void **pin, std::atomic<qint64> *freeAfterRun)
    {
        return [pin, freeAfterRun](CTask *) {
            std::vector<void *> blocks(600);
            for (void *&block : blocks)
                block = std::malloc(64 << 10);
            *pin = std::malloc(64 << 10);
            for (void *block : blocks)
                std::free(block);
            *freeAfterRun = CPlatformMemory::freeBelowTops();
            burnCpu(CTaskThread::ReleaseAfterCpuUs);
        };
    }

    // Within the gap a run that leaves much free in the heaps is trimmed
    // after at once (the previous test ended with a trim just now).
    void workerReleasesAtOnceWhenMuchLiesFree()
    {
        const int pauses = workerTotal(&CTaskThread::pauseCount);
        const int releases = workerTotal(&CTaskThread::releaseCount);
        void *pin = nullptr;
        std::atomic<qint64> freeAfterRun { 0 };
        CTestTask freeing(QStringLiteral("freeing"));
        freeing.m_Work = freeBelowALiveBlock(&pin, &freeAfterRun);
        freeing.scheduleAsap(0, false);
        QTRY_COMPARE_WITH_TIMEOUT(workerTotal(&CTaskThread::pauseCount), pauses + 1, 30000);
        const auto freePin = qScopeGuard([&pin] { std::free(pin); });
        if (freeAfterRun.load() < CTaskThread::ReleaseAnywayFreeBytes)
            QSKIP("the heap is not the C library's (a sanitizer's allocator)");
        QCOMPARE(workerTotal(&CTaskThread::releaseCount), releases + 1);
    }

    // Free blocks whose pages a trim handed back stay free in the heap's
    // count; a run after that frees nothing keeps to the gap, and the trim
    // it owes comes once the gap has passed.
    void workerKeepsToTheGapWhenTheFreeBlocksWereTrimmed()
    {
        void *pin = nullptr;
        std::atomic<qint64> freeAfterRun { 0 };
        CTestTask freeing(QStringLiteral("freeing"));
        freeing.m_Work = freeBelowALiveBlock(&pin, &freeAfterRun);
        const int releases = workerTotal(&CTaskThread::releaseCount);
        freeing.scheduleAsap(0, false);
        QTRY_COMPARE_WITH_TIMEOUT(workerTotal(&CTaskThread::releaseCount), releases + 1, 30000);
        const auto freePin = qScopeGuard([&pin] { std::free(pin); });
        if (freeAfterRun.load() < CTaskThread::ReleaseAnywayFreeBytes)
            QSKIP("the heap is not the C library's (a sanitizer's allocator)");
        QVERIFY(CPlatformMemory::freeBelowTops() >= CTaskThread::ReleaseAnywayFreeBytes);

        QElapsedTimer sinceTrim;
        sinceTrim.start();
        const int pauses = workerTotal(&CTaskThread::pauseCount);
        CTestTask heavy(QStringLiteral("heavy"));
        heavy.m_Work = [](CTask *) { burnCpu(CTaskThread::ReleaseAfterCpuUs); };
        heavy.scheduleAsap(0, false);
        QTRY_COMPARE_WITH_TIMEOUT(workerTotal(&CTaskThread::pauseCount), pauses + 1, 30000);
        if (sinceTrim.elapsed() >= CTaskThread::ReleaseGapMs - 200)
            QSKIP("the run took the whole gap on this machine");
        QCOMPARE(workerTotal(&CTaskThread::releaseCount), releases + 1);
        QTRY_COMPARE_WITH_TIMEOUT(workerTotal(&CTaskThread::releaseCount), releases + 2, 30000);
    }

    // The manager's stop with every thread asleep and a task due much later.
    void managerStopWhileIdle()
    {
        CTestTask later(QStringLiteral("later"));
        later.schedule(600000);
        QTest::qWait(100);
        QVERIFY(sTaskManager()->stop());
        QCOMPARE(later.m_Runs.load(), 0);
    }

    void cleanupTestCase()
    {
        ICoreSpaces::install(nullptr);
        ICoreRegServer::install(nullptr);
    }
};

ZQ_TEST_MAIN(CTaskQueueTest)
#include "CTaskQueueTest.moc"
