// The Space file cache: local copies that left the Space folder are parked
// there under their version's global id, so that a later restore of the
// same version needs no download.

#include "core/CGlobal.h"
#include "sync/CFSDBOperations.h"
#include "sync/CSpaceFileCache.h"
#include "sync/CSpaceFileCacheManager.h"

bool CFSDBOperations::parkInSpaceFileCache(const CPath &path, const CDBVersion &version)
{
    CSpaceFileCache *cache = sSpaceFileCacheManager()->getSpaceFileCache(version.getSpaceID());
    return cache && cache->storeVersion(path, version.getGlobalID());
}

bool CFSDBOperations::copyFromSpaceFileCache(const CDBVersion &version, const CPath &target)
{
    CSpaceFileCache *cache = sSpaceFileCacheManager()->getSpaceFileCache(version.getSpaceID());
    return cache && cache->hasVersion(version.getGlobalID()) && cache->copyVersion(version.getGlobalID(), target);
}

void CFSDBOperations::dropFromSpaceFileCache(const CDBVersion &version)
{
    CSpaceFileCache *cache = sSpaceFileCacheManager()->getSpaceFileCache(version.getSpaceID());
    if (cache)
        cache->dropVersion(version.getGlobalID());
}
