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
    removeLocked(task);
}

void CAsapTaskQueue::removeLocked(CTask *task)
{
    if (!task || task->m_MyQueue != this)
        return;
    QList<CTask *> &queue = task->m_Current.isHighPriority() ? m_High : m_Normal;
    ZQ_ASSERT(queue.contains(task));
    if (!queue.removeOne(task))
        (task->m_Current.isHighPriority() ? m_Normal : m_High).removeOne(task);
    task->m_MyQueue = nullptr;
}

CTask *CAsapTaskQueue::nextTask()
{
    CTask *task = takeFrom(m_High);
    return task ? task : takeFrom(m_Normal);
}

CTask *CAsapTaskQueue::takeFrom(QList<CTask *> &list)
{
    m_Mutex.lock();
    while (!list.isEmpty()) {
        CTask *task = list.first();
        const CTaskHandle handle = task->m_Handle;
        m_Mutex.unlock();
        if (lockTaskStillHere(handle, task)) {
            removeLocked(task);
            m_Mutex.unlock();
            return task;
        }
        m_Mutex.lock();
    }
    m_Mutex.unlock();
    return nullptr;
}

int CAsapTaskQueue::taskCount()
{
    QMutexLocker locker(&m_Mutex);
    return m_High.size() + m_Normal.size();
}

qint64 CAsapTaskQueue::msUntilWorkLocked()
{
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
