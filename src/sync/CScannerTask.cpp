#include "sync/CScannerTask.h"

#include <QCoreApplication>
#include <QVector>
#include <algorithm>
#include <cerrno>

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
#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformFileSystem.h"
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
    if (changedPathScan)
        scanner.setUnsettledEntries(unsettledEntries());
    bool changes = false;
    const qint64 scanStart = CClock::nowMSecsSinceEpoch();
    const bool scanned = scan(scanner, job, &changes);
    space->scanFinished();
    if (changedPathScan)
        m_LastChangedPathScan = CClock::nowMSecsSinceEpoch();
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
        // Cut short by new reports: the next scan waits for them to pause.
        if (changedPathScan && space->hasChangedPaths())
            m_RescanHeldUntil = CClock::nowMSecsSinceEpoch() + RescanRetryMs;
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
        const qint64 sinceTaken = now - m_LastTaken;
        if (sinceTaken >= 0 && sinceTaken < TakeGapMs) {
            schedule(TakeGapMs - sinceTaken);
            return false;
        }
        m_LastTaken = now;
        CChangedNames names;
        CChangedNames left;
        for (const CPath &path : space.takeChangedPaths(&names, &left)) {
            // The folder whose wait the last walk found first waits longer now.
            if (path == m_NextSettledBy)
                m_NextSettledKnown = false;
            FolderSettling &folder = m_Settling[path];
            const auto named = names.constFind(path);
            if (named == names.cend()) {
                folder.whole.note(now);
                continue;
            }
            const QSet<QString> leftHere = left.value(path);
            for (const QString &name : *named)
                folder.names[name].note(now, leftHere.contains(name));
        }
        m_LastNoted = now;
        if (m_NextSettledKnown)
            m_NextSettled = m_NextSettled == 0 ? now + SettleMs : qMin(m_NextSettled, now + SettleMs);
    }
    if (holdsRescan(space, now))
        return false;
    const qint64 nextSettled = takeSettledPathsDue(space.getSpaceRoot(), now);
    // A path still settling keeps the others from no scan: only when none
    // has settled does the task wait for the next one.
    if (m_ChangedPaths.isEmpty() && nextSettled != 0) {
        schedule(nextSettled - now);
        return false;
    }
    return !holdsForGap(space, now);
}

bool CScannerTask::holdsForGap(CSpace &space, qint64 now)
{
    const qint64 since = now - m_LastChangedPathScan;
    if (m_ChangedPaths.isEmpty() || since >= MinScanGapMs || since < 0
        || CScanJob::isFullScanType(space.getNextScanJob().getType()))
        return false;
    schedule(MinScanGapMs - since);
    return true;
}

bool CScannerTask::holdsRescan(CSpace &space, qint64 now)
{
    if (now >= m_RescanHeldUntil || now - m_LastNoted >= RescanQuietMs
        || CScanJob::isFullScanType(space.getNextScanJob().getType()))
        return false;
    schedule(qMin(m_RescanHeldUntil, m_LastNoted + RescanQuietMs) - now);
    return true;
}

qint64 CScannerTask::takeSettledPathsDue(const CPath &root, qint64 now)
{
    if (m_NextSettledKnown && (m_NextSettled == 0 || now < m_NextSettled))
        return m_NextSettled;
    return takeSettledPaths(root, now);
}

QString CScannerTask::entryKey(const CPath &folder, const QString &name)
{
    QString key = folder.toString();
    if (!key.endsWith(QLatin1Char('/')))
        key += QLatin1Char('/');
    return key + name;
}

bool CScannerTask::isGone(const CPath &root, const QString &key)
{
    QString path = root.toString();
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    CPlatformFileSystem::EntryState state;
    if (CPlatformFileSystem::entryState(path + key, &state))
        return false;
    const int error = CPlatformError::last();
    return error == ENOENT || error == ENOTDIR;
}

CScannerTask::Together CScannerTask::settlingTogether(const CPath &root, qint64 now)
{
    Together together;
    bool toldLeft = false;
    bool settledUnseen = false;
    for (const FolderSettling &folder : m_Settling) {
        for (const Settling &name : folder.names) {
            toldLeft = toldLeft || name.leftAt != 0;
            settledUnseen = settledUnseen || (now >= name.due() && !name.present);
        }
    }
    if (!toldLeft && !settledUnseen)
        return together;
    // When each name turned up first, for the search of those that turned
    // up near a moment; in each folder too, where a name was told left.
    QVector<qint64> firsts;
    QHash<CPath, QVector<qint64>> firstsByFolder;
    for (auto folder = m_Settling.cbegin(); folder != m_Settling.cend(); ++folder) {
        for (const Settling &name : folder->names)
            firsts.append(name.first);
        if (!toldLeft)
            continue;
        QVector<qint64> &own = firstsByFolder[folder.key()];
        for (const Settling &name : folder->names)
            own.append(name.first);
        std::sort(own.begin(), own.end());
    }
    std::sort(firsts.begin(), firsts.end());
    const auto countNear = [](const QVector<qint64> &sorted, qint64 at) {
        return int(std::upper_bound(sorted.cbegin(), sorted.cend(), at + SettleMs)
                   - std::lower_bound(sorted.cbegin(), sorted.cend(), at - SettleMs));
    };
    // Settled names gone from disk with another name that turned up near
    // their last change: each may be the old half of a rename. So may a
    // name the watcher saw left, whatever stands there now, with a name
    // that turned up near that moment in another folder (in its own
    // folder both halves are in one scan in any case).
    QVector<qint64> goneAt;
    QVector<qint64> leftAt;
    QHash<CPath, QVector<qint64>> leftAtByFolder;
    for (auto folder = m_Settling.begin(); folder != m_Settling.end(); ++folder) {
        for (auto name = folder->names.begin(); name != folder->names.end(); ++name) {
            if (now >= name->due() && !name->present) {
                const bool itself = qAbs(name->first - name->last) <= SettleMs;
                if (countNear(firsts, name->last) > (itself ? 1 : 0)) {
                    const QString key = entryKey(folder.key(), name.key());
                    // A name that comes back is noted again.
                    name->present = !isGone(root, key);
                    if (!name->present) {
                        together.keys.insert(key);
                        goneAt.append(name->last);
                        continue;
                    }
                }
            }
            if (name->leftAt == 0
                || countNear(firsts, name->leftAt) == countNear(firstsByFolder.value(folder.key()), name->leftAt))
                continue;
            together.keys.insert(entryKey(folder.key(), name.key()));
            leftAt.append(name->leftAt);
            leftAtByFolder[folder.key()].append(name->leftAt);
        }
    }
    if (goneAt.isEmpty() && leftAt.isEmpty())
        return together;
    std::sort(goneAt.begin(), goneAt.end());
    std::sort(leftAt.begin(), leftAt.end());
    for (QVector<qint64> &moments : leftAtByFolder)
        std::sort(moments.begin(), moments.end());
    // With the names that turned up near those moments (where they may have
    // gone; noted with them, or just after).
    for (auto folder = m_Settling.cbegin(); folder != m_Settling.cend(); ++folder) {
        bool member = false;
        const QVector<qint64> leftHere = leftAtByFolder.value(folder.key());
        for (auto name = folder->names.cbegin(); name != folder->names.cend(); ++name) {
            const QString key = entryKey(folder.key(), name.key());
            const bool near = together.keys.contains(key) || countNear(goneAt, name->first) > 0
                || countNear(leftAt, name->first) > countNear(leftHere, name->first);
            if (!near)
                continue;
            together.keys.insert(key);
            together.due = qMax(together.due, name->due());
            member = true;
        }
        if (!member)
            continue;
        together.folders.insert(folder.key());
        if (folder->whole.isPending())
            together.due = qMax(together.due, folder->whole.due());
    }
    return together;
}

qint64 CScannerTask::takeSettledPaths(const CPath &root, qint64 now)
{
    const Together together = settlingTogether(root, now);
    const bool togetherDue = !together.keys.isEmpty() && now >= together.due;
    // Until the last of them is due, none of the names settling together is.
    const auto holdOf = [&](const CPath &folder, const QString &name) {
        if (togetherDue || together.keys.isEmpty() || !together.keys.contains(entryKey(folder, name)))
            return qint64(0);
        return together.due;
    };
    qint64 next = 0;
    CPath nextBy;
    const auto waitFor = [&next, &nextBy](const CPath &folder, qint64 due) {
        if (next == 0 || due < next) {
            next = due;
            nextBy = folder;
        }
    };
    for (auto it = m_Settling.begin(); it != m_Settling.end();) {
        FolderSettling &folder = it.value();
        if (folder.isEmpty()) {
            it = m_Settling.erase(it);
            continue;
        }
        // Then all their folders are scanned at once, whatever else holds
        // them back.
        const bool scanTogether = togetherDue && together.folders.contains(it.key());
        // A change somewhere in the folder holds all of it back.
        if (!scanTogether && folder.whole.isPending() && now < folder.whole.due()) {
            waitFor(it.key(), folder.whole.due());
            ++it;
            continue;
        }
        // A name that turned up less than SettleMs ago holds its folder back
        // too: the files of a copy arrive one after another and are scanned
        // together. A name that keeps changing past that (a log being
        // written) holds nothing back; it waits on its own, left out of the
        // scans, until it is quiet or its bound is reached.
        qint64 heldUntil = 0;
        qint64 firstDue = 0;
        qint64 firstBound = 0;
        bool bounded = false;
        bool anySettled = folder.whole.isPending();
        for (auto name = folder.names.cbegin(); name != folder.names.cend(); ++name) {
            const qint64 hold = holdOf(it.key(), name.key());
            const qint64 due = qMax(name->due(), hold);
            const qint64 bound = qMax(name->first + MaxSettleMs, hold);
            heldUntil = qMax(heldUntil, name->first + SettleMs);
            firstDue = firstDue == 0 ? due : qMin(firstDue, due);
            firstBound = firstBound == 0 ? bound : qMin(firstBound, bound);
            bounded = bounded || now >= bound;
            anySettled = anySettled || now >= due;
        }
        if (!scanTogether && (!anySettled || (now < heldUntil && !bounded && !folder.whole.isPending()))) {
            waitFor(it.key(), qMin(qMax(firstDue, heldUntil), firstBound));
            ++it;
            continue;
        }
        folder.whole = Settling();
        for (auto name = folder.names.begin(); name != folder.names.end();) {
            const qint64 due = qMax(name->due(), holdOf(it.key(), name.key()));
            if (now >= due) {
                name = folder.names.erase(name);
            } else {
                waitFor(it.key(), due);
                ++name;
            }
        }
        m_ChangedPaths.add(it.key());
        if (folder.isEmpty())
            it = m_Settling.erase(it);
        else
            ++it;
    }
    m_NextSettledKnown = true;
    m_NextSettled = next;
    m_NextSettledBy = nextBy;
    return next;
}

QSet<QString> CScannerTask::unsettledEntries() const
{
    QSet<QString> keys;
    for (auto it = m_Settling.cbegin(); it != m_Settling.cend(); ++it) {
        for (auto name = it->names.cbegin(); name != it->names.cend(); ++name)
            keys.insert(entryKey(it.key(), name.key()));
    }
    return keys;
}

void CScannerTask::dropComparedPaths(const CScanner &scanner, qint64 scanStart)
{
    int dropped = 0;
    for (auto it = m_Settling.begin(); it != m_Settling.end();) {
        // Entries still settling were left out of the scan: they wait on.
        if (it->whole.isPending() && it->whole.last <= scanStart && scanner.hasCompared(it.key())) {
            it->whole = Settling();
            ++dropped;
        }
        if (it->isEmpty())
            it = m_Settling.erase(it);
        else
            ++it;
    }
    if (dropped > 0) {
        // A folder no longer held back by its own report may settle sooner.
        m_NextSettledKnown = false;
        ZQ_TRACE << "changed paths that the scan compared already:" << dropped;
    }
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
        const qint64 next = takeSettledPaths(space.getSpaceRoot(), now);
        space.requestScan(CScanJob(CScanJob::ST_FSChange), next == 0 ? 0 : next - now);
    }
    if (changes && space.isArchivingPossible())
        space.triggerArchiver();
}
