#pragma once

#include <QList>
#include <QMutex>
#include <QScopedPointer>
#include <QtGlobal>

#include "core/ISpaceFolderWatcher.h"

class CFileSystemWatcherEngine;
class CFileSystemWatcherPrivate;
class CSpaceManager;

// The watcher component of the Space registry: one engine thread watches
// the folders of the Spaces that may be watched and hands the folders in
// which something changed to their Spaces. Its mutex serialises the calls
// into the engine.
class CFileSystemWatcher : public ISpaceFolderWatcher
{
public:
    // How long stop() waits for the engine thread.
    static constexpr unsigned long StopWaitMs = 5000;

    explicit CFileSystemWatcher(CSpaceManager *manager);
    ~CFileSystemWatcher() override;
    CFileSystemWatcher(const CFileSystemWatcher &) = delete;
    CFileSystemWatcher &operator=(const CFileSystemWatcher &) = delete;

    // Starts the engine thread (high priority); true when it runs.
    bool start() override;
    // Asks the engine thread to end, wakes it and waits at most StopWaitMs.
    // A thread that does not end is logged and left to the process exit:
    // it may hold a Space lock, so it is never terminated.
    void stop() override;
    bool isRunning() const override;

    // Wakes the engine, which re-evaluates whether the Space is watched.
    bool spaceRunnabilityChanged(quint32 spaceID) override;

    // The Spaces reported since the last call, oldest first (diagnostics).
    QList<quint32> takeRunnabilityChanges() override;

    CFileSystemWatcherEngine *getEngine() const;

private:
    // Serialises start and stop (held for stop's wait); taken before m_Mutex.
    QMutex m_LifeMutex;
    mutable QMutex m_Mutex;
    QScopedPointer<CFileSystemWatcherPrivate> d;
    QList<quint32> m_RunnabilityChanges;
};
