#pragma once

#include "core/ISyncServices.h"

// The sync layer's services to the core: each Space's sync state and sync
// tasks, the registry's file-system watcher, and the archive and file-cache
// managers' work the core starts.
class CSyncServices : public ISyncServices
{
public:
    std::unique_ptr<ISpaceSyncState> makeSpaceState(CSpace *space) override;
    std::vector<std::unique_ptr<CTask>> makeTasks(quint32 spaceId) override;
    std::unique_ptr<ISpaceFolderWatcher> makeFolderWatcher(CSpaceManager *manager) override;

    bool versionExists(quint32 spaceID, const QByteArray &resourceID) override;
    bool copyVersionOut(quint32 spaceID, const QByteArray &resourceID, const QByteArray &entryName,
                        const CPath &destination, QByteArray *md5, qint64 *size, bool overwrite) override;
    bool removeVersionCache(const QSharedPointer<CSpace> &space) override;
    void startVersionCacheCleanup() override;

    void dropSpaceFileCache(quint32 spaceID) override;

    bool getRidOfDirectory(const CPath &folder, int attempt, bool recursive) override;
    bool getRidOfFile(const CPath &file) override;
};
