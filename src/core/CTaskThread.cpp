#include "core/CTaskThread.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include <chrono>
#include <limits>

#include "core/CAsapTaskQueue.h"
#include "core/CScanAsapTaskQueue.h"
#include "core/CScheduleTaskQueue.h"
#include "core/CTask.h"
#include "core/CTaskThreadHelper.h"
#include "db/CDBConnection.h"
#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformMemory.h"
#include "system/platform/CPlatformThread.h"
#include "threading/logging/CLogStream.h"

namespace {

// The nice value that stands for a QThread priority below normal; 0 for the
// others, which the thread inherits.
int niceForPriority(QThread::Priority priority)
{
    switch (priority) {
    case QThread::IdlePriority: return 19;
    case QThread::LowestPriority: return 15;
    case QThread::LowPriority: return 10;
    default: return 0;
    }
}

// Shared by all workers: whether a run of real work left a trim owed, and
// when the last trim began.
std::atomic<bool> s_ReleaseOwed { false };
std::atomic<qint64> s_LastReleaseMs { std::numeric_limits<qint64>::min() / 2 };
// When a worker last read the heap's free count within the gap.
std::atomic<qint64> s_LastFreeCheckMs { std::numeric_limits<qint64>::min() / 2 };

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

CTaskThread::CTaskThread(const QString &name)
    : CBasicThread(false, name)
{
}

void CTaskThread::setTaskQueue(CTaskQueue *queue)
{
    const bool t1 = dynamic_cast<CAsapTaskQueue *>(queue) != nullptr;
    const bool t2 = dynamic_cast<CScanAsapTaskQueue *>(queue) != nullptr;
    const bool t3 = dynamic_cast<CScheduleTaskQueue *>(queue) != nullptr;
    ZQ_ASSERT(t1 || t2 || t3);
    m_TaskQueue = queue;
}

bool CTaskThread::needsEventProcessing() const
{
    // Only the oldest Windows versions polled through an event loop.
    return false;
}

void CTaskThread::runMethod()
{
    applyLowPriority();
    m_CpuAtPause = CPlatformThread::currentCpuTimeUs();
    if (needsEventProcessing())
        runEventLoop();
    else
        runTaskLoop();
}

void CTaskThread::applyLowPriority()
{
    // Under the normal Linux policy QThread's priorities change nothing; the
    // thread's own nice value does.
    const int nice = niceForPriority(priority());
    if (nice > 0 && !CPlatformThread::lowerCurrentPriority(nice))
        ZQ_WARNING << "Could not lower the priority of thread" << getName() << ":" << CPlatformError::lastText();
}

int CTaskThread::runTaskLoop()
{
    bool worked = false;
    QElapsedTimer sinceRelease;
    sinceRelease.start();
    while (getState() == eRunning) {
        if (runNextTask()) {
            worked = true;
            // A thread that stays busy gives memory back now and then too.
            if (sinceRelease.elapsed() < BusyReleaseIntervalMs)
                continue;
        } else if (!worked) {
            m_TaskQueue->waitForWork(this, msUntilOwedRelease());
            releaseOwedMemory();
            continue;
        }
        pauseBetweenRuns();
        worked = false;
        sinceRelease.restart();
    }
    return 0;
}

void CTaskThread::pauseBetweenRuns()
{
    // Between two tasks no query is alive: a connection that a shut-down of
    // the database retired meanwhile goes now, whatever the run did.
    CDBConnection::dropRetiredConnection();
    // Between runs a worker keeps no page cache (up to 16 MB per connection):
    // cheap, its pages go back to the heap for the next run. Periodic tasks
    // over a large database fill it again and again, so the cache says
    // nothing about the run's work.
    CDBConnection::releaseIdleMemory();
    const qint64 cpu = CPlatformThread::currentCpuTimeUs();
    if (cpu - m_CpuAtPause >= ReleaseAfterCpuUs)
        s_ReleaseOwed.store(true);
    releaseOwedMemory();
    m_CpuAtPause = CPlatformThread::currentCpuTimeUs();
    ++m_Pauses;
}

qint64 CTaskThread::msUntilOwedRelease()
{
    if (!s_ReleaseOwed.load())
        return -1;
    return qMax<qint64>(0, s_LastReleaseMs.load() + ReleaseGapMs - steadyMs());
}

void CTaskThread::releaseOwedMemory()
{
    if (!s_ReleaseOwed.load())
        return;
    const qint64 now = steadyMs();
    qint64 last = s_LastReleaseMs.load();
    if (now - last < ReleaseGapMs) {
        // The free count walks every free block of every arena under its
        // lock, tens of ms in a fragmented heap: read at most once per
        // FreeCheckGapMs between all workers, not at every rest and wake-up.
        qint64 checked = s_LastFreeCheckMs.load();
        if (now - checked < FreeCheckGapMs || !s_LastFreeCheckMs.compare_exchange_strong(checked, now))
            return;
        if (CPlatformMemory::freedSinceRelease() < ReleaseAnywayFreeBytes)
            return;
    }
    // One worker takes the trim that is due; a run that ends meanwhile owes
    // the next one.
    if (!s_LastReleaseMs.compare_exchange_strong(last, now))
        return;
    s_ReleaseOwed.store(false);
    releaseMemory();
    ++m_Releases;
}

void CTaskThread::releaseMemory()
{
    // After real work a worker keeps none of the freed pages of the heap
    // arenas: with eight workers and bursts of thousands of events, those
    // made up most of the resident set.
    CPlatformMemory::releaseFreeMemory();
}

int CTaskThread::runEventLoop()
{
    CTaskThreadHelper helper(this);
    const bool ok = QMetaObject::invokeMethod(&helper, &CTaskThreadHelper::processTasks, Qt::QueuedConnection);
    ZQ_ASSERT(ok);
    if (!ok)
        return -1;
    return exec();
}

bool CTaskThread::runNextTask()
{
    if (!m_TaskQueue)
        return false;
    CTask *task = m_TaskQueue->nextTask();
    if (!task)
        return false;
    runTask(task);
    return true;
}

void CTaskThread::runTask(CTask *task)
{
    // The queue handed the task out with its mutex locked.
    setActivity(task->getName());
    const CTaskHandle handle = task->start();
    m_TaskQueue->threadBusy(this);
    handle.unlock();
    // Between two tasks no query is alive: a connection that a shut-down of
    // the database retired meanwhile goes now.
    CDBConnection::dropRetiredConnection();
    task->prepare();
    task->performTask();
    handle.lock();
    if (handle.getTask())
        task->finish();
    m_TaskQueue->threadIdle(this);
    handle.unlock();
    setActivity(QString());
}
