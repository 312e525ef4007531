/*
 * Runs a fixed set of worker threads and holds what the queue kinds share: the idle count,
 * sleeping and waking, and the hand-over of a task to a worker. The base keeps no task list, so
 * its own list operations only log an error. Functions ending in Locked expect the caller to hold
 * the queue mutex. Where a task mutex is needed too, it is taken before the queue mutex. To stop,
 * call exitThreads and then waitThreads.
 */
#include "core/CTaskQueue.h"

#include <QElapsedTimer>

#include "core/CTask.h"
#include "core/CTaskThread.h"
#include "misc/CClock.h"
#include "threading/logging/CLogStream.h"

namespace {

// Longest sleep under a test clock, shared by all queues.
std::atomic<int> s_IdleWaitMs { 1000 };

} // namespace

CTaskQueue::CTaskQueue(int threadCount, int type, const QString &name)
    : m_ThreadIdleCount(threadCount)
    , m_Type(type)
    , m_Name(name)
{
    // The index completes the name: "ASAP" with four threads gives ASAP0 to ASAP3. Nothing runs
    // until startThreads, and the idle count starts at its full value.
    for (int i = 0; i < threadCount; ++i)
        m_Threads << new CTaskThread(QStringLiteral("%1%2").arg(name).arg(i));
    ZQ_ASSERT(m_ThreadIdleCount == m_Threads.count());
}

CTaskQueue::~CTaskQueue()
{
    exitThreads();
    waitThreads(CBasicThread::DefaultTerminateWaitMs);
    for (CTaskThread *thread : qAsConst(m_Threads)) {
        // Qt aborts the program when a QThread is destroyed while its thread runs, so only ended
        // or never started threads are deleted.
        if (thread->isFinished() || !thread->isRunning()) {
            delete thread;
        } else {
            // Never terminated: it may hold the database lock. Left to the
            // end of the process.
            ZQ_CRITICAL << "Thread" << thread->getName() << "still runs; left to process exit";
        }
    }
    m_Threads.clear();
}

void CTaskQueue::startThreads(QThread::Priority priority)
{
    for (CTaskThread *thread : qAsConst(m_Threads)) {
        // Set before the start, because the new thread may run before startThread returns.
        thread->setTaskQueue(this);
        thread->startThread(nullptr, priority);
    }
}

void CTaskQueue::addTask(CTask *task, bool front)
{
    ZQ_CRITICAL << "Not possible!" << static_cast<void *>(task) << front;
}

void CTaskQueue::removeTask(CTask *task)
{
    ZQ_CRITICAL << "Not possible!" << static_cast<void *>(task);
}

CTask *CTaskQueue::nextTask()
{
    ZQ_CRITICAL << "Not possible!";
    return nullptr;
}

int CTaskQueue::taskCount()
{
    ZQ_CRITICAL << "Not possible!";
    return 0;
}

bool CTaskQueue::hasHighPriorityTasks()
{
    QMutexLocker locker(&m_Mutex);
    return hasHighPriorityTasksLocked();
}

bool CTaskQueue::hasHighPriorityTasksLocked()
{
    ZQ_CRITICAL << "Not possible!";
    return false;
}

qint64 CTaskQueue::msUntilWorkLocked()
{
    // A negative value means that no due time is known, so waitForWork sleeps until woken unless a
    // limit or the test clock caps the wait.
    return -1;
}

int CTaskQueue::getThreadIdleCount()
{
    QMutexLocker locker(&m_Mutex);
    return m_ThreadIdleCount;
}

bool CTaskQueue::shouldYield()
{
    QMutexLocker locker(&m_Mutex);
    // A running task needs to give way only when high-priority work is queued and no thread is
    // free to take it.
    return hasHighPriorityTasksLocked() && m_ThreadIdleCount == 0;
}

void CTaskQueue::threadBusy(CTaskThread *thread)
{
    ZQ_ASSERT(thread);
    if (!thread)
        return;
    QMutexLocker locker(&m_Mutex);
    ZQ_ASSERT(m_Threads.contains(thread));
    ZQ_ASSERT((m_ThreadIdleCount > 0));
    // The count stays between 0 and the number of threads even when busy and idle calls do not
    // pair up.
    if (m_ThreadIdleCount > 0)
        --m_ThreadIdleCount;
}

void CTaskQueue::threadIdle(CTaskThread *thread)
{
    ZQ_ASSERT(thread);
    if (!thread)
        return;
    QMutexLocker locker(&m_Mutex);
    ZQ_ASSERT(m_Threads.contains(thread));
    ZQ_ASSERT((m_ThreadIdleCount < m_Threads.count()));
    if (m_ThreadIdleCount < m_Threads.count())
        ++m_ThreadIdleCount;
}

void CTaskQueue::exitThreads()
{
    // Every thread is told to stop before anyone waits, so they wind down side by side.
    for (CTaskThread *thread : qAsConst(m_Threads))
        thread->exitThread();
    QMutexLocker locker(&m_Mutex);
    m_WorkAvailable.wakeAll();
}

bool CTaskQueue::waitThreads(qint64 timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    bool allEnded = true;
    for (CTaskThread *thread : qAsConst(m_Threads)) {
        if (thread->getState() == CBasicThread::eNotStarted)
            continue;
        // The threads share one time budget: of 2000 ms, if the first takes 1500, the second gets
        // at most 500. Once it is used up, the rest are still checked, with a wait of 0.
        const qint64 left = qMax<qint64>(0, timeoutMs - timer.elapsed());
        if (!thread->wait(static_cast<unsigned long>(left)))
            allEnded = false;
    }
    return allEnded;
}

void CTaskQueue::waitForWork(CTaskThread *thread, qint64 limitMs)
{
    QMutexLocker locker(&m_Mutex);
    // exitThreads changes the state before it wakes the waiters under this
    // mutex: a thread that sees it running here is sure to be woken.
    if (thread && thread->getState() != CBasicThread::eRunning)
        return;
    qint64 wait = msUntilWorkLocked();
    // 0 means work is due now; a limit of 0 means the caller does not want to sleep.
    if (wait == 0 || limitMs == 0)
        return;
    // A test clock need not advance with real time, so the sleep is capped and the due time looked
    // at again. With work due in 5000 and an idle wait of 1000, the thread sleeps 1000 ms, or 200
    // if limitMs is 200.
    if (CClock::isTestClock())
        wait = wait < 0 ? s_IdleWaitMs.load() : qMin<qint64>(wait, s_IdleWaitMs.load());
    else if (wait > 0)
        wait = qMin<qint64>(wait, MaxDueWaitMs);
    if (limitMs > 0)
        wait = wait < 0 ? limitMs : qMin(wait, limitMs);
    // A return does not promise work: it may be a timeout or another thread may be faster, so the
    // caller must look for a task again.
    if (wait < 0)
        m_WorkAvailable.wait(&m_Mutex);
    else
        m_WorkAvailable.wait(&m_Mutex, static_cast<unsigned long>(wait));
}

void CTaskQueue::wakeThreadsLocked()
{
    m_WorkAvailable.wakeAll();
}

// On success the task comes back with its mutex still locked, and the caller must unlock it. With
// null, no lock is held.
CTask *CTaskQueue::takeNextTask()
{
    m_Mutex.lock();
    while (CTask *task = peekLocked()) {
        // The handle outlives the task, so its mutex can be taken safely.
        const CTaskHandle handle = task->m_Handle;
        // The queue mutex is released first to keep the lock order; waiting for the task mutex
        // while holding it could deadlock with a thread that holds the task and wants the queue.
        m_Mutex.unlock();
        handle.lock();
        m_Mutex.lock();
        // In the gap between the locks the task may have been destroyed, moved or taken by another
        // worker. The handle is asked first, so a destroyed task is not touched; on a mismatch the
        // loop looks at the queue afresh.
        if (handle.getTask() == task && task->m_MyQueue == this) {
            removeTaskLocked(task);
            m_Mutex.unlock();
            return task;
        }
        handle.unlock();
    }
    m_Mutex.unlock();
    return nullptr;
}

void CTaskQueue::setIdleWaitMs(int ms)
{
    // At least 1 ms, since 0 would make the test-clock wait return at once.
    s_IdleWaitMs.store(qMax(1, ms));
}

int CTaskQueue::getIdleWaitMs()
{
    return s_IdleWaitMs.load();
}
