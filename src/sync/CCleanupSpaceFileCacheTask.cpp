/*
 * Works through the manager's list of Spaces whose file cache awaits cleanup and then schedules
 * itself again. An entry leaves the list only once it is dealt with, so the list itself carries
 * unfinished work to the next run.
 */
#include "sync/CCleanupSpaceFileCacheTask.h"

#include "core/CGlobal.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "sync/CSpaceFileCache.h"
#include "sync/CSpaceFileCacheManager.h"
#include "threading/logging/CLogStream.h"

CCleanupSpaceFileCacheTask::CCleanupSpaceFileCacheTask(CSpaceFileCacheManager *manager)
    : CTask(QStringLiteral("CCleanupSpaceFileCacheTask"), TT_CleanupSpaceFileCache, QString(), -1)
    , m_Manager(manager)
{
}

CCleanupSpaceFileCacheTask::~CCleanupSpaceFileCacheTask()
{
    withdraw();
}

void CCleanupSpaceFileCacheTask::performTask()
{
    if (!m_Manager) {
        ZQ_ASSERT(m_Manager);
        return;
    }
    bool failed = false;
    const QList<quint32> spaceIDs = m_Manager->getPendingCleanups();
    for (quint32 spaceID : spaceIDs) {
        if (!canContinue(false, true))
            return;
        // Without a registry no Space is known yet: the list waits for it.
        if (!hasSpaceManager())
            break;
        // The Space is held while its cache works.
        const QSharedPointer<CSpace> space = sSpaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__);
        // A Space that no longer resolves has nothing left to clean, so its entry goes too. One
        // failed cleanup shortens the delay for the whole list.
        if (!space || space->getSpaceFileCache()->cleanup())
            m_Manager->removePendingCleanup(spaceID);
        else
            failed = true;
    }
    schedule(failed ? RetryMSecs : IdleMSecs);
}
