#pragma once

#include <atomic>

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

    // How often the thread came to rest between runs, and how often it gave
    // memory back then.
    int pauseCount() const { return m_Pauses.load(); }
    int releaseCount() const { return m_Releases.load(); }

    // The CPU time a run of tasks (from one rest to the next) takes before
    // the thread gives memory back after it: the short periodic tasks of an
    // idle program leave nothing worth the trim of every heap arena, which
    // takes tens of ms with a large tree in the window's heap.
    static const qint64 ReleaseAfterCpuUs = 50000;
    // The workers trim the heaps at most once in this time between them: a
    // trim holds each arena's lock while it walks it, and the next run of a
    // long task, started on another worker while the last one trims, waits
    // for every allocation meanwhile. A trim owed after a run comes when the
    // time has passed, from a busy worker's next rest or an idle one.
    static const int ReleaseGapMs = 2000;
    // Within the gap a trim still comes as soon as this much more lies free
    // in the heaps than after the last trim: a burst that frees much (a scan
    // of a large tree) must not raise the resident set for the gap's length.
    static const qint64 ReleaseAnywayFreeBytes = 16 << 20;
    // How often, at most, the workers read the heaps' free count for that.
    static const int FreeCheckGapMs = 500;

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
    // BusyReleaseIntervalMs while it stays busy: drops a retired database
    // connection and the page cache, and trims the heaps after a run of real
    // work.
    void pauseBetweenRuns();
    void releaseMemory();
    // Trims the heaps when a trim is owed and the gap since the last one
    // has passed; the ms until that is due, or -1 when none is owed.
    void releaseOwedMemory();
    static qint64 msUntilOwedRelease();

    static const int BusyReleaseIntervalMs = 1000;

    CTaskQueue *m_TaskQueue = nullptr;
    qint64 m_CpuAtPause = 0;
    std::atomic<int> m_Pauses { 0 };
    std::atomic<int> m_Releases { 0 };
};
