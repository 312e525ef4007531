#pragma once

#include "core/CFilterItem.h"

#include <QAtomicInteger>
#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QWaitCondition>
#include <functional>

#include "db/CDBPackageStatus.h"
#include "db/CDBVersion.h"
#include "misc/CPath.h"
#include "sync/PackageLog.h"

class CArchiveManager;
class CFilterItem;
class CSpace;
class QIODevice;
class QuaZip;

// The contents of a Space's file versions, kept as entries of zip packages
// under the archive path. New versions go into the current package, which
// is ended (and registered in tbl_package as S_NEW) when it grows past
// 2 MiB or 1000 entries. Every write first copies the current package into
// the package log, so that a write cut short by a crash is undone by
// initVersionCache at the next start.
//
// Lock order: the database write lock (CGlobalLocker) first, then
// m_Mutex, then the wait for the current package (m_PackageFree).
class CVersionCache : public QObject, public CDBPackageStatus
{
    Q_OBJECT

public:
    static constexpr qint64 MaxPackageSize = PackageLog::MaxPackageSize;
    static constexpr int MaxPackageEntries = 1000;
    static constexpr int MaxOpenFailures = 3;
    static constexpr qint64 EmptyPackageSize = 62;
    static constexpr qint64 CopyBufferSize = 4194304;
    static constexpr qint64 BackupBlockSize = 65536;
    static constexpr quint32 BlobVersion = 1;

    // archiveManager: the process-wide one unless given (looked up at use).
    explicit CVersionCache(CSpace *space, CArchiveManager *archiveManager = nullptr);
    ~CVersionCache() override;

    void initVersionCache();

    // Reads the file at source (a regular file only, opened without waiting).
    bool copyIn(CArchiveManager *archiveManager, const CPath &source, const QByteArray &entryName,
                QByteArray *resourceID, QByteArray *md5, bool *entryRefused = nullptr);
    // Reads an open, seekable input; source names it for the compression
    // rules and the log. entryRefused: on failure, whether this file's entry
    // could not be written even with the default parameters while the
    // package and its volume were fine (the file itself cannot be packed).
    bool copyIn(CArchiveManager *archiveManager, QIODevice &input, const CPath &source, const QByteArray &entryName,
                QByteArray *resourceID, QByteArray *md5, bool *entryRefused = nullptr);
    // Why a copyOut failed: the package is not there, cannot be read (a
    // damaged package), holds no such entry, or the destination could not be
    // written (DiskFull when the destination's volume had no space left).
    enum CopyOutFailure { CO_None, CO_NoPackage, CO_Damaged, CO_NoEntry, CO_WriteFailed, CO_DiskFull };
    bool copyOut(const QByteArray &resourceID, const QByteArray &entryName, const CPath &destination, QByteArray *md5,
                 qint64 *size, bool overwrite, CopyOutFailure *failure = nullptr);
    // A package that cannot be read is set aside (kept under another name)
    // and no longer counts as cached, so that it is downloaded again. A
    // package never uploaded is the only copy of its versions: it stays, and
    // false is returned with neverUploaded set.
    bool setDamaged(const QByteArray &resourceID, bool *neverUploaded);
    bool copyInAndDecrypt(const QByteArray &resourceID, bool *discard);
    bool copyOutAndEncrypt(const QByteArray &resourceID, QByteArray *md5, bool *exists);
    bool exists(const QByteArray &resourceID);
    bool remove(const QByteArray &resourceID, bool deleteRow);
    void closePackageLog();
    void removeIdlePackageLog();

    // ---- package operations
    bool startPackage();
    bool endPackage(const QByteArray &resourceID, bool force);
    void recoverPackage();
    bool backupPackage(const QByteArray &resourceID);
    void setContainsBackup();
    bool addPackageToDB(const QByteArray &resourceID, qint64 size);
    bool removePackageFromDB(const QByteArray &resourceID, qint64 size, bool deleteRow);
    bool setArchived(const QByteArray &resourceID, bool on);
    // An empty path for a resource id that is not one global-id component.
    CPath getPackageDir(const QByteArray &resourceID, bool create) const;
    CPath getPackagePath(const QByteArray &resourceID, bool create) const;
    qint64 getCurrentPackageSize() const;

    // writeFailed tells a failure of the destination from one of the source.
    static bool copyData(QByteArray *md5, QIODevice *source, QIODevice *destination, qint64 size,
                         bool *writeFailed = nullptr);

    // Diagnostics and tests. The hook runs in copyIn after the backup, before
    // the entry is written.
    void setAfterBackupHook(std::function<void()> hook) { m_AfterBackupHook = std::move(hook); }
    QByteArray getCurrentResourceID() const;
    // Failed removals of the cache folder so far (the archive manager
    // escalates with it); in memory only.
    int getRemovalAttempts() const { return m_RemovalAttempts.loadAcquire(); }
    void raiseRemovalAttempts() { m_RemovalAttempts.fetchAndAddOrdered(1); }
    int getCurrentFileCount() const;

signals:
    void versionEntryChanged(CDBVersion entry);

private:
    // copyIn with the given deflate parameters; matched: they come from a rule.
    bool copyInWith(CFilterItem filter, bool matched, QIODevice &input, const CPath &source, const QByteArray &entryName,
                    QByteArray *resourceID, QByteArray *md5, bool &entryRefused);

    // Called with m_Mutex held.
    bool acquireCurrentPackage(const QByteArray &resourceID);
    void releaseCurrentPackage();
    QuaZip *openPackage(bool *corrupted);
    bool closePackage(QuaZip *zip);
    bool openLog();
    static void keepPackageRowOnRollback(quint32 spaceID, const QByteArray &resourceID, qint64 size);
    // Puts the package back from the backup in the open package log; called
    // with m_Mutex held.
    void restoreBackup();
    // Renames a package file to "<name>.<reason>-<unique id>" in its folder;
    // the file is kept for inspection and no longer counts as the package.
    bool setPackageAside(const CPath &packagePath, const char *reason);
    CPath getSpaceDir() const;
    CArchiveManager *archiveManager() const;
    CPath archivePath() const;
    static bool isValidResourceID(const QByteArray &resourceID);
    // entryFault: the failure lies with this entry (its parameters, its
    // source), not with the package's file.
    bool writeEntry(QuaZip *zip, QIODevice &input, const CPath &source, const CPath &packagePath,
                    const QByteArray &entryName, const CFilterItem &filter, qint64 size, QByteArray *md5,
                    bool &entryFault);
    // After a failed write: a data volume without room for it is marked full
    // (true).
    bool noteFailedWrite(const CPath &packagePath, qint64 size);
    bool copyEntryOut(QuaZip *zip, const CPath &packagePath, const QByteArray &entryName, const CPath &destination,
                      QByteArray *md5, qint64 *size, bool overwrite, CopyOutFailure &failure);

    CSpace *m_CacheSpace;
    CArchiveManager *m_ArchiveManager;
    mutable QMutex m_Mutex;
    QByteArray m_CurrentResourceID;
    int m_CurrentFileCount = -1;
    PackageLog m_PackageLog;
    QWaitCondition m_PackageFree;
    bool m_PackageBusy = false;
    QMap<QByteArray, int> m_OpenFailures;
    std::function<void()> m_AfterBackupHook;
    QAtomicInteger<int> m_RemovalAttempts { 0 };
};
