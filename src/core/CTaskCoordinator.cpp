/*
 * Keeps an owner with a nesting count and a waiting list under one mutex, and passes the lock on
 * in two steps. A release chooses a waiter, moves it to the front and schedules it; the waiter
 * becomes owner only when its own run calls lockCoordinator again. Until then its front entry
 * works as a reservation against tasks that ask earlier. Task mutexes are taken while the
 * coordinator mutex is held, except in scheduleChosen, which drops the coordinator mutex first.
 */
#include "core/CTaskCoordinator.h"

#include "core/CTask.h"
#include "threading/logging/CLogStream.h"

CTaskCoordinator::CTaskCoordinator() = default;

CTaskCoordinator::~CTaskCoordinator()
{
    QMutexLocker locker(&m_Mutex);
    // A task still waiting would otherwise keep a pointer to a destroyed coordinator.
    for (const Entry &entry : qAsConst(m_TaskQueue)) {
        QMutexLocker taskLocker(entry.task->m_Handle.mutex());
        if (entry.task->m_Coordinator == this)
            entry.task->m_Coordinator = nullptr;
    }
}

int CTaskCoordinator::indexOf(CTask *task) const
{
    for (int i = 0; i < m_TaskQueue.size(); ++i) {
        if (m_TaskQueue.at(i).task == task)
            return i;
    }
    return -1;
}

// Say A owns the lock and B waits. When A unlocks, B stays at the front of the list; if C asks
// before B does, C is appended and gets false. When B asks, it leaves the list and becomes owner
// with a count of 1.
bool CTaskCoordinator::lockCoordinator(CTask *task)
{
    QMutexLocker locker(&m_Mutex);
    if (m_Owner) {
        if (m_Owner == task) {
            // Each nested success needs its own unlockCoordinator: after two locks, one unlock
            // leaves the count at 1 and the owner unchanged.
            ++m_LockCount;
            return true;
        }
    } else if (m_TaskQueue.isEmpty() || m_TaskQueue.first().task == task) {
        if (!m_TaskQueue.isEmpty())
            removeAt(0);
        m_Owner = task;
        m_LockCount = 1;
        return true;
    }
    // A task that asks again keeps its place and its recorded priority instead of being listed
    // twice.
    if (indexOf(task) >= 0) {
        if (!m_Owner) {
            ZQ_WARNING << QStringLiteral("Task %1 already waiting. Queue length: %2, Next task: %3")
                              .arg(task->getName())
                              .arg(m_TaskQueue.size())
                              .arg(m_TaskQueue.first().task->getName());
        }
        return false;
    }
    enqueue(task);
    return false;
}

void CTaskCoordinator::enqueue(CTask *task)
{
    ZQ_ASSERT(task);
    if (!task)
        return;
    ZQ_ASSERT(!m_TaskQueue.contains(task));
    if (indexOf(task) >= 0)
        return;
    bool high = false;
    {
        QMutexLocker taskLocker(task->m_Handle.mutex());
        // This back pointer lets scheduleChosen check, under the task mutex alone, that the task
        // still waits here.
        task->m_Coordinator = this;
        high = task->m_Current.isHighPriority();
    }
    m_TaskQueue.append({ task, high });
    if (high) {
        ZQ_ASSERT((m_HighPriorityTasksCount < m_TaskQueue.size()));
        if (m_HighPriorityTasksCount < m_TaskQueue.size())
            ++m_HighPriorityTasksCount;
    }
}

void CTaskCoordinator::removeAt(int index)
{
    ZQ_ASSERT(index >= 0);
    ZQ_ASSERT(index < m_TaskQueue.count());
    if (index < 0 || index >= m_TaskQueue.count())
        return;
    const Entry entry = m_TaskQueue.takeAt(index);
    if (entry.highPriority) {
        ZQ_ASSERT((m_HighPriorityTasksCount >= 0));
        if (m_HighPriorityTasksCount > 0)
            --m_HighPriorityTasksCount;
    }
    QMutexLocker taskLocker(entry.task->m_Handle.mutex());
    // A link that points to another coordinator by now is left as it is.
    if (entry.task->m_Coordinator == this)
        entry.task->m_Coordinator = nullptr;
}

void CTaskCoordinator::unlockCoordinator(CTask *task)
{
    CTask *next = nullptr;
    int priority = 0;
    {
        QMutexLocker locker(&m_Mutex);
        if (m_Owner != task || !task) {
            ZQ_CRITICAL << QStringLiteral("%1 did not lock this resource").arg(task ? task->getName() : QStringLiteral("(null)"));
            return;
        }
        if (--m_LockCount > 0)
            return;
        m_LockCount = 0;
        m_Owner = nullptr;
        next = chooseNext(&priority);
    }
    // Runs after the coordinator mutex is released, because it holds the task mutex while it
    // schedules.
    scheduleChosen(next, priority);
}

void CTaskCoordinator::removeTask(CTask *task)
{
    CTask *next = nullptr;
    int priority = 0;
    {
        QMutexLocker locker(&m_Mutex);
        const int index = indexOf(task);
        if (index >= 0)
            removeAt(index);
        // With an owner, the next waiter is chosen at unlock. With none, it must happen here: if
        // the removed task was the one already scheduled, nothing else would start the rest.
        if (m_LockCount == 0)
            next = chooseNext(&priority);
    }
    scheduleChosen(next, priority);
}

// The first waiter with a high-priority request wins, otherwise the front one. This looks at the
// task's present request, or at m_LastInfo when that is null, not at the flag stored in the entry.
// From N1, N2, H with only H high, the list becomes H, N1, N2 and the priority is 1.
CTask *CTaskCoordinator::chooseNext(int *priority)
{
    if (m_TaskQueue.isEmpty())
        return nullptr;
    int chosen = -1;
    int chosenPriority = 0;
    for (int i = 0; i < m_TaskQueue.size() && chosen < 0; ++i) {
        CTask *task = m_TaskQueue.at(i).task;
        QMutexLocker taskLocker(task->m_Handle.mutex());
        const CTaskInfo &info = task->m_Current.isNull() ? task->m_LastInfo : task->m_Current;
        if (info.isHighPriority()) {
            chosen = i;
            chosenPriority = 1;
        }
    }
    if (chosen < 0)
        chosen = 0;
    CTask *next_task = m_TaskQueue.at(chosen).task;
    ZQ_ASSERT(next_task);
    if (!next_task)
        return nullptr;
    if (chosen > 0)
        m_TaskQueue.move(chosen, 0);
    *priority = chosenPriority;
    // The chosen task stays listed; lockCoordinator removes it when it takes the lock.
    return next_task;
}

void CTaskCoordinator::scheduleChosen(CTask *task, int priority)
{
    if (!task)
        return;
    // The task was chosen under the coordinator mutex, which is released
    // now: it may have been withdrawn or destroyed since. Its handle was
    // valid then; the mutex check below makes the call safe.
    CTaskHandle handle;
    {
        QMutexLocker locker(&m_Mutex);
        // The pointer is only compared until the list confirms it; the handle copy then keeps the
        // task mutex alive after this lock ends.
        if (indexOf(task) < 0)
            return;
        handle = task->m_Handle;
    }
    QMutexLocker taskLocker(handle.mutex());
    if (handle.getTask() != task || task->m_Coordinator != this)
        return;
    task->scheduleAsap(priority, true);
}

bool CTaskCoordinator::hasHighPriorityWaiting(CTask *task)
{
    QMutexLocker locker(&m_Mutex);
    // The owner left the list when it took the lock, so the count covers other tasks only.
    return m_Owner == task && m_LockCount > 0 && m_HighPriorityTasksCount > 0;
}

CTask *CTaskCoordinator::getOwner()
{
    QMutexLocker locker(&m_Mutex);
    return m_Owner;
}

int CTaskCoordinator::getLockCount()
{
    QMutexLocker locker(&m_Mutex);
    return m_LockCount;
}

int CTaskCoordinator::getHighPriorityTasksCount()
{
    QMutexLocker locker(&m_Mutex);
    return m_HighPriorityTasksCount;
}

QList<CTask *> CTaskCoordinator::getWaitingTasks()
{
    QMutexLocker locker(&m_Mutex);
    QList<CTask *> tasks;
    for (const Entry &entry : qAsConst(m_TaskQueue))
        tasks << entry.task;
    return tasks;
}
