#pragma once

class CDelayedEventManager;
class CGuiEventManager;
class CSpaceFileCache;
class CVersionCache;

// What one Space keeps for synchronisation: its delayed and GUI event
// managers, its version cache and its file cache. The sync layer makes it
// for each Space (ISyncServices::makeSpaceState); the Space owns it and hands
// the parts to the sync and transfer code, which alone look inside them.
class ISpaceSyncState
{
public:
    virtual ~ISpaceSyncState() = default;

    virtual CDelayedEventManager *delayedEventManager() = 0;
    virtual CGuiEventManager *guiEventManager() = 0;
    virtual CVersionCache *versionCache() = 0;
    virtual CSpaceFileCache *spaceFileCache() = 0;

    // Called on the object the registry keeps only: the state both act on is
    // shared by the Space id.
    virtual void startVersionCache() = 0;
    virtual void removeStaleRestores() = 0;
    // Forgets what the Space collected while running: its waiting local
    // changes, and returns its delayed events to the incoming queue; a
    // published Space also finishes its GUI events. `published` false: no
    // other thread can reach the Space yet (it is being loaded under the
    // database lock), so the managers' mutexes are left alone.
    virtual void resetRuntimeState(bool published) = 0;
    // The parked files go with the Space's rows, and with them any cleanup
    // of the cache still waiting.
    virtual void clearFileCache() = 0;
};
