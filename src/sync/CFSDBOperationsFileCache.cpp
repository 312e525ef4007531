// The Space file cache: local copies that left the Space folder are parked
// there under their version's global id, so that a later restore of the
// same version needs no download.

#include "core/CGlobal.h"
#include "core/CSpace.h"
#include "core/CSpacePhaseUtils.h"
#include "fs/CFSInfo.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "sync/CFSDBOperations.h"
#include "sync/CFileRecord.h"
#include "sync/CSpaceFileCache.h"
#include "sync/CSpaceFileCacheManager.h"
#include "threading/logging/CLogStream.h"

namespace {

std::function<void(const CPath &)> &parkedHook()
{
    static std::function<void(const CPath &)> hook;
    return hook;
}

} // namespace

void CFSDBOperations::setParkedHook(const std::function<void(const CPath &)> &hook)
{
    parkedHook() = hook;
}

bool CFSDBOperations::parkInSpaceFileCache(const CPath &path, const CDBFile &file, const CDBVersion &version,
                                           bool *changed)
{
    *changed = false;
    CSpaceFileCache *cache = sSpaceFileCacheManager()->getSpaceFileCache(version.getSpaceID());
    if (!cache || !cache->storeVersion(path, version.getGlobalID()))
        return false;
    const CPath parked = cache->getVersionPath(version.getGlobalID());
    if (parkedHook())
        parkedHook()(parked);
    // A program that wrote between the in-use probe and the move wrote into
    // the parked copy: it is checked again against the version.
    const CFileRecord copy = CFileRecord::fromFileSystem(CFileInfo(parked));
    const CFileRecord rows = CFileRecord::fromVersionRow(file, version, m_Space->getSpaceVolumeInfo());
    bool ok = false;
    if (CFileRecord::holdsVersion(copy, rows, &ok) && ok)
        return true;
    ZQ_LOG << "the file was written to while it was parked, it goes back:" << path.toString();
    unparkChangedCopy(parked, path);
    *changed = true;
    return false;
}

void CFSDBOperations::unparkChangedCopy(const CPath &parked, const CPath &path)
{
    CFile copy(parked);
    copy.setAttributes(copy.attributes() & ~CFSInfo::ReadOnly);
    if (CFile::rename(parked, path))
        return;
    // Something took the place meanwhile: it moves to a name of its own and
    // both stay.
    CPath kept;
    if (CSpacePhaseUtils::renameFileToBackup(path, kept) && CFile::rename(parked, path))
        return;
    ZQ_CRITICAL << "a changed copy could not be moved back, it stays parked at" << parked.toString();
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
