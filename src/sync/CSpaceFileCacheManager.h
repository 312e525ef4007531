#pragma once

#include <QList>
#include <QMutex>
#include <QObject>

#include "kernel/CKernel.h"
#include "sync/CCleanupSpaceFileCacheTask.h"

class CSpaceFileCache;

// The process-wide keeper of the Space file caches (sSpaceFileCacheManager):
// finds a Space's cache, throws it away when the Space has read its server
// log to the end with nothing left to do, and owns the task that removes
// the thrown-away folders. Its mutex guards only the list of Spaces whose
// caches wait for that removal; it is never held while a cache works.
class CSpaceFileCacheManager : public QObject, public CKernel
{
    Q_OBJECT

public:
    CSpaceFileCacheManager();
    ~CSpaceFileCacheManager() override;

    // The cache of a Space of the registry, taken without the Space's lock;
    // null when the Space is unknown or there is no registry.
    CSpaceFileCache *getSpaceFileCache(quint32 spaceID);

    // Called when the log poller read the Space's log to its end: when no
    // event or transfer table holds rows of the Space and no GUI event is
    // queued, the cache is thrown away and its cleanup scheduled.
    void reachedEndOfLog(quint32 spaceID);

    void scheduleCleanup(quint32 spaceID);
    QList<quint32> getPendingCleanups() const;
    void removePendingCleanup(quint32 spaceID);

    CCleanupSpaceFileCacheTask *getCleanupTask() { return &m_CleanupTask; }

private:
    CCleanupSpaceFileCacheTask m_CleanupTask { this };
    mutable QMutex m_Mutex;
    QList<quint32> m_PendingCleanups;
};
