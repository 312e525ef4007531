/*
 * Works through one Space's stored purge and unpurge events and moves an unpurging Space forward
 * phase by phase. performTask() first waits for downloads, then reads the rows as a batch and
 * gives each to processRow(), which applies it through CFSDBOperations and removes it with
 * deleteEvent(). Phase changes happen in deleteEvent(), or in performTask() once no rows are left.
 * Most ways out of a run schedule the next one, with a delay that depends on whether anything was
 * applied.
 */
#include "sync/CPurgeUnpurgeTask.h"

#include <QCoreApplication>

#include "core/CSpace.h"
#include "core/CTaskCoordinatorGuard.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "events/EventTexts.h"
#include "fs/CDir.h"
#include "sync/CFSDBOperations.h"
#include "sync/SyncTaskSupport.h"
#include "threading/logging/CLogStream.h"

namespace {

// Stands in a row's resource id in place of a real one; performTask() deletes such rows in bulk
// and processRow() checks each row for it again.
const QByteArray FailedDownload("failed");

} // namespace

CPurgeUnpurgeTask::CPurgeUnpurgeTask(quint32 spaceId)
    : CSpaceTask(spaceId, TT_PurgeUnpurge, QStringLiteral("CPurgeUnpurgeTask"),
                 QCoreApplication::translate("CPurgeUnpurgeTask", "Restoring/removing local files"),
                 SyncTask::TimeBudgetMs)
{
}

CPurgeUnpurgeTask::~CPurgeUnpurgeTask()
{
    withdraw();
}

bool CPurgeUnpurgeTask::canContinue(bool checkTimeout, bool yield)
{
    if (!CSpaceTask::canContinue(checkTimeout, yield))
        return false;
    // The Space is looked up on every call, so one that disappears or stops allowing purges ends
    // the batch at the next row.
    const QSharedPointer<CSpace> space = SyncTask::runSpace(*this);
    return space && space->isPurgePossible();
}

bool CPurgeUnpurgeTask::checkEvent(const CEvent &event)
{
    // Rejection is final: processRow() deletes an event that fails this check instead of keeping
    // it for later.
    return SyncTask::checkLocalEvent(event, CEvent::ET_LocalBegin, CEvent::ET_UnPurgeSpaceFromBackup);
}

bool CPurgeUnpurgeTask::waitForDownloads()
{
    const QSharedPointer<CSpace> space = getTaskSpace().dynamicCast<CSpace>();
    if (!space || space->getPhase() != CSpace::P_UNPURGING_SPACE_IN_FS)
        return false;
    CDBAPI api;
    const int downloads = api.countTransferLoad(getSpaceID());
    // A failed count must not pass for zero, or the run could make the Space active while
    // downloads are still going on.
    if (downloads < 0) {
        schedule(SyncTask::IdleDelayMs);
        return true;
    }
    if (downloads > 0) {
        schedule(DownloadWaitMs);
        return true;
    }
    return false;
}

void CPurgeUnpurgeTask::performTask()
{
    const QSharedPointer<CSpace> space = SyncTask::runSpace(*this);
    if (!space)
        return;
    CTaskCoordinatorGuard guard(space->getTaskCoordinator(), this);
    if (!SyncTask::enterRun(*this, *space, guard))
        return;
    // Has to come before the rows are read: an empty batch makes an unpurging Space active, which
    // is right only after its downloads have ended.
    if (waitForDownloads())
        return;
    CDBAPI api;
    // Rows whose download failed can never be applied, whatever their Space.
    api.deleteEventPurgeUnpurgeByResourceID(FailedDownload);
    CDBQuery query = api.getEventPurgeUnpurgeBySpace(getSpaceID());
    QList<SyncTask::Row> batch;
    const bool read = SyncTask::readRows(query, batch, true);
    // A failed read can also leave the batch empty, so only a successful one proves that no events
    // are left.
    if (read && batch.isEmpty()) {
        space->unsetRescanErrors(this);
        const CSpace::Phase phase = space->getPhase();
        if ((phase == CSpace::P_UNPURGING_SPACE_IN_FS || phase == CSpace::P_UNPURGING_SPACE_FROM_BACKUP)
            && !setSpaceActive(*space)) {
            schedule(ProcessedDelayMs);
            return;
        }
    }
    bool processed = false;
    // Taken after the possible switch to active above, so that switch does not count as a change.
    // Inside the loop, deleteEvent() can change the phase: after the backup event moves the Space
    // to P_UNPURGING_SPACE_IN_FS, the next row is not processed and the task is scheduled at once,
    // where waitForDownloads() applies.
    const CSpace::Phase startPhase = space->getPhase();
    for (const SyncTask::Row &row : qAsConst(batch)) {
        if (!canContinue(true, true))
            break;
        // The new phase decides anew what this task may do: the next run
        // comes at once, before anything else of the queue.
        if (space->getPhase() != startPhase) {
            scheduleAsap(0, true);
            return;
        }
        const CEvent event = SyncTask::loadEvent(row, CEvent::EO_Internal);
        if (processRow(event, row.resourceID, *space, processed) == RR_Stop)
            break;
    }
    // A run that used up its time still schedules the next one; a run that may not continue for
    // another reason ends without doing so.
    if (!canContinue(false, true) && !isTimedOut())
        return;
    schedule(processed && !batch.isEmpty() ? ProcessedDelayMs : SyncTask::IdleDelayMs);
}

CPurgeUnpurgeTask::RowResult CPurgeUnpurgeTask::processRow(const CEvent &event, const QByteArray &resourceID,
                                                           CSpace &space, bool &processed)
{
    if (!checkEvent(event) || resourceID == FailedDownload) {
        ZQ_TRACE << "deleting failed download" << event.toString();
        return deleteEvent(event) ? RR_Continue : RR_Stop;
    }
    const quint32 type = event.getEventType();
    // The version's content is still being downloaded.
    if (type == CEvent::ET_UnPurgeFileVersion && !resourceID.isEmpty())
        return RR_Continue;
    if (type == CEvent::ET_UnPurgeSpaceFromBackup) {
        const CPath backupRoot = space.getBackupSpaceRoot();
        if (backupRoot.isEmpty() || !CDir(backupRoot).existsCaseSensitive()) {
            // With no backup folder there is nothing to restore from, so the event counts as done.
            // The root is cleared first; if that fails, the event stays for another try.
            const bool done = space.setBackupSpaceRoot(CPath()) && deleteEvent(event);
            return done ? RR_Continue : RR_Stop;
        }
    }
    CFSDBOperations operations(&space, this);
    // The operation works on a copy, so the deletion below uses the event as it was loaded.
    CEvent applied = event;
    operations.process(applied);
    // Set before the status is known, so a failed operation also leads to the ProcessedDelayMs
    // wait.
    processed = true;
    switch (operations.getStatus()) {
    case CFSDBOperations::Success:
    case CFSDBOperations::Skip:
        return deleteEvent(event) ? RR_Continue : RR_Stop;
    default:
        return RR_Stop;
    }
}

bool CPurgeUnpurgeTask::setSpaceActive(CSpace &space)
{
    // Uses the same phase and option as deleteEvent() does for a finished ET_UnPurgeSpace, here
    // for a Space that has no events left.
    if (space.setPhaseAndOptions(CSpace::P_ACTIVE, CSpace::PF_MoveFilesFromBackupInFS, true))
        return true;
    ZQ_CRITICAL << "failed to set space phase active";
    return false;
}

bool CPurgeUnpurgeTask::deleteEvent(const CEvent &event)
{
    CDBAPI api;
    // The row goes first, and if that fails the phase is untouched. If the phase change fails
    // afterwards, the row is already gone; a later run that finds no rows then makes the Space
    // active.
    if (!api.deleteEventPurgeUnpurge(event.getUInt(CEvent::AK_EventID)))
        return false;
    const QSharedPointer<CSpace> space = getTaskSpace().dynamicCast<CSpace>();
    if (!space)
        return true;
    const quint32 type = event.getEventType();
    const CSpace::Phase phase = space->getPhase();
    bool phaseSet = true;
    // Each call advances one step at most: the backup event leads from
    // P_UNPURGING_SPACE_FROM_BACKUP to P_UNPURGING_SPACE_IN_FS, and ET_UnPurgeSpace from there to
    // P_ACTIVE. Any other pairing of event and phase leaves the phase alone.
    if (type == CEvent::ET_UnPurgeSpaceFromBackup && phase == CSpace::P_UNPURGING_SPACE_FROM_BACKUP)
        phaseSet = space->setPhaseAndOptions(CSpace::P_UNPURGING_SPACE_IN_FS, CSpace::PF_None, false);
    else if (type == CEvent::ET_UnPurgeSpace && phase == CSpace::P_UNPURGING_SPACE_IN_FS)
        phaseSet = space->setPhaseAndOptions(CSpace::P_ACTIVE, CSpace::PF_MoveFilesFromBackupInFS, true);
    if (!phaseSet) {
        ZQ_CRITICAL << "failed to set space phase active";
        return false;
    }
    if (space->hasRescanErrors() && event.isValid()) {
        CEvent ev = event;
        space->unsetRescanError(this, ev.identityMD5());
    }
    return true;
}
