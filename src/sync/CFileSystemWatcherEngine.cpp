/*
 * Runs the watcher thread's cycle on top of the operations a platform engine supplies. runMethod()
 * waits until a Space may be watched, initializes the platform engine, brings the watches in line
 * with the Spaces, stays in process() and finalizes before it begins again. Failures end up in
 * setWatchError(), which flags the Space and asks for a scan in place of the lost notifications.
 * Changed paths go to their Space through notifyChangedPaths(). The wake-up counter and the wait
 * condition share m_Mutex, which is released before the Spaces are asked.
 */
#include "sync/CFileSystemWatcherEngine.h"

#include <QSet>

#include "core/CScanJob.h"
#include "core/CSpace.h"
#include "core/CSpaceIterator.h"
#include "core/CSpaceManager.h"
#include "system/platform/CPlatformError.h"
#include "threading/logging/CLogStream.h"

CFileSystemWatcherEngine::CFileSystemWatcherEngine(CSpaceManager *manager)
    : CBasicThread(false, QStringLiteral("FileSystemWatcher"))
    , m_Manager(manager)
{
}

CFileSystemWatcherEngine::~CFileSystemWatcherEngine()
{
    if (getState() != eNotStarted)
        exitThread();
    wakeUp();
}

bool CFileSystemWatcherEngine::shouldWatch()
{
    return CBasicThread::shouldContinue() && !isExitRequested() && hasWatchableSpaces();
}

bool CFileSystemWatcherEngine::isExitRequested() const
{
    const int state = getState();
    return state == eExiting || state == eFinished;
}

void CFileSystemWatcherEngine::wakeUp()
{
    QMutexLocker locker(&m_Mutex);
    // The count rises under the mutex the waiter holds when it compares, so a wake-up that comes
    // before the wait still shows.
    ++m_WakeUps;
    m_Condition.wakeAll();
}

void CFileSystemWatcherEngine::requestExit()
{
    if (getState() != eNotStarted)
        exitThread();
    // The exit state is set first, so a thread woken here finds it. wakeUp() ends the waits on
    // m_Condition; the call after it reaches the platform engine, which may be waiting in
    // process().
    wakeUp();
    spaceRunnabilityChanged(0);
}

void CFileSystemWatcherEngine::runMethod()
{
    while (CBasicThread::shouldContinue()) {
        waitForWatchableSpaces(IdleWaitMs);
        // The wait also returns when the thread is told to end, and then no cycle may begin.
        if (!CBasicThread::shouldContinue())
            return;
        if (!initialize()) {
            ZQ_CRITICAL << "failed to initialize the file-system watcher:" << CPlatformError::lastText();
            setAllSpacesWatchError();
            return;
        }
        updateWatchers();
        bool failed = false;
        // process() may also return false because the thread must end or no Space can be watched
        // any more; shouldWatch() tells these ends from an error.
        if (!process() && shouldWatch()) {
            ZQ_CRITICAL << "error while watching the Space folders; every watch is made again";
            setAllSpacesWatchError();
            failed = true;
        }
        if (!finalize()) {
            ZQ_CRITICAL << "failed to finalize the file-system watcher:" << CPlatformError::lastText();
            setAllSpacesWatchError();
            failed = true;
        }
        // A loop that keeps failing must not spin.
        if (failed) {
            QMutexLocker locker(&m_Mutex);
            // Tested under m_Mutex: requestExit() sets the state before wakeUp() takes this mutex,
            // so an exit is either seen here or wakes the wait.
            if (!isExitRequested())
                m_Condition.wait(&m_Mutex, FailedCycleWaitMs);
        }
    }
}

void CFileSystemWatcherEngine::waitForWatchableSpaces(unsigned long maxWaitMs)
{
    quint64 seen = 0;
    {
        QMutexLocker locker(&m_Mutex);
        seen = m_WakeUps;
    }
    // The Spaces are asked without the mutex: a Space's lock may be held by
    // a thread that is about to wake this one.
    while (CBasicThread::shouldContinue() && !isExitRequested() && !hasWatchableSpaces()) {
        QMutexLocker locker(&m_Mutex);
        // Waits only if nobody called wakeUp() since the count was read. With seen at 4, a wake-up
        // during the Space test makes the count 5: the wait is skipped, seen becomes 5 and the
        // Spaces are tested again.
        if (m_WakeUps == seen && !isExitRequested())
            m_Condition.wait(&m_Mutex, maxWaitMs);
        seen = m_WakeUps;
    }
}

bool CFileSystemWatcherEngine::hasWatchableSpaces()
{
    // Without a manager nothing is watchable, so the thread stays in its idle wait until it is
    // told to end.
    if (!m_Manager)
        return false;
    CSpaceIterator spaces = m_Manager->getSpaceIterator();
    QSharedPointer<CSpace> space;
    while (spaces.next(space, 0, __FILE__, __LINE__)) {
        if (space->isFileSystemWatchPossible())
            return true;
    }
    return false;
}

bool CFileSystemWatcherEngine::updateWatchers()
{
    if (!m_Manager)
        return true;
    CSpaceIterator spaces = m_Manager->getSpaceIterator();
    QSharedPointer<CSpace> space;
    QSet<quint32> visited;
    while (spaces.next(space, 0, __FILE__, __LINE__)) {
        visited.insert(space->getSpaceID());
        const CWatchDescriptor wd(space->getSpaceID(), space->getSpaceRoot(), true);
        // A Space without a valid descriptor is left as it is, its error flag included, but it
        // counts as visited.
        if (!wd.isValid())
            continue;
        const bool ok = space->isFileSystemWatchPossible() ? addWatcher(wd) : removeWatcher(wd);
        // A walk cut short by stopping is no failure of the Space.
        if (isExitRequested())
            break;
        // The watch reported its failure itself; the flag makes it visible.
        setWatchError(space.data(), !ok);
    }
    // A Space removed from the registry is never visited again.
    for (const CWatchDescriptor &wd : getWatchDescriptors()) {
        // The loop runs over a returned list, so removing a watch does not disturb the walk.
        if (!visited.contains(wd.getSpaceID()))
            removeWatcher(wd);
    }
    return true;
}

// Flags the Spaces whether or not they may be watched; the next updateWatchers() clears the flag
// where adding or removing the watch succeeds.
void CFileSystemWatcherEngine::setAllSpacesWatchError()
{
    if (!m_Manager)
        return;
    CSpaceIterator spaces = m_Manager->getSpaceIterator();
    QSharedPointer<CSpace> space;
    while (spaces.next(space, 0, __FILE__, __LINE__))
        setWatchError(space.data(), true);
}

void CFileSystemWatcherEngine::setSpaceWatchError(quint32 spaceID)
{
    if (!m_Manager)
        return;
    QSharedPointer<CSpace> space = m_Manager->getSpace(spaceID, 0, __FILE__, __LINE__);
    if (space)
        setWatchError(space.data(), true);
}

void CFileSystemWatcherEngine::setWatchError(CSpace *space, bool on)
{
    // On false neither the signal nor the scan follows, which keeps a Space that fails in cycle
    // after cycle from being scanned each time.
    if (!space->changeStatusFlagsLocked(CSpace::SF_FileSystemWatchError, on))
        return;
    space->emitSpaceModified();
    // Changes may have gone unseen: the whole folder is compared.
    if (on)
        space->requestScan(CScanJob(CScanJob::ST_Error), 0);
}

bool CFileSystemWatcherEngine::notifyChangedPaths(const CWatchDescriptor &wd, const CPathList &paths,
                                                  const CChangedNames &names, const CChangedNames &left)
{
    if (!wd.isValid()) {
        zqPrintAssert("wd.isValid()", __FILE__, __LINE__);
        return false;
    }
    if (!m_Manager)
        return false;
    QSharedPointer<CSpace> space = m_Manager->getSpace(wd.getSpaceID(), 0, __FILE__, __LINE__);
    // The Space may have left the registry while its watch was still in place.
    if (!space)
        return false;
    return space->addChangedPaths(paths, names, left);
}

bool CFileSystemWatcherEngine::requestErrorScan(const CWatchDescriptor &wd)
{
    if (!wd.isValid()) {
        zqPrintAssert("wd.isValid()", __FILE__, __LINE__);
        return false;
    }
    if (!m_Manager)
        return false;
    // Asks for the scan without setting the watch-error flag, unlike setSpaceWatchError(); true
    // means that the request was passed on.
    m_Manager->requestScan(wd.getSpaceID(), CScanJob::ST_Error);
    return true;
}
