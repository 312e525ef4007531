#pragma once

#include <QByteArray>
#include <QSharedPointer>
#include <QtGlobal>
#include <memory>
#include <vector>

#include "core/ISpaceFolderWatcher.h"
#include "core/ISpaceSyncState.h"

class CPath;
class CSpace;
class CSpaceManager;
class CTask;

// What the core asks of the sync layer: each Space's sync state and sync
// tasks, the registry's folder watcher, the version cache's and the file
// cache's services and the removal of files and folders. The sync layer
// installs the program's services when it is loaded; without them a Space
// has no sync state and no sync tasks, the registry watches nothing, the
// version cache holds nothing and nothing is removed.
class ISyncServices
{
public:
    virtual ~ISyncServices() = default;

    // ---- per Space and registry
    virtual std::unique_ptr<ISpaceSyncState> makeSpaceState(CSpace *space) = 0;
    // The sync tasks of a Space's task set, in the order the set adds them.
    virtual std::vector<std::unique_ptr<CTask>> makeTasks(quint32 spaceId) = 0;
    virtual std::unique_ptr<ISpaceFolderWatcher> makeFolderWatcher(CSpaceManager *manager) = 0;

    // ---- version cache
    virtual bool versionExists(quint32 spaceID, const QByteArray &resourceID) = 0;
    // Copies a version's content out of the cache (md5 and size of the copy).
    virtual bool copyVersionOut(quint32 spaceID, const QByteArray &resourceID, const QByteArray &entryName,
                                const CPath &destination, QByteArray *md5, qint64 *size, bool overwrite) = 0;
    // Removes the Space's cache folder and its package rows.
    virtual bool removeVersionCache(const QSharedPointer<CSpace> &space) = 0;
    // Versions a Space no longer keeps leave the cache.
    virtual void startVersionCacheCleanup() = 0;

    // ---- file cache of a closed Space: cleared, its folder's removal scheduled
    virtual void dropSpaceFileCache(quint32 spaceID) = 0;

    // ---- removal; links are unlinked, never followed. True when the folder
    // is gone, moved aside or given up on; the attempt (0 first) escalates.
    virtual bool getRidOfDirectory(const CPath &folder, int attempt, bool recursive) = 0;
    virtual bool getRidOfFile(const CPath &file) = 0;

    static ISyncServices *current();
    static void install(ISyncServices *services);
};
