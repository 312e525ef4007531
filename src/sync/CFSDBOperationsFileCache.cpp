// The Space file cache: local copies that left the Space folder are parked
// there under their version's global id, so that a later restore of the
// same version needs no download. A copy that cannot be parked is removed
// with the same care.

#include "core/CGlobal.h"
#include "core/CSpace.h"
#include "core/CSpacePhaseUtils.h"
#include "fs/CFSInfo.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "misc/CGlobalIDGenerator.h"
#include "sync/CFSDBOperations.h"
#include "sync/CFileRecord.h"
#include "sync/CSpaceFileCache.h"
#include "sync/CSpaceFileCacheManager.h"
#include "sync/FSDBExit.h"
#include "threading/logging/CLogStream.h"

namespace {

std::function<void(const CPath &)> &parkedHook()
{
    static std::function<void(const CPath &)> hook;
    return hook;
}

// Moves a copy back to the place it was moved from. Something that took the
// place meanwhile moves to a name of its own and both stay.
void moveBack(const CPath &moved, const CPath &path)
{
    if (CFile::rename(moved, path))
        return;
    CPath kept;
    if (CSpacePhaseUtils::renameFileToBackup(path, kept) && CFile::rename(moved, path))
        return;
    ZQ_CRITICAL << "a copy could not be moved back, it stays at" << moved.toString();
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
    if (isUntouchedVersion(parked, file, version))
        return true;
    ZQ_LOG << "the file was in use or written to while it was parked, it goes back:" << path.toString();
    unparkChangedCopy(parked, path);
    *changed = true;
    return false;
}

bool CFSDBOperations::isUntouchedVersion(const CPath &movedTo, const CDBFile &file, const CDBVersion &version)
{
    // A program that opened the file before the move still writes into the
    // moved copy; none can open it by its new name. So once nobody has it
    // open, what it holds is final: it is checked against the version then.
    {
        CFile probe(movedTo);
        if (!probe.canLockExclusive())
            return false;
    }
    const CFileRecord copy = CFileRecord::fromFileSystem(CFileInfo(movedTo));
    const CFileRecord rows = CFileRecord::fromVersionRow(file, version, m_Space->getSpaceVolumeInfo());
    bool ok = false;
    return CFileRecord::holdsVersion(copy, rows, &ok) && ok;
}

bool CFSDBOperations::removeUnparkedCopy(const CPath &path, const CDBFile &file, const CDBVersion &version)
{
    // Without a parked copy the edit of a program that saves in the moment
    // after the checks would be gone with the file: it is moved to a name no
    // program opens (and the ignore filter hides) first, and removed only
    // once it is still the version there.
    const CPath aside = path.getParent().childPath(
        QStringLiteral(".removing-%1.korvalink").arg(QString::fromLatin1(CGlobalIDGenerator::instance()->createGlobalID())));
    if (!CFile::rename(path, aside))
        FSDB_EXIT(Delay);
    if (parkedHook())
        parkedHook()(aside);
    if (!isUntouchedVersion(aside, file, version)) {
        ZQ_LOG << "the file was in use or written to while it was removed, it goes back:" << path.toString();
        moveBack(aside, path);
        FSDB_EXIT(Delay);
    }
    if (deleteFSFile(aside))
        return true;
    moveBack(aside, path);
    return false;
}

void CFSDBOperations::unparkChangedCopy(const CPath &parked, const CPath &path)
{
    CFile copy(parked);
    copy.setAttributes(copy.attributes() & ~CFSInfo::ReadOnly);
    moveBack(parked, path);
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
