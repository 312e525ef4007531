#include "sync/CFileSystemWatcher.h"

CFileSystemWatcher::~CFileSystemWatcher()
{
    stop();
}

void CFileSystemWatcher::start()
{
    QMutexLocker locker(&m_Mutex);
    m_Running = true;
}

void CFileSystemWatcher::stop()
{
    QMutexLocker locker(&m_Mutex);
    m_Running = false;
}

bool CFileSystemWatcher::isRunning() const
{
    QMutexLocker locker(&m_Mutex);
    return m_Running;
}

void CFileSystemWatcher::spaceRunnabilityChanged(quint32 spaceID)
{
    QMutexLocker locker(&m_Mutex);
    if (!m_RunnabilityChanges.contains(spaceID))
        m_RunnabilityChanges.append(spaceID);
}

QList<quint32> CFileSystemWatcher::takeRunnabilityChanges()
{
    QMutexLocker locker(&m_Mutex);
    QList<quint32> changes;
    changes.swap(m_RunnabilityChanges);
    return changes;
}
