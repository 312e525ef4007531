// The user's imports of files from outside the Space and exports of stored
// versions to a place outside it. Both are the user's own actions: the frame
// accepts them from the GUI only, and their outside paths are the user's
// choice.

#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBAPI.h"
#include "db/CDBFileFlag.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "db/CDBVersionFlag.h"
#include "fs/CFileInfo.h"
#include "sync/CArchiveManager.h"
#include "sync/CFileRecord.h"
#include "sync/CSynchronizer.h"
#include "sync/FSDBExit.h"
#include "sync/FileAttributes.h"
#include "threading/logging/CContext.h"
#include "threading/logging/CLogStream.h"

namespace {

// Filter kinds of CDBFileFlag::getSqlList.
const int RealFilesOutsideTrash = 10;
const int VisibleFilesInTrash = 19;
// Filter kinds of CDBVersionFlag::getSqlList.
const int AllVersions = 0;
const int VersionsNotDeleted = 1;

// The attribute word of a row after an import: the bits a disk holds from
// the source, the bits only peers keep as stored.
qint32 importedAttributes(qint32 stored, quint32 fromDisk)
{
    // With a mask of 0x0F, for illustration, a stored 0xA3 and a disk value of 0x54 give 0xA0 |
    // 0x04 = 0xA4.
    return qint32((quint32(stored) & ~DiskAttributeMask) | (fromDisk & DiskAttributeMask));
}

} // namespace

// ---- import -------------------------------------------------------------------------

bool CSynchronizer::processImportFileVersion()
{
    // Runs in a fixed order: check the target place, read the source, find the file it belongs to,
    // look for a stored version with the same content, copy the content, store the rows, and last
    // write the version into the Space folder. The content is copied before the transaction
    // begins, so a failed store has to remove it again.
    FSDB_REQUIRE_SPACE();
    CImportFileVersionEvent &view = m_Event.importFileVersionEvent;
    if (!view.accepts(&m_Event))
        FSDB_EXIT(Skip);
    if (!isStorableFolderText(view.getFilePath()) || !isStorableName(view.getFileName())) {
        ZQ_WARNING << "import to a place that cannot be stored skipped:" << m_Event.toString();
        FSDB_EXIT(Skip);
    }
    // What this member could still write, members with a longer Space root
    // could not: the import is refused here, as a scanned file would be.
    if (isBeyondPathBudget(view.getFilePath(), view.getFileName(), false)) {
        ZQ_WARNING << "import past the path length every member can hold refused:" << view.getFilePath()
                   << view.getFileName();
        notifyInvalidPathName(view.getFileName());
        FSDB_EXIT(Skip);
    }
    // The user chose the file: a link to it is followed here, once; the
    // import reads the file it names without following anything more.
    const CPath sourcePath = CPath::fromLocalPath(QFileInfo(view.getImportPathAndName()).canonicalFilePath());
    const CFileInfo sourceInfo(sourcePath);
    // canonicalFilePath() returns an empty string for a missing file or a broken link, which the
    // first test catches. Folders are refused as well.
    if (sourcePath.isEmpty() || !sourceInfo.exists(Qt::CaseSensitive) || sourceInfo.isDir()) {
        ZQ_WARNING << "import source missing or no file:" << view.getImportPathAndName();
        FSDB_EXIT(Skip);
    }
    CFileRecord source = CFileRecord::fromFileSystem(sourceInfo, m_Space->getSpaceVolumeInfo());
    // Has to come before createFileFromRecord(), so that the file is built from the corrected
    // permissions.
    checkAndCorrectPermissions(source);
    CDBFile file;
    CDBVersion version;
    if (!createFileFromRecord(source, file, version))
        FSDB_EXIT(Error);
    // The target place comes from the event, so the imported file may bear another name than its
    // source.
    file.setPath(view.getFilePath());
    file.setName(view.getFileName());
    file.setAttributes(qint32(source.getAttributes() & DiskAttributeMask));

    CDBFile existingFile;
    bool isNewFile = true;
    if (!findImportTarget(file, existingFile, isNewFile))
        return false;
    // These defaults stand for new files, for trashed ones and when no stored version matches;
    // matchImportedContent() changes them only on a match.
    bool isNewVersion = true;
    bool currentVersionChanged = false;
    // stopImport() returns false with the status Skip, and the comparison turns that into a true
    // result for the handler. After an Error the result is false.
    if (!isNewFile && !existingFile.isTrashed()
        && !matchImportedContent(existingFile, source, version, isNewVersion, currentVersionChanged))
        return m_Status == Skip;
    if (!forcePath(file))
        return false;
    // A reused version already has its content, so nothing is copied for it.
    const bool importsBlob = isNewVersion && !file.isTrashed();
    // importBlob() can also return true with the status Skip, so both the result and the status
    // are tested before going on.
    if (importsBlob && (!importBlob(file, version, sourcePath) || m_Status == Skip))
        return m_Status == Skip;
    // Nothing was committed if this fails, but the copied content is already in place. It is
    // dropped only if this import put it there.
    if (!storeImport(file, version, existingFile, isNewFile, isNewVersion, currentVersionChanged)) {
        if (importsBlob)
            dropImportedBlob(version);
        return false;
    }
    m_Event.header.setFileID(file.getID());
    m_Event.header.setVersionID(version.getID());
    signalFileEntryChanged(file);
    if (isNewVersion)
        signalVersionEntryChanged(version);

    // Compared with the version in the folder, not with the current one: if the folder holds
    // version 15 and the import reused version 12, version 12 is written. The rows are committed
    // by now, so a failure here does not take the import back, and a Delay is scheduled for later.
    if (canRestoreInFS(file, false) && version.getID() != file.getCurrentVersionIDInFS() && !version.isDeleted()
        && isWritablePlace(file) && !unPurgeFileVersion(file, version)) {
        signalFileEntryChanged(file);
        if (m_Status == Delay)
            return scheduleUnpurgeFile(file, version);
        return false;
    }
    signalFileEntryChanged(file);
    signalVersionEntryChanged(version);
    FSDB_EXIT(Success);
}

bool CSynchronizer::findImportTarget(CDBFile &file, CDBFile &existingFile, bool &isNewFile)
{
    bool ok = false;
    // A trashed target is looked up among trashed files and any other among files outside the
    // trash, so a trashed file of the same name does not receive the import. At most one row may
    // match; more are an error.
    const QList<CDBFile> files =
        CDBFile::listByPathAndName(m_Space->getSpaceID(), file.getPath(), file.getName(),
                                   file.isTrashed() ? VisibleFilesInTrash : RealFilesOutsideTrash, &ok);
    if (!(ok && files.size() <= 1)) {
        zqPrintAssert("(ok && files.size() <= 1)", __FILE__, __LINE__);
        FSDB_EXIT(Error);
    }
    isNewFile = files.isEmpty();
    if (isNewFile) {
        quint32 flags = CDBFileFlag::Visible;
        if (m_Space->getMode() == CSpace::M_PureMetaOfflineAvailable)
            flags |= CDBFileFlag::OfflineAvailable;
        // Set before the path checks, which add their flags to this word.
        file.setFlags(flags);
        file.setCreatorID(m_Space->getLocalDevice());
        checkPathInvalid(file);
        checkReservedPath(file);
        file.setTrashTime(0.0);
        file.setTrasherID(0);
        if (!CDBFileFlag().isValid(file.getFlags())) {
            zqPrintAssert("CDBFileFlag().isValid(targetFile.getFlags())", __FILE__, __LINE__);
            FSDB_EXIT(Error);
        }
        return true;
    }
    existingFile = files.first();
    if (!existingFile.isValid()) {
        zqPrintAssert("existingFile.isValid()", __FILE__, __LINE__);
        FSDB_EXIT(Error);
    }
    // The import becomes a version of the file that is there.
    file.setID(existingFile.getID());
    file.setGlobalID(existingFile.getGlobalID());
    file.setFlags(existingFile.getFlags());
    file.setCurrentVersionID(existingFile.getCurrentVersionID());
    file.setCurrentVersionIDInFS(existingFile.getCurrentVersionIDInFS());
    file.setFSID(existingFile.getFSID());
    file.setVersionNo(existingFile.getVersionNo());
    file.setCreateTime(existingFile.getCreateTimeValue());
    file.setCreatorID(existingFile.getCreatorID());
    file.setAttributes(importedAttributes(existingFile.getAttributes(), quint32(file.getAttributes())));
    return true;
}

// Looks for a stored version with the source's content, so that the same bytes are not stored
// twice. On a match, version is replaced by the stored row and isNewVersion becomes false. A false
// result means stop, with the reason in m_Status.
bool CSynchronizer::matchImportedContent(const CDBFile &existingFile, const CFileRecord &source, CDBVersion &version,
                                         bool &isNewVersion, bool &currentVersionChanged)
{
    bool ok = false;
    const QList<CDBVersion> versions = CDBVersion::listByFile(existingFile.getID(), VersionsNotDeleted, &ok);
    // Without a failed query, an empty list means that the file has no undeleted version left,
    // which is treated as an error here.
    if (!(ok && !versions.isEmpty())) {
        zqPrintAssert("(ok && versions.size() >= 1)", __FILE__, __LINE__);
        FSDB_EXIT(Error);
    }
    const CFSVolumeInfo volume = m_Space->getSpaceVolumeInfo();
    // Goes from the end of the list to its start, and the first match wins.
    for (int i = versions.size() - 1; i >= 0; --i) {
        const CFileRecord stored = CFileRecord::fromVersionRow(existingFile, versions.at(i), volume);
        const bool sameContent = CFileRecord::isSameFile(source, stored, &ok);
        if (!ok)
            return stopImport();
        if (!sameContent)
            continue;
        version = versions.at(i);
        isNewVersion = false;
        // With version 8 current, a match on version 5 gives true and a match on version 8 gives
        // false.
        currentVersionChanged = version.getID() != existingFile.getCurrentVersionID();
        // A creation time cannot be carried into the Space folder here: the
        // row holds the Space copy's, so it tells nothing about the source.
        CFileRecord sourceAsStored = source;
        sourceAsStored.setCreateTime(stored.getCreateTime());
        const bool identical = CFileRecord::isSame(sourceAsStored, stored, true, &ok);
        if (!ok)
            return stopImport();
        if (identical) {
            ZQ_WARNING << "identic file version detected" << version.toString();
            // Same content, same data and already current: nothing is left to store. If an older
            // version matched, the import goes on and makes it current; if only the content
            // matched, it goes on so that changed attributes or permissions get stored.
            if (!currentVersionChanged)
                return stopImport();
        } else {
            ZQ_WARNING << "duplicate file version detected" << version.toString();
        }
        return true;
    }
    return true;
}

bool CSynchronizer::stopImport()
{
    // Ends with Skip but returns false, so that the helper's caller stops too and can tell this
    // from an error by m_Status.
    ZQ_CONTEXT();
    exitProcessing(Skip);
    return false;
}

bool CSynchronizer::storeImport(CDBFile &file, CDBVersion &version, const CDBFile &existingFile, bool isNewFile,
                                bool isNewVersion, bool currentVersionChanged)
{
    // Every return before commit() leaves the transaction uncommitted, the rows and events alike,
    // so peers are not told of an import that was not stored.
    CDBTransactionGuard guard;
    if (!guard.begin())
        FSDB_EXIT(Error);
    CDBAPI api;
    bool existingFileChanged = false;
    if (isNewFile) {
        // Has to come before setFileID(), as the version needs the id of the stored row.
        if (!file.insert())
            FSDB_EXIT(Error);
        version.setFileID(file.getID());
    } else {
        // Only values that differ are written, and existingFileChanged remembers it for the event
        // below.
        if (existingFile.getPermissions() != file.getPermissions()) {
            if (!api.setFilePermissions(file.getID(), quint32(file.getPermissions())))
                FSDB_EXIT(Error);
            existingFileChanged = true;
        }
        if (existingFile.getAttributes() != file.getAttributes()) {
            if (!api.setFileAttributes(file.getID(), quint32(file.getAttributes())))
                FSDB_EXIT(Error);
            existingFileChanged = true;
        }
        version.setFileID(file.getID());
    }
    // A change of the current version among stored ones only happens when an old version is
    // reused; a new version becomes current anyway.
    ZQ_ASSERT(!(currentVersionChanged && isNewVersion));
    ZQ_ASSERT(!(existingFileChanged && isNewFile));

    bool ok = false;
    if (isNewVersion) {
        CDBVersion parentVersion;
        if (!isNewFile) {
            const quint32 inFS = file.getCurrentVersionIDInFS();
            // The import follows the version that lies in the folder, if there is one: with
            // version 9 current and version 7 in the folder, the parent is 7. With 0 in the
            // folder, it is the current version.
            parentVersion = inFS != 0 ? CDBVersion::getByID(inFS, &ok) : CDBVersion::getCurrentOfFile(file.getID(), &ok);
            if (!(ok && parentVersion.isValid())) {
                zqPrintAssert("ok && parentVersion.isValid()", __FILE__, __LINE__);
                FSDB_EXIT(Error);
            }
            version.setParentVersionID(parentVersion.getID());
        }
        if (!version.insert())
            FSDB_EXIT(Error);
        // The imported version is the file's current one from now on.
        if (!api.setFileCurrentVersionID(file.getID(), version.getID()))
            FSDB_EXIT(Error);
        file.setCurrentVersionID(version.getID());
        CEvent event =
            createFileVersionEvent(isNewFile, file, version, parentVersion, m_Space, getEventGroupGlobalID());
        // Queued after the insert and the change of current version, since it needs the ids of
        // both rows.
        if (!sSpaceManager()->insertEventOut(event, *m_Space, m_Event.getUInt(CEvent::AK_HistoryID), file.getID(),
                                             version.getID(), QString(), QString()))
            FSDB_EXIT(Error);
    } else {
        // A reused version has no creation event to carry changed attributes or permissions, so
        // they get an event of their own. Both this event and the next can be queued by one
        // import.
        if (existingFileChanged) {
            CEvent event(CEvent::ET_SetFileData);
            event.header.setCreator(m_Space->getSpaceID());
            event.setByteArray(CEvent::AK_EventGroupGlobalID, getEventGroupGlobalID());
            event.setByteArray(CEvent::AK_FileGlobalID, file.getGlobalID());
            event.setUInt(CEvent::AK_FileAttributes, quint32(file.getAttributes()));
            event.setUInt(CEvent::AK_FilePermissions, quint32(file.getPermissions()));
            if (!sSpaceManager()->insertEventOut(event, *m_Space, 0, file.getID(), 0, QString(), QString()))
                FSDB_EXIT(Error);
        }
        if (currentVersionChanged) {
            if (!api.setFileCurrentVersionID(file.getID(), version.getID()))
                FSDB_EXIT(Error);
            file.setCurrentVersionID(version.getID());
            CEvent event = createSetCurrentVersionEvent(getEventGroupGlobalID(), QList<CDBVersion>(), version);
            if (!sSpaceManager()->insertEventOut(event, *m_Space, 0, file.getID(), version.getID(), QString(),
                                                 QString()))
                FSDB_EXIT(Error);
        }
    }
    // Runs before the commit, so a false result also discards the rows stored above.
    if (!file.isTrashed() && !checkAndHandleNameConflict(file))
        return false;
    if (!guard.commit())
        FSDB_EXIT(Error);
    return true;
}

void CSynchronizer::dropImportedBlob(const CDBVersion &version)
{
    const QByteArray resourceID = version.getResourceID();
    // Without a resource id there is no content to look for.
    if (resourceID.isEmpty())
        return;
    // A package may hold the contents of other versions: it goes only while
    // no version row names it.
    CDBAPI api;
    // Asks for all versions, so a deleted one that still names the content keeps it as well.
    CDBQuery query = api.getVersionsByResourceIDAndFlags(resourceID, CDBVersionFlag().getSqlList(AllVersions));
    bool ok = false;
    const QList<CDBVersion> users = CDBVersion::listFromQuery(query, &ok);
    // A failed query counts as "in use": keeping unneeded content costs space, while removing
    // needed content would lose a version.
    if (!ok || !users.isEmpty()) {
        ZQ_LOG << "the content of a failed import stays for the version cache's clean-up:"
               << QString::fromLatin1(resourceID);
        return;
    }
    // The import has already failed, so a failed removal is only logged and does not change the
    // outcome.
    if (!sArchiveManager()->remove(m_Space->getSpaceID(), resourceID, true))
        ZQ_WARNING << "failed to remove the content of a failed import:" << QString::fromLatin1(resourceID);
}

// ---- export -------------------------------------------------------------------------

bool CSynchronizer::processExportFileVersion()
{
    // Exports at once if the content is in the archive. Otherwise the download is scheduled and
    // the event ends with WaitForDownload, with nothing written to the export path yet.
    CExportFileVersionEvent &view = m_Event.exportFileVersionEvent;
    if (!view.accepts(&m_Event) || view.getVersionGlobalID().isEmpty())
        FSDB_EXIT(Skip);
    bool ok = false;
    CDBVersion version = CDBVersion::getByGlobalID(view.getVersionGlobalID(), &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        FSDB_EXIT(Error);
    }
    // An unknown version is skipped, while a row that was found but is not valid is an error.
    if (version.isNull())
        FSDB_EXIT(Skip);
    if (!version.isValid()) {
        zqPrintAssert("targetVersion.isValid()", __FILE__, __LINE__);
        FSDB_EXIT(Error);
    }
    if (version.getResourceID().isEmpty()) {
        ZQ_WARNING << "export of a version without content skipped:" << m_Event.toString();
        FSDB_EXIT(Skip);
    }
    if (checkVersionArchived(version)) {
        const CDBFile file = CDBFile::getByID(version.getFileID(), &ok);
        if (!(ok && file.isValid())) {
            zqPrintAssert("ok && targetFile.isValid()", __FILE__, __LINE__);
            FSDB_EXIT(Error);
        }
        // Set before the export starts, so the event already names its file and version while
        // exportFileVersionInFS() runs.
        m_Event.header.setFileID(file.getID());
        m_Event.header.setVersionID(version.getID());
        return exportFileVersionInFS(file, version, view.getExportPathAndName());
    }
    // If the download cannot be scheduled, the handler returns false here and does not report
    // WaitForDownload.
    if (!scheduleDownloadBlob(version))
        return false;
    FSDB_EXIT(WaitForDownload);
}
