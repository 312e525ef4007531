#pragma once

#include <QAtomicInteger>
#include <QObject>

#include "core/CCompressionFilter.h"
#include "misc/CPath.h"

// Stands in front of the Spaces' version caches. So far it holds what the
// caches need of it: the archive path, the compression filter and the cache
// size that the package operations keep current.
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

private:
    CPath m_ArchivePath;
    CCompressionFilter m_CompressionFilter;
    QAtomicInteger<qint64> m_CacheSize { -1 };
};
