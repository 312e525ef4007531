#include "sync/CArchiverTask.h"

#include <QCoreApplication>

#include "core/CCompressionFilter.h"
#include "core/CGlobal.h"
#include "core/CSpace.h"
#include "core/CTaskCoordinatorGuard.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "db/CLocking.h"
#include "events/EventTexts.h"
#include "sync/CArchiveManager.h"
#include "sync/CArchiver.h"
#include "sync/CContentPrefetch.h"
#include "sync/CGuiEventManager.h"
#include "sync/CVersionCache.h"
#include "sync/SyncTaskSupport.h"
#include "threading/logging/CLogBatch.h"
#include "threading/logging/CLogStream.h"

CArchiverTask::CArchiverTask(quint32 spaceId)
    : CArchiverTask(spaceId, TT_Archiver, QStringLiteral("CArchiverTask"),
                    QCoreApplication::translate("CArchiverTask", "Archiving"))
{
}

CArchiverTask::CArchiverTask(quint32 spaceId, quint32 type, const QString &typeName, const QString &description)
    : CSpaceTask(spaceId, type, typeName, description, SyncTask::TimeBudgetMs)
{
}

CArchiverTask::~CArchiverTask()
{
    withdraw();
}

bool CArchiverTask::canContinue(bool checkTimeout, bool yield)
{
    if (!CSpaceTask::canContinue(checkTimeout, yield))
        return false;
    const QSharedPointer<CSpace> space = SyncTask::runSpace(*this);
    return space && space->isArchivingPossible();
}

bool CArchiverTask::checkEvent(const CEvent &event)
{
    return SyncTask::checkLocalEvent(event, CEvent::ET_FS_FileCreated, CEvent::ET_LocalEnd);
}

bool CArchiverTask::removeAllFSEvents()
{
    if (getSpaceID() == 0) {
        zqPrintAssert("(m_SpaceID != 0)", __FILE__, __LINE__);
        return false;
    }
    CArchiver archiver(nullptr, this);
    return archiver.removeAllFSEvents(getSpaceID());
}

void CArchiverTask::performTask()
{
    run(false);
}

void CArchiverTask::run(bool delayedTable)
{
    const QSharedPointer<CSpace> space = SyncTask::runSpace(*this);
    if (!space)
        return;
    CTaskCoordinatorGuard guard(space->getTaskCoordinator(), this);
    if (!SyncTask::enterRun(*this, *space, guard))
        return;
    CGuiEventManager *gui = space->getGuiEventManager();
    if (!gui) {
        ZQ_ASSERT(gui);
        return;
    }
    CArchiver archiver(space.data(), this);
    CDBAPI api;
    CDBQuery query = delayedTable ? api.getEventFsDelayedBySpace(getSpaceID(), RunEvents)
                                  : api.getEventFsBySpace(getSpaceID(), RunEvents);
    QList<SyncTask::Row> rows;
    bool failed = !SyncTask::readRows(query, rows);
    const bool batchEmpty = !failed && rows.isEmpty();
    if (batchEmpty)
        space->unsetRescanErrors(this);
    QList<CEvent> events;
    events.reserve(rows.size());
    for (const SyncTask::Row &row : qAsConst(rows))
        events.append(SyncTask::loadEvent(row, CEvent::EO_Internal));
    rows.clear();
    archiver.planArrivals(events);
    CArchiveManager *manager = sArchiveManager();
    CCompressionFilter *rules = manager ? manager->getCompressionFilter() : nullptr;
    CContentPrefetch prefetch(space->getSpaceRoot(), [rules](const CPath &source, CFilterItem &filter) {
        return rules && rules->findFilter(source, filter);
    });
    archiver.prefetchContents(events, &prefetch);
    const int batchEvents = m_SingleEvents ? 1 : BatchEvents;
    // The run's lines are written together, at each commit of a batch.
    const CLogBatch lines;
    Batch batch;
    for (CEvent &event : events) {
        if (failed)
            break;
        // While GUI operations wait, the time budget does not end the run.
        if (!canContinue(gui->getEventCount() == 0, true))
            break;
        // A large file is imported outside any batch: the database stays
        // free for the other tasks while its content is copied.
        if (isLargeFile(event)) {
            if (batch.transaction && !commitBatch(batch, archiver)) {
                failed = true;
                break;
            }
            // Its own transactions commit inside: its lines are written at once.
            const CLogBatch atOnce(CLogBatch::WriteAtOnce);
            failed = processEvent(*space, event, archiver, delayedTable) == SR_Failed;
            continue;
        }
        if (!batch.transaction && !beginBatch(batch, archiver, space->getVersionCache())) {
            failed = true;
            break;
        }
        failed = processEvent(*space, event, archiver, delayedTable) == SR_Failed;
        ++batch.events;
        if (!failed
            && isBatchDue(batch.events, batch.started.elapsed(), batchEvents, gui->getEventCount() > 0,
                          CLocking::global().hasWaiters()))
            failed = !commitBatch(batch, archiver);
    }
    // What the batch stored before a failed event is kept, unless the
    // failure left the transaction to be rolled back.
    if (batch.transaction && !commitBatch(batch, archiver))
        failed = true;
    archiver.prefetchContents({}, nullptr);
    if (!failed)
        m_SingleEvents = false;
    if (!canContinue(false, true) && !isTimedOut())
        return;
    scheduleNext(*space, archiver, delayedTable, batchEmpty, failed);
}

bool CArchiverTask::isLargeFile(const CEvent &event)
{
    const CEvent::EventType type = event.getEventType();
    return (type == CEvent::ET_FS_FileCreated || type == CEvent::ET_FS_FileModified)
        && !event.getBool(CEvent::AK_FS_IsDirectory)
        && event.getUInt64(CEvent::AK_FS_FileSize) >= quint64(CFSDBOperations::ImportDelaySize);
}

bool CArchiverTask::isBatchDue(int events, qint64 elapsedMs, int batchEvents, bool guiWaits, bool databaseWaits)
{
    // Waiting GUI operations need the database: they end the batch at once.
    // Another waiter (a reader outside a transaction, another task's
    // writes) waits at most BatchMs, as long as before batches grew.
    return events >= batchEvents || guiWaits || elapsedMs >= BatchMaxMs || (elapsedMs >= BatchMs && databaseWaits);
}

CArchiverTask::Batch::~Batch()
{
    if (versionCache)
        versionCache->endWriteSession();
}

bool CArchiverTask::beginBatch(Batch &batch, CArchiver &archiver, CVersionCache *versionCache)
{
    batch.transaction.reset(new CDBTransactionGuard);
    if (!batch.transaction->begin()) {
        batch.transaction.reset();
        return false;
    }
    batch.events = 0;
    batch.started.start();
    archiver.beginBatch();
    archiver.deferFSEventRemoval(true);
    batch.versionCache = versionCache;
    if (versionCache)
        versionCache->beginWriteSession();
    return true;
}

bool CArchiverTask::commitBatch(Batch &batch, CArchiver &archiver)
{
    // The queue rows of the batch's completed events leave together, in the
    // transaction that stores their work: a statement per batch instead of
    // one per event.
    const bool removed = archiver.removeCompletedFSEvents();
    // The package entries are complete, and their backup dropped, before
    // the versions that name them commit; a batch whose entries were lost
    // is rolled back whole.
    const bool packaged = !batch.versionCache || batch.versionCache->endWriteSession();
    batch.versionCache = nullptr;
    // A kill loses no line of committed work: the lines of the batch are
    // on disk before it commits, and those of the commit before this returns.
    CLogBatch::flush();
    const bool committed = removed && packaged && batch.transaction->commit();
    batch.transaction.reset();
    archiver.deferFSEventRemoval(false);
    archiver.endBatch(committed);
    if (!committed) {
        ZQ_WARNING << "archiver batch of" << batch.events << "events rolled back; they stay queued";
        if (batch.events > 1)
            m_SingleEvents = true;
    }
    batch.events = 0;
    CLogBatch::flush();
    return committed;
}

CArchiverTask::StepResult CArchiverTask::processEvent(CSpace &space, CEvent &event, CArchiver &archiver,
                                                     bool delayedTable)
{
    if (!checkEvent(event))
        return archiver.completeFSEvent(event, delayedTable) ? SR_Continue : SR_Failed;
    // The list is empty but after a step of this task asked for a rescan.
    const bool rescanAskedBefore =
        space.hasRescanErrorsOfTask(this) && space.hasRescanError(this, CEvent(event).identityMD5());
    archiver.process(event);
    switch (archiver.getStatus()) {
    case CFSDBOperations::Success:
    case CFSDBOperations::Skip:
        return archiver.completeFSEvent(event, delayedTable) ? SR_Continue : SR_Failed;
    case CFSDBOperations::Delay:
        if (delayedTable)
            return storeDelayedAgain(event, archiver) ? SR_Continue : SR_Failed;
        return archiver.delayFSEvent(event) ? SR_Continue : SR_Failed;
    case CFSDBOperations::Rescan:
        if (rescanAskedBefore) {
            // The scan this very step asked for found it again: the folder
            // and the rows disagree the same way whatever is scanned. Asked
            // once more, the rescan would drop every event after it as well,
            // each time, and none of them would ever be stored. The step is
            // left out; its entry is taken up again at its next change.
            ZQ_WARNING << "a change found again by the rescan it asked for cannot be stored, left out:"
                       << eventTypeToString(event.getEventType()) << event.getString(CEvent::AK_FS_FilePath)
                       << event.getString(CEvent::AK_FS_FileName);
            return archiver.completeFSEvent(event, delayedTable) ? SR_Continue : SR_Failed;
        }
        // The scan that the rescan asks for finds every change again.
        archiver.removeAllFSEvents(getSpaceID());
        return SR_Failed;
    default:
        return SR_Failed;
    }
}

// An event that must wait again keeps its row, with the form the archiver
// left it in.
bool CArchiverTask::storeDelayedAgain(CEvent &event, CArchiver &archiver)
{
    archiver.signalDelayedEventInfo(event, getSpaceID(), true);
    QByteArray md5;
    const QByteArray binary = event.toBinaryWithIdentity(md5);
    // Its new form may take the digest of a row completed before it.
    if (binary.isEmpty() || !archiver.removeCompletedFSEvents())
        return false;
    CDBAPI api;
    return api.updateEventFsDelayed(event.getUInt(CEvent::AK_EventID), binary, md5);
}

void CArchiverTask::scheduleNext(CSpace &space, CArchiver &archiver, bool delayedTable, bool batchEmpty, bool failed)
{
    if (batchEmpty) {
        space.unsetRescanErrors(this);
        if (delayedTable)
            archiver.signalAllFSEventsUndelayed(getSpaceID());
        schedule(SyncTask::IdleDelayMs);
        return;
    }
    if (delayedTable) {
        schedule(FailureDelayMs);
        return;
    }
    space.triggerDelayedArchiver();
    if (failed)
        schedule(FailureDelayMs);
    else
        scheduleAsap(0, false);
}
