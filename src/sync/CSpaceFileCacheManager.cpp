/*
 * Disposes of a Space's parked files once its log is read to the end and nothing waits: the cache
 * is invalidated under its own lock, and the Space's id joins a pending list for a single timed
 * task. That list is reached only under m_Mutex, so ids can be added, read and removed from
 * different threads.
 */
#include "sync/CSpaceFileCacheManager.h"

#include "core/CGlobal.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/EventLevels.h"
#include "sync/CGuiEventManager.h"
#include "sync/CSpaceFileCache.h"
#include "threading/logging/CLogStream.h"

ZQ_DEFINE_ACCESSOR(CSpaceFileCacheManager, sSpaceFileCacheManager)

CSpaceFileCacheManager::CSpaceFileCacheManager() = default;

CSpaceFileCacheManager::~CSpaceFileCacheManager()
{
    // The task is declared before the mutex and the list and so is destroyed after them; it is
    // withdrawn here while both still exist.
    m_CleanupTask.withdraw();
}

CSpaceFileCache *CSpaceFileCacheManager::getSpaceFileCache(quint32 spaceID)
{
    // Without a registry every Space is unknown; none is made here.
    if (!hasSpaceManager())
        return nullptr;
    const QSharedPointer<CSpace> space = spaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__);
    return space ? space->getSpaceFileCache() : nullptr;
}

void CSpaceFileCacheManager::reachedEndOfLog(quint32 spaceID)
{
    qint32 stamp = 0;
    if (!EventLevels::instance()->isSpaceIdle(spaceID, &stamp))
        return;
    if (!hasSpaceManager())
        return;
    const QSharedPointer<CSpace> space = spaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__);
    if (space && space->getGuiEventManager()->hasEvents(0))
        return;
    CSpaceFileCache *cache = space ? space->getSpaceFileCache() : nullptr;
    if (cache && cache->invalidate()) {
        scheduleCleanup(spaceID);
        return;
    }
    ZQ_CRITICAL << "unable to invalidate/cleanup space file cache:" << spaceID;
}

void CSpaceFileCacheManager::scheduleCleanup(quint32 spaceID)
{
    {
        // The lock ends with this block, before the task is scheduled. An id already waiting is
        // not added again: scheduling Space 7 twice leaves one entry.
        QMutexLocker locker(&m_Mutex);
        if (!m_PendingCleanups.contains(spaceID))
            m_PendingCleanups.append(spaceID);
    }
    m_CleanupTask.schedule(CCleanupSpaceFileCacheTask::FirstRunMSecs);
}

QList<quint32> CSpaceFileCacheManager::getPendingCleanups() const
{
    QMutexLocker locker(&m_Mutex);
    return m_PendingCleanups;
}

void CSpaceFileCacheManager::removePendingCleanup(quint32 spaceID)
{
    QMutexLocker locker(&m_Mutex);
    m_PendingCleanups.removeAll(spaceID);
}
