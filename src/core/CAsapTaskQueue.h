#pragma once

#include <QList>

#include "core/CTaskQueue.h"

// The queue of tasks to run now: a high-priority and a normal list, each
// first in, first out; high priority is handed out first.
class CAsapTaskQueue : public CTaskQueue
{
public:
    CAsapTaskQueue();

    void addTask(CTask *task, bool front) override;
    void removeTask(CTask *task) override;
    CTask *nextTask() override;
    int taskCount() override;
    // The waiting tasks in the order in which they are handed out.
    QList<CTask *> getTasks();

protected:
    CAsapTaskQueue(int threadCount, int type, const QString &name);
    qint64 msUntilWorkLocked() override;
    bool hasHighPriorityTasksLocked() override;

    CTask *peekLocked() override;
    void removeTaskLocked(CTask *task) override;

private:

    QList<CTask *> m_Normal;
    QList<CTask *> m_High;
};
