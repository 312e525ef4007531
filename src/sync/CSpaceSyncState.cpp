#include "sync/CSpaceSyncState.h"

#include "core/CGlobal.h"
#include "core/CSpace.h"
#include "sync/CFSDBOperations.h"
#include "sync/CSpaceFileCache.h"
#include "sync/CSpaceFileCacheManager.h"
#include "sync/CVersionCache.h"

CSpaceSyncState::CSpaceSyncState(CSpace *space)
    : m_Space(space)
    , m_SpaceID(space->getSpaceID())
    , m_DelayedEventManager(space)
    , m_GuiEventManager(space)
    , m_VersionCache(new CVersionCache(space))
    , m_SpaceFileCache(new CSpaceFileCache(space))
{
}

CSpaceSyncState::~CSpaceSyncState() = default;

void CSpaceSyncState::startVersionCache()
{
    m_VersionCache->initVersionCache();
}

void CSpaceSyncState::removeStaleRestores()
{
    m_SpaceFileCache->removeStaleRestores();
    // Copies a removal set aside in the folder when the program ended.
    CFSDBOperations(m_Space, nullptr).recoverRemovalLeftovers();
}

void CSpaceSyncState::resetRuntimeState(bool published)
{
    // A Space starts without waiting local changes: its next scan finds them.
    CFSDBOperations(nullptr, nullptr).removeAllFSEvents(m_SpaceID);
    m_DelayedEventManager.initialize(published);
    if (published)
        m_GuiEventManager.clear();
}

void CSpaceSyncState::clearFileCache()
{
    // A removal that fails leaves nothing behind in the cleanup list either.
    m_SpaceFileCache->clear();
    sSpaceFileCacheManager()->removePendingCleanup(m_SpaceID);
}
