#pragma once

#include <QDateTime>
#include <QObject>
#include <QReadWriteLock>
#include <QSet>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

#include "core/CRescanErrorList.h"
#include "core/CFSNotificationBuffer.h"
#include "core/CScanJob.h"
#include "core/CDeviceMemberCache.h"
#include "core/CSpaceUser.h"
#include "core/CTaskCoordinator.h"
#include "core/ICoreSpaces.h"
#include "core/ISpaceSyncState.h"
#include "db/IScheduleTaskSpace.h"
#include "fs/CFSVolumeInfo.h"
#include "kernel/CKernel.h"
#include "misc/CPath.h"
#include "transfer/CTransferUrl.h"
#include "transfer/ATransfer.h"

class CDBQuery;
class CEncryptedXMLWriter;
class CSpaceTaskScheduler;

// The in-memory object of one Space: its tbl_space row with the meta values,
// its phase, its lock and its status. Every change is written to the
// database before memory and announced with doSpaceModified.
//
// Lock modes: 0 none, 1 read, 2 write, 3 write plus the database write lock
// (taken before the Space lock, released after it).
class CSpace : public QObject, public CKernel, public ICoreSpace, public IScheduleTaskSpace
{
    Q_OBJECT

public:
    enum Phase : int {
        P_INIT_JOIN = 0,
        P_INIT_RECOVER = 1,
        P_JOINING = 2,
        P_RECOVERING = 3,
        P_UNPURGE_SPACE_IN_FS = 4,
        P_UNPURGING_SPACE_IN_FS = 24,
        P_UNPURGING_SPACE_FROM_BACKUP = 26,
        P_ACTIVE_IMPORT_SPACE_FROM_FS = 23,
        P_ACTIVE = 5,
        P_RECOVER_DELINFS = 6,
        P_RECOVER_BACKUPFS = 7,
        P_USER_LEAVING_ARC = 8,
        P_USER_LEAVING_ARC_DELINFS = 9,
        P_USER_LEFT_ARCHIVE = 10,
        P_USER_LEFT_ARCHIVE_DELINFS = 11,
        P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS = 25,
        P_USER_LEAVING_DEL = 12,
        P_USER_LEAVING_DEL_DELINFS = 13,
        P_USER_LEFT_DELETE = 14,
        P_USER_LEFT_DELETE_DELINFS = 15,
        P_ARCHIVED = 16,
        P_KICKED_DELETE_DELINFS = 17,
        P_DELETE_SERVER = 18,
        P_DELETE_SERVER_DELINFS = 19,
        P_SERVER_DELETED = 20,
        P_SERVER_DELETED_DELINFS = 21,
        P_SERVER_GONE = 22,
        P_DELETED = 100,
    };
    Q_ENUM(Phase)

    enum PhaseOption { PF_None = 0, PF_MoveFilesFromBackupInFS = 1 };
    Q_DECLARE_FLAGS(PhaseOptions, PhaseOption)
    Q_FLAG(PhaseOptions)

    enum Mode : int { M_Normal = 0, M_Meta = 1, M_PureMeta = 2, M_PureMetaOfflineAvailable = 3 };
    Q_ENUM(Mode)

    enum JoinMode : int { JM_DownloadNone = 0, JM_DownloadCurrentVersions = 1, JM_DownloadAllVersions = 2 };
    Q_ENUM(JoinMode)

    enum ScanMode : int { SM_Automatic = 0, SM_Periodic = 1 };
    Q_ENUM(ScanMode)

    enum Icon : int {
        I_OK = 0,
        I_DELETED = 1,
        I_ARCHIVED = 2,
        I_DISABLED = 3,
        I_ERROR = 4,
        I_NO_SYNC = 5,
        I_READONLY = 6,
        I_META_ONLY = 7,
        I_OFFLINE = 8,
    };
    Q_ENUM(Icon)

    enum SpaceServerFlag { SF_None = 0, SF_UseHttpsForPublish = 1 };
    Q_DECLARE_FLAGS(SpaceServerFlags, SpaceServerFlag)
    Q_FLAG(SpaceServerFlags)

    // The status word, held in memory only. Any other bit is an error that
    // stopped synchronisation.
    enum StatusFlag : quint32 {
        SF_SpacePathNotFound = 0x1,
        SF_UpgradeRequired = 0x2,
        SF_SpaceKeyUnreadable = 0x8,
        SF_NetworkError = 0x10,
        SF_Offline = 0x20,
        SF_DecryptError = 0x40,
        SF_NoDiskFreeSpace = 0x80,
        SF_DataVolumeFull = 0x100,
        SF_FileSystemWatchError = 0x200,
        // The Space file cache refused its folder (".tmp$" or one below it is
        // a link or not this user's): set by the cache, cleared once it
        // parks a file again or the folder was cleared.
        SF_FileCacheRefused = 0x400,
    };
    Q_DECLARE_FLAGS(StatusFlags, StatusFlag)
    Q_FLAG(StatusFlags)

    // Statistics are refreshed at most every 20 s, and polled at a multiple
    // of the poll interval.
    static const qint64 StatisticsStaleMSecs = 20000;
    static const qint64 StatisticsPollFactor = 5;
    static const qint64 StatusGateMSecs = 80000;

    explicit CSpace(quint32 spaceID);
    ~CSpace() override;
    // How many Space objects the process has built (diagnostics, tests).
    static quint64 builtCount();

    // ---- loading
    // Fills the record from a query positioned on the Space's tbl_space row,
    // then its root entry and meta values. Runs before the Space is
    // published by the registry.
    bool loadFromRow(const CDBQuery &row);
    // Called by the registry once other threads can reach the Space.
    void setPublished() { m_Published.store(true, std::memory_order_release); }

    // ---- lock
    // The lock state is not part of the Space's value: const Spaces lock too.
    void lock(int mode, const char *file, int line) const;
    void unlock() const;
    // Diagnostics and tests.
    int getLockCount() const { return m_LockCount; }
    int getGlobalLevel() const { return m_GlobalLevel; }
    QString getLockerFile() const { return m_LockerFile; }
    int getLockerLine() const { return m_LockerLine; }
    bool isWriteLockedByCurrentThread() const;
    // How many Space locks (any Space, any mode but 0) the calling thread holds.
    static int locksHeldByCurrentThread();

    // ---- ICoreSpace
    quint32 getSpaceID() const override { return m_ID; }
    QString getName() const override;
    CTaskCoordinator *getTaskCoordinator() override { return &m_TaskCoordinator; }
    bool changeStatusFlagsLocked(quint32 flags, bool on) override;
    void setStatusFlags(quint32 flags) override;
    void clearStatusFlags(quint32 flags) override;
    void updateArchiveTasks() override;
    bool triggerUnPurgeSpace(bool fromBackup) override;
    void emitSpaceModified() override;

    // ---- getters (read lock unless said otherwise)
    QString getOriginalName() const;
    QString getSpaceFolderName() const;
    CPath getSpaceRoot() const;
    CPath getPreviousSpaceRoot() const;
    CPath getBackupSpaceRoot() const;
    // The Space URL with every part; no lock. Never logged.
    QString getSpaceURLFullText() const { return m_SpaceURL; }
    // The Space URL with the restore id set on it.
    CTransferUrl getSpaceURL() const;
    // The Space URL as text in its logical protocol form.
    QString getSpaceURLString() const;
    // The user-name part of the URL as a decimal number; 0 when it is none.
    quint64 getSpaceURLUserNumber() const;
    QByteArray getGlobalID() const;
    QByteArray getDepotGlobalID() const;
    QByteArray getSpaceKey() const;
    QString getSpaceKeyText() const;
    // The Space's access elements (another device or a restore reaches and
    // sets up the Space from them), inside the element the caller opened.
    void writeSpaceAccessData(CEncryptedXMLWriter &writer) const;
    QString getLogPosition() const { return m_LogPosition; }
    QDateTime getCreationTime() const;
    QDateTime getPhaseChangeTime() const;
    QString getStatisticsServerName() const;
    qint64 getStatisticsPollInterval() const;
    bool isStatisticsStale() const;
    CFSVolumeInfo getSpaceVolumeInfo() const;
    // A file in the Space's download or upload folder, which is made when
    // missing; empty for a name that is not one global-id component.
    CPath getTransferInPath(const QString &fileName) const;
    CPath getTransferOutPath(const QString &fileName) const;
    bool hasLocalFiles(bool includeMeta) const;
    bool canStoreFilesLocally(bool includeMeta) const;

    Phase getPhase() const { return m_Phase; }
    PhaseOptions getPhaseOptions() const { return m_PhaseOptions; }
    Mode getMode() const { return m_Mode; }
    JoinMode getJoinMode() const { return m_JoinMode; }
    quint32 getLocalUser() const { return m_LocalUser; }
    quint32 getLocalDevice() const { return m_LocalDevice; }
    quint32 getSpaceCreator() const { return m_SpaceCreator; }
    quint32 getSpaceOwner() const { return m_SpaceOwner; }
    SpaceServerFlags getSpaceServerFlags() const { return m_SpaceServerFlags; }
    bool isTransferEnabled() const { return m_TransferEnabled; }
    qint64 getRestoreID() const { return m_RestoreID; }
    int getServerVersionCount() const { return m_ServerVersionCount; }
    int getArchiveVersionCount() const { return m_ArchiveVersionCount; }
    int getLogPageSize() const { return m_LogPageSize; }
    qint64 getPollInterval() const { return m_PollInterval; }
    qint64 getScanInterval() const { return m_ScanInterval; }
    ScanMode getScanMode() const { return m_ScanMode; }
    int getScanOptions() const { return m_ScanOptions; }
    bool isReadOnly() const { return m_ReadOnly; }
    quint32 getRootEntryID() const { return m_RootEntryID; }
    bool isStarted() const { return m_Started; }
    void setStarted(bool started) { m_Started = started; }
    quint32 getStatusFlags() const;
    int getFileCount() const;
    qint64 getFileSystemSize() const;
    // The Space's file count, the size of its versions present in the file
    // system and of its current versions. Archived and deleted Spaces answer
    // what they hold (sizeInFS 0); others count their rows and hold the
    // result, with store also in their row. False when a statement fails.
    bool getFileCountAndSize(int &count, qint64 &sizeInFS, qint64 &size, bool store);
    int getDepotStatus() const;
    qint64 getSpaceTraffic() const;
    qint64 getSpaceDisk() const;
    qint64 getDepotTrafficLimit() const;
    qint64 getDepotTrafficUsed() const;
    qint64 getDepotDiskLimit() const;
    qint64 getDepotDiskUsed() const;

    // ---- setters: database first, memory only after a successful write
    bool setPhaseAndOptions(Phase phase, PhaseOptions options, bool clearOptions);
    bool setPhase(Phase phase) { return setPhaseAndOptions(phase, PF_None, false); }
    bool setMode(Mode mode);
    bool setSpaceURLInDB(const QString &url);
    bool setSpaceCreator(quint32 memberID);
    bool setSpaceOwner(quint32 memberID);
    bool setCreationTime(const QDateTime &time);
    bool setLocalUser(quint32 userID, quint32 deviceID);
    bool setLogPosition(const QString &position, bool store);
    bool setTransferEnabled(bool enabled);
    bool setJoinMode(JoinMode mode);
    bool setPreviousSpaceRoot(const CPath &path);
    bool setBackupSpaceRoot(const CPath &path);
    bool setStatistics(const QString &depotStatus, const QString &spaceTraffic, const QString &spaceDisk,
                       const QString &depotTrafficLimit, const QString &depotTrafficUsed,
                       const QString &depotDiskLimit, const QString &depotDiskUsed);
    void setStatisticsServerName(const QString &name);
    // From the hosting service's statistics, in memory only: the factor of
    // the statistics poll (0: the default 5) and the poll interval in ms.
    void setStatisticsFactor(quint32 factor);
    void setPollIntervalInMemory(qint64 msecs);
    // The registration names the hosting service gives as the Space's
    // creator and its depot's owner: shown, never taken for members.
    bool setStatisticsOwnerNames(const QString &spaceOwner, const QString &depotOwner);
    QString getStatisticsSpaceOwnerName() const;
    QString getStatisticsDepotOwnerName() const;

    // ---- task conditions (no lock)
    bool isUserDisabled() const;
    bool isTransferInPossible() const;
    bool isTransferOutPossible() const;
    bool isOnline() const override;
    bool isDownloadPossible() const override;
    bool isArchivingPossible() const override;
    bool isPurgePossible() const override;
    bool isScanPossible() const;
    bool isFileSystemWatchPossible() const;

    // ---- triggers: schedule a task when the Space's state allows it (no lock)
    void scheduleTaskAsap(quint32 taskBit) override;
    void scheduleTask(quint32 taskBit, qint64 delay) override;
    void triggerDelayedArchiver() override;
    // High priority: the events a scan just stored become versions first.
    void triggerArchiver();
    void triggerDelayedSynchronizer() override;
    void scheduleDelayedSynchronizer(qint64 delay) override;
    void triggerDownloader() override;
    void triggerMessageBuilder() override;
    void scheduleMessageBuilder(qint64 delay) override;
    void triggerPurgeUnpurge() override;
    void triggerSynchronizer(bool highPriority) override;
    void scheduleSynchronizer(qint64 delay) override;
    void triggerTransferIn() override;
    void scheduleTransferIn(qint64 delay) override;
    void triggerTransferOut() override;
    void scheduleTransferOut(qint64 delay) override;
    void triggerTransferDelete() override;
    void scheduleTransferDelete(qint64 delay) override;
    void triggerLogPoller();
    // Schedules or cancels the transfer group after a change of state.
    void updateTransferTasks();
    void requestScan(int scanType, qint64 delay) override
    {
        requestScan(CScanJob(static_cast<CScanJob::ScanType>(scanType)), delay);
    }

    // The per-Space tasks; null (nothing scheduled) until set. Not owned.
    void setTaskScheduler(CSpaceTaskScheduler *scheduler) { m_TaskScheduler.store(scheduler); }

    // ---- scan requests
    bool isScanRequestAllowed(const CScanJob &job) const;
    // Ignored when no scan is possible or the job is not allowed; otherwise
    // the largest pending request runs next, after the delay in ms.
    void requestScan(const CScanJob &job, qint64 delay);
    CScanJob getNextScanJob() const;
    CScanJob getRequestedScanJob() const;
    CScanJob getLastScanJob() const;
    bool isScanRunning() const;
    // Called by the scanner task when it begins and ends a scan.
    void scanStarted();
    void scanFinished();

    // Scan settings: the column first, memory after a successful write.
    bool setScanMode(ScanMode mode);
    // A changed interval other than 0 requests an interval scan after it.
    bool setScanInterval(qint64 interval);
    bool enableScanAtStart() { return setScanAtStart(true); }
    bool disableScanAtStart() { return setScanAtStart(false); }

    // ---- change buffer: paths relative to the Space root
    // True when a path was added; a scan of the changes is then requested.
    // names: the changed entries' names of folders among the paths (the
    // watcher's); a folder without them changed as a whole. left: those of
    // the names whose entry left them (removed, or renamed away).
    bool addChangedPaths(const CPathList &paths, const CChangedNames &names = CChangedNames(),
                         const CChangedNames &left = CChangedNames());
    bool hasChangedPaths() const;
    // The buffered paths in path order, and the names that came with them;
    // the buffer is empty afterwards.
    CPathList takeChangedPaths(CChangedNames *names = nullptr, CChangedNames *left = nullptr);

    // ---- task updates after a change of phase, status or settings (no lock)
    // The transfer group, then (unless transferOnly) the synchronizers and
    // the archive group.
    void updateTasks(bool transferOnly);
    // Requests the scan the Space needs when scanning is possible; otherwise
    // cancels the scanner and returns the scan state to idle.
    void updateScanTask();
    // Called by the scanner task after an initial scan.
    void setInitialScanDone(bool done);
    bool isInitialScanDone() const;

    // ---- rescan errors
    // A new path requests an error scan; a path already listed (under any
    // task) adds or overwrites its entry only.
    void setRescanError(const CRescanErrorInfo &error);
    void unsetRescanError(CSpaceTask *task, const QByteArray &eventMD5);
    void unsetRescanErrors(CSpaceTask *task);
    bool hasRescanError(CSpaceTask *task, const QByteArray &eventMD5) const;
    bool hasRescanErrors() const;
    bool hasRescanErrorsOfTask(CSpaceTask *task) const;
    QList<CRescanErrorInfo> getRescanErrors() const;

    // Forgets what the Space collected while running: changed paths, rescan
    // errors, delayed and GUI events.
    void resetRuntimeState();
    // The Space's sync state, made by the sync layer with the Space; null
    // (and so each of its parts) in a program without one (ISyncServices).
    ISpaceSyncState *getSyncState() const { return m_SyncState.get(); }
    CDelayedEventManager *getDelayedEventManager()
    {
        return m_SyncState ? m_SyncState->delayedEventManager() : nullptr;
    }
    CGuiEventManager *getGuiEventManager() { return m_SyncState ? m_SyncState->guiEventManager() : nullptr; }
    // The Space's version cache (serialises itself; no Space lock needed).
    CVersionCache *getVersionCache() const { return m_SyncState ? m_SyncState->versionCache() : nullptr; }
    // The parking place of the files of deleted and replaced versions
    // (serialises itself; no Space lock needed).
    CSpaceFileCache *getSpaceFileCache() const
    {
        return m_SyncState ? m_SyncState->spaceFileCache() : nullptr;
    }

    // True at most once per 80 s of the clock: the history's periodic check
    // of the Space's outgoing records.
    bool isStatusGateOpen() override;

    // "%1::%2 (%3)": class, enumeration and enumerator name, or the names
    // of the set flags (the decimal value when that gives no name). The
    // shared core of formatSpacePhase, formatSpacePhaseOptions and
    // formatSpaceEnum (core/EnumTexts.h).
    static QString enumText(const char *enumName, int value, bool flagNames);

    // Whether a name may name a file of the transfer and cache folders: one
    // component of 30 to 32 characters of [A-Za-z0-9].
    static bool isValidResourceName(const QString &name);

    // ---- status text, server status and network errors (CSpaceStatus.cpp)
    // The text, code and icon the GUI shows for the Space: by phase first,
    // then by status flags and server status. The icon is left as given
    // for a phase without a status of its own.
    QString getStatus(int &code, Icon &icon) const;
    QString getStatusText() const;
    QString getStatusText(Icon &icon) const;
    // A message or version needs a newer program.
    void setUpgradeRequired();
    // Whether the local user lacks the right to change the Space (eFileChange),
    // as the member records tell; in memory only.
    void setReadOnly(bool readOnly);
    // The host-server status bits of the last reply. Bit 0x4 (Space deleted
    // on the server) tells the history, which fails the Space's outgoing
    // records at most every 80 s.
    void setServerStatus(int status);
    int getServerStatus() const;
    // A non-empty text sets flag 0x10, an empty one clears it; offline sets
    // or clears flag 0x20.
    void setNetworkError(const QString &text, bool offline);
    QString getNetworkErrorText() const;
    // Turns the result of a server request into server status and network
    // error. A restore request whose restore position is not before the
    // Space's log position stores the new restore id and sets restoreIDReset.
    void setTransferResult(const ATransfer &result, bool &restoreIDReset);
    // Logs a result that differs from the last two kept: every failure, and
    // the first success after one.
    void printDebugResult(const ATransfer &result);

    // ---- folder and root
    // Tests the root, finds a root whose drive changed (never for UNC or
    // Linux roots), sets or clears flag 0x1 and, with refreshVolume, reads
    // the root's volume again. Call without holding the lock.
    bool checkSpaceRoot(bool searchOtherDrives, bool decorate, bool refreshVolume = true);
    // Writes the new root (the held one becomes the previous root) and checks it.
    bool setSpaceRoot(const CPath &path);
    void refreshVolumeInfo();
    void decorateSpaceFolder();
    // Whether the remote-support program is installed (the GUI offers
    // remote support only then).
    static bool remoteSupportToolExists();

    // ---- members: lookups (read lock; nothing is created)
    CSpaceUser *getUser(quint32 userID) const;
    QMap<quint32, CSpaceUser *> getUsers() const;
    CSpaceUser *getUserByAddressID(quint32 addressID) const;
    CSpaceUser *getUserByRegName(const QString &userRegName) const;
    CSpaceUser *getEmailUser(const QString &email) const;
    CSpaceUser *getUserByNameOrEmail(const QString &userRegName, const QString &email) const;
    bool findDeviceMember(const QString &deviceGlobalID, quint32 &userID, quint32 &deviceID) const;
    QString getDeviceGlobalIDByDeviceID(quint32 deviceID) const;
    QString getLocalDeviceGlobalID() const;
    // The local user's rights mask; 0 when the local user is no member.
    quint32 getLocalUserRights() const;
    bool isLastAdmin(quint32 userID) const;
    bool isLocalUserLastAdmin() const;
    int getMemberAddressMode() const;
    QString getSpaceCreatorName(bool display) const;
    QString getSpaceOwnerName(bool display) const;
    QString getSpaceCreatorRegServer() const;

    // ---- members: changes (lock mode 3; row first, memory after)
    bool setUserStatus(quint32 userID, const QDateTime &time, CSpaceUser::UStatus status);
    bool setUserDeviceStatus(quint32 userID, quint32 deviceID, int status, const QDateTime &time,
                             int *activeDevices);
    bool addOrUpdateUser(CSpaceUser::UStatus status, quint32 addressID, quint32 &userID,
                         const QString &userRegName, const QDateTime &time, quint32 rights);
    bool addUserDevice(quint32 userID, const QString &deviceGlobalID, int status, quint32 regServerDeviceID,
                       const QDateTime &time, int category, const QString &name, const QString &type,
                       quint32 &deviceID);
    // The device id of a global id; an unknown device with a registration
    // name gets its address, member and device made here, except for members
    // who were kicked, left or are no longer in the Space (0).
    quint32 getDeviceIDByDeviceGlobalID(const QString &deviceGlobalID, const QString &userRegName);
    // Keeps only the creator and the local user, inactive and without devices.
    bool archiveMembers();

signals:
    void doSpaceModified(quint32 space_id);

private:
    bool writeColumnUInt(const QString &column, quint32 value);
    // Memory follows committed rows only: a change written inside an outer
    // transaction is undone (under the write lock) when that transaction
    // rolls back. Called with the field still holding its old value.
    void addRollbackAction(std::function<void()> undo, bool underWriteLock = true);
    template <typename T>
    void restoreOnRollback(T &field)
    {
        const T previous = field;
        addRollbackAction([&field, previous]() { field = previous; });
    }
    bool setStatusFlagsLocked(quint32 flags, bool on);
    CPath transferPath(const CPath &folder, const QString &fileName) const;
    bool prepareActivation();
    // Queues what the join mode asks for, as the Space enters its unpurge.
    bool startJoinDownload();
    void decryptURLAndKey(const QByteArray &url, const QByteArray &key);
    void loadRootEntry();
    void loadMeta();
    bool storeMetaValue(const QString &name, const QString &text, qint64 *field);

    void startScanner(qint64 delay);
    // Runs a pending changed-path scan's task now, to take the new changes.
    void wakeChangedPathScan();
    void asap(quint32 taskBit, bool highPriority, bool allowed);
    void delayed(quint32 taskBit, qint64 delay, bool allowed);
    void asapOrCancel(quint32 taskBit, bool allowed);
    bool setScanAtStart(bool on);
    void notifyFileSystemWatcher();

    // Lock state.
    mutable QReadWriteLock m_Lock { QReadWriteLock::Recursive };
    mutable std::atomic<QThread *> m_Owner { nullptr };
    mutable int m_LockCount = 0;
    mutable int m_GlobalLevel = 0;
    mutable QString m_LockerFile;
    mutable int m_LockerLine = 0;
    std::atomic<bool> m_Published { false };

    CTaskCoordinator m_TaskCoordinator;

    // Record.
    bool m_Started = false;
    QDateTime m_StatusGateTime;
    int m_ServerStatus = 0;
    quint32 m_StatusFlags = 0;
    QString m_NetworkErrorText;
    qint64 m_StatisticsTime = 0;
    QString m_StatisticsServerName;
    quint32 m_StatisticsFactor = 0;
    QString m_StatisticsSpaceOwnerName;
    QString m_StatisticsDepotOwnerName;
    const quint32 m_ID;
    Phase m_Phase = P_ACTIVE;
    PhaseOptions m_PhaseOptions = PF_None;
    Mode m_Mode = M_Normal;
    JoinMode m_JoinMode = JM_DownloadCurrentVersions;
    QString m_OriginalName;
    QString m_SpaceURL;
    QByteArray m_GlobalID;
    quint32 m_LocalUser = 0;
    quint32 m_LocalDevice = 0;
    CPath m_SpaceRoot;
    CPath m_PreviousSpaceRoot;
    CPath m_BackupSpaceRoot;
    quint32 m_SpaceCreator = 0;
    quint32 m_SpaceOwner = 0;
    QString m_LogPosition;
    qint64 m_PollInterval = 0;
    QString m_SpaceKeyText;
    bool m_TransferEnabled = true;
    SpaceServerFlags m_SpaceServerFlags = SF_None;
    qint64 m_RestoreID = 0;
    QByteArray m_DepotGlobalID;
    int m_ServerVersionCount = -1;
    int m_ArchiveVersionCount = -1;
    quint32 m_RootEntryID = 0;
    int m_LogPageSize = 0;
    QDateTime m_CreationTime;
    QDateTime m_PhaseChangeTime;
    int m_FileCount = 0;
    qint64 m_FileSystemSize = 0;
    qint64 m_DepotStatus = 0;
    qint64 m_DepotTrafficLimit = 0;
    qint64 m_DepotTrafficUsed = 0;
    qint64 m_DepotDiskLimit = 0;
    qint64 m_DepotDiskUsed = 0;
    qint64 m_SpaceTraffic = 0;
    qint64 m_SpaceDisk = 0;
    CFSVolumeInfo m_SpaceRootVolume;
    qint64 m_ScanInterval = 0;
    ScanMode m_ScanMode = SM_Automatic;
    int m_ScanOptions = 1;
    bool m_ReadOnly = false;

    // Scan state (write lock).
    std::atomic<CSpaceTaskScheduler *> m_TaskScheduler { nullptr };
    CScanJob m_LastScanJob;
    CScanJob m_NextScanJob;
    CScanJob m_RequestedScanJob;
    bool m_ScanRunning = false;
    bool m_InitialScanDone = false;
    CFSNotificationBuffer m_ChangedPaths;

    // Run-time state (rescan errors under the Space lock).
    CRescanErrorList m_RescanErrors;
    std::unique_ptr<ISpaceSyncState> m_SyncState;
    // Status (read lock to read, write lock to change).
    bool applyRestore(const ATransfer &result);
    QString networkErrorTextOf(const ATransfer &result, bool &offline) const;
    ATransfer m_LastResult;
    ATransfer m_PreviousResult;

    // Members (Space lock); owned.
    void loadMembers();
    CSpaceUser *findUserLocked(const std::function<bool(const CSpaceUser *)> &match) const;
    QMap<quint32, CSpaceUser *> m_Users;
    CDeviceMemberCache m_DeviceCache;
    // Folder (Space lock).
    CFSVolumeInfo m_PreviousSpaceRootVolume;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CSpace::PhaseOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(CSpace::SpaceServerFlags)
Q_DECLARE_OPERATORS_FOR_FLAGS(CSpace::StatusFlags)

// Phase predicates.
bool JOINING_PHASE(int phase);
bool UNPURGING_PHASE(int phase);
bool ACTIVE_PHASE(int phase);
bool ACTIVE_OR_UNPURGING_PHASE(int phase);
bool PATH_USAGE_PHASE(int phase);
bool SERVER_USAGE_PHASE(int phase);
bool PRE_ACTIVE_PHASE(int phase);
bool GONE_PHASE(int phase);
