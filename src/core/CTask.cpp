/*
 * Keeps a task's place in the queues and the state of its run. Requests are merged into
 * m_NextInfo; requeue() moves them to m_Current and puts the task into that queue, while finish()
 * keeps the old entry in m_LastInfo. A request made during a run waits in m_NextInfo until
 * finish() queues it. The handle's mutex guards this state and must be recursive, since methods
 * that hold it call others that lock it again.
 */
#include "core/CTask.h"

#include <QDeadlineTimer>

#include "core/CTaskCoordinator.h"
#include "core/CTaskManager.h"
#include "core/CTaskQueue.h"
#include "core/ICoreRegServer.h"
#include "misc/CClock.h"
#include "threading/logging/CLogStream.h"
#include "threading/threads/CBasicThread.h"

namespace {

// How long withdraw() waits in one go before it looks again; a run that
// takes longer than the first wait is logged once.
const qint64 WithdrawWaitMs = 50;
// With waits of up to 50 ms, 20 rounds come to about one second before the warning.
const int WithdrawLogAfterRounds = 20;

} // namespace

CTask::CTask(const QString &name, quint32 type, const QString &description, qint64 timeBudget)
    : m_Handle(this)
    , m_TimeBudget(timeBudget)
    , m_Type(type)
    , m_Name(name.isEmpty() ? QStringLiteral("Task???") : name)
    , m_Description(description)
{
}

CTask::~CTask()
{
    // Comes first, so that the task has left its queue before the handle is told that the task is
    // gone.
    withdraw();
    m_Handle.lock();
    if (CTaskManager::hasInstance())
        sTaskManager()->removeRunningTask(this);
    m_Handle.clearTask();
    m_Handle.unlock();
}

void CTask::prepare()
{
}

void CTask::schedule(qint64 delay)
{
    // A withdrawn task asks for nothing, not even the task manager.
    if (isWithdrawn())
        return;
    if (delay == 0) {
        scheduleAsap(0, false);
        return;
    }
    // The delay in milliseconds is turned into a due time: 5000 asks for a run five seconds from
    // now.
    addRequest(CTaskInfo(sTaskManager()->getScheduleQueue(), CClock::nowMSecsSinceEpoch() + delay, 0), false);
}

void CTask::scheduleAsap(int priority, bool front)
{
    ZQ_ASSERT((priority >= 0));
    if (priority < 0 || isWithdrawn())
        return;
    addRequest(CTaskInfo(sTaskManager()->getAsapQueue(), 0, priority), front);
}

void CTask::addRequest(const CTaskInfo &info, bool front)
{
    ZQ_ASSERT(!info.isNull());
    if (info.isNull())
        return;
    QMutexLocker locker(m_Handle.mutex());
    // Checked again under the mutex. withdraw() sets the flag before unschedule() takes the same
    // mutex, so a request either sees the flag or is cleared afterwards.
    if (m_Withdrawn.load()) {
        ZQ_TRACE << "request for withdrawn task ignored:" << m_Name;
        return;
    }
    m_NextInfo.merge(info);
    if (!m_Running)
        requeue(front);
}

void CTask::requeue(bool front)
{
    QMutexLocker locker(m_Handle.mutex());
    // An unchanged request leaves the task where it is, so it does not lose its place in the
    // queue.
    if (m_Current == m_NextInfo)
        return;
    if (m_MyQueue)
        m_MyQueue->removeTask(this);
    ZQ_ASSERT(m_MyQueue == 0);
    m_Current.merge(m_NextInfo);
    if (m_Current.getQueue())
        m_Current.getQueue()->addTask(this, front);
    ZQ_ASSERT((m_Current.getQueue() == m_MyQueue));
}

void CTask::unschedule()
{
    CTaskCoordinator *coordinator = nullptr;
    {
        QMutexLocker locker(m_Handle.mutex());
        if (m_MyQueue)
            m_MyQueue->removeTask(this);
        m_LastInfo.clear();
        m_Current.clear();
        m_NextInfo.clear();
        coordinator = m_Coordinator;
    }
    // Outside the task mutex: the coordinator may schedule another task,
    // whose mutex must never be taken while this one is held.
    if (coordinator)
        coordinator->removeTask(this);
}

bool CTask::withdraw()
{
    // Must precede unschedule(), or a request could slip in after the queue entry was cleared.
    m_Withdrawn.store(true);
    unschedule();
    // The same limit as the task manager's stop: a run that does not end is
    // logged and left to process exit, so the owner's destruction goes on.
    const QDeadlineTimer deadline(CTaskManager::StopTimeoutMs);
    for (int round = 0;; ++round) {
        {
            // The lock ends with this block, before the wait: finish() needs the mutex to clear
            // m_Running.
            QMutexLocker locker(m_Handle.mutex());
            if (!m_Running)
                return true;
            // A run that waited here for its own end would only use up the whole time limit.
            if (m_RunningThread == QThread::currentThread()) {
                ZQ_CRITICAL << "task withdrawn by its own run:" << m_Name;
                return false;
            }
        }
        if (deadline.hasExpired()) {
            ZQ_CRITICAL << "Task" << m_Name << "still runs after" << CTaskManager::StopTimeoutMs
                        << "ms; left to process exit";
            return false;
        }
        if (round == WithdrawLogAfterRounds)
            ZQ_WARNING << "waiting for the run of" << m_Name << "to end";
        // Waits for the time left, but at least 1 and at most 50 ms: with 30 ms left it waits 30.
        m_Handle.waitForRunEnd(static_cast<unsigned long>(qBound<qint64>(1, deadline.remainingTime(), WithdrawWaitMs)));
    }
}

bool CTask::canContinue(bool checkTimeout, bool yield)
{
    QMutexLocker locker(m_Handle.mutex());
    bool answer = CBasicThread::shouldContinue() && m_Running;
    if (m_Type != TT_RegServerPoller) {
        ICoreRegServer *regServer = ICoreRegServer::current();
        if (regServer && regServer->isUserDisabled())
            answer = false;
    }
    if (answer && yield && m_Current.getQueue() && !m_Current.isHighPriority()) {
        if (m_Current.getQueue()->shouldYield()) {
            answer = false;
            // Before giving way, the run asks for its own continuation. As m_Running is set, the
            // request stays in m_NextInfo until finish(). A timeout alone makes no such request.
            addRequest(CTaskInfo(m_Current.getQueue(), 0, m_Current.getPriority()), true);
        }
    }
    if (checkTimeout && isTimedOut())
        answer = false;
    return answer;
}

QStringList CTask::getInfo(int flags) const
{
    QStringList info;
    if (flags & IF_Name)
        info << m_Name;
    if (flags & IF_Description)
        info << m_Description;
    return info;
}

CTaskHandle CTask::start()
{
    QMutexLocker locker(m_Handle.mutex());
    m_Running = true;
    m_RunningThread = QThread::currentThread();
    sTaskManager()->addRunningTask(this);
    // Requests made so far are met by this run; only those that arrive from now on lead to
    // another.
    m_NextInfo.clear();
    if (m_TimeBudget > 0)
        m_RunTimer.start();
    return m_Handle;
}

void CTask::finish()
{
    {
        QMutexLocker locker(m_Handle.mutex());
        m_LastInfo = m_Current;
        // Cleared before requeue(), which would otherwise take a repeated, equal request for no
        // change and not queue it.
        m_Current.clear();
        if (CBasicThread::shouldContinue() && !m_NextInfo.isNull() && !m_Withdrawn.load())
            requeue(false);
        sTaskManager()->removeRunningTask(this);
        m_Running = false;
        m_RunningThread = nullptr;
        m_RunTimer.invalidate();
    }
    m_Handle.notifyRunEnded();
}

CTaskInfo CTask::getLastInfo() const
{
    QMutexLocker locker(m_Handle.mutex());
    return m_LastInfo;
}

CTaskInfo CTask::getCurrentInfo() const
{
    QMutexLocker locker(m_Handle.mutex());
    return m_Current;
}

// Until start() clears it, this still holds the request that is already queued; during a run it
// holds what was asked for since.
CTaskInfo CTask::getNextInfo() const
{
    QMutexLocker locker(m_Handle.mutex());
    return m_NextInfo;
}

bool CTask::isRunning() const
{
    QMutexLocker locker(m_Handle.mutex());
    return m_Running;
}

bool CTask::isTimedOut() const
{
    // A budget of 0 or less means no limit, and start() then leaves the timer alone.
    return m_TimeBudget > 0 && m_RunTimer.hasRunFor(m_TimeBudget);
}

CTaskQueue *CTask::getQueue() const
{
    QMutexLocker locker(m_Handle.mutex());
    return m_MyQueue;
}
