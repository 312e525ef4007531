#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

#include "core/CRescanErrorInfo.h"
#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "events/CEvent.h"
#include "kernel/CKernel.h"
#include "misc/CPath.h"
#include "sync/FileDelayType.h"

class CDBQuery;
class CFileRecord;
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
    // The full path of an entry for a change in the folder: inside the Space
    // root, outside its file cache, and not reached through a symbolic link
    // that leads out of the root. False, with a log line, otherwise.
    bool buildEntryPath(const QString &folderText, const QString &name, CPath &fullPath) const;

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
    bool removeFSEvents(quint32 spaceID, bool fromDelayedTable);
    bool removeAllFSEvents(quint32 spaceID);

    // ---- purge, unpurge and download queues
    bool scheduleUnpurgeDir(const CDBFile &dir, bool recursive);
    bool scheduleUnpurgeFile(const CDBFile &file, const CDBVersion &version);
    bool schedulePurgeDir(const CDBFile &dir);
    bool schedulePurgeFile(const CDBFile &file);
    bool scheduleDownloadBlob(const CDBVersion &version);
    bool scheduleDownloadBlobAndUnpurge(const CDBFile &file, const CDBVersion &version);

    // ---- blobs and time stamps
    bool createBlob(const CDBFile &file, CDBVersion &version);
    bool importBlob(const CDBFile &file, CDBVersion &version, const CPath &source);
    bool correctTimeStampsInFS(const CDBFile &dir);
    bool correctTimeStampsInFS(const CDBFile &file, const CDBVersion &version);

    // Test seams, empty in the program: called after the copy of an import
    // (before the source is compared with its state before the copy), and
    // applied to the modification time that the time correction sets.
    static void setImportCopiedHook(const std::function<void()> &hook);
    static void setTimeToSetHook(const std::function<QDateTime(const QDateTime &)> &hook);

signals:
    void fileEntryChanged(CDBFile entry);
    void versionEntryChanged(CDBVersion entry);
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

    CEvent m_Event;
    Status m_Status = Success;
    CSpace *m_Space = nullptr;
    CSpaceTask *m_Task = nullptr;

private:
    bool isActivePhase() const;
    bool spaceKeepsLocalFiles(const CDBFile &file, bool metaToo) const;
    bool queuePurgeUnpurgeEvent(quint32 spaceID, CEvent &event);
    bool waitForGuiDownload(const CDBVersion &version);
    bool isStoredUnpurgeEventOf(const CDBFile &file, const CDBVersion &version) const;
    // One event of insertFSEvents; false ends the batch.
    bool storeFSEvent(CEvent event, bool scheduleTasks, bool delayed, quint32 *lastTrigger);
    bool mergeIntoRow(CDBQuery &query, CEvent &event, bool delayedTable);
    void queueArchiverTrigger(quint32 taskBit, bool scheduleTasks, quint32 *lastTrigger);
    bool fileTimesAgree(const CFileRecord &disk, const CFileRecord &rows) const;
};
