#pragma once

#include <QtGlobal>

// Reaches the per-Space task of a task-type bit (CTask::TaskType). The Space
// decides whether a task may run; this only queues or cancels it.
class CSpaceTaskScheduler
{
public:
    virtual ~CSpaceTaskScheduler() = default;

    // At the back of the task's queue, with normal or high priority.
    virtual void scheduleAsap(quint32 taskBit, bool highPriority) = 0;
    virtual void schedule(quint32 taskBit, qint64 delay) = 0;
    virtual void unschedule(quint32 taskBit) = 0;
};
