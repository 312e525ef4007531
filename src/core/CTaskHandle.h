#pragma once

#include <QMutex>
#include <QSharedPointer>
#include <QWaitCondition>
#include <atomic>

class CTask;

// The part of a task that outlives it: the task mutex and a back pointer,
// shared between the task and every thread that runs it. The task's
// destructor clears the pointer under the mutex; a thread that still holds a
// copy then sees null and leaves the task alone.
class CTaskHandle
{
public:
    CTaskHandle() = default;
    explicit CTaskHandle(CTask *task);

    bool isNull() const { return d.isNull(); }
    // The task, or null once it was destroyed. Read with the mutex held.
    CTask *getTask() const { return d ? d->task.load() : nullptr; }

    void lock() const { d->mutex.lock(); }
    void unlock() const { d->mutex.unlock(); }
    QRecursiveMutex *mutex() const { return &d->mutex; }

    // Run-end notification, for owners waiting until no worker runs the task.
    void notifyRunEnded() const;
    void waitForRunEnd(unsigned long timeoutMs) const;

    void clearTask() const { d->task.store(nullptr); }

private:
    struct Data
    {
        QRecursiveMutex mutex;
        std::atomic<CTask *> task { nullptr };
        QMutex waitMutex;
        QWaitCondition runEnded;
    };
    QSharedPointer<Data> d;
};
