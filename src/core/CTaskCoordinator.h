#pragma once

#include <QList>
#include <QMutex>

class CTask;

// Lets one long task at a time work on a Space: a re-entrant lock owned by a
// task rather than a thread, with a waiting list. A task that finds it taken
// is put on the list and ends its run; on release the first suitable waiting
// task is scheduled at once and takes it when it asks again.
class CTaskCoordinator
{
public:
    CTaskCoordinator();
    virtual ~CTaskCoordinator();
    CTaskCoordinator(const CTaskCoordinator &) = delete;
    CTaskCoordinator &operator=(const CTaskCoordinator &) = delete;

    bool lockCoordinator(CTask *task);
    void unlockCoordinator(CTask *task);
    // Takes a task off the waiting list; when nobody holds the coordinator,
    // schedules the next waiting task.
    void removeTask(CTask *task);

    // The task holds the coordinator and high-priority tasks wait for it.
    bool hasHighPriorityWaiting(CTask *task);

    CTask *getOwner();
    int getLockCount();
    int getHighPriorityTasksCount();
    QList<CTask *> getWaitingTasks();

private:
    struct Entry
    {
        Entry(CTask *t = nullptr, bool high = false)
            : task(t)
            , highPriority(high)
        {
        }
        bool operator==(const Entry &other) const { return task == other.task; }

        CTask *task;
        // The priority the task's request had when it joined the list, so
        // the high-priority count stays exact whatever happens to the task.
        bool highPriority;
    };

    void enqueue(CTask *task);
    void removeAt(int index);
    int indexOf(CTask *task) const;
    // Under the mutex: chooses the task to run next and moves it to the front.
    CTask *chooseNext(int *priority);
    // Outside the mutex: schedules the chosen task unless it was destroyed
    // or left the list meanwhile.
    void scheduleChosen(CTask *task, int priority);

    QRecursiveMutex m_Mutex;
    QList<Entry> m_TaskQueue;
    CTask *m_Owner = nullptr;
    int m_LockCount = 0;
    int m_HighPriorityTasksCount = 0;
};
