/*
 * Controls the life of the watcher thread and passes runnability reports on to its engine. start()
 * and stop() take m_LifeMutex first and then m_Mutex, which guards the engine pointer and the list
 * of reported Spaces. A report is put on that list and wakes the engine; takeRunnabilityChanges()
 * empties the list.
 */
#include "sync/CFileSystemWatcher.h"

#include "sync/CFileSystemWatcherEngine.h"
#include "sync/CFileSystemWatcherPrivate.h"
#include "threading/logging/CLogStream.h"

CFileSystemWatcher::CFileSystemWatcher(CSpaceManager *manager)
    : d(new CFileSystemWatcherPrivate(this, manager))
{
}

CFileSystemWatcher::~CFileSystemWatcher()
{
    // The thread is ended before d goes, because the private record deletes only an engine that no
    // longer runs.
    stop();
}

bool CFileSystemWatcher::start()
{
    QMutexLocker lifeLocker(&m_LifeMutex);
    QMutexLocker locker(&m_Mutex);
    if (!d->m_Engine) {
        zqPrintAssert("d->m_Engine", __FILE__, __LINE__);
        return false;
    }
    if (d->m_Engine->isRunning())
        return true;
    // A thread runs once: a stopped engine is replaced.
    if (d->m_Engine->getState() != CBasicThread::eNotStarted)
        d->renewEngine();
    return d->m_Engine->startThread(nullptr, QThread::HighPriority);
}

void CFileSystemWatcher::stop()
{
    QMutexLocker lifeLocker(&m_LifeMutex);
    CFileSystemWatcherEngine *engine = nullptr;
    {
        // m_Mutex covers fetching the engine and asking it to end; m_LifeMutex, still held during
        // the wait, keeps start() from deleting the engine meanwhile.
        QMutexLocker locker(&m_Mutex);
        engine = d->m_Engine;
        if (!engine || engine->getState() == CBasicThread::eNotStarted)
            return;
        engine->requestExit();
    }
    // Waited for without m_Mutex: the thread may be handing changes to a
    // Space whose lock another thread holds while it reports a change here.
    if (!engine->wait(StopWaitMs))
        ZQ_CRITICAL << "the file-system watcher thread did not end within" << StopWaitMs
                    << "ms: left to the process exit";
}

bool CFileSystemWatcher::isRunning() const
{
    QMutexLocker locker(&m_Mutex);
    return d->m_Engine && d->m_Engine->isRunning();
}

bool CFileSystemWatcher::spaceRunnabilityChanged(quint32 spaceID)
{
    QMutexLocker locker(&m_Mutex);
    // A Space is listed once, at the place of its first report: 3, 5, 3 gives 3, 5.
    if (!m_RunnabilityChanges.contains(spaceID))
        m_RunnabilityChanges.append(spaceID);
    if (!d->m_Engine) {
        zqPrintAssert("d->m_Engine", __FILE__, __LINE__);
        return false;
    }
    d->m_Engine->wakeUp();
    return d->m_Engine->spaceRunnabilityChanged(spaceID);
}

QList<quint32> CFileSystemWatcher::takeRunnabilityChanges()
{
    QMutexLocker locker(&m_Mutex);
    QList<quint32> changes;
    changes.swap(m_RunnabilityChanges);
    return changes;
}

CFileSystemWatcherEngine *CFileSystemWatcher::getEngine() const
{
    // The lock covers reading the pointer only: a start() after a stop replaces the engine and
    // deletes this one.
    QMutexLocker locker(&m_Mutex);
    return d->m_Engine;
}
