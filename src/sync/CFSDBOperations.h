#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "core/CRescanErrorInfo.h"
#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "events/CEvent.h"
#include "kernel/CKernel.h"
#include "misc/CPath.h"
#include "sync/CVersionCache.h"
#include "sync/FileDelayType.h"
#include "system/platform/CPlatformFileSystem.h"

class CDBQuery;
class CFileRecord;
class CFileInfo;
class CPreparedContent;
class CSpace;
class CSpaceTask;

// The toolbox with which the sync engine changes a Space folder and the
// local database together. Every step checks its preconditions, changes the
// folder, the rows or both, signals changed rows to the GUI and ends with a
// Status that tells its caller to go on, skip, stop, retry or wait.
//
// An instance lives on the stack of one task run and is used only on that
// task's thread. The synchroniser and the archiver derive from it.
class CFSDBOperations : public QObject, public CKernel
{
    Q_OBJECT

public:
    enum Status {
        Success = 0,
        Skip = 1,
        Abort = 2,
        Error = 3,
        Rescan = 4,
        Delay = 5,
        WaitForDownload = 6,
    };
    Q_ENUM(Status)

    // A file at least this large is shown as busy while it is imported.
    static const qint64 ImportDelaySize = 10485760;
    // insertFSEvents commits after this many events.
    static const int EventBatchSize = 1000;

    // space may be null for an instance that only calls the operations
    // taking a Space id; task may be null.
    CFSDBOperations(CSpace *space, CSpaceTask *task);
    ~CFSDBOperations() override;

    // ---- frame
    // Applies one local purge or unpurge event; the argument receives the
    // event as the handler left it.
    virtual bool process(CEvent &event);
    // Whether the running step may go on.
    virtual bool canContinue();
    // Records the status of a step; true for Success and Skip.
    bool exitProcessing(Status status);
    Status getStatus() const { return m_Status; }
    const CEvent &getEvent() const { return m_Event; }

    // ---- signals to the GUI (only while the Space is active)
    void signalFileEntryChanged(const CDBFile &file);
    void signalFileEntryChanged(const QList<CDBFile> &files);
    void signalVersionEntryChanged(const CDBVersion &version);
    void signalVersionEntryChanged(const QList<CDBVersion> &versions);
    // While held, the two signals above wait for the end of the caller's
    // transaction: releaseHeldSignals sends them once it committed and drops
    // them when it was rolled back, so that no view shows a row that never
    // was stored.
    void holdSignals() { m_HoldSignals = true; }
    void releaseHeldSignals(bool committed);
    // fileDelayed or fileUndelayed for the path of a created or modified
    // file event; false for any other event.
    bool signalDelayedEventInfo(const CEvent &event, quint32 spaceID, bool delayed);
    void signalAllFSEventsUndelayed(quint32 spaceID);

    // ---- path checks
    // The length test of an entry of this Space.
    bool isPathTooLong(const QString &path, const QString &name, bool isDirectory) const;
    // The same below the given root; an empty root tests path and name
    // alone, for a target outside the Space.
    static bool isPathTooLong(const CPath &root, const QString &path, const QString &name, bool isDirectory);
    // Whether an entry may be stored and sent: it fits below the longest
    // Space root a member may have (CSpacePathBudget), and below this
    // Space's own root, which a Space recorded before that limit may exceed.
    bool isBeyondPathBudget(const QString &path, const QString &name, bool isDirectory) const;
    static bool isBeyondPathBudget(const CSpace &space, const QString &path, const QString &name, bool isDirectory);
    // The Windows name rules (without the normal-form test), so that a Space
    // stays portable to members on Windows.
    static bool isPathInvalid(const QString &path);
    static bool isPathOrFileNameInvalid(const QString &path, const QString &name);
    // Whether the version's content is in the version cache; sets or clears
    // the Archived flag of the value (the row is not written).
    bool checkVersionArchived(CDBVersion &version);
    // Marks an entry whose path cannot exist in the folder as Virtual and
    // InvalidPathName (values only).
    void checkPathInvalid(CDBFile &file);
    // The same, storing changed flags of a stored row.
    bool checkPathInvalidAndUpdateDB(CDBFile &file);
    // Tells the user that an entry cannot be kept in the Space's folder
    // (while the Space is active).
    void notifyInvalidPathName(const QString &name);
    static void notifyInvalidPathName(const CSpace &space, const QString &name);
    // The full path of an entry for a change in the folder: inside the Space
    // root, outside its file cache, and not reached through a symbolic link
    // that leads out of the root. False, with a log line, otherwise.
    bool buildEntryPath(const QString &folderText, const QString &name, CPath &fullPath) const;
    // The first steps of it, without a log line or a look at links: the path
    // of the entry below root, or an empty path (refusal, where given, then
    // says why).
    static CPath joinEntryPath(const CPath &root, const QString &folderText, const QString &name,
                               const char **refusal = nullptr);

    // ---- presence and permissions
    bool shouldBeInFS(const CDBFile &file, bool metaToo) const;
    bool shouldBeInFSOrVirtual(const CDBFile &file, bool metaToo) const;
    bool canRestoreInFS(const CDBFile &file, bool metaToo) const;
    static void checkAndCorrectPermissions(CDBFile &file);
    static void checkAndCorrectPermissions(CFileRecord &record);
    // "CFSDBOperations::Status (Rescan)"; a value without a name prints as
    // its number.
    static QString statusToString(Status status);

    // ---- file-system event tables
    bool insertFSEvents(const QList<CEvent> &events, bool scheduleTasks, bool delayed);
    // path is relative to the Space root.
    bool scheduleCreateFileVersion(const CPath &path);
    // path is the full path of the entry in the Space folder.
    bool setRescanErrorAndTriggerScan(const CPath &path, CRescanErrorInfo::Error error);
    bool delayFSEvent(const CEvent &event);
    bool completeFSEvent(const CEvent &event, bool fromDelayedTable);
    // While deferred (an archiver batch), completeFSEvent completes the
    // event's history at once and leaves its queue row to
    // removeCompletedFSEvents, which deletes the rows so left in one
    // statement per table inside the open transaction; every other
    // statement here on the two tables removes them first, so none meets a
    // completed event's row. Turning it off forgets the rows left.
    void deferFSEventRemoval(bool on);
    bool removeCompletedFSEvents();
    bool removeFSEvents(quint32 spaceID, bool fromDelayedTable);
    bool removeAllFSEvents(quint32 spaceID);

    // ---- purge, unpurge and download queues
    bool scheduleUnpurgeDir(const CDBFile &dir, bool recursive);
    bool scheduleUnpurgeFile(const CDBFile &file, const CDBVersion &version);
    bool schedulePurgeDir(const CDBFile &dir);
    bool schedulePurgeFile(const CDBFile &file);
    // Takes back the purge queued when the entry turned virtual.
    bool withdrawPurge(const CDBFile &entry);
    bool scheduleDownloadBlob(const CDBVersion &version);
    bool scheduleDownloadBlobAndUnpurge(const CDBFile &file, const CDBVersion &version);

    // ---- blobs and time stamps
    bool createBlob(const CDBFile &file, CDBVersion &version);
    bool importBlob(const CDBFile &file, CDBVersion &version, const CPath &source);
    // A file whose content cannot be packed even with the default
    // parameters: logged, its change marked failed in the history and
    // skipped, so that the Space's later changes go on.
    bool leaveOutUnpackableFile(const CPath &source);
    bool correctTimeStampsInFS(const CDBFile &dir);
    bool correctTimeStampsInFS(const CDBFile &file, const CDBVersion &version);

    // ---- restoring and exporting versions
    bool restoreDirInFS(const CDBFile &dir);
    // version: its size and fingerprint follow the cached copy when they differ.
    bool restoreFileVersionInFS(const CDBFile &file, CDBVersion &version);
    // An existing file at the export path is replaced (the user confirmed it);
    // a folder there is never removed.
    bool exportFileVersionInFS(const CDBFile &file, const CDBVersion &version, const QString &exportPathAndName);
    // No status: whether the backup copy was the version and is now at target
    // (movedFrom: the backup path, when the file was moved rather than copied).
    bool restoreFileFromBackupInFS(const CDBFile &file, const CDBVersion &version, const CPath &target, bool move,
                                   CPath *movedFrom = nullptr);
    // The status of a restore whose copy out of the version cache failed:
    // Delay when the Space folder could not be written (full: the Space's
    // disk-full status is set), a new download for a missing or damaged
    // package, Skip when the version cannot exist.
    bool handleFailedCopyOut(const CDBFile &file, const CDBVersion &version, CVersionCache::CopyOutFailure failure);
    bool handleDamagedPackage(const CDBFile &file, const CDBVersion &version);
    // Removes a restore temporary, or gives a file moved out of the backup back.
    void giveBackRestoreTemporary(const CPath &temporary, const CPath &movedFrom);

    // ---- moving and removing in the folder
    bool moveFileInFS(const CDBFile &source, CDBFile &target);
    bool deleteFSDir(const CPath &path, bool recursive);
    bool deleteFSFile(const CPath &path);

    // ---- deleting and new entry rows
    // Where a deletion walk starts (Space-relative) and how many folders it
    // may climb.
    static bool calculateDeletePath(const CDBFile &target, const CDBFile &trashRoot, CPath &deletePath, int &depth);
    // path is relative to the Space root.
    // After a local move (`afterLocalMove`) a file at an old folder's place
    // is a new entry made there since, not the folder: the row goes, the
    // file stays for its own creation.
    bool deletePath(const CPath &path, int depth, bool trashed, bool afterLocalMove = false);
    bool deleteFilteredDirContentInFS(const CDBFile &dir);
    bool deleteDirInFS(const CDBFile &dir);
    bool deleteFileVersionInFS(const CDBFile &file, const CDBVersion &version);
    static bool createEntryFromRecord(const CFileRecord &record, CDBFile &newFile, CDBVersion &newVersion,
                                      CSpace *space);
    bool createDirectoryFromRecord(const CFileRecord &record, CDBFile &newFile);
    bool createFileFromRecord(const CFileRecord &record, CDBFile &newFile, CDBVersion &newVersion);
    CDBFile createForcedDirectory(const CDBFile &model, const QString &path, const QString &name);

    // Copies a removal set aside under a private name and left in the
    // folder when the program ended before it removed them (at the Space's
    // start, before anything scans): one still the version its name carries
    // goes back to its place when its row still holds it there and the
    // place is free, or is removed when that version's content is in the
    // version cache; any other is kept as "<name>_copy_<n>" beside it, for
    // the next scan to record. The number dealt with.
    int recoverRemovalLeftovers();
    bool recoverRemovalLeftover(const CPath &aside);

    // ---- purging and unpurging local copies
    bool purgeFile(CDBFile dbFile);
    // purgeFile for a file a member moves to `target` that is taken out of
    // the folder to be written afresh there (a clash of names at the new
    // place, a place that keeps no copy). A copy recorded on disk that is no
    // longer at its place, the moved file's or that of an entry whose name
    // the move meets, was renamed or removed here since the last scan: the
    // scan records that first (Rescan) and the move is tried again.
    bool purgeFileMovedAway(const CDBFile &file, const CDBFile &target);
    bool purgeDirectory(CDBFile dbDir);
    bool purgeDirContent(CDBFile target);
    bool unPurgeFile(CDBFile dbFile);
    bool unPurgeFileVersion(CDBFile dbFile, const CDBVersion &dbVersion);
    bool unPurgeDirectory(CDBFile dbDir);
    bool unPurgeDirContent(CDBFile target);

    // ---- virtual entries
    bool virtualize(CDBFile &target);
    bool isPathVirtual(const CDBFile &target);
    bool devirtualize(CDBFile &target);

    // ---- name conflicts and forced paths
    bool checkAndHandleNameConflict(CDBFile &file);
    // Whether a real row no longer has its entry at its place, its move or
    // deletion still to be stored. Nothing here tells: false; the archiver
    // looks at the folder.
    virtual bool hasLeftItsPlace(const CDBFile &row) const;
    // checkAndHandleNameConflict at the place a moved or trashed entry left,
    // once its row has left it (Skip while a folder's row still stands there
    // until its content has moved: deletePath judges the name when it clears
    // that row).
    bool checkNameConflictAtPlaceLeft(CDBFile &source);
    // A version made here from a copy that no longer followed the file's
    // current version (a member's version arrived meanwhile) conflicts with
    // it: both versions and the file are marked, inside the caller's
    // transaction.
    bool markLocalVersionConflict(CDBFile &file, CDBVersion &version);
    // Whether the version is the one with the id or descends from it (its
    // parents followed up, a bounded number of steps).
    static bool descendsFrom(const CDBVersion &version, quint32 ancestorID);
    // Whether the copy in the folder is an edit of this device that is in
    // an open version conflict with the version to write: it stays until
    // the conflict is resolved.
    bool isLocalEditInConflict(const CDBVersion &inFolder, const CDBVersion &wanted) const;
    // The entries whose names differ from the file's in letter case only,
    // the file included (when it is stored). ok false when they could not
    // be read.
    QList<CDBFile> nameGroupOf(const CDBFile &file, bool *ok = nullptr) const;
    // Whether every row among `rows` that records a copy on disk (real, not
    // below a virtual folder, CurrentVersionIDInFS != 0) still has it at its
    // exact place. One that left it was renamed, removed or replaced here
    // since the last scan: a rescan is requested (false, Rescan) before
    // anything changes, and the step is tried again once the scan has
    // recorded that. A place buildEntryPath refuses is not judged.
    bool requireCopiesInPlace(const QList<CDBFile> &rows);
    // requireCopiesInPlace for the entries an entry about to take its name
    // would meet in a clash (its name group; the entry itself, and for a
    // folder the row of its exact name it takes again, left out). Nothing
    // for an entry in the trash.
    bool requireRivalsInPlace(const CDBFile &entry);
    // The folder that nameGroupOf reads the file's group in, and its text.
    static CPath nameGroupFolder(const CDBFile &file);
    static QString nameGroupFolderText(const CDBFile &file);
    // What checkAndHandleNameConflict does for an entry just stored whose
    // name group, read in the same transaction before it was stored, was
    // empty: its group is the entry alone (or nothing, when the group's
    // filter leaves it out), and the group need not be read again. The entry
    // must hold the values of its row.
    bool settleNameOfLoneEntry(CDBFile &file);
    // After the purge of a name-conflict entry, queues the restore of the
    // entry that keeps the name and was kept out of the folder by it.
    bool followPurgedNameConflict(const CDBFile &purged);
    bool setNameConflict(CDBFile &path, bool virtualize);
    bool clearNameConflict(CDBFile &path);
    static CDBFile chooseEntryToDevirtualize(const QList<CDBFile> &paths);
    bool forcePathInFS(const CDBFile &entry);

    // ---- outgoing events built from rows
    static CEvent createDirectoryEvent(const CDBFile &dir, CSpace *space, const QByteArray &eventGroupGlobalID);
    static CEvent createFileVersionEvent(bool createType, const CDBFile &file, const CDBVersion &version,
                                         const CDBVersion &parentVersion, CSpace *space,
                                         const QByteArray &eventGroupGlobalID);
    static CEvent createSetCurrentVersionEvent(const QByteArray &eventGroupGlobalID, const QList<CDBVersion> &versions,
                                               const CDBVersion &version);
    static CEvent createMoveEvent(const CDBFile &target, const CDBFile &source, const CDBFile &trashRoot,
                                  CSpace *space, const QByteArray &eventGroupGlobalID);

    // Test seams, empty in the program: called after the copy of an import
    // (before the source is compared with its state before the copy), and
    // applied to the modification time that the time correction sets.
    static void setImportCopiedHook(const std::function<void()> &hook);
    // Called with the source of an import before the import opens it.
    static void setImportOpeningHook(const std::function<void(const CPath &)> &hook);
    // Called with the path a copy was moved to on its way out of the folder
    // (parked, or set aside under a private name to be removed), before it
    // is checked again.
    static void setParkedHook(const std::function<void(const CPath &)> &hook);
    static void setTimeToSetHook(const std::function<QDateTime(const QDateTime &)> &hook);

signals:
    void fileEntryChanged(CDBFile entry);
    void versionEntryChanged(CDBVersion entry);
    // The entries a batch changed, once it committed, in one hand-over to
    // the hub's thread: a queued signal per entry woke that thread and
    // contended for its event queue hundreds of times per commit. The hub
    // then emits fileEntryChanged and versionEntryChanged for each.
    void entriesChanged(QList<CDBFile> files, QList<CDBVersion> versions);
    void fileDelayed(quint32 spaceID, QString path, QString name, bool isDir, bool trashed,
                     ZQ::FileDelayType delayType);
    void fileUndelayed(quint32 spaceID, QString path, QString name, bool isDir, bool trashed,
                       ZQ::FileDelayType delayType);
    void fileAllUndelayed(quint32 spaceID, ZQ::FileDelayType delayType);

protected:
    // The handlers of the local purge and unpurge events (m_Event).
    virtual bool processPurgeFile();
    virtual bool processPurgeDirectory();
    virtual bool processUnPurgeFileVersion();
    virtual bool processUnPurgeDirectory();

    // While on (an archiver batch), buildEntryPath resolves the Space root's
    // real path once rather than for every entry; turning it on or off
    // forgets what was resolved.
    void keepRealRoot(bool on);
    // While the real root is kept, buildEntryPath also resolves the real
    // path of an entry's folder once per event: the handlers of one event
    // build the same entry's path several times. Called when an event
    // begins.
    void forgetRealFolder();
    // While the real root is kept, the Space root's descriptor for the opens
    // below it (folder checks, lock probe, import) is opened once per event
    // rather than for each of them; forgetRealFolder closes it, so a root
    // swapped between two events is opened anew. InvalidHandle outside a
    // batch, for another root, or when the root cannot be opened: the
    // callers then open it themselves, as they do without a batch.
    int heldRootHandle(const CPath &root) const;
    // Whether a file about to be archived can be locked exclusively and
    // nobody else has it open (CFSLock::canLockExclusive, with its log
    // lines). Below a held root, the descriptor of the probe (opened as the
    // import opens it, its lock made shared at once) is kept for the
    // import of that file, which then opens nothing again; dropProbedFile
    // closes one the event did not import. Any other failure of that open
    // than a conflicting lock is probed again by the path, as without a
    // held root.
    bool probeUnusedFile(const CPath &path);
    void dropProbedFile();
    bool fileTimesAgree(const CFileRecord &disk, const CFileRecord &rows) const;

    CEvent m_Event;
    Status m_Status = Success;
    CSpace *m_Space = nullptr;
    CSpaceTask *m_Task = nullptr;
    // Name clashes checkAndHandleNameConflict met (its rows changed flags).
    quint64 m_NameClashesMet = 0;
    // Content prepared ahead for the file at m_PreparedSource (an archiver
    // run's); the import of that file takes it.
    std::shared_ptr<const CPreparedContent> m_Prepared;
    CPath m_PreparedSource;
    // The status a file's rows were made from (an archiver's, for the file
    // at m_RowsStatusSource): its import reads the file only while the
    // descriptor shows that size and modification time.
    CPlatformFileSystem::EntryTimes m_RowsStatus;
    CPath m_RowsStatusSource;
    // The status of the imported file's path, read after the copy to see
    // that the path still names it (for the file at m_ImportedSource): the
    // steps after the import compare with it instead of reading it again.
    CPlatformFileSystem::EntryTimes m_ImportedStatus;
    CPath m_ImportedSource;

private:
    // The real path of the Space root, from the cache while one is kept.
    QString realRootOf(const CPath &root) const;
    // Whether a folder (or, when missing, its nearest existing ancestor)
    // lies inside the root once its links are resolved; the second resolves
    // the real paths, where the kernel cannot resolve beneath a folder.
    bool isFolderInsideRoot(const CPath &root, const CPath &folder) const;
    bool isRealFolderInsideRoot(const CPath &root, const CPath &folder) const;

    bool m_KeepRealRoot = false;
    mutable CPath m_KeptRoot;
    mutable QString m_KeptRealRoot;
    // The last folder buildEntryPath found inside the root for the current
    // event.
    mutable CPath m_KeptFolder;
    mutable int m_HeldRootHandle = -1;
    mutable CPath m_HeldRoot;
    // The descriptor probeUnusedFile kept (a shared lock held), for the
    // file at m_ProbedSource, and its status read at the open.
    int m_ProbedHandle = -1;
    CPath m_ProbedSource;
    CPlatformFileSystem::EntryTimes m_ProbedStatus;
    // The file below the Space root opened and locked without waiting, as
    // CPlatformFileLock::lockRegularFile does, through the held root when
    // there is one.
    int lockFileBelowRoot(const CPath &root, const CPath &path, bool exclusive,
                          CPlatformFileSystem::EntryTimes *status) const;

    bool isActivePhase() const;
    void emitFileEntryChanged(const CDBFile &file);
    void emitVersionEntryChanged(const CDBVersion &version);

    bool m_HoldSignals = false;
    bool m_DeferFSEventRemoval = false;
    // The rows completeFSEvent left, by table: [0] tbl_eventfs, [1] tbl_eventfsdelayed.
    QList<quint32> m_CompletedFSEvents[2];
    QList<CDBFile> m_HeldFiles;
    QList<CDBVersion> m_HeldVersions;

    bool spaceKeepsLocalFiles(const CDBFile &file, bool metaToo) const;
    bool queuePurgeUnpurgeEvent(quint32 spaceID, CEvent &event);
    // The queued purge of an entry, the same for every request of it.
    CEvent purgeEventOf(const CDBFile &entry) const;
    bool waitForGuiDownload(const CDBVersion &version);
    bool isStoredUnpurgeEventOf(const CDBFile &file, const CDBVersion &version) const;
    // What one transaction of insertFSEvents knows of the rows waiting in
    // the two tables.
    struct WaitingRows;
    // One event of insertFSEvents; false ends the batch.
    bool storeFSEvent(CEvent event, const QByteArray &eventMD5, WaitingRows &waiting, bool scheduleTasks, bool delayed,
                      quint32 *lastTrigger);
    bool mergeIntoRow(quint32 id, const QByteArray &storedEvent, CEvent &event, const QByteArray &eventMD5,
                      bool delayedTable);
    void queueArchiverTrigger(quint32 taskBit, bool scheduleTasks, quint32 *lastTrigger);
    // The checks every operation that writes an entry back into the folder
    // asserts: false, with the status Skip, when the path cannot exist here.
    bool checkWritablePath(const CDBFile &file);
    bool requestRescan(const CPath &path, CRescanErrorInfo::Error error);
    // The walk of purgeDirContent and unPurgeDirContent.
    bool processDirContent(const CDBFile &target, bool purge);
    // Whether the folder on disk holds, at any depth, an entry that no row
    // records as present there; true also when that cannot be told.
    bool holdsUnrecordedEntries(const CDBFile &dir);
    // The folder above full exists, made by forcePathInFS where needed;
    // false with its status otherwise (Skip under a virtual folder).
    bool forceParentInFS(const CDBFile &entry, const CPath &full);
    bool recordFileVersionInFS(CDBFile &file, const CDBVersion &version);
    bool writeRowAttributes(const CPath &path, const CDBFile &row);
    // The unique temporary file of a restore inside the Space's file cache
    // folder; empty when it cannot be made.
    CPath makeRestoreTemporary();
    // What lies at a path with exactly its letter case.
    enum DiskEntry { DE_Missing, DE_File, DE_Folder };
    static DiskEntry diskEntryAt(const CPath &path);
    // The Space-relative path of a row ("/" for the Space root).
    static CPath rowPath(const CDBFile &row);
    // An entry of the same name in another letter case, on a file system
    // that ignores case.
    static bool existsInOtherCase(const CPath &path);
    // The Space file cache of the version's Space, when there is one. The
    // copy is checked again once parked: one still open elsewhere or
    // written to in the moment of the move is no longer sure to be the
    // version and goes back to path (a file that took the place meanwhile
    // is kept beside it); false with changed set.
    bool parkInSpaceFileCache(const CPath &path, const CDBFile &file, const CDBVersion &version, bool *changed);
    // Removes a copy that could not be parked: it is moved to a private name
    // in its folder, checked there as a parked copy is, and removed; one
    // that fails the check goes back (Delay).
    bool removeUnparkedCopy(const CPath &path, const CDBFile &file, const CDBVersion &version);
    // A copy moved to a name no program opens: nobody has it open any more
    // and it is still the version.
    bool isUntouchedVersion(const CPath &movedTo, const CDBFile &file, const CDBVersion &version);
    // A copy of the parked file at target; it stays parked until dropped.
    bool copyFromSpaceFileCache(const CDBVersion &version, const CPath &target);
    void dropFromSpaceFileCache(const CDBVersion &version);
    // Moves a parked copy that is not the version back to path.
    void unparkChangedCopy(const CPath &parked, const CPath &path);
    // Which stored version the file on disk is; Delay when none.
    bool identifyVersionOnDisk(const CDBFile &file, const CFileInfo &info, CDBVersion &versionInFS, bool &identical);
};
