// When a Space may run its tasks, the triggers that schedule them, its scan
// requests and settings, the buffer of changed paths, its rescan errors and
// the state it collects while running.

#include "core/CSpace.h"

#include "core/CGlobal.h"
#include "core/CSpaceLocker.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceTaskScheduler.h"
#include "core/CTask.h"
#include "core/ICoreRegServer.h"
#include "db/CDBAPI.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "threading/logging/CLogStream.h"

// ---- task conditions ------------------------------------------------------------

bool CSpace::isUserDisabled() const
{
    const ICoreRegServer *regServer = ICoreRegServer::current();
    // Without an ICoreRegServer the user counts as not disabled, whereas isOnline is false then.
    return regServer && regServer->isUserDisabled();
}

bool CSpace::isTransferInPossible() const
{
    return !isUserDisabled() && m_Started && SERVER_USAGE_PHASE(m_Phase);
}

bool CSpace::isTransferOutPossible() const
{
    return isTransferInPossible() && m_TransferEnabled;
}

bool CSpace::isOnline() const
{
    const ICoreRegServer *regServer = ICoreRegServer::current();
    return regServer && regServer->getLoginState() == ICoreRegServer::LS_LoggedIn && isTransferOutPossible();
}

// Phases in which the Space's local files are worked on. P_UNPURGE_SPACE_IN_FS is not among them:
// the phase task must first move the Space on to one of the two unpurging phases.
static bool isLocalFilesPhase(int phase)
{
    return phase == CSpace::P_ACTIVE || phase == CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS
        || phase == CSpace::P_UNPURGING_SPACE_IN_FS || phase == CSpace::P_UNPURGING_SPACE_FROM_BACKUP;
}

bool CSpace::isDownloadPossible() const
{
    return !isUserDisabled() && m_Started && m_TransferEnabled && isLocalFilesPhase(m_Phase)
        && (m_StatusFlags & SF_DataVolumeFull) == 0;
}

bool CSpace::isPurgePossible() const
{
    // Unlike a download, a purge does not ask for m_TransferEnabled or SF_DataVolumeFull, but a
    // Space path that is not found or a lack of disk space blocks it.
    return !isUserDisabled() && m_Started && isLocalFilesPhase(m_Phase)
        && (m_StatusFlags & (SF_SpacePathNotFound | SF_NoDiskFreeSpace)) == 0;
}

bool CSpace::isArchivingPossible() const
{
    // Stricter than purging: the unpurging phases, a read-only Space and SF_DataVolumeFull rule it
    // out as well. Scanning and watching build on this condition.
    const quint32 blocking = SF_SpacePathNotFound | SF_NoDiskFreeSpace | SF_DataVolumeFull;
    return !isUserDisabled() && m_Started && (m_Phase == P_ACTIVE || m_Phase == P_ACTIVE_IMPORT_SPACE_FROM_FS)
        && !m_ReadOnly && (m_StatusFlags & blocking) == 0;
}

bool CSpace::isScanPossible() const
{
    return isArchivingPossible();
}

bool CSpace::isFileSystemWatchPossible() const
{
    return isArchivingPossible() && m_ScanMode == SM_Automatic;
}

// ---- scan requests --------------------------------------------------------------

bool CSpace::isScanRequestAllowed(const CScanJob &job) const
{
    const int type = job.getType();
    if (type < CScanJob::ST_None || type > CScanJob::ST_Manual) {
        ZQ_ASSERT(false);
        return false;
    }
    if (m_ScanMode != SM_Automatic && m_ScanMode != SM_Periodic) {
        ZQ_ASSERT(false);
        return false;
    }
    switch (type) {
    case CScanJob::ST_None:
        return false;
    // A Space in SM_Automatic refuses ST_Interval and ST_APIChange, one in SM_Periodic refuses
    // ST_FSChange.
    case CScanJob::ST_Interval:
    case CScanJob::ST_APIChange:
        return m_ScanMode != SM_Automatic;
    case CScanJob::ST_FSChange:
        return m_ScanMode != SM_Periodic;
    case CScanJob::ST_Initial:
        // An import allows the initial scan in any case; otherwise it needs both the global
        // setting and bit 0x1 of the Space's options, the bit that setScanAtStart changes.
        return m_Phase == P_ACTIVE_IMPORT_SPACE_FROM_FS
            || (sSettings()->getBool(SettingID::ScanEnabled) && (m_ScanOptions & 0x1) != 0);
    // Other types, such as the ST_Error of setRescanError, pass in both modes.
    default:
        return true;
    }
}

void CSpace::requestScan(const CScanJob &job, qint64 delay)
{
    if (!isScanPossible() || !isScanRequestAllowed(job))
        return;
    CSpaceLocker locker(this, 2, __LINE__);
    // The numeric order of the job types is their priority: a request replaces the stored one only
    // when its type is greater.
    if (job.getType() > m_RequestedScanJob.getType())
        m_RequestedScanJob = job;
    // During a scan the request is only recorded; scanFinished deals with it.
    if (!m_ScanRunning)
        startScanner(delay);
}

void CSpace::wakeChangedPathScan()
{
    CSpaceLocker locker(this, 2, __LINE__);
    CSpaceTaskScheduler *scheduler = m_TaskScheduler.load();
    // startScanner does nothing for a request equal to the next job, so this goes to the scheduler
    // directly. It acts only while an ST_FSChange job is next and no scan runs.
    if (!scheduler || m_ScanRunning || m_NextScanJob.getType() != CScanJob::ST_FSChange || !isScanPossible())
        return;
    scheduler->scheduleAsap(CTask::TT_Scanner, false);
}

// Under the caller's write lock.
void CSpace::startScanner(qint64 delay)
{
    // The same job is already recorded as next, so it is not scheduled a second time and a new
    // delay has no effect on it.
    if (m_NextScanJob == m_RequestedScanJob)
        return;
    if (m_RequestedScanJob.getType() > m_NextScanJob.getType())
        m_NextScanJob = m_RequestedScanJob;
    CSpaceTaskScheduler *scheduler = m_TaskScheduler.load();
    if (!scheduler || !isScanPossible())
        return;
    if (delay > 0)
        scheduler->schedule(CTask::TT_Scanner, delay);
    else
        scheduler->scheduleAsap(CTask::TT_Scanner, CScanJob::isUrgentType(m_NextScanJob.getType()));
}

CScanJob CSpace::getNextScanJob() const
{
    // The lock's second argument is 1 in the getters that only read, 2 for the write lock, and 3
    // in the setters that also write the database.
    CSpaceLocker locker(this, 1, __LINE__);
    return m_NextScanJob;
}

CScanJob CSpace::getRequestedScanJob() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_RequestedScanJob;
}

CScanJob CSpace::getLastScanJob() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_LastScanJob;
}

bool CSpace::isScanRunning() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_ScanRunning;
}

void CSpace::scanStarted()
{
    CSpaceLocker locker(this, 2, __LINE__);
    // m_NextScanJob stays and names the running job, while the request is emptied so that
    // scanFinished sees only what was asked for during the scan.
    m_ScanRunning = true;
    m_RequestedScanJob = CScanJob();
}

void CSpace::scanFinished()
{
    CSpaceLocker locker(this, 2, __LINE__);
    // Kept before m_NextScanJob is emptied, because the test below compares the finished job with
    // the new request. A type below ST_None is stored as a default job.
    m_LastScanJob = m_NextScanJob.getType() < CScanJob::ST_None ? CScanJob() : m_NextScanJob;
    m_ScanRunning = false;
    // Must be emptied before startScanner is called: a request equal to the finished job would
    // otherwise return early there and not be scheduled.
    m_NextScanJob = CScanJob();
    if (m_RequestedScanJob.isNone())
        return;
    // A full scan requested during a full scan is dropped; if either of the two is not full, the
    // request is scheduled without delay.
    const bool bothFull = CScanJob::isFullScanType(m_LastScanJob.getType())
        && CScanJob::isFullScanType(m_RequestedScanJob.getType());
    if (!isScanPossible() || bothFull)
        m_RequestedScanJob = CScanJob();
    else
        startScanner(0);
}

// ---- change buffer --------------------------------------------------------------

bool CSpace::addChangedPaths(const CPathList &paths, const CChangedNames &names, const CChangedNames &left)
{
    bool added = false;
    bool first = false;
    bool pending = false;
    {
        CSpaceLocker locker(this, 2, __LINE__);
        // Both flags are read before add() under one lock, since afterwards the buffer would no
        // longer count as empty. The lock ends with the block, ahead of those that requestScan and
        // wakeChangedPathScan take.
        first = m_ChangedPaths.isEmpty();
        pending = m_NextScanJob.getType() == CScanJob::ST_FSChange;
        added = m_ChangedPaths.add(paths, names, left);
    }
    if (!added)
        return false;
    // The first change makes ST_FSChange the next job and schedules it. If the scanner then
    // empties the buffer without having started its scan, a further request is ignored as equal,
    // and first and pending are both true for the wake below.
    requestScan(CScanJob(CScanJob::ST_FSChange), 0);
    // The scanner settles a change from the moment it takes it: while it
    // waits for an earlier change to settle, the first change after its
    // last take wakes it, else the files arriving just after a folder would
    // wait for that folder's settle and then for a settle of their own.
    if (first && pending)
        wakeChangedPathScan();
    return true;
}

bool CSpace::hasChangedPaths() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return !m_ChangedPaths.isEmpty();
}

CPathList CSpace::takeChangedPaths(CChangedNames *names, CChangedNames *left)
{
    // The write lock: readers of the buffer must not see it half emptied.
    CSpaceLocker locker(this, 2, __LINE__);
    // Both name sets are copied before take() and under the same lock, so they belong to exactly
    // the paths returned.
    if (names)
        *names = m_ChangedPaths.names();
    if (left)
        *left = m_ChangedPaths.leftNames();
    return m_ChangedPaths.take(true);
}

// ---- scan settings --------------------------------------------------------------

bool CSpace::setScanMode(ScanMode mode)
{
    if (mode != SM_Automatic && mode != SM_Periodic) {
        ZQ_ASSERT(false);
        return false;
    }
    {
        CSpaceLocker locker(this, 3, __LINE__);
        if (mode == m_ScanMode)
            return true;
        // The column is written before the member, so a failed write leaves the old mode in both
        // places. setScanInterval and setScanAtStart keep the same order.
        if (!writeColumnUInt(QStringLiteral("ScanMode"), quint32(mode)))
            return false;
        m_ScanMode = mode;
    }
    if (m_Started)
        notifyFileSystemWatcher();
    emitSpaceModified();
    return true;
}

bool CSpace::setScanInterval(qint64 interval)
{
    {
        CSpaceLocker locker(this, 3, __LINE__);
        if (interval == m_ScanInterval)
            return true;
        CDBAPI api;
        if (!api.setSpaceFieldInt64(m_ID, QStringLiteral("ScanInterval"), quint64(interval)))
            return false;
        m_ScanInterval = interval;
    }
    // The new interval is also the delay of the requested scan. Zero requests none, and in
    // automatic mode isScanRequestAllowed refuses ST_Interval, so only the value is stored.
    if (interval != 0)
        requestScan(CScanJob(CScanJob::ST_Interval), interval);
    emitSpaceModified();
    return true;
}

bool CSpace::setScanAtStart(bool on)
{
    {
        CSpaceLocker locker(this, 3, __LINE__);
        if (((m_ScanOptions & 0x1) != 0) == on)
            return true;
        // Only bit 0x1 changes: options 0x6 become 0x7 when switched on, and 0x7 goes back to 0x6
        // when switched off.
        const int options = on ? (m_ScanOptions | 0x1) : (m_ScanOptions & ~0x1);
        if (!writeColumnUInt(QStringLiteral("ScanOptions"), quint32(options)))
            return false;
        m_ScanOptions = options;
    }
    emitSpaceModified();
    return true;
}

// ---- triggers -------------------------------------------------------------------

void CSpace::asap(quint32 taskBit, bool highPriority, bool allowed)
{
    // The pointer is loaded once, so the null test and the call see the same scheduler. A trigger
    // whose condition does not hold is dropped, not kept for later.
    CSpaceTaskScheduler *scheduler = m_TaskScheduler.load();
    if (allowed && scheduler)
        scheduler->scheduleAsap(taskBit, highPriority);
}

void CSpace::delayed(quint32 taskBit, qint64 delay, bool allowed)
{
    CSpaceTaskScheduler *scheduler = m_TaskScheduler.load();
    if (allowed && scheduler)
        scheduler->schedule(taskBit, delay);
}

// Unlike asap, this asks no condition; the caller has to know that the task may run.
void CSpace::scheduleTaskAsap(quint32 taskBit)
{
    CSpaceTaskScheduler *scheduler = m_TaskScheduler.load();
    if (scheduler)
        scheduler->scheduleAsap(taskBit, false);
}

void CSpace::scheduleTask(quint32 taskBit, qint64 delay)
{
    CSpaceTaskScheduler *scheduler = m_TaskScheduler.load();
    if (scheduler)
        scheduler->schedule(taskBit, delay);
}

void CSpace::triggerMessageBuilder() { asap(CTask::TT_MessageBuilder, false, isTransferInPossible()); }
void CSpace::triggerTransferIn() { asap(CTask::TT_TransferIn, false, isTransferInPossible()); }
void CSpace::triggerDelayedSynchronizer() { asap(CTask::TT_DelayedSynchronizer, false, isTransferInPossible()); }
void CSpace::triggerTransferOut() { asap(CTask::TT_TransferOut, false, isTransferOutPossible()); }
void CSpace::triggerLogPoller() { asap(CTask::TT_LogPoller, false, isTransferOutPossible()); }
void CSpace::triggerTransferDelete() { asap(CTask::TT_TransferDelete, false, isTransferOutPossible()); }
void CSpace::triggerSynchronizer(bool highPriority) { asap(CTask::TT_Synchronizer, highPriority, isTransferInPossible()); }
void CSpace::triggerDownloader() { asap(CTask::TT_Downloader, false, isDownloadPossible()); }
void CSpace::triggerArchiver() { asap(CTask::TT_Archiver, true, isArchivingPossible()); }
void CSpace::triggerDelayedArchiver() { asap(CTask::TT_DelayedArchiver, false, isArchivingPossible()); }
void CSpace::triggerPurgeUnpurge() { asap(CTask::TT_PurgeUnpurge, false, isPurgePossible()); }

void CSpace::scheduleMessageBuilder(qint64 delay) { delayed(CTask::TT_MessageBuilder, delay, isTransferInPossible()); }
void CSpace::scheduleTransferIn(qint64 delay) { delayed(CTask::TT_TransferIn, delay, isTransferInPossible()); }
void CSpace::scheduleSynchronizer(qint64 delay) { delayed(CTask::TT_Synchronizer, delay, isTransferInPossible()); }
void CSpace::scheduleDelayedSynchronizer(qint64 delay)
{
    delayed(CTask::TT_DelayedSynchronizer, delay, isTransferInPossible());
}
void CSpace::scheduleTransferOut(qint64 delay) { delayed(CTask::TT_TransferOut, delay, isTransferOutPossible()); }
void CSpace::scheduleTransferDelete(qint64 delay) { delayed(CTask::TT_TransferDelete, delay, isTransferOutPossible()); }

// A condition that no longer holds also takes back a run already scheduled, where asap would only
// skip the new one.
void CSpace::asapOrCancel(quint32 taskBit, bool allowed)
{
    CSpaceTaskScheduler *scheduler = m_TaskScheduler.load();
    if (!scheduler)
        return;
    if (allowed)
        scheduler->scheduleAsap(taskBit, false);
    else
        scheduler->unschedule(taskBit);
}

// Brings the transfer tasks in line with the present conditions, so it has to be called after one
// of them has changed. The statistics poller alone also needs the login that isOnline checks.
void CSpace::updateTransferTasks()
{
    asapOrCancel(CTask::TT_MessageBuilder, isTransferInPossible());
    asapOrCancel(CTask::TT_TransferOut, isTransferOutPossible());
    asapOrCancel(CTask::TT_LogPoller, isTransferOutPossible());
    asapOrCancel(CTask::TT_StatisticsPoller, isOnline());
    asapOrCancel(CTask::TT_TransferIn, isTransferInPossible());
    asapOrCancel(CTask::TT_TransferDelete, isTransferOutPossible());
    asapOrCancel(CTask::TT_Downloader, isDownloadPossible());
}

void CSpace::updateTasks(bool transferOnly)
{
    updateTransferTasks();
    if (transferOnly)
        return;
    asapOrCancel(CTask::TT_Synchronizer, isTransferInPossible());
    asapOrCancel(CTask::TT_DelayedSynchronizer, isTransferInPossible());
    updateArchiveTasks();
}

void CSpace::updateScanTask()
{
    if (isScanPossible()) {
        // Until the initial scan is marked as done, each update asks for it again, subject to
        // isScanRequestAllowed; afterwards an ST_Internal scan is requested.
        const bool initialDone = isInitialScanDone();
        requestScan(CScanJob(initialDone ? CScanJob::ST_Internal : CScanJob::ST_Initial), 0);
        return;
    }
    // The task is unscheduled before its jobs are emptied. Left in place, an old next job would
    // make startScanner ignore an equal request once scanning is possible again.
    if (CSpaceTaskScheduler *scheduler = m_TaskScheduler.load())
        scheduler->unschedule(CTask::TT_Scanner);
    CSpaceLocker locker(this, 2, __LINE__);
    m_LastScanJob = CScanJob();
    m_NextScanJob = CScanJob();
    m_RequestedScanJob = CScanJob();
    m_ChangedPaths.clear();
}

void CSpace::setInitialScanDone(bool done)
{
    CSpaceLocker locker(this, 2, __LINE__);
    m_InitialScanDone = done;
}

bool CSpace::isInitialScanDone() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_InitialScanDone;
}

// The watcher re-evaluates whether the Space's folder is watched.
void CSpace::notifyFileSystemWatcher()
{
    if (!hasSpaceManager())
        return;
    if (ISpaceFolderWatcher *watcher = sSpaceManager()->getFileSystemWatcher())
        watcher->spaceRunnabilityChanged(m_ID);
}

// ---- rescan errors --------------------------------------------------------------

void CSpace::setRescanError(const CRescanErrorInfo &error)
{
    if (error.isNull()) {
        ZQ_ASSERT(!error.isNull());
        return;
    }
    const CPath &pathAndName = error.getPath();
    if (pathAndName.isEmpty()) {
        ZQ_ASSERT(!pathAndName.isEmpty());
        return;
    }
    bool known = false;
    {
        CSpaceLocker locker(this, 2, __LINE__);
        // Looked up before set(), which makes the path known. Only the first error of a path
        // requests a scan, so a path that keeps failing does not ask for one scan after another.
        known = m_RescanErrors.containsPath(pathAndName);
        m_RescanErrors.set(error);
    }
    if (!known)
        requestScan(CScanJob(CScanJob::ST_Error), 0);
}

void CSpace::unsetRescanError(CSpaceTask *task, const QByteArray &eventMD5)
{
    if (!task || eventMD5.isEmpty()) {
        ZQ_ASSERT(task && !eventMD5.isEmpty());
        return;
    }
    // Checked under the read lock first, so the write lock is taken only when there is something
    // to remove.
    if (!hasRescanError(task, eventMD5))
        return;
    CSpaceLocker locker(this, 2, __LINE__);
    m_RescanErrors.unset(task, eventMD5);
}

void CSpace::unsetRescanErrors(CSpaceTask *task)
{
    if (!task) {
        ZQ_ASSERT(task);
        return;
    }
    if (!hasRescanErrorsOfTask(task))
        return;
    CSpaceLocker locker(this, 2, __LINE__);
    m_RescanErrors.unset(task);
}

bool CSpace::hasRescanError(CSpaceTask *task, const QByteArray &eventMD5) const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_RescanErrors.contains(task, eventMD5);
}

bool CSpace::hasRescanErrors() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return !m_RescanErrors.isEmpty();
}

bool CSpace::hasRescanErrorsOfTask(CSpaceTask *task) const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_RescanErrors.containsTask(task);
}

QList<CRescanErrorInfo> CSpace::getRescanErrors() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_RescanErrors.entries();
}

// ---- run-time state -------------------------------------------------------------

void CSpace::resetRuntimeState()
{
    {
        // The lock covers only the two buffers and ends before the sync state is reset;
        // m_Published tells that reset whether the Space is already shared with other threads.
        CSpaceLocker locker(this, 2, __LINE__);
        m_ChangedPaths.clear();
        m_RescanErrors.clear();
    }
    // A Space being loaded is this thread's alone, its managers are new, and
    // the database lock of the loading is held: their mutexes stay untouched.
    if (m_SyncState)
        m_SyncState->resetRuntimeState(m_Published.load(std::memory_order_acquire));
}
