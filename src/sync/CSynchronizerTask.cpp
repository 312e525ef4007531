/*
 * Works through what waits for one Space: operations from the GUI first, then a batch of incoming
 * rows read once at the start of the run. Each event must pass checkEvent before the run's single
 * CSynchronizer gets it, and the status left there decides whether the event is finished, parked,
 * delayed or kept. A row that can be neither finished nor delayed ends the batch, so the rows
 * after it are not applied ahead of it. How the run ended then sets when the next one starts.
 */
#include "sync/CSynchronizerTask.h"

#include <QCoreApplication>

#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CSpace.h"
#include "core/CTaskCoordinatorGuard.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "events/EventTexts.h"
#include "sync/CDelayedEventManager.h"
#include "sync/CGuiEventManager.h"
#include "sync/CSynchronizer.h"
#include "sync/SyncTaskSupport.h"
#include "threading/logging/CLogStream.h"

namespace {

// Returned by value, so a constData() pointer taken from it is valid only within the statement
// that makes the call.
QByteArray unexpectedOriginText(quint32 origin)
{
    return QStringLiteral("unexpected %1 event type").arg(eventOriginToString(origin)).toUtf8();
}

} // namespace

CSynchronizerTask::CSynchronizerTask(quint32 spaceId)
    : CSynchronizerTask(spaceId, TT_Synchronizer, QStringLiteral("CSynchronizerTask"),
                        QCoreApplication::translate("CSynchronizerTask", "Synchronizing"))
{
}

CSynchronizerTask::CSynchronizerTask(quint32 spaceId, quint32 type, const QString &typeName,
                                     const QString &description)
    : CSpaceTask(spaceId, type, typeName, description, SyncTask::TimeBudgetMs)
{
}

// Withdrawn while the object is still a CSynchronizerTask; from the base destructor, virtual calls
// would no longer reach the overrides of this class.
CSynchronizerTask::~CSynchronizerTask()
{
    withdraw();
}

// Asked before every step of the run, so a Space that goes away or loses its server access in
// mid-batch stops the work between two events.
bool CSynchronizerTask::canContinue(bool checkTimeout, bool yield)
{
    if (!CSpaceTask::canContinue(checkTimeout, yield))
        return false;
    const QSharedPointer<CSpace> space = SyncTask::runSpace(*this);
    return space && space->isTransferInPossible();
}

bool CSynchronizerTask::checkEvent(const CEvent &event)
{
    const quint32 type = event.getEventType();
    const quint32 origin = event.getUInt(CEvent::AK_EventOrigin);
    if (!event.isValid()) {
        ZQ_CRITICAL << "invalid event" << eventTypeToString(type);
        return false;
    }
    if (CEvent::isLocalEventType(type)) {
        if (type > CEvent::ET_ExportFileVersion) {
            ZQ_CRITICAL << "unexpected event type" << eventTypeToString(type);
            ZQ_ASSERT(false);
            return false;
        }
        // Local operations come from this device only: one read from the
        // log could otherwise copy or write any file the user can reach.
        if (origin != CEvent::EO_Gui && origin != CEvent::EO_Internal) {
            ZQ_CRITICAL << unexpectedOriginText(origin).constData() << eventTypeToString(type);
            return false;
        }
        return true;
    }
    // The mirror case of local operations: these types describe changes read from the log, and one
    // arriving with a GUI or internal origin is refused.
    if (type <= CEvent::ET_CreateFileVersion || type == CEvent::ET_SetFileData) {
        if (origin != CEvent::EO_Log) {
            ZQ_CRITICAL << unexpectedOriginText(origin).constData() << eventTypeToString(type);
            ZQ_ASSERT(false);
            return false;
        }
        return true;
    }
    if (type == CEvent::ET_SetVersionData) {
        ZQ_CRITICAL << "unexpected event type" << eventTypeToString(type);
        ZQ_ASSERT(false);
        return false;
    }
    return true;
}

void CSynchronizerTask::performTask()
{
    const QSharedPointer<CSpace> space = SyncTask::runSpace(*this);
    if (!space)
        return;
    CTaskCoordinatorGuard guard(space->getTaskCoordinator(), this);
    if (!SyncTask::enterRun(*this, *space, guard))
        return;
    CDelayedEventManager *delayed = space->getDelayedEventManager();
    CGuiEventManager *gui = space->getGuiEventManager();
    if (!delayed || !gui) {
        ZQ_ASSERT(delayed);
        ZQ_ASSERT(gui);
        return;
    }
    // A GUI operation parked on a cause that may pass is tried once a run.
    gui->requeueRetries();
    CSynchronizer synchronizer(space.data(), this);
    QList<SyncTask::Row> batch;
    CDBAPI api;
    CDBQuery rows = api.getEventInBySpace(getSpaceID());
    const bool read = SyncTask::readRows(rows, batch);
    bool lastSucceeded = read;
    // GUI work is looked for again on each turn, so an operation queued during the batch goes
    // ahead of the next row. If the second of three rows fails, the first is already gone, the
    // other two stay in the table, and the next run starts after 20000 ms.
    for (int next = 0; lastSucceeded;) {
        const bool guiPending = gui->getEventCount() > 0;
        if (!guiPending && next >= batch.size())
            break;
        // While GUI operations wait, the time budget does not end the run.
        if (!canContinue(!guiPending, true))
            break;
        if (guiPending) {
            processGuiEvent(*gui, synchronizer);
            continue;
        }
        CEvent event = SyncTask::loadEvent(batch.at(next++), CEvent::EO_Log);
        lastSucceeded = processRow(event, *space, *delayed, synchronizer);
    }
    // Stopped for a reason other than the time budget: no new run is scheduled from here. A run
    // that merely ran out of time goes on to the scheduling below.
    if (!canContinue(false, true) && !isTimedOut())
        return;
    // Only a run that found no rows at all may rest. After a non-empty batch the table is read
    // again at once, as a timeout may have left rows over or new ones may have come in.
    if (read && batch.isEmpty()) {
        space->unsetRescanErrors(this);
        schedule(gui->hasRetries() ? FailureDelayMs : SyncTask::IdleDelayMs);
    } else if (lastSucceeded) {
        scheduleAsap(0, false);
    } else {
        schedule(FailureDelayMs);
    }
}

void CSynchronizerTask::processGuiEvent(CGuiEventManager &gui, CSynchronizer &synchronizer)
{
    CEvent event = gui.getNextEvent();
    if (event.getEventType() == CEvent::ET_EndOfStream)
        return;
    event.setUInt(CEvent::AK_EventOrigin, CEvent::EO_Gui);
    if (!checkEvent(event)) {
        gui.eventProcessed(event, false);
        return;
    }
    const bool result = synchronizer.process(event);
    switch (synchronizer.getStatus()) {
    case CFSDBOperations::Rescan:
        // The event in hand is no longer queued: it is finished here, so
        // that its group ends and releases its path locks.
        gui.eventProcessed(event, false);
        // The operations still queued were made against a state the disk no longer matches, so
        // they are dropped as well.
        gui.clear();
        break;
    case CFSDBOperations::WaitForDownload:
        // Parked with the GUI-event manager until its content arrives.
        break;
    case CFSDBOperations::Delay:
        // An export kept from its folder by a full disk waits for room; the
        // user was told.
        if (event.getEventType() == CEvent::ET_ExportFileVersion) {
            gui.retryLater(event);
            break;
        }
        gui.eventProcessed(event, result);
        break;
    default:
        gui.eventProcessed(event, result);
        break;
    }
}

// The status decides here, not the result of process(): an event waiting for a download counts as
// done and its row goes. Any status not listed, such as Error, Abort or Rescan, keeps the row for
// a later run.
bool CSynchronizerTask::processRow(CEvent &event, CSpace &space, CDelayedEventManager &delayed,
                                   CSynchronizer &synchronizer)
{
    // A refused event is deleted rather than kept; left in the table, it would come first again
    // and block the rows behind it.
    if (!checkEvent(event))
        return deleteEvent(event);
    // Asked before processing, so an event that has to wait leaves no partial changes behind.
    if (delayed.hasToBeDelayed(event))
        return delayEvent(event, space, delayed);
    synchronizer.process(event);
    switch (synchronizer.getStatus()) {
    case CFSDBOperations::Success:
    case CFSDBOperations::Skip:
    case CFSDBOperations::WaitForDownload:
        return deleteEvent(event);
    case CFSDBOperations::Delay:
        return delayEvent(event, space, delayed);
    default:
        return false;
    }
}

bool CSynchronizerTask::delayEvent(const CEvent &event, CSpace &space, CDelayedEventManager &delayed)
{
    if (!delayed.add(event))
        return false;
    space.triggerDelayedSynchronizer();
    return true;
}

bool CSynchronizerTask::deleteEvent(const CEvent &event)
{
    CEvent ev = event;
    {
        // The row and its history record are settled in one transaction, so a failure of either
        // leaves the event to be processed again.
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        CDBAPI api;
        if (!api.deleteEventIn(ev.getUInt(CEvent::AK_EventID))) {
            ZQ_CRITICAL << "deleteEventIn failed" << ev.getUInt(CEvent::AK_EventID);
            return false;
        }
        if (!history()->eventComplete(ev)) {
            ZQ_CRITICAL << "history()->eventComplete failed";
            return false;
        }
        if (!transaction.commit())
            return false;
    }
    // Reached only after the commit: a rescan error tied to this event is lifted once the event is
    // really gone.
    const QSharedPointer<CSpace> space = getTaskSpace().dynamicCast<CSpace>();
    if (space && space->hasRescanErrors() && ev.isValid())
        space->unsetRescanError(this, ev.identityMD5());
    return true;
}
