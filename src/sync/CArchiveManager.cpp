#include "sync/CArchiveManager.h"

#include "core/CGlobal.h"
#include "kernel/CSettings.h"

ZQ_DEFINE_ACCESSOR(CArchiveManager, sArchiveManager)

CArchiveManager::CArchiveManager(const CPath &archivePath)
    : m_ArchivePath(archivePath.isEmpty() ? sSettings()->getDataPath().childPath(QStringLiteral("versionCache"))
                                          : archivePath)
{
}

CArchiveManager::~CArchiveManager() = default;

void CArchiveManager::addToCacheSize(qint64 bytes)
{
    qint64 size = m_CacheSize.loadAcquire();
    while (size >= 0 && !m_CacheSize.testAndSetOrdered(size, size + bytes, size)) {
    }
}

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
