#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "sync/CFSDBOperations.h"

class CSpaceTask;
class CSpaceUser;

// Applies one Space event at a time to the Space's database and folder: the
// events other members (and this device, read back) wrote to the Space's
// server log, and the operations the user started in the GUI. A GUI
// operation is applied here first and queued as outgoing in the same
// transaction.
//
// A synchroniser lives on the stack of one task run; the caller reads the
// status after every process call.
class CSynchronizer : public CFSDBOperations
{
    Q_OBJECT

public:
    CSynchronizer(CSpace *space, CSpaceTask *task);
    ~CSynchronizer() override;

    bool process(CEvent &event) override;
    bool canContinue() override;

    // The group ID of every outgoing event made for the current event; made
    // on first use.
    QByteArray getEventGroupGlobalID();

    // ---- path forcing
    // Makes the parent folders of the entry exist as rows, in the folder and,
    // when the local user may change files, as events for the others. The
    // entry inherits Virtual and InvalidPathName from its parent folder.
    bool forcePath(CDBFile &target);
    // One directory row in its own transaction, with name-conflict handling.
    bool createDirectory(CDBFile &target);
    // Inserts the directory row or reuses the one at its place; runs inside
    // the caller's transaction.
    bool createOrUpdateOrReuseDirectory(CDBFile &target);

    // ---- version conflicts
    bool checkAndHandleVersionConflicts(CDBFile &file, CDBVersion &version, CDBVersion &parentVersion,
                                        CDBVersion &currentVersion);
    bool setVersionConflict(CDBVersion &version, bool conflicted);
    bool setFileConflict(CDBFile &file);

    // ---- version limits and deletion
    bool checkAndHandleDeleteVersionsByVersionLimit(const CDBFile &file);
    bool checkAndHandleDeleteVersionsFromArchiveByVersionLimit(const CDBFile &file);
    bool checkAndHandleDeleteBlobOnServer(CDBVersion &version);
    // Withdraws the publications of a deleted version; sets no status.
    bool deletePublishedVersion(bool isOwn, const CDBVersion &version);

    // ---- content of remote versions
    bool checkAndHandleDownloadOfflineAvailableVersion(const CDBVersion &version, const CDBFile &file);

    // The rules of the file table for a name and a folder text, tested
    // without the statement layer's assertion (the values come from peers).
    static bool isStorableName(const QString &name);
    static bool isStorableFolderText(const QString &path);

private:
    // ---- frame
    bool dispatch();
    bool processMemberEvent();
    // Shared first steps of a handler: the continue test and the Space.
    bool enterHandler();
    bool isLocalTypeAllowed() const;
    // Names and folder texts of the event that the file table cannot store.
    bool hasUnstorableNames();
    // The creator of a file event from the log is a member with the right
    // for the kind, and every device the event names belongs to a member.
    bool isCreatorAllowed();
    bool isDeviceOfKnownMember(const QByteArray &deviceGlobalID) const;
    static quint32 requiredRights(const CEvent &event);
    // The local id of a device the event names (created for the event's
    // creator when new).
    quint32 deviceIDOf(const QByteArray &deviceGlobalID);
    bool queueEventOut(quint32 fileID, quint32 versionID);
    void notify(int type, const QString &fileName, const QString &userName = QString());
    bool isActive() const;

    // ---- handlers
    bool processCreateFileVersion();
    bool processDeleteFileVersion();
    // Those of the later handlers: they end with Error for now.
    bool processImportFileVersion();
    bool processExportFileVersion();
    bool processMoveFile();
    bool processMoveDirectory();
    bool processSetCurrentFileVersion();
    bool processSetFileData();
    bool processSetCommentData();
    bool processSetPublishData();
    bool processCreateDirectory();
    bool processDeleteDirectory();
    bool notHandledYet(const char *handler);

    // ---- remote file versions
    bool fillNewFile(CDBFile &file);
    bool loadVersionsOfKnownFile(const CDBFile &file, CDBVersion &parentVersion, CDBVersion &currentVersion);
    bool restoreIncomingVersion(CDBFile &file, const CDBVersion &version);
    // Marks an entry inside the Space file cache as a name this system
    // cannot hold.
    void checkReservedPath(CDBFile &file);

    // ---- folder work the shared sync-engine operations will take over
    bool restoreFileInFS(CDBFile &file);
    bool removeFileFromFS(CDBFile &file);
    // The new folders, outermost first, in the Space folder.
    bool createDirectoriesInFS(const QList<CDBFile> &dirs);
    CDBFile makeForcedDirectoryEntry(const CDBFile &templ, const QString &path, const QString &name);
    bool makeCreateDirectoryEvent(CEvent &event, const CDBFile &dir);
    bool checkNameConflict(CDBFile &file);

    // ---- path forcing
    bool findFolderRows(const QString &path, const QString &name, int filterKind, QList<CDBFile> &rows);
    bool createForcedDirectories(QList<CDBFile> &dirs, const QString &parentPath, const QString &parentName,
                                 CDBFile &parentDir);
    void inheritFromParent(CDBFile &target, const CDBFile &parentDir);
    bool reviveDirectoryRow(CDBFile &target, const CDBFile &row);

    // ---- version deletion
    bool deleteFileWithoutVersions(const CDBFile &file);
    bool trimVersion(CDBFile &file, CDBVersion &version);
    bool deletePublicationsOnce(bool isOwn, const CDBVersion &version, bool &missed);

    QByteArray m_EventGroupGlobalID;
};
