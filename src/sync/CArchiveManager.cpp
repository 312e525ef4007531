#include "sync/CArchiveManager.h"

#include "core/CGlobal.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "kernel/CSettings.h"
#include "sync/CVersionCache.h"

ZQ_DEFINE_ACCESSOR(CArchiveManager, sArchiveManager)

CArchiveManager::CArchiveManager(const CPath &archivePath)
    : m_ArchivePath(archivePath.isEmpty() ? sSettings()->getDataPath().childPath(QStringLiteral("versionCache"))
                                          : archivePath)
{
    // A manager made outside the accessor (tests) is the accessor's object
    // while it lives, so that the Spaces' caches reach it.
    CArchiveManager *none = nullptr;
    ZQ_ACCESSOR_SLOT(sArchiveManager).compare_exchange_strong(none, this);
}

CArchiveManager::~CArchiveManager()
{
    CArchiveManager *self = this;
    ZQ_ACCESSOR_SLOT(sArchiveManager).compare_exchange_strong(self, nullptr);
}

// ---- forwarders ------------------------------------------------------------------------

QSharedPointer<CSpace> CArchiveManager::findSpace(quint32 spaceID) const
{
    return sSpaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__);
}

bool CArchiveManager::copyIn(quint32 spaceID, const CPath &source, const QByteArray &entryName, QByteArray *resourceID,
                             QByteArray *md5)
{
    QSharedPointer<CSpace> space = findSpace(spaceID);
    return space && space->getVersionCache()->copyIn(this, source, entryName, resourceID, md5);
}

bool CArchiveManager::copyOut(quint32 spaceID, const QByteArray &resourceID, const QByteArray &entryName,
                              const CPath &destination, QByteArray *md5, qint64 *size, bool overwrite)
{
    QSharedPointer<CSpace> space = findSpace(spaceID);
    return space && space->getVersionCache()->copyOut(resourceID, entryName, destination, md5, size, overwrite);
}

bool CArchiveManager::exists(quint32 spaceID, const QByteArray &resourceID)
{
    QSharedPointer<CSpace> space = findSpace(spaceID);
    return space && space->getVersionCache()->exists(resourceID);
}

bool CArchiveManager::remove(quint32 spaceID, const QByteArray &resourceID, bool deleteRow)
{
    QSharedPointer<CSpace> space = findSpace(spaceID);
    return space && space->getVersionCache()->remove(resourceID, deleteRow);
}

bool CArchiveManager::copyInAndDecrypt(quint32 spaceID, const QByteArray &resourceID, bool *discard)
{
    QSharedPointer<CSpace> space = findSpace(spaceID);
    return space && space->getVersionCache()->copyInAndDecrypt(resourceID, discard);
}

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
