#include "sync/CArchiveManager.h"

#include "core/CGlobal.h"

ZQ_DEFINE_ACCESSOR(CArchiveManager, sArchiveManager)

void CArchiveManager::startCleanup(bool userRequested, qint64 *freed, qint64 *amount)
{
    QMutexLocker locker(&m_Mutex);
    m_UserRequested = userRequested;
    ++m_CleanupRequests;
    if (freed)
        *freed = 0;
    if (amount)
        *amount = 0;
}

int CArchiveManager::getCleanupRequestCount() const
{
    QMutexLocker locker(&m_Mutex);
    return m_CleanupRequests;
}

bool CArchiveManager::isUserRequested() const
{
    QMutexLocker locker(&m_Mutex);
    return m_UserRequested;
}
