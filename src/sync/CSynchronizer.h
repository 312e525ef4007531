#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "sync/CFSDBOperations.h"

class CFileRecord;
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
    // One row of tbl_publishedversion as the publish handler reads it.
    struct PublishedRow
    {
        quint32 id = 0;
        int phase = 0;
        QString name;
        QByteArray event;
    };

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
    quint32 deviceIDOrCreator(const QByteArray &deviceGlobalID);
    // Queues a GUI or API event of a global type as outgoing, inside the
    // running transaction; the texts name the old place of a move.
    bool queueEventOut(quint32 fileID, quint32 versionID, const QString &oldPath = QString(),
                       const QString &oldName = QString());
    void notify(int type, const QString &fileName, const QString &userName = QString());
    bool isActive() const;

    // ---- handlers
    bool processCreateFileVersion();
    bool processDeleteFileVersion();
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

    // ---- moves
    // The database step of a move, then what the move left behind.
    bool moveFileOrDir(CDBFile &source, CDBFile &target, const QString &deletePath, uint deletePathCount,
                       bool sourceTrashed);
    bool moveFileInFolder(CDBFile &source, CDBFile &target, const QString &deletePath, uint deletePathCount);
    bool moveFileOutOfFolder(CDBFile &source, CDBFile &target, const QString &deletePath, uint deletePathCount);
    // The target row of a move of a file, from the event.
    bool fillMoveTarget(const CDBFile &source, CDBFile &target);
    // The directory row a move or create event describes.
    bool fillDirectoryFromEvent(CDBFile &dir, const QString &path, const QString &name, bool trashed,
                                quint32 attributes, quint32 permissions, const QDateTime &createTime,
                                const QByteArray &creatorID, const QByteArray &trasherID, const QDateTime &trashTime);
    // Whether another visible entry of the target's folder has its name in
    // another letter case.
    bool hasCaseClash(const CDBFile &target, bool &clash);
    // A folder move that changes only the letter case of the folder's name
    // and meets no other entry of that name: renamed in place with its
    // content, its old row hidden.
    bool isLetterCaseRename(const CDBFile &oldDir, const CDBFile &target, bool &rename);
    // The visible folder at the place a folder move's delete path names, or
    // where a rename in letter case here took it; null when there is none.
    bool findFolderMovedAway(const QString &deletePath, CDBFile &oldDir);
    bool renameFolderInLetterCase(CDBFile &oldDir, CDBFile &target);
    // The rows below the old folder move below the target; movedFolders
    // receives the new places of the folders among them.
    bool moveRowsBelow(const CDBFile &oldDir, const CDBFile &target, CPathList &movedFolders);
    bool parkHiddenFolderRow(const QString &newPath, const CDBFile &row);
    // deletePath for a delete path an event names; one that is no folder
    // text of the Space, climbs higher than it is deep or leads into the
    // Space file cache is skipped with a warning and removes nothing, and
    // no folder holding the event's target (outside the trash) is cleared.
    bool deleteEventPath(const QString &folderText, uint count, bool trashed, const CDBFile &target);
    static bool isSafeDeletePath(const QString &folderText, uint count);
    // The restore of a file after the database step; Delay and
    // WaitForDownload queue it for the purge/unpurge task.
    bool restoreOrQueue(const CDBFile &file, const CDBVersion &version = CDBVersion());

    // ---- import
    bool findImportTarget(CDBFile &file, CDBFile &existingFile, bool &isNewFile);
    bool matchImportedContent(const CDBFile &existingFile, const CFileRecord &source, CDBVersion &version,
                              bool &isNewVersion, bool &currentVersionChanged);
    bool storeImport(CDBFile &file, CDBVersion &version, const CDBFile &existingFile, bool isNewFile,
                     bool isNewVersion, bool currentVersionChanged);
    void dropImportedBlob(const CDBVersion &version);
    // Ends the import with Skip: false, so that the caller stops.
    bool stopImport();

    // ---- file data, comments, publications
    bool applyAttributesInFS(CDBFile &target, const CDBFile &source, const CDBVersion &versionInFS);
    bool addComment(const CDBVersion &version);
    bool removeComment(quint32 commentID, const CDBVersion &version);
    bool queueCommentMail(const CDBVersion &version);
    bool publishVersion(const CDBVersion &version, const QList<PublishedRow> &rows, bool &changed);
    bool withdrawVersion(const QList<PublishedRow> &rows, bool &changed);

    // ---- remote file versions
    bool fillNewFile(CDBFile &file);
    bool loadVersionsOfKnownFile(const CDBFile &file, CDBVersion &parentVersion, CDBVersion &currentVersion);
    bool restoreIncomingVersion(CDBFile &file, const CDBVersion &version);
    // Whether the file's place may be written (buildEntryPath, which logs a
    // refusal): a place behind a link out of the Space stays empty, and the
    // event is applied to the rows all the same.
    bool isWritablePlace(const CDBFile &file) const;
    // Whether a folder recorded on disk is no longer there (removed or
    // renamed here, the scan not done yet).
    bool isGoneFromDisk(const CDBFile &dir) const;
    // Marks an entry inside the Space file cache as a name this system
    // cannot hold.
    void checkReservedPath(CDBFile &file);

    // Takes the file's copy out of the folder (purgeFile); the value then
    // records that the folder holds none.
    bool purgeFileOf(CDBFile &file);

    // ---- path forcing
    // The entry's folders named as this device holds them: a folder that
    // has no visible row under the name the event gives, but one under that
    // name in another letter case (renamed here meanwhile), is that folder.
    // A folder renamed here in letter case and then removed is the one
    // that stands under the name it was removed as again; for the place an
    // entry goes to (newPlace) it is taken under that name while it is
    // still gone, so that path forcing brings that one back.
    bool adoptFolderLetterCase(CDBFile &target, bool newPlace = false);
    bool waitForScanOfGoneFolder(const CDBFile &dir, const char *why);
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
