#pragma once

#include <QAtomicInteger>
#include <QMutex>
#include <QObject>
#include <QtGlobal>

#include "core/CCompressionFilter.h"
#include "misc/CPath.h"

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
    CPath m_ArchivePath;
    CCompressionFilter m_CompressionFilter;
    QAtomicInteger<qint64> m_CacheSize { -1 };
    mutable QMutex m_Mutex;
    int m_CleanupRequests = 0;
    bool m_UserRequested = false;
};
