#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <atomic>

#include "kernel/CKernel.h"

class CTask;
class CTaskHandle;
class CTaskThread;

// A queue of tasks with the worker threads that run them. The queue never
// owns a task; it hands the tasks it holds to its threads one at a time.
// Lock order: task mutex, then queue mutex (innermost).
class CTaskQueue : public CKernel
{
public:
    enum Type { Invalid = -1, Scheduled = 0, Asap = 1, ScanAsap = 2 };

    CTaskQueue(int threadCount, int type, const QString &name);
    virtual ~CTaskQueue();
    CTaskQueue(const CTaskQueue &) = delete;
    CTaskQueue &operator=(const CTaskQueue &) = delete;

    virtual void startThreads(QThread::Priority priority);
    // Called by CTask with the task mutex held.
    virtual void addTask(CTask *task, bool front);
    virtual void removeTask(CTask *task);
    // Called by the queue's threads: the next task, returned with its task
    // mutex locked, or null.
    virtual CTask *nextTask();
    virtual int taskCount();
    virtual bool hasHighPriorityTasks();

    int getType() const { return m_Type; }
    // The queue that takes requests for this queue that are due at once (the
    // SCHED queue hands them to ASAP); null when there is none.
    CTaskQueue *getDueNowQueue() const { return m_DueNowQueue; }
    void setDueNowQueue(CTaskQueue *queue) { m_DueNowQueue = queue; }
    QString getName() const { return m_Name; }
    int getThreadIdleCount();
    QList<CTaskThread *> getThreads() const { return m_Threads; }

    // High-priority work waits and no thread of the queue is idle.
    bool shouldYield();

    void threadBusy(CTaskThread *thread);
    void threadIdle(CTaskThread *thread);

    // Asks every thread to stop and wakes the idle ones.
    void exitThreads();
    // Waits until every thread ended or the deadline (a CClock-independent
    // monotonic time in ms, QDeadlineTimer style) passed; true when all ended.
    bool waitThreads(qint64 timeoutMs);
    // Lets an idle thread of this queue sleep until a task is due: woken when
    // a task is added or the thread is asked to stop, otherwise without a
    // time limit while the queue is empty. Returns at once when the thread
    // is no longer running. A limit of 0 or more (ms) ends the sleep sooner
    // in any case.
    void waitForWork(CTaskThread *thread, qint64 limitMs = -1);

    // Under a test clock (CClock::isTestClock) an idle thread looks at its
    // queue again after this wait, since moving the clock wakes nobody.
    static void setIdleWaitMs(int ms);
    static int getIdleWaitMs();
    // Under the system clock, the longest sleep until a due task: the due
    // time is wall-clock time, the sleep is not, so a clock step or a
    // suspended machine delays a task by at most this.
    static const int MaxDueWaitMs = 60000;

protected:
    // With the queue mutex held: ms until a task is due (0 = now), or -1
    // when the queue is empty.
    virtual qint64 msUntilWorkLocked();
    virtual bool hasHighPriorityTasksLocked();
    // Wakes threads after a task was added (queue mutex held).
    void wakeThreadsLocked();
    // With the queue mutex held: the task to hand out next, or null.
    virtual CTask *peekLocked() { return nullptr; }
    // With the queue mutex held: takes a task out of this queue.
    virtual void removeTaskLocked(CTask *task) { Q_UNUSED(task); }
    // The next task of peekLocked, taken out and returned with its task mutex
    // locked. The queue mutex is released before a task mutex is taken (task
    // mutex first); a task that left meanwhile is looked at again.
    CTask *takeNextTask();

    QMutex m_Mutex;
    QWaitCondition m_WorkAvailable;
    int m_ThreadIdleCount;
    const int m_Type;
    const QString m_Name;
    QList<CTaskThread *> m_Threads;
    CTaskQueue *m_DueNowQueue = nullptr;
};
