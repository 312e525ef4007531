#include "sync/CScannerTask.h"

#include <QCoreApplication>

#include "core/CSpace.h"
#include "core/CTaskCoordinator.h"
#include "core/CTaskCoordinatorGuard.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "misc/CClock.h"
#include "sync/CFSDBEventStore.h"
#include "sync/CGuiEventManager.h"
#include "sync/CScanner.h"
#include "sync/SyncTaskSupport.h"
#include "threading/logging/CLogStream.h"

CScannerTask::CScannerTask(quint32 spaceId)
    : CSpaceScanTask(spaceId, QStringLiteral("CScannerTask"), QCoreApplication::translate("CScannerTask", "Scanning"))
    , m_LastFullScanTime(CClock::nowMSecsSinceEpoch())
{
}

CScannerTask::~CScannerTask()
{
    withdraw();
}

bool CScannerTask::canContinue(bool checkTimeout, bool yield)
{
    if (!CSpaceScanTask::canContinue(checkTimeout, yield))
        return false;
    const QSharedPointer<CSpace> space = SyncTask::runSpace(*this);
    return space && space->isScanPossible();
}

void CScannerTask::performTask()
{
    const QSharedPointer<CSpace> space = SyncTask::runSpace(*this);
    if (!space)
        return;
    CTaskCoordinatorGuard guard(space->getTaskCoordinator(), this);
    if (!SyncTask::enterRun(*this, *space, guard))
        return;
    CGuiEventManager *gui = space->getGuiEventManager();
    if (!gui) {
        zqPrintAssert("guiEventManager", __FILE__, __LINE__);
        return;
    }
    // The user's operations go first.
    if (gui->getEventCount() != 0) {
        scheduleAsap(0, false);
        return;
    }
    if (!hasSettled(*space))
        return;
    space->scanStarted();
    const CScanJob job = space->getNextScanJob();
    if (job.isNone()) {
        space->scanFinished();
        return;
    }
    ZQ_TRACE << "processing:" << job.toString();
    CFSDBEventStore store(space.data(), this);
    CScanner scanner(this, space.data(), &store);
    const bool changedPathScan = !CScanJob::isFullScanType(job.getType());
    scanner.setCompareHashes(changedPathScan || sSettings()->getBool(SettingID::HashCompareFiles));
    bool changes = false;
    const qint64 scanStart = CClock::nowMSecsSinceEpoch();
    const bool scanned = scan(scanner, job, &changes);
    space->scanFinished();
    switch (scanner.getStatus()) {
    case CScanner::Success:
        m_ChangedPaths.clear();
        if (scanned)
            dropComparedPaths(scanner, scanStart);
        if (scanned && canContinue(false, true))
            followSuccess(*space, job, changes);
        break;
    case CScanner::Abort:
        m_ChangedPaths.clear();
        break;
    case CScanner::Error:
        space->requestScan(job, ErrorRetryMs);
        break;
    case CScanner::Rescan:
        space->requestScan(job, RescanRetryMs);
        break;
    default:
        ZQ_ASSERT(false);
        break;
    }
}

bool CScannerTask::hasSettled(CSpace &space)
{
    const qint64 now = CClock::nowMSecsSinceEpoch();
    if (space.hasChangedPaths()) {
        for (const CPath &path : space.takeChangedPaths()) {
            Settling &settling = m_Settling[path];
            if (settling.first == 0)
                settling.first = now;
            settling.last = now;
        }
    }
    const qint64 nextSettled = takeSettledPaths(now);
    // A path still settling keeps the others from no scan: only when none
    // has settled does the task wait for the next one.
    if (m_ChangedPaths.isEmpty() && nextSettled != 0) {
        schedule(nextSettled - now);
        return false;
    }
    return true;
}

qint64 CScannerTask::takeSettledPaths(qint64 now)
{
    qint64 next = 0;
    for (auto it = m_Settling.begin(); it != m_Settling.end();) {
        const qint64 due = qMin(it->last + SettleMs, it->first + MaxSettleMs);
        if (now >= due) {
            m_ChangedPaths.add(it.key());
            it = m_Settling.erase(it);
            continue;
        }
        next = next == 0 ? due : qMin(next, due);
        ++it;
    }
    return next;
}

void CScannerTask::dropComparedPaths(const CScanner &scanner, qint64 scanStart)
{
    int dropped = 0;
    for (auto it = m_Settling.begin(); it != m_Settling.end();) {
        if (it->last <= scanStart && scanner.hasCompared(it.key())) {
            it = m_Settling.erase(it);
            ++dropped;
        } else {
            ++it;
        }
    }
    if (dropped > 0)
        ZQ_TRACE << "changed paths that the scan compared already:" << dropped;
}

bool CScannerTask::scan(CScanner &scanner, const CScanJob &job, bool *changes)
{
    if (CScanJob::isFullScanType(job.getType()))
        return scanner.process(changes);
    // Nothing changed since the last scan: a successful scan without changes.
    if (m_ChangedPaths.isEmpty())
        return true;
    const QList<CPath> paths = m_ChangedPaths.take(false);
    ZQ_TRACE << "changed Paths:" << CFSNotificationBuffer::toDebugString(paths);
    return scanner.process(paths, changes);
}

void CScannerTask::followSuccess(CSpace &space, const CScanJob &job, bool changes)
{
    const qint64 now = CClock::nowMSecsSinceEpoch();
    if (CScanJob::isFullScanType(job.getType())) {
        if (job.getType() == CScanJob::ST_Initial)
            space.setInitialScanDone(true);
        m_LastFullScanTime = now;
        if (space.getPhase() == CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS
            && !space.setPhaseAndOptions(CSpace::P_ACTIVE, CSpace::PF_MoveFilesFromBackupInFS, true))
            ZQ_CRITICAL << "failed to set space active";
    }
    if (space.getScanMode() == CSpace::SM_Periodic) {
        const qint64 elapsed = now - m_LastFullScanTime;
        const qint64 interval = space.getScanInterval();
        if (quint64(elapsed) < quint64(interval))
            space.requestScan(CScanJob(CScanJob::ST_Interval), interval - elapsed);
    } else if (space.hasChangedPaths()) {
        space.requestScan(CScanJob(CScanJob::ST_FSChange), SettleMs);
    } else if (!m_Settling.isEmpty()) {
        // Paths still settling are scanned when they are due.
        const qint64 next = takeSettledPaths(now);
        space.requestScan(CScanJob(CScanJob::ST_FSChange), next == 0 ? 0 : next - now);
    }
    if (changes && space.isArchivingPossible())
        space.triggerArchiver();
}
