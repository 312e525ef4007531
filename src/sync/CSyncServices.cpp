/*
 * Gives the core its way into the sync layer without naming the concrete classes: the factories
 * return new objects behind interface types, owned by the caller, while the other calls go
 * straight to the archive manager or the file cache manager. No state is kept here, so results and
 * failures are those of the managers.
 */
#include "sync/CSyncServices.h"

#include "core/CGlobal.h"
#include "core/CTask.h"
#include "sync/CArchiveManager.h"
#include "sync/CArchiverTask.h"
#include "sync/CDelayedArchiverTask.h"
#include "sync/CDelayedSynchronizerTask.h"
#include "sync/CFileSystemWatcher.h"
#include "sync/CPurgeUnpurgeTask.h"
#include "sync/CScannerTask.h"
#include "sync/CSpaceFileCache.h"
#include "sync/CSpaceFileCacheManager.h"
#include "sync/CSpaceSyncState.h"
#include "sync/CSynchronizerTask.h"

std::unique_ptr<ISpaceSyncState> CSyncServices::makeSpaceState(CSpace *space)
{
    return std::make_unique<CSpaceSyncState>(space);
}

// Each call builds a fresh set bound to the Space by id alone, and ownership passes to the caller
// with the vector.
std::vector<std::unique_ptr<CTask>> CSyncServices::makeTasks(quint32 spaceId)
{
    std::vector<std::unique_ptr<CTask>> tasks;
    tasks.push_back(std::make_unique<CSynchronizerTask>(spaceId));
    tasks.push_back(std::make_unique<CDelayedSynchronizerTask>(spaceId));
    tasks.push_back(std::make_unique<CPurgeUnpurgeTask>(spaceId));
    tasks.push_back(std::make_unique<CArchiverTask>(spaceId));
    tasks.push_back(std::make_unique<CDelayedArchiverTask>(spaceId));
    tasks.push_back(std::make_unique<CScannerTask>(spaceId));
    return tasks;
}

std::unique_ptr<ISpaceFolderWatcher> CSyncServices::makeFolderWatcher(CSpaceManager *manager)
{
    return std::make_unique<CFileSystemWatcher>(manager);
}

bool CSyncServices::versionExists(quint32 spaceID, const QByteArray &resourceID)
{
    return sArchiveManager()->exists(spaceID, resourceID);
}

bool CSyncServices::copyVersionOut(quint32 spaceID, const QByteArray &resourceID, const QByteArray &entryName,
                                   const CPath &destination, QByteArray *md5, qint64 *size, bool overwrite)
{
    return sArchiveManager()->copyOut(spaceID, resourceID, entryName, destination, md5, size, overwrite);
}

bool CSyncServices::removeVersionCache(const QSharedPointer<CSpace> &space)
{
    return sArchiveManager()->removeVersionCache(space);
}

void CSyncServices::startVersionCacheCleanup()
{
    sArchiveManager()->startCleanup(false, nullptr, nullptr);
}

// An unknown Space has no cache and is passed over silently. Since clear() also answers true when
// there was no cache folder, a cleanup is scheduled in that case too; after a failed clear none is
// scheduled.
void CSyncServices::dropSpaceFileCache(quint32 spaceID)
{
    if (CSpaceFileCache *cache = sSpaceFileCacheManager()->getSpaceFileCache(spaceID)) {
        if (cache->clear())
            sSpaceFileCacheManager()->scheduleCleanup(spaceID);
    }
}

bool CSyncServices::getRidOfDirectory(const CPath &folder, int attempt, bool recursive)
{
    return sArchiveManager()->getRidOfDirectory(folder, attempt, recursive);
}

bool CSyncServices::getRidOfFile(const CPath &file)
{
    return sArchiveManager()->getRidOfFile(file);
}
