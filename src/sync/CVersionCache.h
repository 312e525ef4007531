#pragma once

#include "core/CFilterItem.h"

#include <QAtomicInteger>
#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QWaitCondition>
#include <functional>

#include "db/CDBPackageStatus.h"
#include "db/CDBVersion.h"
#include "misc/CPath.h"
#include "sync/PackageLog.h"

class CArchiveManager;
class CFilterItem;
class CPreparedContent;
class CSpace;
class QIODevice;
class QThread;
class QuaZip;

// The contents of a Space's file versions, kept as entries of zip packages
// under the archive path. New versions go into the current package, which
// is ended (and registered in tbl_package as S_NEW) when it grows past
// 2 MiB or 1000 entries. Every write first copies the current package into
// the package log, so that a write cut short by a crash is undone by
// initVersionCache at the next start. A write session (the archiver's
// batch) takes that copy once for all of its writes and keeps the package
// open between them.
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
    // From this size on a copy hashes on a second thread beside the copy.
    static constexpr qint64 ParallelHashSize = 2 * CopyBufferSize;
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
    // prepared: the input's content made ready ahead (read from a file of
    // the input's stamp, which the caller checked); the entry is written from
    // it where it was deflated with the parameters the file's rule gives,
    // else the input is read.
    bool copyIn(CArchiveManager *archiveManager, QIODevice &input, const CPath &source, const QByteArray &entryName,
                QByteArray *resourceID, QByteArray *md5, bool *entryRefused = nullptr,
                const CPreparedContent *prepared = nullptr);
    // Why a copyOut failed: the package is not there, cannot be read (a
    // damaged package), holds no such entry, or the destination could not be
    // written (DiskFull when the destination's volume had no space left).
    enum CopyOutFailure { CO_None, CO_NoPackage, CO_Damaged, CO_NoEntry, CO_WriteFailed, CO_DiskFull };
    bool copyOut(const QByteArray &resourceID, const QByteArray &entryName, const CPath &destination, QByteArray *md5,
                 qint64 *size, bool overwrite, CopyOutFailure *failure = nullptr);
    // A package that cannot be read is set aside (kept under another name)
    // and no longer counts as cached, so that it is downloaded again. A
    // package never uploaded is the only copy of its versions: it stays, and
    // false is returned with neverUploaded set. damagedBefore: a copy of the
    // package was set aside as damaged already (the server's copy is damaged
    // too); only the newest set-aside copy is kept.
    bool setDamaged(const QByteArray &resourceID, bool *neverUploaded, bool *damagedBefore = nullptr);
    // A [Critical] line naming the package's versions and the decryption
    // error notification, for versions that cannot be restored because no
    // readable copy of their package exists; filePath may be empty.
    void reportUnreadablePackage(const QByteArray &resourceID, const QString &filePath, const char *why);
    bool copyInAndDecrypt(const QByteArray &resourceID, bool *discard);
    bool copyOutAndEncrypt(const QByteArray &resourceID, QByteArray *md5, bool *exists);
    // Whether the package is the current one and a write may still add an
    // entry to it; a package that is full is ended by the next write, so
    // ending it earlier changes none of its contents.
    bool takesMoreEntries(const QByteArray &resourceID) const;
    bool exists(const QByteArray &resourceID);
    bool remove(const QByteArray &resourceID, bool deleteRow);
    void closePackageLog();
    void removeIdlePackageLog();

    // ---- write sessions
    // Between beginWriteSession and endWriteSession, the copyIns of the
    // calling thread keep the current package open, and its backup in the
    // package log is taken once, before the session's first entry into
    // that package, instead of opening, backing up and closing the package
    // for every entry. The session is meant for writes whose versions one
    // transaction of the caller stores: a crash within the session puts the
    // package back as it was before it, and that transaction is lost as
    // well. Another thread's copyIn waits for the end of the session; an
    // operation of the session's own thread on the current package (a read,
    // its end) closes the open package first.
    void beginWriteSession();
    // Closes the open package and drops its backup; to be called before the
    // caller's transaction commits. False when an entry written in the
    // session is gone (a later write or the close failed, and the package
    // was put back from its backup) or the backup could not be dropped:
    // the caller must then roll back the versions it stored in the session.
    bool endWriteSession();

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
    bool copyInWith(CFilterItem filter, bool matched, QIODevice &input, const CPreparedContent *prepared,
                    const CPath &source, const QByteArray &entryName, QByteArray *resourceID, QByteArray *md5,
                    bool &entryRefused);

    // With the session's package open: writes the entry there (taking the
    // package's backup first when the session has none of it).
    bool copyInSession(const CFilterItem &filter, QIODevice &input, const CPreparedContent *prepared,
                       const CPath &source, const QByteArray &entryName, qint64 sourceSize, QByteArray *resourceID,
                       QByteArray *md5, bool &entryRefused);
    // Holds the current package for the session and opens it; false (the
    // package released) when that failed. Called with m_Mutex held, which it
    // may release and take again.
    bool openSessionPackage(const CFilterItem &filter, qint64 sourceSize, QByteArray &currentID);
    bool isSessionThread() const;
    // Closes the session's open package and releases it; a close that fails
    // puts the package back from its backup. Called with m_Mutex held.
    void parkSession();
    // After a failed write in the session: the package back from its backup.
    void undoSessionWrite(const CPath &packagePath);

    // Called with m_Mutex held; the calling thread's own session closes its
    // package first.
    bool acquireCurrentPackage(const QByteArray &resourceID);
    void releaseCurrentPackage();
    QuaZip *openPackage(bool *corrupted);
    bool closePackage(QuaZip *zip);
    // Opens the package log (a damaged one is set aside first); with
    // m_Mutex held. A log read from disk that names no package marks the
    // packages without a row to be looked for.
    bool openLog();
    // Packages in the Space's folder that versions name and that have no
    // row get their row as ended packages (S_NEW); the current package is
    // left alone. With the database write lock and m_Mutex held.
    void registerUnlistedPackages();
    // The same when a log read from disk named no package since the last look.
    void registerUnlistedPackagesIfLost();
    static void keepPackageRowOnRollback(quint32 spaceID, const QByteArray &resourceID, qint64 size);
    // Puts the package back from the backup in the open package log; called
    // with m_Mutex held.
    void restoreBackup();
    // Renames a package file to "<name>.<reason>-<unique id>" in its folder;
    // the file is kept for inspection and no longer counts as the package.
    // Older copies set aside for the same reason are removed: only the
    // newest is kept.
    bool setPackageAside(const CPath &packagePath, const char *reason);
    // Names of the files in the package's folder set aside for the reason.
    static QStringList asideCopies(const CPath &packagePath, const char *reason);
    // Whether the zip directory of the file at path reads through to its end.
    static bool hasSoundDirectory(const CPath &path);
    // Whether every entry of the zip at path reads through with its CRC.
    static bool hasSoundEntries(const CPath &path);
    // Removes the named copies set aside beside the package.
    static void dropDamagedCopies(const CPath &packagePath, const QStringList &names);
    CPath getSpaceDir() const;
    CArchiveManager *archiveManager() const;
    CPath archivePath() const;
    static bool isValidResourceID(const QByteArray &resourceID);
    // Writes content deflated ahead into an entry opened raw; its MD5 to md5.
    static bool writePrepared(const CPreparedContent &prepared, QIODevice &entry, QByteArray *md5, bool *writeFailed);
    // entryFault: the failure lies with this entry (its parameters, its
    // source), not with the package's file.
    bool writeEntry(QuaZip *zip, QIODevice &input, const CPreparedContent *prepared, const CPath &source,
                    const CPath &packagePath, const QByteArray &entryName, const CFilterItem &filter, qint64 size,
                    const QDateTime &made, QByteArray *md5, bool &entryFault);
    // The local time an entry of the open session is made at, as
    // QDateTime::currentDateTime() gives it; with m_Mutex held.
    QDateTime sessionEntryTime();
    // The size of the file at path (followed); 0 where there is none.
    static qint64 fileSize(const CPath &path);
    // getPackagePath(resourceID, false) for the open session; with m_Mutex held.
    CPath sessionPackagePath(const QByteArray &resourceID);
    // The current package's size, from its open file while the session
    // has it open.
    qint64 sessionPackageSize(const QByteArray &resourceID);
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
    // Set by openLog, cleared by registerUnlistedPackagesIfLost; guarded by m_Mutex.
    bool m_LookForUnlistedPackages = false;
    QAtomicInteger<int> m_RemovalAttempts { 0 };

    // The open write session, guarded by m_Mutex: its thread, the current
    // package while the session holds it open, the package whose state
    // before the session the package log holds, the entries written into it
    // since, and whether one of those was lost.
    struct WriteSession
    {
        QThread *owner = nullptr;
        QuaZip *zip = nullptr;
        QByteArray backupOf;
        int entries = 0;
        bool lost = false;
        // The local time's offset from UTC, read at the session's first entry.
        bool offsetRead = false;
        int localOffset = 0;
        // The path of the package named, made once a session.
        QByteArray pathOf;
        CPath packagePath;
    };
    WriteSession m_Session;
};
