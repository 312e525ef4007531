#pragma once

#include <memory>

#include "core/ISpaceSyncState.h"
#include "sync/CDelayedEventManager.h"
#include "sync/CGuiEventManager.h"

class CSpace;

// One Space's sync state: its delayed and GUI event managers, version cache
// and file cache, made with the Space and destroyed with it (in the reverse
// order of their construction).
class CSpaceSyncState : public ISpaceSyncState
{
public:
    explicit CSpaceSyncState(CSpace *space);
    ~CSpaceSyncState() override;
    CSpaceSyncState(const CSpaceSyncState &) = delete;
    CSpaceSyncState &operator=(const CSpaceSyncState &) = delete;

    CDelayedEventManager *delayedEventManager() override { return &m_DelayedEventManager; }
    CGuiEventManager *guiEventManager() override { return &m_GuiEventManager; }
    CVersionCache *versionCache() override { return m_VersionCache.get(); }
    CSpaceFileCache *spaceFileCache() override { return m_SpaceFileCache.get(); }

    void startVersionCache() override;
    void removeStaleRestores() override;
    void resetRuntimeState(bool published) override;
    void clearFileCache() override;

private:
    CSpace *const m_Space;
    const quint32 m_SpaceID;
    CDelayedEventManager m_DelayedEventManager;
    CGuiEventManager m_GuiEventManager;
    std::unique_ptr<CVersionCache> m_VersionCache;
    std::unique_ptr<CSpaceFileCache> m_SpaceFileCache;
};
