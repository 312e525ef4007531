#pragma once

#include <QAtomicInteger>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QtGlobal>

#include "core/CCompressionFilter.h"
#include "misc/CPath.h"

class CSpace;

// The process-wide front of the version cache (sArchiveManager). So far it
// holds what the Spaces' caches need of it: the archive path, the
// compression filter and the cache size that the package operations keep
// current. Its cleanup and junk tasks come later; until then it keeps the
// cleanup requests, so that the Spaces can already ask for them.
class CArchiveManager : public QObject
{
    Q_OBJECT

public:
    // The archive path is "versionCache" in the data folder unless given.
    explicit CArchiveManager(const CPath &archivePath = CPath());
    ~CArchiveManager() override;

    // ---- forwarders to the version cache of a Space (false for an unknown Space)
    bool copyIn(quint32 spaceID, const CPath &source, const QByteArray &entryName, QByteArray *resourceID,
                QByteArray *md5);
    bool copyOut(quint32 spaceID, const QByteArray &resourceID, const QByteArray &entryName, const CPath &destination,
                 QByteArray *md5, qint64 *size, bool overwrite);
    bool exists(quint32 spaceID, const QByteArray &resourceID);
    bool remove(quint32 spaceID, const QByteArray &resourceID, bool deleteRow);
    bool copyInAndDecrypt(quint32 spaceID, const QByteArray &resourceID, bool *discard);

    CPath getArchivePath() const { return m_ArchivePath; }
    CCompressionFilter *getCompressionFilter() { return &m_CompressionFilter; }

    // -1 while unknown.
    qint64 getCacheSize() const { return m_CacheSize.loadAcquire(); }
    void setCacheSize(qint64 size) { m_CacheSize.storeRelease(size); }
    // Adds a signed byte count while the size is known.
    void addToCacheSize(qint64 bytes);

    // Starts a cleanup of the version cache: asked by the user, or by a
    // Space that no longer keeps its versions. freed and amount (optional)
    // receive the progress so far and the amount to free.
    void startCleanup(bool userRequested, qint64 *freed, qint64 *amount);

    // The number of cleanups started so far, and whether the last one was
    // asked by the user.
    int getCleanupRequestCount() const;
    bool isUserRequested() const;

private:
    // The Space's cache, with the Space held (unlocked) while it is used.
    QSharedPointer<CSpace> findSpace(quint32 spaceID) const;

    CPath m_ArchivePath;
    CCompressionFilter m_CompressionFilter;
    QAtomicInteger<qint64> m_CacheSize { -1 };
    mutable QMutex m_Mutex;
    int m_CleanupRequests = 0;
    bool m_UserRequested = false;
};
