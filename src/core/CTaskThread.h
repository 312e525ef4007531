#pragma once

#include "threading/threads/CBasicThread.h"

class CTask;
class CTaskQueue;

// A worker thread of a task queue: takes the next task, runs its preparation
// and its work, then its finishing step, and waits for work while the queue
// is empty.
class CTaskThread : public CBasicThread
{
    Q_OBJECT

public:
    explicit CTaskThread(const QString &name);

    void setTaskQueue(CTaskQueue *queue);
    CTaskQueue *getTaskQueue() const { return m_TaskQueue; }

    // One task from the queue, when it has one; true when one ran.
    bool runNextTask();

protected:
    bool needsEventProcessing() const override;
    void runMethod() override;
    virtual int runTaskLoop();
    virtual int runEventLoop();

private:
    // Threads started below normal priority run with a raised nice value.
    void applyLowPriority();
    void runTask(CTask *task);
    // After a run of tasks, before the thread sleeps, and at most every
    // BusyReleaseIntervalMs while it stays busy.
    void releaseMemory();

    static const int BusyReleaseIntervalMs = 1000;

    CTaskQueue *m_TaskQueue = nullptr;
};
