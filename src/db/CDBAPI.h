#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QHash>
#include <QMap>
#include <QString>
#include <QVariant>

#include "db/CDBQuery.h"
#include "kernel/CKernel.h"

class CDBRowStream;
class CPath;

// Values of tbl_transferout.Type.
enum DBTransferOutType { DB_TRANSFEROUT_BLOB = 1, DB_TRANSFEROUT_MESSAGE = 2 };

// The statement layer of the client database: one method per SQL statement,
// grouped by table. Create it on the stack where SQL is needed; it keeps no
// state between calls. Every method runs on the calling thread's connection.
//
// Reads return the executed query (test isActive(), walk it with next()),
// writes return bool. Methods that change several rows as a unit open a
// transaction of their own, which nests inside the caller's; a failure inside
// rolls back the whole transaction, the caller's included. No method queues a
// commit trigger.
//
// Byte arrays (events, digests, global ids, resource ids) are always bound as
// byte arrays, so the same id compares equal in every statement.
class CDBAPI : public CKernel
{
public:
    CDBAPI() = default;
    virtual ~CDBAPI();

    // ---- Generic helpers ------------------------------------------------
    // Table and column names must be plain SQL identifiers; anything else is
    // refused before a statement is built.
    bool deleteWhere(const QString &table, const QString &column, quint32 value);
    // Ascending ID order; limit <= 0 means no limit.
    CDBQuery selectWhere(const QString &table, const QString &column, quint32 value, int limit);
    // Writes one column of one row, only when the stored value differs or is
    // NULL; true for 0 or 1 changed rows.
    bool updateField(const QString &column, quint32 id, const QString &table, const QVariant &value);
    // Removes a Space's rows from every table, all or nothing. With keepSpace
    // the Space row, its creator and its local user stay; otherwise the Space
    // row is marked deleted.
    bool deleteSpaceRows(quint32 spaceID, bool keepSpace, bool withPackages);

    // ---- tbl_eventout ----------------------------------------------------
    bool insertEventOut(quint32 spaceID, const QByteArray &event);
    CDBQuery getEventOutBySpace(quint32 spaceID, quint32 afterID);
    // Removes the packed events up to lastEventID and queues the blob uploads
    // (ascending global id) and then the message upload, in one transaction.
    bool moveEventOutToTransferOut(quint32 spaceID, quint32 lastEventID, const QByteArray &messageGlobalID,
                                   const QMap<QByteArray, QByteArray> &blobs);
    // Queues one blob upload ahead of the message that will name it, in a
    // transaction of its own.
    bool queueBlobUpload(quint32 spaceID, const QByteArray &blobGlobalID, const QByteArray &blobMD5);

    // ---- tbl_transferout / tbl_transferoutdelayed -------------------------
    bool insertTransferOut(quint32 spaceID, int type, const QByteArray &blobMD5, const QByteArray &globalID,
                           bool *duplicate, double createTime);
    CDBQuery getTransferOutBySpace(quint32 spaceID);
    // True when a row was found; its Type goes to type.
    bool getTransferOut(quint32 spaceID, const QByteArray &globalID, int *type);
    bool setTransferOutBlobMD5(const QByteArray &blobMD5, quint32 id);
    bool deleteTransferOut(quint32 id);
    CDBQuery getTransferOutBlobsBySpaces(const QList<quint32> &spaceIDs);
    // Park or restore the blob rows of the Spaces; globalIDs receives the
    // global ids of the rows moved. A restored row gets its former ID back.
    bool delayTransferOutBlobs(const QList<quint32> &spaceIDs, QList<QByteArray> *globalIDs);
    // Whether the blob's upload is parked in tbl_transferoutdelayed.
    bool isTransferOutBlobDelayed(quint32 spaceID, const QByteArray &globalID);
    bool undelayTransferOutBlobs(const QList<quint32> &spaceIDs, QList<QByteArray> *globalIDs);
    bool hasDelayedTransferOutBlobs(const QList<quint32> &spaceIDs);
    // Columns GlobalID and ID (of the version).
    CDBQuery getDelayedTransferOutVersions();

    // ---- tbl_transferin ---------------------------------------------------
    // Stores the message row and the Space's new log position together; an
    // empty globalID only moves the log position.
    bool insertTransferIn(quint32 spaceID, const QByteArray &globalID, const QString &logPosition,
                          const QString &spaceLogPosition);
    bool deleteTransferIn(quint32 id);
    CDBQuery getTransferInBySpace(quint32 spaceID);

    // ---- tbl_transferdelete ------------------------------------------------
    CDBQuery getTransferDeleteBySpace(quint32 spaceID);

    // ---- tbl_eventin -------------------------------------------------------
    // A null event is refused.
    bool insertEventIn(quint32 spaceID, const QByteArray &event);
    // At most 1000 rows, oldest first.
    CDBQuery getEventInBySpace(quint32 spaceID);
    bool deleteEventIn(quint32 id);

    // ---- tbl_eventdelayed --------------------------------------------------
    bool insertEventDelayed(quint32 spaceID, const QByteArray &event, quint32 originalEventID, quint32 delayGroupID,
                            quint32 *newID, bool *duplicate = nullptr);
    CDBQuery getEventDelayedByOriginalEventID(quint32 originalEventID);
    CDBQuery getEventDelayedByGroup(quint32 spaceID, quint32 delayGroupID);
    CDBQuery getEventDelayed(quint32 id);
    QList<quint32> getDelayGroupIDsBySpace(quint32 spaceID);
    QList<quint32> getDelayGroupIDsByOriginalEventID(quint32 originalEventID);
    bool deleteEventDelayedByOriginalEventID(quint32 originalEventID);
    // Each delayed event returns to tbl_eventin once, under its former ID.
    // Puts every delayed event of the Space back into tbl_eventin under its
    // former ID; count receives the rows copied (events already queued there
    // are skipped). True only when every delayed event of the Space is queued
    // now: only then may the caller, in the same transaction, delete them.
    bool copyAllEventDelayedToEventIn(quint32 spaceID, int *count = nullptr);
    bool deleteAllEventDelayed(quint32 spaceID);

    // ---- tbl_eventfs -------------------------------------------------------
    CDBQuery getEventFsBySpace(quint32 spaceID, int limit);
    CDBQuery getEventFsByMD5(quint32 spaceID, const QByteArray &eventMD5);
    bool insertEventFs(quint32 spaceID, const QByteArray &event, const QByteArray &eventMD5, bool *duplicate = nullptr);
    bool updateEventFs(quint32 id, const QByteArray &event, const QByteArray &eventMD5, bool *updated = nullptr);
    bool deleteEventFs(quint32 id);

    // ---- tbl_eventfsdelayed ------------------------------------------------
    CDBQuery getEventFsDelayedBySpace(quint32 spaceID, int limit);
    CDBQuery getEventFsDelayedByMD5(quint32 spaceID, const QByteArray &eventMD5);
    bool insertEventFsDelayed(quint32 spaceID, const QByteArray &event, const QByteArray &eventMD5,
                              bool *duplicate = nullptr);
    bool updateEventFsDelayed(quint32 id, const QByteArray &event, const QByteArray &eventMD5,
                              bool *updated = nullptr);
    bool deleteEventFsDelayed(quint32 id);
    // Deletes the rows of tbl_eventfs (delayedTable false) or
    // tbl_eventfsdelayed with the given ids, in a statement per
    // EventFsDeleteBatch ids; an id without a row is passed over.
    bool deleteEventFsRows(const QList<quint32> &ids, bool delayedTable);
    static constexpr int EventFsDeleteBatch = 2000;
    // A waiting row of tbl_eventfs or tbl_eventfsdelayed.
    struct EventFsRow
    {
        quint32 id = 0;
        QByteArray event;
    };
    // The rows of the Space in tbl_eventfs (delayedTable false) or
    // tbl_eventfsdelayed whose identity digest is among eventMD5s, by digest;
    // false when the lookup failed.
    bool findEventFsRows(quint32 spaceID, const QList<QByteArray> &eventMD5s, bool delayedTable,
                         QHash<QByteArray, EventFsRow> &found);
    // Whether tbl_eventfsdelayed holds a row of the Space; false when the
    // query failed.
    bool hasEventFsDelayed(quint32 spaceID, bool &any);

    // ---- tbl_eventpurge_unpurge --------------------------------------------
    // At most 1000 rows, oldest first.
    CDBQuery getEventPurgeUnpurgeBySpace(quint32 spaceID);
    bool insertEventPurgeUnpurge(quint32 spaceID, const QByteArray &resourceID, const QByteArray &event,
                                 const QByteArray &eventMD5, bool *duplicate = nullptr);
    bool setEventPurgeUnpurgeResourceID(quint32 id, const QByteArray &resourceID);
    // Every row waiting for the blob: ResourceID NULL on success, 'failed' otherwise.
    bool setEventPurgeUnpurgeDownloadResult(const QByteArray &resourceID, bool succeeded, bool *changed);
    bool deleteEventPurgeUnpurge(quint32 id);
    bool deleteEventPurgeUnpurgeBySpace(quint32 spaceID);
    bool deleteEventPurgeUnpurgeByResourceID(const QByteArray &resourceID);
    // The waiting row of one request (its identity digest), if any.
    bool deleteEventPurgeUnpurgeByMD5(quint32 spaceID, const QByteArray &eventMD5);

    // ---- tbl_server --------------------------------------------------------
    bool insertServer(quint32 &newID, quint32 registrationID, const QString &serverName,
                      const QByteArray &serverGlobalID, const QString &ownerName, const QByteArray &url,
                      const QDateTime &creationTime, quint32 repositoryID, const QString &contractNumber,
                      const QString &publicKeyID, quint32 serverFlags, quint32 logPageSize);
    CDBQuery getServersByRegistration(quint32 registrationID);
    // Only a server of the registration given.
    CDBQuery getServer(quint32 id, quint32 registrationID);
    bool deleteServer(quint32 id);
    bool setServerFieldString(quint32 id, const QString &column, const QString &value);
    // Always writes.
    bool setServerFieldBytes(quint32 id, const QString &column, const QByteArray &value);

    // ---- tbl_space ---------------------------------------------------------
    // A global id that is stored already updates that row in place and
    // returns its id.
    bool insertSpace(quint32 &rowID, quint32 registrationID, quint32 phase, quint32 phaseOptions, int mode,
                     const QString &originalName, const QByteArray &url, const QByteArray &globalID,
                     const QString &spaceRoot, const QString &backupSpaceRoot, quint32 pollInterval,
                     const QByteArray &spaceKey, quint32 joinMode, quint32 serverVersionCount,
                     const QByteArray &depotGlobalID, quint32 logPageSize, const QDateTime &creationTime,
                     quint32 spaceServerFlags);
    // Every Space of the registration whose stored Phase is not exactly 100.
    CDBQuery getSpacesByRegistration(quint32 registrationID);
    // registrationID 0 finds the row of any registration.
    CDBQuery getSpace(quint32 id, quint32 registrationID = 0);
    bool spaceExists(const QByteArray &globalID, quint32 registrationID);
    // Removes the row only while its stored Phase is exactly 100.
    bool deleteDeletedSpace(const QByteArray &globalID, quint32 registrationID);
    bool setSpacePhase(quint32 id, quint32 phase, quint32 phaseOptions);
    bool setSpaceStatistics(quint32 id, quint32 fileCount, quint64 fileSystemSize);
    // Always writes.
    bool setSpaceFieldBytes(quint32 id, const QString &column, const QByteArray &value);
    bool setSpaceRestoreID(quint32 id, quint64 restoreID);
    bool setSpaceFieldInt(quint32 id, const QString &column, quint32 value);
    bool setSpaceFieldInt64(quint32 id, const QString &column, quint64 value);
    bool setSpaceFieldDouble(quint32 id, const QString &column, double value);
    bool setSpaceFieldString(quint32 id, const QString &column, const QString &value);

    // ---- tbl_file ----------------------------------------------------------
    CDBQuery getFile(quint32 id);
    CDBQuery getFileByGlobalID(const QByteArray &globalID);
    CDBQuery getFilesByPathAndName(quint32 spaceID, const QString &path, const QString &name);
    CDBQuery getFilesByPathNameAndFlags(quint32 spaceID, const QString &path, const QString &name,
                                        const QString &flagList);
    CDBQuery getFileByVersionGlobalID(const QByteArray &versionGlobalID);
    CDBQuery getFilesByIDs(const QList<quint32> &ids, const QString &flagList = QString());
    // Names and paths are checked first (isValidFileName, isValidFilePath).
    bool insertFile(quint32 spaceID, quint32 creatorID, quint32 trasherID, quint32 versionIDInFS, const QString &path,
                    const QString &name, const QByteArray &globalID, qint64 fsid, quint32 flags, quint32 attributes,
                    quint32 permissions, quint32 *newID, double createTime, double trashTime);
    bool deleteFile(quint32 id);
    bool setFileFlags(quint32 id, quint32 flags);
    bool setFileCurrentVersionID(quint32 id, quint32 versionID);
    bool setFileCurrentVersionIDInFS(quint32 id, quint32 versionID);
    bool setFileCreateTime(quint32 id, const QDateTime &time);
    // Milliseconds since 1970 with the fraction a birth time carries.
    bool setFileCreateTime(quint32 id, double msecs);
    bool setFileTrashTime(quint32 id, const QDateTime &time);
    bool setFileFSID(quint32 id, qint64 fsid);
    bool setFileVersionNo(quint32 id, quint32 versionNo);
    bool setFileAttributes(quint32 id, quint32 attributes);
    bool setFilePermissions(quint32 id, quint32 permissions);
    bool setFileName(quint32 id, const QString &name);
    bool setFilePath(quint32 id, const QString &path);
    bool setFileCreatorID(quint32 id, quint32 creatorID);
    bool setFileTrasherID(quint32 id, quint32 trasherID);
    bool updateFileAttributesAndPermissions(quint32 id, quint32 attributes, quint32 permissions);
    bool setFileVersionInFS(quint32 id, quint32 versionID, qint64 fsid);
    bool clearFileVersionInFS(quint32 id);
    bool setFileFlagsAndClearVersionInFS(quint32 id, quint32 newFlags);
    bool trashFile(quint32 id, quint32 newFlags, quint32 trasherID, const QDateTime &trashTime);
    bool getSpaceFileStatistics(quint32 spaceID, qint32 *fileCount, qint64 *sizeOnDisk, qint64 *sizeOfCurrent);
    bool getTrashStatistics(quint32 spaceID, qint32 *fileCount, qint64 *size);

    // One path element: not empty, not "." or "..", no "/" (except the root's
    // "/"), "\" or NUL. Logs an assertion for a refused name.
    static bool isValidFileName(const QString &name);
    // The folder column: "/"-framed without empty, "." or ".." segments, "\"
    // or NUL; the empty text only for the Space root (name "/").
    static bool isValidFilePath(const QString &path, const QString &name);

    // ---- tbl_file searches -------------------------------------------------
    // Version-on-disk filter: 0 all, 1 CurrentVersionIDInFS != 0, 2 == 0.
    // Limit: 0 none, 1 one row without order, n > 1 at most n rows.
    CDBQuery findFiles(quint32 spaceID, const QString &folder, const QString &flagList, bool recursive,
                       bool ascending, int versionOnDisk, const QString &name, int nameMatchMode,
                       bool nameCaseSensitive, const QDateTime &activeSince, int limit);
    CDBQuery findFilesInFolder(quint32 spaceID, const QString &folder, const QString &flagList, bool recursive,
                               int versionOnDisk, const QString &name, int nameMatchMode, bool nameCaseSensitive,
                               int limit);
    CDBQuery findFilesByNameBelow(quint32 spaceID, const QString &folder, const QString &flagList,
                                  const QString &name);
    // The entries of the folder itself whose name LIKE takes for the name
    // (ASCII letters folded), ordered by name; read through the index, not
    // by a walk over the whole folder.
    CDBQuery findFilesByFoldedName(quint32 spaceID, const QString &folder, const QString &flagList,
                                   const QString &name);
    // The names of every entry of the folder itself, in index order, one
    // column; for the folded-name filter of the archiver.
    bool streamFileNamesInFolder(CDBRowStream &stream, quint32 spaceID, const QString &folder);
    // The database's data version (changed by the commits of other
    // connections) and the rows this connection has changed since it opened.
    bool readChangeStamp(qint64 *dataVersion, qint64 *totalChanges);
    CDBQuery findFilesBelow(quint32 spaceID, const CPath &basePath, const CPath &relativePath,
                            const QString &flagList, bool recursive, int versionOnDisk, const QString &name,
                            bool nameCaseSensitive, const QDateTime &activeSince);
    CDBQuery findFilesBelowDescending(quint32 spaceID, const CPath &basePath, const CPath &relativePath,
                                      const QString &flagList, int versionOnDisk, const QString &name,
                                      const QDateTime &activeSince);
    // Entries below the joined folder; -1 when the statement fails.
    int countFiles(quint32 spaceID, const CPath &basePath, const CPath &relativePath, const QString &flagList,
                   const QString &name = QString());
    CDBQuery getFilesForScan(quint32 spaceID, const QString &folder, bool recursive);
    CDBQuery getFoldersForScan(quint32 spaceID, const QString &folder, bool recursive);
    // The same rows as the two above, with only the columns the scanner
    // reads, streamed (executed; false when the statement did not run).
    // Files: Path, Name, FSID, Size, Attributes, Permissions, Fingerprint,
    // FileCreateTime, VersionCreateTime. Folders: Path, Name, FSID,
    // Attributes, Permissions, CreateTime.
    enum ScanFileColumn { SFC_Path, SFC_Name, SFC_FSID, SFC_Size, SFC_Attributes, SFC_Permissions, SFC_Fingerprint,
                          SFC_FileCreateTime, SFC_VersionCreateTime };
    enum ScanFolderColumn { SDC_Path, SDC_Name, SDC_FSID, SDC_Attributes, SDC_Permissions, SDC_CreateTime };
    bool streamFilesForScan(CDBRowStream &stream, quint32 spaceID, const QString &folder, bool recursive);
    bool streamFoldersForScan(CDBRowStream &stream, quint32 spaceID, const QString &folder, bool recursive);
    // At most one file below the folder with a comment, a publication, a
    // version without number or a parked blob upload.
    CDBQuery findFilesWithComments(quint32 spaceID, const QString &folder, const QString &name);
    CDBQuery findFilesWithPublications(quint32 spaceID, const QString &folder, const QString &name);
    CDBQuery findFilesWithUnnumberedVersions(quint32 spaceID, const QString &folder, const QString &name);
    CDBQuery findFilesWithDelayedUploads(quint32 spaceID, const QString &folder, const QString &name);

    // ---- tbl_version -------------------------------------------------------
    CDBQuery getVersion(quint32 id);
    CDBQuery getVersionByGlobalID(const QByteArray &globalID);
    CDBQuery getVersionsByResourceID(const QByteArray &resourceID);
    CDBQuery getVersionsByResourceIDAndFlags(const QByteArray &resourceID, const QString &versionFlagList);
    // Columns ID, SpaceID, CurrentVersionID, CurrentVersionIDInFS, Flags (of
    // the file) and vFlags (of the version).
    CDBQuery getVersionsAndFilesByResourceID(const QByteArray &resourceID);
    CDBQuery getVersionsByIDs(const QList<quint32> &ids);
    CDBQuery getUnnumberedVersions(quint32 fileID);
    // An empty flag list admits every version.
    CDBQuery getVersionsOfFile(quint32 fileID, const QString &versionFlagList, bool ascending);
    // The numbered versions beyond the newest keep ones, without the current.
    CDBQuery getSurplusVersions(quint32 fileID, quint32 keep, const QString &versionFlagList);
    // Columns ResourceID, MaxFID, MaxVNo of the blobs without local copy.
    // Current-version filter: 1 only current versions, 2 only older ones.
    CDBQuery getUncachedResources(const QString &fileFlagList, quint32 spaceID, int versionOnDisk,
                                  const QString &versionFlagList, int currentVersion);
    QList<quint32> getVersionIDsByResourceID(const QByteArray &resourceID);
    bool insertVersion(quint32 spaceID, quint32 fileID, quint32 parentVersionID, quint32 resolvingVersionID,
                       quint32 creatorID, qint64 size, quint32 versionNo, quint32 flags, const QByteArray &fingerprint,
                       const QByteArray &globalID, const QByteArray &resourceID, quint32 *newID, double createTime,
                       double archiveTime);
    bool deleteVersionsOfFile(quint32 fileID);
    bool setVersionFlags(quint32 id, quint32 flags);
    bool setVersionCreateTime(quint32 id, const QDateTime &time);
    bool setVersionNo(quint32 id, quint32 versionNo);
    bool updateVersionSizeAndFingerprint(const QByteArray &fingerprint, quint32 id, qint64 size);
    bool markVersionDeleted(quint32 id, quint32 newFlags, quint32 deleterID, const QDateTime &deleteTime);
    bool setVersionsArchived(const QByteArray &resourceID, bool set);

    // ---- tbl_package -------------------------------------------------------
    CDBQuery getPackage(const QByteArray &resourceID);
    // A null accessLimit means no access-time condition.
    CDBQuery getPackagesForCleanup(int status, const QDateTime &statusLimit, const QDateTime &accessLimit, int limit);
    bool getTotalPackageSize(qint64 *size);
    // Status 5, 6 or 8 only; a blob that has a row already is refused.
    bool insertPackage(quint32 spaceID, const QByteArray &resourceID, qint64 size, int status);
    // Moves AccessTime forward at most once a minute.
    bool touchPackage(const QByteArray &resourceID);
    bool updatePackageStatus(const QByteArray &resourceID, int status, int *changed = nullptr);
    bool updatePackage(int status, const QByteArray &resourceID, qint64 size, int *changed = nullptr);
    bool deletePackage(const QByteArray &resourceID, int *deleted);
    bool deletePackagesOfSpace(quint32 spaceID);

    // ---- tbl_history -------------------------------------------------------
    bool deleteHistoryOfSpace(quint32 spaceID);
    // 0 when the table is empty or the statement fails.
    quint32 getMaxHistoryID();

    // ---- tbl_transferload / tbl_transferdelete -----------------------------
    // A null resource id is stored as the empty value. A resource already
    // queued for the Space adds no row and sets duplicate.
    bool insertTransferLoad(quint32 spaceID, const QByteArray &resourceID, bool *duplicate, double createTime);
    CDBQuery getTransferLoadBySpace(quint32 spaceID);
    bool deleteTransferLoad(quint32 id);
    // An empty list selects nothing.
    CDBQuery getTransferLoadBySpaces(const QList<quint32> &spaceIDs);
    // -1 when the statement fails.
    int countTransferLoad(quint32 spaceID);
    // CreateTime is always the current time.
    bool insertTransferDelete(quint32 spaceID, const QByteArray &resourceID, bool *duplicate = nullptr);
    bool deleteTransferDelete(quint32 id);

    // ---- tbl_invitation ----------------------------------------------------
    CDBQuery getInvitations(quint32 registrationID);
    // Deletes the replaced row (0: none) and inserts the new one, both or
    // neither.
    bool insertInvitation(quint32 replacedID, quint32 registrationID, quint32 serverMessageID,
                          const QString &messageText, quint32 &newID);
    bool deleteInvitation(quint32 id);
    bool updateInvitationText(quint32 id, const QString &messageText);
    // The later of a member's invite and join times; null when it has none.
    QDateTime getMemberAdmissionTime(quint32 userID);

    // ---- tbl_addressbook ---------------------------------------------------
    CDBQuery getAddressBook(quint32 registrationID);
    // An empty user name or e-mail is stored as NULL. A registration and user
    // name that are stored already give false and newID 0.
    bool insertAddress(quint32 registrationID, const QString &userName, const QString &regServerName,
                       const QString &email, int flags, quint32 &newID);
    // A null flags pointer leaves AddressFlags as it is.
    bool updateAddress(quint32 id, const QString &userName, const QString &regServerName, const QString &email,
                       const int *flags = nullptr);
    bool setAddressFlags(quint32 id, int flags);

    // ---- tbl_user / tbl_device ---------------------------------------------
    // The column that holds the time of a member or device status;
    // "UnknownState" for a status that has none.
    static QString userStatusTimeColumn(int status);
    static QString deviceStatusTimeColumn(int status);
    // Members with a.UserRegName, a.RegServerName and a.RegEmail.
    CDBQuery getSpaceUsers(quint32 spaceID);
    // The status time goes to the status's column and to LastActiveTime; a
    // status without time column, or a member row that exists already, gives
    // false and newID 0.
    bool insertUser(int status, quint32 spaceID, quint32 addressID, const QDateTime &time, quint32 rights,
                    quint32 &newID);
    bool setUserStatus(int status, quint32 id, const QDateTime &time);
    bool setUserStatusAndRights(int status, quint32 id, const QDateTime &time, quint32 rights);
    // Always writes; the column must be a plain SQL identifier.
    bool setUserField(quint32 id, const QString &column, quint32 value);
    // False, with a null time, when the member has no join time.
    bool getUserJoinTime(quint32 id, QDateTime &joinTime);
    CDBQuery getDevices(quint32 userID);
    bool insertDevice(quint32 userID, const QString &deviceGlobalID, int status, quint32 regServerDeviceID,
                      const QDateTime &time, quint32 catagory, const QString &name, const QString &type,
                      quint32 &newID);
    bool setDeviceStatus(int status, quint32 id, const QDateTime &time);

    // ---- tbl_spacemeta / tbl_usermeta --------------------------------------
    CDBQuery getSpaceMeta(quint32 spaceID);
    // One row per Space and name: updates it, or inserts it when none
    // changed. A null value deletes the row.
    bool setSpaceMeta(quint32 spaceID, const QString &name, const QString &value);
    bool deleteSpaceMeta(quint32 spaceID, const QString &name);
    CDBQuery getUserMeta(quint32 userID);
    bool insertUserMeta(quint32 userID, const QString &name, const QString &value, quint32 &newID);
    bool updateUserMeta(quint32 id, const QString &value);
    bool deleteUserMeta(quint32 id);

    // ---- tbl_history (states and rows) --------------------------------------
    // The states of the entries still in progress: "100, 110, 120, 125, 130,
    // 140, 145, 290, 300, 310" and "500, 510, 700".
    static QString getHistoryStatusListA();
    static QString getHistoryStatusListB();
    static QList<int> getHistoryStatusesA();
    static QList<int> getHistoryStatusesB();
    // Raises the highest history id of EventLevels to the new row's id.
    bool insertHistory(quint32 spaceID, int origin, int event, int status, qint64 size, const QByteArray &resourceID,
                       const QString &spaceName, const QString &userName, const QString &subject,
                       const QString &details, quint32 histFileID, quint32 histVersionID, quint32 &newID,
                       double startTime, double lastActiveTime);
    // The same through insertHistory's statement prepared once by the caller
    // (prepareHistoryInsert), for a writer that stores many rows.
    static CDBQuery prepareHistoryInsert();
    bool insertHistory(CDBQuery &statement, quint32 spaceID, int origin, int event, int status, qint64 size,
                       const QByteArray &resourceID, const QString &spaceName, const QString &userName,
                       const QString &subject, const QString &details, quint32 histFileID, quint32 histVersionID,
                       quint32 &newID, double startTime, double lastActiveTime);
    // Writes Status and LastActiveTime, both ids when either is not 0, and
    // the details and subject when they are not null.
    bool updateHistory(quint32 id, int status, quint32 histFileID, quint32 histVersionID, const QString &details,
                       const QString &subject, double lastActiveTime);
    bool updateHistoryTransfer(quint32 id, int status, qint64 size, const QByteArray &resourceID, quint32 histFileID,
                               quint32 histVersionID, double lastActiveTime, double startTime);
    bool updateHistoryDetails(quint32 id, int status, const QString &details, double lastActiveTime);
    bool deleteHistory(quint32 id);
    bool deleteHistoryByStatus(int status);
    // Entries in progress of the Spaces, oldest activity first.
    CDBQuery getHistoryOfSpaces(const QList<quint32> &spaceIDs);
    // Entries in progress of the Space up to highestID (0: no limit).
    CDBQuery getHistoryOfSpace(quint32 spaceID, quint32 highestID);
    // An empty status list selects nothing.
    CDBQuery getHistoryOfSpaceByStatus(quint32 spaceID, const QList<int> &statuses);
    CDBQuery getHistoryRange(const QList<quint32> &spaceIDs, quint32 firstID, quint32 lastID);
    // The row of one id with the columns of a history record, in the order
    // of HistoryRecordColumn; a statement prepared once per connection.
    enum HistoryRecordColumn { HRC_SpaceID, HRC_Origin, HRC_Event, HRC_Status, HRC_StartTime, HRC_LastActiveTime,
                               HRC_Size, HRC_ResourceID, HRC_SpaceName, HRC_UserName, HRC_Subject, HRC_Details,
                               HRC_HistFileID, HRC_HistVersionID };
    CDBQuery getHistoryRecordRow(quint32 id);
    CDBQuery getHistoryByResource(const QByteArray &resourceID);
    // A SELECT on tbl_history with "?" placeholders and the values to bind
    // in their order; anything else is refused. Values from the user are
    // always bound, never written into the text.
    CDBQuery runHistoryQuery(const QString &statement, const QVariantList &values);

    // ---- tbl_notificationmessage -------------------------------------------
    // Type is always 1.
    bool insertNotificationMessage(quint32 spaceID, quint32 fileID, quint32 versionID, const QDateTime &created,
                                   const QString &subject, const QString &messageText, const QString &receivers);
    CDBQuery getNotificationMessages(const QList<quint32> &spaceIDs);
    bool deleteNotificationMessage(quint32 id);

    // ---- tbl_registration / tbl_regservermessage ---------------------------
    // The new row is marked current; other rows keep their marks.
    bool insertRegistration(quint32 &newID, const QString &userName, const QString &email,
                            const QByteArray &loginData, const QByteArray &regServerList);
    CDBQuery getRegistrations();
    // By user name or e-mail, the same text for both.
    CDBQuery findRegistration(const QString &nameOrEmail);
    bool updateRegistration(quint32 id, const QString &userName, const QString &email, const QByteArray &loginData);
    bool setRegServerList(quint32 id, const QByteArray &regServerList);
    // Marks the row current and every other row not, in one statement.
    void setCurrentLogin(quint32 id);
    bool insertRegServerMessage(quint32 registrationID, quint32 spaceID, int messageType,
                                const QByteArray &messageText);
    // The oldest message of the registration after afterID (0: the oldest).
    CDBQuery getNextRegServerMessage(quint32 registrationID, quint32 afterID);
    bool deleteRegServerMessage(quint32 id);
    bool updateRegServerMessage(quint32 id, const QByteArray &messageText);

    // ---- start-up and recovery ----------------------------------------------
    // True when SQLite's integrity check answers anything but "ok"; false
    // when the check cannot run.
    bool shouldRecover();
    // Spaces with two folder paths that differ only in letter case, each once,
    // ascending; ok (may be null) tells whether the statement ran.
    QList<quint32> getSpacesWithMixedCaseFilePaths(bool *ok = nullptr);
    // Rewrites the global ids stored as text as byte arrays, all or nothing.
    bool convertGlobalIDs();
    bool convertSpaceGlobalIDs();
    bool convertServerGlobalIDs();
    bool convertTransferGlobalIDs();
    bool setFilesOfflineAvailable(quint32 spaceID, bool set);

    // ---- tbl_comment / tbl_publishedversion --------------------------------
    // A null global id is stored as the empty value.
    bool insertComment(quint32 spaceID, quint32 fileID, quint32 versionID, quint32 creatorID,
                       const QDateTime &createTime, const QByteArray &globalID, const QString &comment,
                       quint32 &newID);
    CDBQuery getCommentByGlobalID(const QByteArray &globalID);
    // Newest version first, newest comment first within a version.
    CDBQuery getCommentsByFile(quint32 fileID);
    bool deleteComment(quint32 id);
    bool deleteCommentsOfFile(quint32 fileID);
    // A null publish event is stored as the empty value.
    bool insertPublishedVersion(quint32 spaceID, quint32 fileID, quint32 versionID, int phase, quint32 publisherID,
                                const QDateTime &publishTime, const QString &publishName,
                                const QByteArray &publishEvent);
    // Empty Space or phase lists select nothing.
    CDBQuery getPublishedVersions(const QList<quint32> &spaceIDs, const QList<int> &phases);
    CDBQuery getPublishedVersionByVersion(quint32 versionID);
    CDBQuery getPublishedVersionsByFile(quint32 fileID);
    CDBQuery getPublishedVersionByResource(const QByteArray &resourceID);
    bool deletePublishedVersion(quint32 id);
    // Compare-and-set of the phase: the row changes only while its phase is
    // expectedPhase. The result tells whether the statement ran, changed
    // (may be null) whether the row was changed; a lost race is true with
    // changed false.
    bool setPublishPhase(quint32 id, int phase, const QByteArray &publishEvent, int expectedPhase, bool *changed);
    bool setPublishPhaseAndResource(quint32 id, int phase, const QByteArray &resourceID, int expectedPhase,
                                    bool *changed);

private:
    // A prepared statement with its values bound in order (a null text or
    // byte array binds NULL).
    static CDBQuery prepare(const QString &statement, const QVariantList &values);
    static CDBQuery prepare(const QString &statement, std::initializer_list<QVariant> values);
    // The same, executed.
    static CDBQuery select(const QString &statement, const QVariantList &values);
    static CDBQuery select(const QString &statement, std::initializer_list<QVariant> values);
    static bool run(const QString &statement, const QVariantList &values, qint32 *count = nullptr,
                    bool *duplicate = nullptr);
    static bool run(const QString &statement, std::initializer_list<QVariant> values, qint32 *count = nullptr,
                    bool *duplicate = nullptr);
    // Executes an insert that must add exactly one row; newID (may be null)
    // receives its id, 0 on failure. A duplicate adds no row and so fails.
    static bool insertRow(CDBQuery &query, quint32 *newID, bool *duplicate = nullptr);

    bool moveTransferOutBlobs(bool toDelayed, const QList<quint32> &spaceIDs, QList<QByteArray> *globalIDs);
    // The two tables' statements, each text as it stands.
    bool insertEventFsRow(const QString &statement, int level, quint32 spaceID, const QByteArray &event,
                          const QByteArray &eventMD5, bool *duplicate);
    bool updateEventFsRow(const QString &statement, quint32 id, const QByteArray &event, const QByteArray &eventMD5,
                          bool *updated);
    bool updateRowColumns(const QString &statement, const QVariantList &values);
    CDBQuery findFilesWith(const QString &head, quint32 spaceID, const QString &folder, const QString &name);
    bool updatePackageRow(const QString &statement, const QVariantList &values, int *changed);

    static bool isIdentifier(const QString &name);

    // Start-up conversions: the text values of the columns of each table as
    // byte arrays, in a transaction of their own.
    bool convertTablesToBytes(const QList<QPair<QString, QStringList>> &tables);
    bool convertColumnsToBytes(const QString &table, const QStringList &columns);
    bool insertWithID(const QString &statement, const QVariantList &values, quint32 &newID);
    // A member or device status with its time in the status's time column
    // (%1) and LastActiveTime, then the values of tail.
    bool writeStatusTime(const QString &statement, const QString &column, int status, const QDateTime &time,
                         const QVariantList &tail);
    // An unprepared statement whose text carries its values, executed.
    static CDBQuery selectUnprepared(const QString &statement);
    bool setPublishPhaseColumns(const QString &statement, const QVariantList &values, bool *changed);
};

// Each id in decimal, in list order, joined by the separator; an empty list
// gives an empty text.
QString joinUInt64List(const QList<quint64> &ids, const QString &separator);
QString joinUIntList(const QList<quint32> &ids, const QString &separator);
