// The Space file cache: local copies that left the Space folder are parked
// there under their version's global id, so that a later restore of the
// same version needs no download.

#include "sync/CFSDBOperations.h"

bool CFSDBOperations::parkInSpaceFileCache(const CPath &path, const CDBVersion &version)
{
    Q_UNUSED(path);
    Q_UNUSED(version);
    return false;
}

bool CFSDBOperations::takeFromSpaceFileCache(const CDBVersion &version, const CPath &target)
{
    Q_UNUSED(version);
    Q_UNUSED(target);
    return false;
}
