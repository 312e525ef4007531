#pragma once

#include <QList>
#include <QtGlobal>

// The watcher of the Spaces' folders that the Space registry owns: the sync
// layer makes it (ISyncServices::makeFolderWatcher) and hands the changed
// folders to their Spaces.
class ISpaceFolderWatcher
{
public:
    virtual ~ISpaceFolderWatcher() = default;

    // True when the watching thread runs.
    virtual bool start() = 0;
    // Ends the watching thread, waiting a bounded time for it.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // The Space's state changed: whether its folder is watched is decided
    // again.
    virtual bool spaceRunnabilityChanged(quint32 spaceID) = 0;
    // The Spaces reported since the last call, oldest first (diagnostics).
    virtual QList<quint32> takeRunnabilityChanges() = 0;
};
