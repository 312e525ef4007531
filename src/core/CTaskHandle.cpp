/*
 * Creates the shared part of a task and carries the run-end signal on a mutex separate from the
 * task mutex.
 */
#include "core/CTaskHandle.h"

CTaskHandle::CTaskHandle(CTask *task)
    : d(QSharedPointer<Data>::create())
{
    d->task.store(task);
}

void CTaskHandle::notifyRunEnded() const
{
    QMutexLocker locker(&d->waitMutex);
    d->runEnded.wakeAll();
}

// Nothing is remembered between calls, and a wake-up looks the same as a timeout, so the caller
// must check the task's state again.
void CTaskHandle::waitForRunEnd(unsigned long timeoutMs) const
{
    QMutexLocker locker(&d->waitMutex);
    d->runEnded.wait(&d->waitMutex, timeoutMs);
}
