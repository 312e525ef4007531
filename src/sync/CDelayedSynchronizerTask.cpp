/*
 * Works through the waiting events of a Space group by group and schedules its own next run.
 * performTask() reads the group ids and gives each to processGroup(), which loads the rows, drops
 * unusable ones, checks that the event is not behind another elsewhere, and lets the shared
 * CSynchronizer apply it. A row is released only after that. The boolean results decide how soon
 * the next run comes.
 */
#include "sync/CDelayedSynchronizerTask.h"

#include <QCoreApplication>

#include "core/CSpace.h"
#include "core/CTaskCoordinatorGuard.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "events/EventTexts.h"
#include "sync/CDelayedEventManager.h"
#include "sync/CSynchronizer.h"
#include "sync/SyncTaskSupport.h"
#include "threading/logging/CLogStream.h"

CDelayedSynchronizerTask::CDelayedSynchronizerTask(quint32 spaceId)
    : CSynchronizerTask(spaceId, TT_DelayedSynchronizer, QStringLiteral("CDelayedSynchronizerTask"),
                        QCoreApplication::translate("CDelayedSynchronizerTask", "Synchronizing"))
{
}

CDelayedSynchronizerTask::~CDelayedSynchronizerTask()
{
    // The overrides of this class are still in place here; once the base destructor runs, virtual
    // calls no longer reach them.
    withdraw();
}

bool CDelayedSynchronizerTask::checkEvent(const CEvent &event)
{
    const CEvent &ev = event;
    const quint32 type = ev.getEventType();
    if (!ev.isValid()) {
        ZQ_CRITICAL << "invalid event" << eventTypeToString(type);
        return false;
    }
    if (!ev.isGlobalEventType(ev.getEventType())) {
        // Only events of other members wait here; a local one is never run.
        ZQ_CRITICAL << "unexpected event type" << eventTypeToString(type);
        ZQ_ASSERT(ev.isGlobalEventType(ev.getEventType()));
        return false;
    }
    // The accepted kinds are listed one by one, so a new event type is refused until it is added.
    // In processGroup() a refusal means that the row is removed, not kept for later.
    switch (type) {
    case CEvent::ET_NewFileVersion:
    case CEvent::ET_CreateFileVersion:
    case CEvent::ET_MoveFile:
    case CEvent::ET_DeleteFileVersion:
    case CEvent::ET_SetCurrentFileVersion:
    case CEvent::ET_SetFileData:
    case CEvent::ET_CreateDirectory:
    case CEvent::ET_MoveDirectory:
        return true;
    default:
        ZQ_CRITICAL << "unexpected event type" << eventTypeToString(type);
        ZQ_ASSERT(false);
        return false;
    }
}

void CDelayedSynchronizerTask::performTask()
{
    const QSharedPointer<CSpace> space = SyncTask::runSpace(*this);
    if (!space)
        return;
    CTaskCoordinatorGuard guard(space->getTaskCoordinator(), this);
    if (!SyncTask::enterRun(*this, *space, guard))
        return;
    CDelayedEventManager *delayed = space->getDelayedEventManager();
    if (!delayed) {
        ZQ_ASSERT(delayed);
        return;
    }
    CSynchronizer synchronizer(space.data(), this);
    CDBAPI api;
    // The list is read once; a group that appears during the run is picked up by a later one.
    const QList<quint32> groups = api.getDelayGroupIDsBySpace(getSpaceID());
    bool groupFailed = false;
    for (quint32 groupID : groups) {
        if (!canContinue(false, true))
            return;
        // A failed group does not hold up the others; it only lengthens the wait before the next
        // run.
        if (!processGroup(groupID, *delayed, synchronizer))
            groupFailed = true;
    }
    // A run that merely ran out of time goes on to schedule its successor, while one stopped for
    // another reason leaves without scheduling.
    if (!canContinue(false, true) && !isTimedOut())
        return;
    // The idle delay needs a run that found no groups at all. After a run without failures the
    // task therefore comes back at once, finds either remaining rows or an empty list, and only
    // then rests. A failure waits 60000 ms, one minute.
    if (groups.isEmpty()) {
        space->unsetRescanErrors(this);
        schedule(SyncTask::IdleDelayMs);
    } else if (groupFailed) {
        schedule(FailureDelayMs);
    } else {
        scheduleAsap(0, false);
    }
}

bool CDelayedSynchronizerTask::processGroup(quint32 groupID, CDelayedEventManager &delayed,
                                            CSynchronizer &synchronizer)
{
    CDBAPI api;
    CDBQuery query = api.getEventDelayedByGroup(getSpaceID(), groupID);
    QList<SyncTask::Row> rows;
    if (!SyncTask::readRows(query, rows))
        return false;
    for (const SyncTask::Row &row : qAsConst(rows)) {
        // Out of time or asked to give way: the rest waits, no failure.
        if (!canContinue(true, true))
            return true;
        CEvent event = SyncTask::loadEvent(row, CEvent::EO_Log);
        // An unusable row ends its group; only a failed removal fails it.
        if (!checkEvent(event))
            return removeUnusable(event, delayed);
        // An event waits in every group it joined (its file, its places):
        // first in this one, it may still come after another event of its
        // file or place. Applied then, a member's older change would run
        // after a newer one (a file's trash after its rename read back).
        bool behind = false;
        // Suppose an event waits in groups 5 and 9, and another event is first in 9. Group 5 then
        // stops here without counting as failed, and once group 9 has released its first event, a
        // following run can apply this one.
        if (!isBehindInAnotherGroup(row.id, groupID, behind))
            return false;
        if (behind)
            return true;
        // If this fails, the event is not applied and its row is left for a later run.
        if (!delayed.update(event))
            return false;
        synchronizer.process(event);
        switch (synchronizer.getStatus()) {
        // Skipped events and those waiting for a download count as finished here, so their rows
        // are released like applied ones. Any other status keeps the row and all those after it,
        // preserving the order within the group.
        case CFSDBOperations::Success:
        case CFSDBOperations::Skip:
        case CFSDBOperations::WaitForDownload:
            if (!delayed.remove(event))
                return false;
            break;
        default:
            return false;
        }
    }
    return true;
}

bool CDelayedSynchronizerTask::isBehindInAnotherGroup(quint32 rowID, quint32 groupID, bool &behind)
{
    behind = false;
    CDBAPI api;
    quint32 originalEventID = 0;
    {
        // The inner scope ends this query before the group queries below are opened.
        CDBQuery row = api.getEventDelayed(rowID);
        if (!row.isActive() || !row.next())
            return false;
        originalEventID = row.getUInt(QStringLiteral("OriginalEventID"));
    }
    for (quint32 otherGroupID : api.getDelayGroupIDsByOriginalEventID(originalEventID)) {
        if (otherGroupID == groupID)
            continue;
        CDBQuery rows = api.getEventDelayedByGroup(getSpaceID(), otherGroupID);
        // The event itself belongs to this other group, so at least one row is expected; an empty
        // result is treated as a failed read.
        if (!rows.isActive() || !rows.next())
            return false;
        // Only the first row matters, and it is compared by OriginalEventID, which identifies the
        // event across groups, unlike the row id.
        if (rows.getUInt(QStringLiteral("OriginalEventID")) != originalEventID) {
            behind = true;
            return true;
        }
    }
    return true;
}

bool CDelayedSynchronizerTask::removeUnusable(const CEvent &event, CDelayedEventManager &delayed)
{
    // An event that loaded but has an unsuitable type can be passed on as it is.
    if (event.isValid())
        return delayed.remove(event);
    // A row that no longer loads is released by its row id alone.
    CEvent standIn(CEvent::ET_SetVersionData);
    standIn.setUInt(CEvent::AK_EventID, event.getUInt(CEvent::AK_EventID));
    return delayed.remove(standIn);
}
