/*
 * Keeps tasks in a map keyed by due time and a running number, so the first entry is the next one
 * to leave. Adding writes the key and the owning queue into the task, and removal finds the entry
 * by them. The methods ending in Locked use the map without locking and expect the caller to hold
 * m_Mutex.
 */
#include "core/CScheduleTaskQueue.h"

#include <atomic>

#include "core/CTask.h"
#include "misc/CClock.h"
#include "threading/logging/CLogStream.h"

namespace {

// One process-wide sequence, so tasks due in the same millisecond leave in
// the order in which they were added.
std::atomic<quint64> s_Sequence { 0 };

} // namespace

CScheduleTaskQueue::CScheduleTaskQueue()
    : CTaskQueue(2, Scheduled, QStringLiteral("SCHED"))
{
}

void CScheduleTaskQueue::addTask(CTask *task, bool /*front*/)
{
    ZQ_ASSERT(task);
    if (!task)
        return;
    const quint64 sequence = s_Sequence.fetch_add(1) + 1;
    QMutexLocker locker(&m_Mutex);
    ZQ_ASSERT(!task->m_MyQueue);
    if (task->m_MyQueue)
        return;
    const Key key(task->m_Current.getExecTime(), sequence);
    m_Tasks.insert(key, task);
    // Removal rebuilds the key from these two fields, so a later change of the task's execution
    // time cannot hide its entry.
    task->m_ScheduleTime = key.first;
    task->m_ScheduleSequence = key.second;
    task->m_MyQueue = this;
    wakeThreadsLocked();
}

void CScheduleTaskQueue::removeTask(CTask *task)
{
    QMutexLocker locker(&m_Mutex);
    removeTaskLocked(task);
}

void CScheduleTaskQueue::removeTaskLocked(CTask *task)
{
    if (!task || task->m_MyQueue != this)
        return;
    m_Tasks.remove(Key(task->m_ScheduleTime, task->m_ScheduleSequence));
    task->m_ScheduleTime = 0;
    task->m_ScheduleSequence = 0;
    task->m_MyQueue = nullptr;
}

CTask *CScheduleTaskQueue::nextTask()
{
    return takeNextTask();
}

CTask *CScheduleTaskQueue::peekLocked()
{
    // A task due at 1000 is held back at 999 and handed out from 1000 on.
    if (m_Tasks.isEmpty() || CClock::nowMSecsSinceEpoch() < m_Tasks.constBegin().key().first)
        return nullptr; // nothing is due
    return m_Tasks.constBegin().value();
}

int CScheduleTaskQueue::taskCount()
{
    QMutexLocker locker(&m_Mutex);
    return m_Tasks.size();
}

qint64 CScheduleTaskQueue::msUntilWorkLocked()
{
    if (m_Tasks.isEmpty())
        return -1;
    // An overdue task gives 0 and not a negative number, which could be mistaken for the -1 of an
    // empty queue.
    return qMax<qint64>(0, m_Tasks.constBegin().key().first - CClock::nowMSecsSinceEpoch());
}

QList<CTask *> CScheduleTaskQueue::getTasks()
{
    QMutexLocker locker(&m_Mutex);
    return m_Tasks.values();
}
