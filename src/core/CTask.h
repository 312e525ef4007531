#pragma once

#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>

#include "core/CTaskHandle.h"
#include "core/CTaskInfo.h"
#include "misc/CClockTimer.h"

class CTaskQueue;
class CTaskCoordinator;

// A piece of background work that lives as long as its owner and is run again
// and again by the worker threads of the task queues. The queues hold only a
// pointer; every scheduling state lives here, under the task mutex.
//
// Owners must call withdraw() before they destroy a task whose class has
// members of its own: it takes the task out of every queue and waits until
// no worker runs it. ~CTask does the same as a last resort for its own part.
class CTask
{
public:
    // Task-type bits.
    enum TaskType : quint32 {
        TT_Archiver = 0x2,
        TT_ChangeRegEmail = 0x4,
        TT_CleanupArchive = 0x8,
        TT_DelayedArchiver = 0x10,
        TT_DelayedSynchronizer = 0x20,
        TT_DiskFreeSpaceCheck = 0x40,
        TT_Downloader = 0x80,
        TT_FindActualCacheSize = 0x100,
        TT_HistoryFilter = 0x200,
        TT_InvitationSender = 0x400,
        TT_InviteUserLookup = 0x800,
        TT_LogPoller = 0x1000,
        TT_MessageBuilder = 0x2000,
        TT_Publish = 0x4000,
        TT_PurgeUnpurge = 0x8000,
        TT_Rebalance = 0x10000,
        TT_RemoveArchiveJunk = 0x20000,
        TT_Scanner = 0x40000,
        TT_SendMessage = 0x80000,
        TT_RegServerPoller = 0x100000,
        TT_SpacePhase = 0x200000,
        TT_StatisticsPoller = 0x400000,
        TT_Synchronizer = 0x800000,
        TT_SyncNowComplete = 0x1000000,
        TT_TransferIn = 0x2000000,
        TT_TransferOut = 0x4000000,
        TT_TransferDelete = 0x8000000,
        TT_CleanupSpaceFileCache = 0x10000000,
        TT_NotificationCheck = 0x20000000,
    };

    enum InfoFlag { IF_Name = 1, IF_Description = 2, IF_SpaceName = 4 };

    CTask(const QString &name, quint32 type, const QString &description, qint64 timeBudget);
    virtual ~CTask();
    CTask(const CTask &) = delete;
    CTask &operator=(const CTask &) = delete;

    virtual void prepare();
    virtual void performTask() = 0;
    virtual void schedule(qint64 delay);
    virtual void scheduleAsap(int priority, bool front);
    virtual bool canContinue(bool checkTimeout, bool yield);
    virtual QStringList getInfo(int flags) const;
    virtual CTaskHandle start();
    virtual void finish();

    QString getName() const { return m_Name; }
    QString getDescription() const { return m_Description; }
    quint32 getType() const { return m_Type; }
    qint64 getTimeBudget() const { return m_TimeBudget; }
    CTaskInfo getLastInfo() const;
    CTaskInfo getCurrentInfo() const;
    CTaskInfo getNextInfo() const;
    bool isRunning() const;
    bool isTimedOut() const;
    // The queue that holds the task now, or null.
    CTaskQueue *getQueue() const;
    CTaskHandle getHandle() const { return m_Handle; }

    // Takes the task out of its queue and its coordinator and forgets every
    // request.
    void unschedule();
    // unschedule, refuse every later request, and wait until no worker runs
    // the task. For owners, before they destroy it. A run that has not ended
    // after the task manager's stop limit is logged and left to process
    // exit: false, and the owner's destruction goes on.
    bool withdraw();
    // After withdraw(): every request is refused.
    bool isWithdrawn() const { return m_Withdrawn.load(); }

protected:
    void addRequest(const CTaskInfo &info, bool front);
    void requeue(bool front);

private:
    friend class CTaskQueue;
    friend class CAsapTaskQueue;
    friend class CScheduleTaskQueue;
    friend class CTaskCoordinator;

    const CTaskHandle m_Handle;
    bool m_Running = false;
    CTaskQueue *m_MyQueue = nullptr;
    qint64 m_ScheduleTime = 0;
    quint64 m_ScheduleSequence = 0;
    CTaskInfo m_LastInfo;
    CTaskInfo m_Current;
    CTaskInfo m_NextInfo;
    CTaskCoordinator *m_Coordinator = nullptr;
    CClockTimer m_RunTimer;
    const qint64 m_TimeBudget;
    const quint32 m_Type;
    const QString m_Name;
    const QString m_Description;
    QThread *m_RunningThread = nullptr;
    std::atomic<bool> m_Withdrawn { false };
};
