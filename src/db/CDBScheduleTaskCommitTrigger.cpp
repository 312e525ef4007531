/*
 * Hands a commit on to the scheduler of one Space. trigger() checks the fields, looks the space up
 * and passes it to dispatchAsap() or dispatchDelayed() by mode; these turn the task type into the
 * space's call for it. Where the generic scheduleTask() or scheduleTaskAsap() is used, the
 * condition for the task is checked here first; the other calls go to the space unconditionally. A
 * type without a case starts nothing.
 */
#include "db/CDBScheduleTaskCommitTrigger.h"

#include "db/IScheduleTaskSpace.h"
#include "threading/logging/CLogStream.h"

namespace {

// Task-type bits of the tasks a commit can start.
enum : quint32 {
    ArchiverTask = 0x2,
    DelayedArchiverTask = 0x10,
    DelayedSynchronizerTask = 0x20,
    DownloaderTask = 0x80,
    MessageBuilderTask = 0x2000,
    PurgeUnpurgeTask = 0x8000,
    ScannerTask = 0x40000,
    StatisticsPollerTask = 0x400000,
    SynchronizerTask = 0x800000,
    TransferInTask = 0x2000000,
    TransferOutTask = 0x4000000,
    TransferDeleteTask = 0x8000000
};

// CScanJob::ST_Internal
constexpr int InternalScan = 4;

} // namespace

CDBScheduleTaskCommitTrigger::CDBScheduleTaskCommitTrigger(quint32 taskType, int mode, quint32 spaceId, qint64 delay)
    : m_TaskType(taskType)
    , m_Mode(mode)
    , m_SpaceID(spaceId)
    , m_Delay(delay)
{
}

bool CDBScheduleTaskCommitTrigger::isValid() const
{
    // The delay is not checked, and a mode outside the enum passes: 7 is valid here, but trigger()
    // stops at it.
    return m_TaskType != 0 && m_Mode != M_Invalid && m_SpaceID != 0;
}

bool CDBScheduleTaskCommitTrigger::isEqual(const CDBCommitTrigger *other) const
{
    const auto *that = dynamic_cast<const CDBScheduleTaskCommitTrigger *>(other);
    // The cast gives null for another kind of trigger or a null pointer, so those are unequal. The
    // delay counts in M_Asap mode too, though trigger() does not use it there.
    return that && that->m_TaskType == m_TaskType && that->m_Mode == m_Mode && that->m_SpaceID == m_SpaceID
        && that->m_Delay == m_Delay;
}

void CDBScheduleTaskCommitTrigger::trigger()
{
    if (!isValid() || (m_Mode != M_Asap && m_Mode != M_Delayed))
        return;
    IScheduleTaskSpaces *spaces = IScheduleTaskSpaces::current();
    // The shared pointer keeps the space alive while the dispatch works on a reference to it.
    QSharedPointer<IScheduleTaskSpace> space = spaces ? spaces->getSpace(m_SpaceID) : QSharedPointer<IScheduleTaskSpace>();
    if (space.isNull()) {
        ZQ_ASSERT(!space.isNull());
        return;
    }
    if (m_Mode == M_Asap)
        dispatchAsap(*space);
    else
        dispatchDelayed(*space);
}

void CDBScheduleTaskCommitTrigger::dispatchAsap(IScheduleTaskSpace &space) const
{
    // The whole value is compared, not its bits: 0x82, archiver and downloader together, matches
    // no case.
    switch (m_TaskType) {
    case ArchiverTask:
        if (space.isArchivingPossible())
            space.scheduleTaskAsap(m_TaskType);
        break;
    case DelayedArchiverTask: space.triggerDelayedArchiver(); break;
    case DelayedSynchronizerTask: space.triggerDelayedSynchronizer(); break;
    case DownloaderTask: space.triggerDownloader(); break;
    case MessageBuilderTask: space.triggerMessageBuilder(); break;
    case PurgeUnpurgeTask: space.triggerPurgeUnpurge(); break;
    case ScannerTask: space.requestScan(InternalScan, 0); break;
    case StatisticsPollerTask:
        if (space.isOnline())
            space.scheduleTaskAsap(m_TaskType);
        break;
    case SynchronizerTask: space.triggerSynchronizer(false); break;
    case TransferInTask: space.triggerTransferIn(); break;
    case TransferOutTask: space.triggerTransferOut(); break;
    case TransferDeleteTask: space.triggerTransferDelete(); break;
    default: break;
    }
}

void CDBScheduleTaskCommitTrigger::dispatchDelayed(IScheduleTaskSpace &space) const
{
    switch (m_TaskType) {
    case ArchiverTask:
    case DelayedArchiverTask:
        // m_TaskType is passed on, so the two archiver types share the condition but are scheduled
        // as different tasks.
        if (space.isArchivingPossible())
            space.scheduleTask(m_TaskType, m_Delay);
        break;
    case DelayedSynchronizerTask: space.scheduleDelayedSynchronizer(m_Delay); break;
    case DownloaderTask:
        // The condition is read at the commit, before the delay starts; if it fails, the request
        // is dropped, not put off.
        if (space.isDownloadPossible())
            space.scheduleTask(m_TaskType, m_Delay);
        break;
    case MessageBuilderTask: space.scheduleMessageBuilder(m_Delay); break;
    case PurgeUnpurgeTask:
        if (space.isPurgePossible())
            space.scheduleTask(m_TaskType, m_Delay);
        break;
    case ScannerTask: space.requestScan(InternalScan, m_Delay); break;
    case StatisticsPollerTask:
        if (space.isOnline())
            space.scheduleTask(m_TaskType, m_Delay);
        break;
    case SynchronizerTask: space.scheduleSynchronizer(m_Delay); break;
    case TransferInTask: space.scheduleTransferIn(m_Delay); break;
    case TransferOutTask: space.scheduleTransferOut(m_Delay); break;
    case TransferDeleteTask: space.scheduleTransferDelete(m_Delay); break;
    default: break;
    }
}
