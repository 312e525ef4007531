/*
 * Creates, replaces and deletes the platform engine behind the watcher component.
 */
#include "sync/CFileSystemWatcherPrivate.h"

#include "sync/CLinuxFileSystemWatcherEngine.h"
#include "threading/logging/CLogStream.h"

CFileSystemWatcherPrivate::CFileSystemWatcherPrivate(CFileSystemWatcher *owner, CSpaceManager *manager)
    : m_Owner(owner)
    , m_Manager(manager)
    , m_Engine(new CLinuxFileSystemWatcherEngine(manager))
{
}

CFileSystemWatcherPrivate::~CFileSystemWatcherPrivate()
{
    if (m_Engine && m_Engine->isRunning()) {
        ZQ_CRITICAL << "the file-system watcher thread is still running: left to the process exit";
        // The engine is kept because its thread still uses it.
        return;
    }
    delete m_Engine;
}

void CFileSystemWatcherPrivate::renewEngine()
{
    // Called by start() with both of its mutexes held, so getEngine() cannot fetch the old pointer
    // meanwhile.
    delete m_Engine;
    m_Engine = new CLinuxFileSystemWatcherEngine(m_Manager);
}
