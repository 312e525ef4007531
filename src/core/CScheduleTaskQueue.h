#pragma once

#include <QMap>
#include <QPair>

#include "core/CTaskQueue.h"

// The queue of tasks due at a time ("SCHED"), ordered by due time and then by
// the order in which they were added.
class CScheduleTaskQueue : public CTaskQueue
{
public:
    using Key = QPair<qint64, quint64>;

    CScheduleTaskQueue();

    void addTask(CTask *task, bool front) override;
    void removeTask(CTask *task) override;
    CTask *nextTask() override;
    int taskCount() override;
    // The waiting tasks in the order in which they are due.
    QList<CTask *> getTasks();

protected:
    qint64 msUntilWorkLocked() override;
    bool hasHighPriorityTasksLocked() override { return false; }

    CTask *peekLocked() override;
    void removeTaskLocked(CTask *task) override;

private:

    QMap<Key, CTask *> m_Tasks;
};
