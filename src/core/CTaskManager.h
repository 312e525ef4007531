#pragma once

#include <QMutex>
#include <QSet>
#include <QString>
#include <functional>

class CTask;
class CTaskQueue;
class CAsapTaskQueue;
class CScanAsapTaskQueue;
class CScheduleTaskQueue;

// The three task queues with their eight worker threads ("ASAP" four,
// "SCANA" two, "SCHED" two), created on first use through sTaskManager, and
// the set of tasks running now.
class CTaskManager
{
public:
    // The types of the tasks listed in the status report: archiver, delayed
    // archiver, delayed synchroniser, purge/unpurge, scanner, synchroniser.
    static constexpr quint32 StatusTaskMask = 0x848032;
    // How long stop() waits for all threads together.
    static constexpr int StopTimeoutMs = 2000;

    CTaskManager();
    virtual ~CTaskManager();
    CTaskManager(const CTaskManager &) = delete;
    CTaskManager &operator=(const CTaskManager &) = delete;

    static bool hasInstance();

    CTaskQueue *getAsapQueue() const;
    CTaskQueue *getScanQueue() const;
    CTaskQueue *getScheduleQueue() const;

    void addRunningTask(CTask *task);
    void removeRunningTask(CTask *task);
    int runningTaskCount();

    // Asks every thread to stop and waits for them; true when all ended.
    // A thread that does not end is never terminated (it may hold the
    // database lock): it is logged and left to the end of the process.
    bool stop();

    QString getStatusHtml(bool withRemoteCheckRow);
    // Called on the task's thread, under the manager's mutex, whenever a
    // task of the status report starts: a display of the report needs no
    // poll while nothing runs. Setting another (or none) waits for a call
    // in progress.
    void setStatusListener(std::function<void()> listener);

private:
    CAsapTaskQueue *m_AsapQueue;
    CScanAsapTaskQueue *m_ScanQueue;
    CScheduleTaskQueue *m_ScheduleQueue;
    QSet<CTask *> m_RunningTasks;
    QMutex m_Mutex;
    std::function<void()> m_StatusListener;
};
