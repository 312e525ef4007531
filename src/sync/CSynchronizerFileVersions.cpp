/*
 * Applies an event that creates a file version, first to the database and then to the Space
 * folder. processCreateFileVersion() looks up file and version by global id, has fillNewFile() or
 * loadVersionsOfKnownFile() prepare the rest, and stores rows, numbers and the outgoing event
 * between begin() and commit(). The version limit, the download and the restore into the folder
 * come after the commit, so a failure there leaves the rows stored. The steps share m_Event and
 * m_Space, and a helper that returns false ends the handler.
 */
#include "core/CGlobal.h"
#include "sync/CSpaceFileCache.h"
#include "core/CNotificationEvent.h"
#include "core/CSpace.h"
#include "core/CUserManager.h"
#include "db/CDBAPI.h"
#include "db/CDBFileFlag.h"
#include "db/CDBGlobal.h"
#include "db/CDBTransactionGuard.h"
#include "db/CDBVersionFlag.h"
#include "sync/CArchiveManager.h"
#include "sync/CSynchronizer.h"
#include "sync/FSDBExit.h"
#include "threading/logging/CLogStream.h"

// Adds its flags to those already set, so callers run it after setFlags(), which would wipe them.
// A trashed file is left alone.
void CSynchronizer::checkReservedPath(CDBFile &file)
{
    if (file.isTrashed())
        return;
    const QString cacheFolder = QLatin1Char('/') + CSpaceFileCache::BaseFolderName + QLatin1Char('/');
    // The slash at the end of cacheFolder keeps similar names out of the match: with a base name
    // of "X", the path "/X/a/" matches and "/X2/" does not. The second test catches the cache
    // folder itself, an entry named "X" at "/".
    const bool inCache = file.getPath().startsWith(cacheFolder)
        || (file.getPath() == QLatin1String("/") && file.getName() == CSpaceFileCache::BaseFolderName);
    if (!inCache)
        return;
    ZQ_WARNING << "an entry in the Space file cache is kept out of the folder:" << file.getPath() << file.getName();
    file.setFlag(CDBFileFlag::Virtual | CDBFileFlag::InvalidPathName, true);
}

// Fills the row from the event without storing it; the caller inserts it once its transaction has
// begun.
bool CSynchronizer::fillNewFile(CDBFile &file)
{
    CCreateFileVersionEvent &view = m_Event.createFileVersionEvent;
    file.setSpaceID(m_Space->getSpaceID());
    file.setPath(view.getFilePath());
    file.setName(view.getFileName());
    file.setGlobalID(view.getFileGlobalID());
    file.setAttributes(qint32(view.getFileAttributes()));
    file.setPermissions(qint32(view.getFilePermissions()));
    checkAndCorrectPermissions(file);
    file.setCreateTime(view.getFileCreateTime());
    file.setCreatorID(deviceIDOf(view.getFileCreatorID()));
    quint32 flags = CDBFileFlag::Visible;
    if (view.isTargetTrashed())
        flags |= CDBFileFlag::Trashed;
    if (m_Space->getMode() == CSpace::M_PureMetaOfflineAvailable)
        flags |= CDBFileFlag::OfflineAvailable;
    // Replaces the whole flag word, so it has to come before the two path checks, which may add
    // flags of their own.
    file.setFlags(flags);
    checkPathInvalid(file);
    checkReservedPath(file);
    // A trashed file takes up no place in the folder, so flags about its path or a name clash are
    // cleared, whatever checkPathInvalid() found. Other files get zeros for trasher and trash
    // time.
    if (file.isTrashed()) {
        file.setFlag(CDBFileFlag::NameConflict | CDBFileFlag::Virtual | CDBFileFlag::InvalidPathName, false);
        file.setTrasherID(deviceIDOf(view.getFileTrasherID()));
        file.setTrashTime(view.getFileTrashTime());
    } else {
        file.setTrasherID(0);
        file.setTrashTime(0.0);
    }
    if (!CDBFileFlag().isValid(file.getFlags())) {
        ZQ_ASSERT(CDBFileFlag().isValid(file.getFlags()));
        FSDB_EXIT(Error);
    }
    return true;
}

// Both versions are output parameters and stay as passed in when there is nothing to load:
// parentVersion if the event names no parent, currentVersion if the file has no current version.
// The caller passes null versions and later tests parentVersion for null.
bool CSynchronizer::loadVersionsOfKnownFile(const CDBFile &file, CDBVersion &parentVersion,
                                            CDBVersion &currentVersion)
{
    if (!file.isValid()) {
        ZQ_ASSERT(file.isValid());
        FSDB_EXIT(Error);
    }
    bool ok = false;
    const QByteArray parentGlobalID = m_Event.createFileVersionEvent.getParentVersionGlobalID();
    if (!parentGlobalID.isEmpty()) {
        parentVersion = CDBVersion::getByGlobalID(parentGlobalID, &ok);
        if (!ok) {
            ZQ_ASSERT(ok);
            FSDB_EXIT(Error);
        }
        // A parent this device never saw (or one of another file, which a
        // peer may name) is compared as the current version.
        if (parentVersion.isNull() || parentVersion.getFileID() != file.getID()) {
            ZQ_CRITICAL << QStringLiteral("version %1 not found in db").arg(QString::fromLatin1(parentGlobalID));
            parentVersion = CDBVersion::getCurrentOfFile(file.getID(), &ok);
            if (!(ok && parentVersion.isValid())) {
                ZQ_ASSERT(ok && parentVersion.isValid());
                FSDB_EXIT(Error);
            }
        }
    }
    if (file.getCurrentVersionID() != 0) {
        currentVersion = CDBVersion::getByID(file.getCurrentVersionID(), &ok);
        if (!(ok && currentVersion.isValid())) {
            ZQ_ASSERT(ok && currentVersion.isValid());
            FSDB_EXIT(Error);
        }
    }
    // Loaded just to prove that the row exists; the result is dropped. 0 and quint32(-1) are not
    // row ids and are not looked up.
    if (file.getCurrentVersionIDInFS() != 0 && file.getCurrentVersionIDInFS() != quint32(-1)) {
        const CDBVersion currentVersionInFS = CDBVersion::getByID(file.getCurrentVersionIDInFS(), &ok);
        if (!(ok && currentVersionInFS.isValid())) {
            ZQ_ASSERT(ok && currentVersionInFS.isValid());
            FSDB_EXIT(Error);
        }
    }
    return true;
}

bool CSynchronizer::processCreateFileVersion()
{
    if (!enterHandler())
        return false;
    CCreateFileVersionEvent &view = m_Event.createFileVersionEvent;
    if (!view.accepts(&m_Event))
        FSDB_EXIT(Skip);
    const quint32 spaceID = m_Space->getSpaceID();
    const bool isOwnReadBackEvent = m_Event.header.isOwnLogEvent(spaceID);
    const bool fromLog = m_Event.header.isFromLog();
    // Declared early but begun much later, so the returns before guard.begin() have no transaction
    // to undo.
    CDBTransactionGuard guard;

    if (view.getFileGlobalID().isEmpty() || view.getVersionGlobalID().isEmpty()) {
        ZQ_WARNING << "event without file or version id skipped:" << m_Event.toString();
        FSDB_EXIT(Skip);
    }
    bool ok = false;
    // A failed query clears ok, while an unknown id gives a null version with ok set. The null
    // case is normal and makes this a new version.
    CDBVersion targetVersion = CDBVersion::getByGlobalID(view.getVersionGlobalID(), &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        FSDB_EXIT(Error);
    }
    CDBFile targetFile = CDBFile::getByGlobalID(view.getFileGlobalID(), &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        FSDB_EXIT(Error);
    }
    const bool isNewFile = targetFile.isNull();
    const bool isNewVersion = targetVersion.isNull();
    ZQ_ASSERT(!(isNewVersion && isOwnReadBackEvent));
    // A stored version has to belong to the file the event names; otherwise the steps below would
    // make it the current version of a different file.
    if (!isNewVersion && targetVersion.getFileID() != targetFile.getID()) {
        ZQ_WARNING << "event naming a version of another file skipped:" << m_Event.toString();
        FSDB_EXIT(Skip);
    }

    CDBVersion parentVersion;
    CDBVersion currentVersion;
    if (isNewFile) {
        // Checked for new files only: a known file keeps its stored path and name here, and those
        // in the event are not applied.
        if (!isStorableFolderText(view.getFilePath()) || !isStorableName(view.getFileName())) {
            ZQ_WARNING << "event with a path that cannot be stored skipped:" << m_Event.toString();
            FSDB_EXIT(Skip);
        }
        if (!fillNewFile(targetFile))
            return false;
    } else if (!loadVersionsOfKnownFile(targetFile, parentVersion, currentVersion)) {
        return false;
    }
    // The version's creator is resolved before the transaction: a new
    // device of a member is stored on the way.
    const quint32 versionCreatorID = isNewVersion ? deviceIDOf(view.getVersionCreatorID()) : 0;

    if (!forcePath(targetFile) || !requireRivalsInPlace(targetFile))
        return false;

    if (!guard.begin())
        FSDB_EXIT(Error);
    if (isNewFile && !targetFile.insert())
        FSDB_EXIT(Error);
    CDBAPI api;
    // Kept from before the numbering below, so that a stored version is updated only if its number
    // really changed.
    const quint32 storedVersionNo = isNewVersion ? 0 : targetVersion.getVersionNo();
    if (isNewVersion) {
        targetVersion.setFileID(targetFile.getID());
        targetVersion.setSpaceID(spaceID);
        targetVersion.setGlobalID(view.getVersionGlobalID());
        targetVersion.setResourceID(view.getResourceGlobalID());
        targetVersion.setCreateTime(view.getVersionCreateTime());
        targetVersion.setCreatorID(versionCreatorID);
        targetVersion.setSize(qint64(view.getFileSize()));
        targetVersion.setFingerprint(view.getFileFingerPrint());
        targetVersion.setFlags(m_Event.getBool(CEvent::AK_FileCompressed) ? CDBVersionFlag::Compressed : 0);
        // The content may already be in the archive. The version is then marked as archived from
        // the start.
        if (!targetVersion.getResourceID().isEmpty()
            && sArchiveManager()->exists(spaceID, targetVersion.getResourceID())) {
            targetVersion.setFlag(CDBVersionFlag::Archived, true);
            targetVersion.setArchiveTime(CDBGlobal::currentMSecsAsDouble());
        }
        targetVersion.setResolvingVersionID(0);
        // The parent may be the file's current version standing in for an unknown one, so the
        // stored link can differ from the id in the event. Without any parent it is 0.
        targetVersion.setParentVersionID(parentVersion.isNull() ? 0 : parentVersion.getID());
    } else if (!targetVersion.isValid()) {
        ZQ_ASSERT(targetVersion.isValid());
        FSDB_EXIT(Error);
    }
    // Only events from the log hand out numbers, and only to a version that has none. With the
    // file at 4, the version gets 5, and the file is raised to 5 below.
    if (fromLog && targetVersion.getVersionNo() == 0)
        targetVersion.setVersionNo(targetFile.getVersionNo() + 1);
    if (isNewVersion) {
        if (!targetVersion.insert())
            FSDB_EXIT(Error);
    } else if (targetVersion.getVersionNo() != storedVersionNo
               && !api.setVersionNo(targetVersion.getID(), targetVersion.getVersionNo())) {
        FSDB_EXIT(Error);
    }
    // The file's number only ever rises: replaying version 3 on a file at 7 leaves it at 7.
    if (targetFile.getVersionNo() < targetVersion.getVersionNo()) {
        if (!api.setFileVersionNo(targetFile.getID(), targetVersion.getVersionNo()))
            FSDB_EXIT(Error);
        targetFile.setVersionNo(targetVersion.getVersionNo());
    }
    m_Event.setUInt(CEvent::AK_VersionNo, targetVersion.getVersionNo());

    // An event that arrives again for the version that is already current has nothing to conflict
    // with, so the conflict check is left out.
    const bool isCurrent = !isNewVersion && targetVersion.getID() == targetFile.getCurrentVersionID();
    if (!isNewFile && !parentVersion.isNull() && !isCurrent
        && !checkAndHandleVersionConflicts(targetFile, targetVersion, parentVersion, currentVersion))
        return false;
    if (!targetFile.isTrashed() && !checkAndHandleNameConflict(targetFile))
        return false;
    // Reached once the conflict checks let the event pass: the incoming version becomes current
    // even if another one was before.
    if (targetFile.getCurrentVersionID() != targetVersion.getID()) {
        if (!api.setFileCurrentVersionID(targetFile.getID(), targetVersion.getID()))
            FSDB_EXIT(Error);
        targetFile.setCurrentVersionID(targetVersion.getID());
    }
    if (!queueEventOut(targetFile.getID(), targetVersion.getID()))
        FSDB_EXIT(Error);
    // A replayed event that brings neither a new file nor a new version notifies nobody.
    if (fromLog && (isNewFile || isNewVersion))
        notify(isNewFile ? CNotificationEvent::NET_NewFileReceived : CNotificationEvent::NET_NewVersionReceived,
               targetFile.getName(), sUserManager()->getDisplayName(m_Event.header.getUserName(), QString()));
    if (!guard.commit())
        FSDB_EXIT(Error);
    m_Event.header.setFileID(targetFile.getID());
    m_Event.header.setVersionID(targetVersion.getID());

    // The rows are already committed, so the file's change is signalled even when this step ends
    // the handler.
    if (isOwnReadBackEvent && !checkAndHandleDeleteVersionsByVersionLimit(targetFile)) {
        signalFileEntryChanged(targetFile);
        return false;
    }
    if (!checkAndHandleDownloadOfflineAvailableVersion(targetVersion, targetFile))
        return false;
    if (!restoreIncomingVersion(targetFile, targetVersion))
        return false;
    signalFileEntryChanged(targetFile);
    signalVersionEntryChanged(targetVersion);
    FSDB_EXIT(Success);
}

bool CSynchronizer::restoreIncomingVersion(CDBFile &file, const CDBVersion &version)
{
    // Restoring makes sense only if the incoming version is the current one, is not deleted and is
    // not yet in the folder.
    const bool wanted = canRestoreInFS(file, false) && file.getCurrentVersionIDInFS() != file.getCurrentVersionID()
        && file.getCurrentVersionID() == version.getID() && !version.isDeleted();
    if (!wanted || !isWritablePlace(file))
        return true;
    bool ok = false;
    const QList<CDBVersion> unnumbered = CDBVersion::listUnnumberedOfFile(file.getID(), &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        FSDB_EXIT(Error);
    }
    // A change of this device that the log has not ordered yet stays in
    // the folder.
    if (!unnumbered.isEmpty() || unPurgeFile(file))
        return true;
    signalFileEntryChanged(file);
    signalVersionEntryChanged(version);
    // The folder could not be updated right now, or the content is still to come: the restore is
    // scheduled again. Other failures end the handler with false.
    if (m_Status == Delay || m_Status == WaitForDownload)
        return scheduleUnpurgeFile(file, CDBVersion());
    return false;
}

bool CSynchronizer::isWritablePlace(const CDBFile &file) const
{
    // The built path is thrown away; what counts is whether one can be built at all.
    CPath full;
    return buildEntryPath(file.getPath(), file.getName(), full);
}

bool CSynchronizer::checkAndHandleDownloadOfflineAvailableVersion(const CDBVersion &version, const CDBFile &file)
{
    FSDB_REQUIRE_SPACE();
    if (!file.isValid()) {
        ZQ_ASSERT(file.isValid());
        FSDB_EXIT(Error);
    }
    if (!version.isValid()) {
        ZQ_ASSERT(version.isValid());
        FSDB_EXIT(Error);
    }
    const CSpace::Mode mode = m_Space->getMode();
    if (isActive() && (mode == CSpace::M_PureMeta || mode == CSpace::M_PureMetaOfflineAvailable)) {
        // Two ways to qualify: the file is flagged and this is its current version, or the version
        // carries its own flag. An older version of a flagged file does not qualify by the file's
        // flag.
        const bool offline = ((file.getFlags() & CDBFileFlag::OfflineAvailable)
                              && version.getID() == file.getCurrentVersionID())
            || (version.getFlags() & CDBVersionFlag::VersionOfflineAvailable);
        // The calls below work on a copy, so the caller's version stays as it is.
        CDBVersion probe = version;
        if (offline && !probe.getResourceID().isEmpty() && !checkVersionArchived(probe)
            && !scheduleDownloadBlob(probe))
            return false;
    }
    FSDB_EXIT(Success);
}
