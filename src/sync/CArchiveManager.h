#pragma once

#include <QAtomicInteger>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QtGlobal>

#include "core/CCompressionFilter.h"
#include "misc/CPath.h"
#include "sync/CCleanupArchiveTask.h"
#include "sync/CFindActualCacheSize.h"

class QIODevice;
#include "sync/CRemoveArchiveJunkTask.h"
#include "sync/CVersionCache.h"

class CPreparedContent;
class CSpace;

// The process-wide front of the Spaces' version caches (sArchiveManager).
// It owns the archive path ("versionCache" in the data folder), the folder
// of restored versions and the to-delete folder, forwards the cache
// operations of a Space to that Space's cache, books uploads in
// tbl_package, removes stubborn files and folders with escalating measures,
// keeps the cache size and owns the three maintenance tasks.
//
// Lock order: the database write lock (CGlobalLocker) before m_Mutex.
class CArchiveManager : public QObject
{
    Q_OBJECT

public:
    // The archive path is "versionCache" in the data folder unless given.
    // A manager made outside the accessor (tests) is the accessor's object
    // while it lives.
    explicit CArchiveManager(const CPath &archivePath = CPath());
    ~CArchiveManager() override;

    // ---- forwarders to the version cache of a Space (false for an unknown Space)
    bool copyIn(quint32 spaceID, const CPath &source, const QByteArray &entryName, QByteArray *resourceID,
                QByteArray *md5);
    // From an open, seekable input that source names; entryRefused and
    // prepared as CVersionCache::copyIn takes them.
    bool copyIn(quint32 spaceID, QIODevice &input, const CPath &source, const QByteArray &entryName,
                QByteArray *resourceID, QByteArray *md5, bool *entryRefused = nullptr,
                const CPreparedContent *prepared = nullptr);
    bool copyOut(quint32 spaceID, const QByteArray &resourceID, const QByteArray &entryName, const CPath &destination,
                 QByteArray *md5, qint64 *size, bool overwrite, CVersionCache::CopyOutFailure *failure = nullptr);
    bool exists(quint32 spaceID, const QByteArray &resourceID);
    bool remove(quint32 spaceID, const QByteArray &resourceID, bool deleteRow);
    bool copyInAndDecrypt(quint32 spaceID, const QByteArray &resourceID, bool *discard);

    // ---- upload bookkeeping
    // Writes the blob of a package for upload; needsUpload tells whether it
    // must go to the server (false when it went before or is gone).
    bool prepareForUpload(quint32 spaceID, const QByteArray &resourceID, QByteArray *md5, bool *needsUpload);
    // The package's blob is on the server: S_UPLOADED.
    bool uploadComplete(const QByteArray &resourceID, quint32 spaceID);

    // ---- removal; links are unlinked, never followed
    // True when the folder is gone, moved aside or given up on. The attempt
    // (0 first) escalates: a notification at 0, a rename aside from 3, giving
    // up from 6.
    bool getRidOfDirectory(const CPath &folder, int attempt, bool recursive);
    bool getRidOfFile(const CPath &file);
    // Removes the Space's cache folder and its tbl_package rows.
    bool removeVersionCache(const QSharedPointer<CSpace> &space);

    // The process-wide manager when it exists (null otherwise; nothing is made).
    static CArchiveManager *existing();

    // ---- paths
    // "versionCache" in the data folder.
    static CPath defaultArchivePath();
    CPath getArchivePath() const { return m_ArchivePath; }
    // Empty when create is set and the folder cannot be made.
    CPath getToDeletePath(bool create);
    CPath getRestoredVersionsPath();
    // A new "Junk_<n>" in the to-delete folder, n the smallest free number.
    CPath getJunkPath();
    CCompressionFilter *getCompressionFilter() { return &m_CompressionFilter; }

    // ---- cache size: -1 while unknown
    qint64 getCacheSize() const;
    void setCacheSize(qint64 size);
    bool ensureCacheSize();
    bool recalculateCacheSize();
    // Adds a signed byte count while the size is known.
    void addToCacheSize(qint64 bytes);

    // ---- cleanup
    // Starts a cleanup of the version cache: asked by the user, or by a
    // Space that no longer keeps its versions. freed and amount (optional)
    // receive the progress so far and the amount to free.
    void startCleanup(bool userRequested, qint64 *freed, qint64 *amount);
    void cacheLimitChanged();
    void startJunkSearch();
    void stopJunkSearch();
    void stopUserCleanup();
    bool isJunkSearchActive() const { return m_JunkSearchActive.loadAcquire() != 0; }
    void setCleanupProgress(qint64 freed, qint64 amount);
    void setJunkProgress(qint64 removed);
    void clearJunkProgress();
    // Raised by the measuring task.
    void setJunkAmount(qint64 amount) { m_JunkAmount.storeRelease(amount); }

    qint64 getCleanupFreed() const { return m_CleanupFreed.loadAcquire(); }
    qint64 getCleanupAmount() const { return m_CleanupAmount.loadAcquire(); }
    qint64 getJunkRemoved() const { return m_JunkRemoved.loadAcquire(); }
    qint64 getJunkAmount() const { return m_JunkAmount.loadAcquire(); }
    static QList<qint64> getCacheSizeChoices();

    // The number of cleanups started so far, and whether the cleanup runs
    // for the user.
    int getCleanupRequestCount() const { return m_CleanupRequests.loadAcquire(); }
    bool isUserRequested() const { return m_CleanupTask.isUserRequested(); }

    CCleanupArchiveTask *getCleanupTask() { return &m_CleanupTask; }
    CFindActualCacheSize *getFindCacheSizeTask() { return &m_FindCacheSizeTask; }
    CRemoveArchiveJunkTask *getRemoveJunkTask() { return &m_RemoveJunkTask; }

signals:
    void doShowMessage(quint32 type, QString msg, quint32 spaceID, quint32 intervall);
    void doVersionCacheCleanupProgress(qint64 freed_so_far, qint64 amount_to_free);

private:
    // The Space, held without its lock; null for an unknown id.
    QSharedPointer<CSpace> findSpace(quint32 spaceID) const;
    bool storeTotalPackageSize();
    bool insertNotCachedRow(quint32 spaceID, const QByteArray &resourceID);
    void emitProgress();

    mutable QMutex m_Mutex;
    qint64 m_CacheSize = -1;
    QAtomicInteger<qint64> m_CleanupFreed { 0 };
    QAtomicInteger<qint64> m_CleanupAmount { 0 };
    QAtomicInteger<qint64> m_JunkRemoved { 0 };
    QAtomicInteger<qint64> m_JunkAmount { 0 };
    QAtomicInteger<int> m_CleanupRequests { 0 };
    CPath m_ArchivePath;
    CPath m_RestoredVersionsPath;
    CCompressionFilter m_CompressionFilter;
    QAtomicInteger<int> m_JunkSearchActive { 0 };
    // Withdrawn first in the destructor, before anything they use goes.
    CCleanupArchiveTask m_CleanupTask;
    CFindActualCacheSize m_FindCacheSizeTask;
    CRemoveArchiveJunkTask m_RemoveJunkTask;
};
