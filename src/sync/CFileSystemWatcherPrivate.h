#pragma once

class CFileSystemWatcher;
class CFileSystemWatcherEngine;
class CSpaceManager;

// The watcher component's private record: its engine.
class CFileSystemWatcherPrivate
{
public:
    CFileSystemWatcherPrivate(CFileSystemWatcher *owner, CSpaceManager *manager);
    // Deletes the engine unless its thread still runs (see
    // CFileSystemWatcher::stop).
    ~CFileSystemWatcherPrivate();

    // A new engine in place of one whose thread has ended.
    void renewEngine();

    CFileSystemWatcher *const m_Owner;
    CSpaceManager *const m_Manager;
    CFileSystemWatcherEngine *m_Engine = nullptr;
};
