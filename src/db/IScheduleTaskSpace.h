#pragma once

#include <QtGlobal>
#include <QSharedPointer>

// The operations of one Space that a schedule commit trigger calls. The
// Space object implements them; each tests the Space's state before it
// touches a task.
class IScheduleTaskSpace
{
public:
    virtual ~IScheduleTaskSpace() = default;

    virtual bool isArchivingPossible() const = 0;
    virtual bool isDownloadPossible() const = 0;
    virtual bool isPurgePossible() const = 0;
    virtual bool isOnline() const = 0;

    // The Space's task of a task-type bit: scheduleAsap with normal priority
    // at the back of its queue, or CTask::schedule after a delay in ms.
    virtual void scheduleTaskAsap(quint32 taskBit) = 0;
    virtual void scheduleTask(quint32 taskBit, qint64 delay) = 0;

    virtual void triggerDelayedArchiver() = 0;
    virtual void triggerDelayedSynchronizer() = 0;
    virtual void scheduleDelayedSynchronizer(qint64 delay) = 0;
    virtual void triggerDownloader() = 0;
    virtual void triggerMessageBuilder() = 0;
    virtual void scheduleMessageBuilder(qint64 delay) = 0;
    virtual void triggerPurgeUnpurge() = 0;
    // A scan request of the given CScanJob::ScanType after a delay in ms.
    virtual void requestScan(int scanType, qint64 delay) = 0;
    virtual void triggerSynchronizer(bool highPriority) = 0;
    virtual void scheduleSynchronizer(qint64 delay) = 0;
    virtual void triggerTransferIn() = 0;
    virtual void scheduleTransferIn(qint64 delay) = 0;
    virtual void triggerTransferOut() = 0;
    virtual void scheduleTransferOut(qint64 delay) = 0;
    virtual void triggerTransferDelete() = 0;
    virtual void scheduleTransferDelete(qint64 delay) = 0;
};

// Finds a Space by id without locking it (lock mode 0); null when the Space
// no longer exists. The Space manager installs itself as the process-wide one.
class IScheduleTaskSpaces
{
public:
    virtual ~IScheduleTaskSpaces() = default;
    virtual QSharedPointer<IScheduleTaskSpace> getSpace(quint32 spaceId) = 0;

    static IScheduleTaskSpaces *current();
    static void install(IScheduleTaskSpaces *spaces);
};
