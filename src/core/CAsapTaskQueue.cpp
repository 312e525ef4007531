/*
 * Queues tasks for immediate work in two lists, where high-priority tasks go ahead of normal ones
 * and each list is served from its front. m_Mutex guards the lists and each task's m_MyQueue,
 * which ties a task to at most one queue. Methods ending in Locked expect the caller to hold that
 * mutex.
 */
#include "core/CAsapTaskQueue.h"

#include "core/CTask.h"
#include "threading/logging/CLogStream.h"

CAsapTaskQueue::CAsapTaskQueue()
    : CTaskQueue(4, Asap, QStringLiteral("ASAP"))
{
}

CAsapTaskQueue::CAsapTaskQueue(int threadCount, int type, const QString &name)
    : CTaskQueue(threadCount, type, name)
{
}

void CAsapTaskQueue::addTask(CTask *task, bool front)
{
    ZQ_ASSERT(task);
    if (!task)
        return;
    QMutexLocker locker(&m_Mutex);
    ZQ_ASSERT(!task->m_MyQueue);
    if (task->m_MyQueue)
        return;
    QList<CTask *> &queue = task->m_Current.isHighPriority() ? m_High : m_Normal;
    if (front)
        queue.prepend(task);
    else
        queue.append(task);
    task->m_MyQueue = this;
    wakeThreadsLocked();
}

void CAsapTaskQueue::removeTask(CTask *task)
{
    QMutexLocker locker(&m_Mutex);
    removeTaskLocked(task);
}

void CAsapTaskQueue::removeTaskLocked(CTask *task)
{
    if (!task || task->m_MyQueue != this)
        return;
    QList<CTask *> &queue = task->m_Current.isHighPriority() ? m_High : m_Normal;
    ZQ_ASSERT(queue.contains(task));
    // The list is chosen by the task's present priority. If that changed after addTask, the task
    // sits in the other list, which is tried next.
    if (!queue.removeOne(task))
        (task->m_Current.isHighPriority() ? m_Normal : m_High).removeOne(task);
    task->m_MyQueue = nullptr;
}

CTask *CAsapTaskQueue::nextTask()
{
    return takeNextTask();
}

CTask *CAsapTaskQueue::peekLocked()
{
    if (!m_High.isEmpty())
        return m_High.first();
    return m_Normal.isEmpty() ? nullptr : m_Normal.first();
}

int CAsapTaskQueue::taskCount()
{
    QMutexLocker locker(&m_Mutex);
    return m_High.size() + m_Normal.size();
}

qint64 CAsapTaskQueue::msUntilWorkLocked()
{
    // Zero means that work is ready now, and -1 that there is none to wait for.
    return (m_High.isEmpty() && m_Normal.isEmpty()) ? -1 : 0;
}

bool CAsapTaskQueue::hasHighPriorityTasksLocked()
{
    return !m_High.isEmpty();
}

QList<CTask *> CAsapTaskQueue::getTasks()
{
    QMutexLocker locker(&m_Mutex);
    return m_High + m_Normal;
}
