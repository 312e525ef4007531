// The archiver's file versions: what a file found on disk means for the
// Space's history (a new file, a new version, the return of an older
// version, changed attributes, or nothing), recorded with its outgoing
// event.

#include "core/CSpace.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBFileFlag.h"
#include "db/CDBTransactionGuard.h"
#include "sync/CArchiver.h"
#include "sync/CFileRecord.h"
#include "sync/FSDBExit.h"
#include "threading/logging/CLogStream.h"

namespace {

// Filter kinds of CDBFileFlag::getSqlList and CDBVersionFlag::getSqlList.
const int VersionsRealFilesOutsideTrash = 10; // Visible; not Directory, Trashed, Virtual
const int VersionsNotDeleted = 1;

} // namespace

bool CArchiver::isGroupSurelyEmpty(const CDBFile &file)
{
    const QString folder = file.getPath();
    if (!m_InBatch || !CDBConnection::isInTransaction())
        return false;
    if (!m_NameFilter.isLoaded(folder)) {
        // The event at hand has left the count already.
        const auto budget = m_LoadBudget.find(folder);
        if (m_Arrivals.value(folder) + 1 < MinArrivals || budget == m_LoadBudget.end() || budget.value() < 0)
            return false;
        int read = 0;
        const bool loaded = m_NameFilter.load(m_Space->getSpaceID(), folder, budget.value(), &read);
        // A folder past its budget is not read again in this run.
        budget.value() = loaded ? budget.value() - read : -1;
        if (!loaded)
            return false;
    }
    return m_NameFilter.lacks(folder, file.getName());
}

bool CArchiver::isNewFolderAloneByName(const CDBFile &dir)
{
    if (dir.isTrashed() || nameGroupFolderText(dir) != dir.getPath())
        return false;
    if (m_PlannedFolders.remove(dir.getPath() + dir.getName()))
        takeArrival(dir.getPath());
    if (!isGroupSurelyEmpty(dir))
        return false;
    ++m_GroupReadsSpared;
    return true;
}

void CArchiver::noteNameWritten(const QString &folderText, const QString &name)
{
    m_NameFilter.add(folderText, name);
}

QList<CDBFile> CArchiver::storedFileOfGroup(const CDBFile &file, bool *groupEmpty, bool *ok)
{
    // Called for a file whose path is its group's folder text.
    if (isGroupSurelyEmpty(file)) {
        ++m_GroupReadsSpared;
        *ok = true;
        *groupEmpty = true;
        return QList<CDBFile>();
    }
    const QList<CDBFile> group = nameGroupOf(file, ok);
    *groupEmpty = *ok && group.isEmpty();
    // The rows the lookup by path and name (VersionsRealFilesOutsideTrash) would
    // give: the group is read with VisibleOutsideTrash, their superset.
    QList<CDBFile> files;
    const quint32 notReal = CDBFileFlag::Directory | CDBFileFlag::Virtual;
    for (const CDBFile &row : group) {
        if (row.getName() == file.getName() && !(row.getFlags() & notReal))
            files.append(row);
    }
    return files;
}

bool CArchiver::createFileVersion(CDBFile &targetFile, CDBVersion &version)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    if (targetFile.isDirectory()) {
        ZQ_ASSERT(!targetFile.isDirectory());
        FSDB_EXIT(Error);
    }
    FSDB_REQUIRE_SPACE();

    bool ok = false;
    CDBFile existingFile;
    // Whether the name group of the file was read empty inside the open
    // transaction (a batch's) that will store the file: nothing but this
    // connection's own writes can change the group before the file is
    // stored, so a new file needs no second reading of it.
    bool aloneByName = false;
    if (targetFile.getID() != 0) {
        existingFile = CDBFile::getByID(targetFile.getID(), &ok);
        if (!ok || !existingFile.isValid()) {
            zqPrintAssert("ok && file.isValid()", __FILE__, __LINE__);
            FSDB_EXIT(Error);
        }
    } else {
        const bool readGroup =
            CDBConnection::isInTransaction() && nameGroupFolderText(targetFile) == targetFile.getPath();
        const QList<CDBFile> files = readGroup ? storedFileOfGroup(targetFile, &aloneByName, &ok)
                                               : CDBFile::listByPathAndName(m_Space->getSpaceID(), targetFile.getPath(),
                                                                            targetFile.getName(), VersionsRealFilesOutsideTrash,
                                                                            &ok);
        if (!ok || files.size() > 1) {
            zqPrintAssert("(ok && files.size() <= 1)", __FILE__, __LINE__);
            FSDB_EXIT(Error);
        }
        existingFile = files.value(0);
    }

    const bool isNewFile = existingFile.isNull();
    bool isNewVersion = true;
    bool currentVersionInFSChanged = false;
    bool existingFileChanged = false;
    CDBVersion parentVersion;

    if (!isNewFile) {
        if (!existingFile.isVisible()) {
            ZQ_ASSERT(existingFile.isVisible());
            FSDB_EXIT(Error);
        }
        if (existingFile.isVirtual()) {
            ZQ_ASSERT(!existingFile.isVirtual());
            FSDB_EXIT(Error);
        }
        if (existingFile.getCurrentVersionIDInFS() == 0)
            ZQ_WARNING << "file modified but not current in fs" << existingFile.toString();
        targetFile.setID(existingFile.getID());
        targetFile.setGlobalID(existingFile.getGlobalID());
        targetFile.setCurrentVersionID(existingFile.getCurrentVersionID());
        targetFile.setCurrentVersionIDInFS(existingFile.getCurrentVersionIDInFS());
        targetFile.setCreateTime(existingFile.getCreateTimeValue());
        targetFile.setCreatorID(existingFile.getCreatorID());
        version.setFileID(existingFile.getID());

        const quint32 inFS = existingFile.getCurrentVersionIDInFS();
        parentVersion = inFS != 0 ? CDBVersion::getByID(inFS, &ok) : CDBVersion::getCurrentOfFile(existingFile.getID(), &ok);
        if (!ok || !parentVersion.isValid()) {
            zqPrintAssert("ok && parentVersion.isValid()", __FILE__, __LINE__);
            FSDB_EXIT(Error);
        }

        CPath fullPath;
        if (!buildEntryPath(targetFile.getPath(), targetFile.getName(), fullPath))
            FSDB_EXIT(Error);
        const CFSVolumeInfo volume = m_Space->getSpaceVolumeInfo();
        // Content that matches no version is a new version, whatever the
        // times say: a version row keeps the size and digest of its package.
        const CFileRecord disk = diskRecordOf(fullPath);

        const QList<CDBVersion> versions = CDBVersion::listByFile(existingFile.getID(), VersionsNotDeleted, &ok);
        if (!ok || versions.isEmpty()) {
            zqPrintAssert("(ok && versions.size() >= 1)", __FILE__, __LINE__);
            FSDB_EXIT(Error);
        }
        for (int i = versions.size() - 1; i >= 0; --i) {
            const CDBVersion &candidate = versions.at(i);
            const CFileRecord recorded = CFileRecord::fromVersionRow(existingFile, candidate, volume);
            const bool sameContent = CFileRecord::isSameFile(disk, recorded, &ok);
            if (!ok)
                FSDB_EXIT(Error);
            if (!sameContent)
                continue;
            currentVersionInFSChanged = candidate.getID() != existingFile.getCurrentVersionIDInFS();
            version = candidate;
            isNewVersion = false;
            // Permissions count too: a change of them alone must reach the
            // other members.
            const bool identical = sameEntry(disk, recorded, true, &ok)
                && existingFile.getPermissions() == targetFile.getPermissions();
            if (!ok)
                FSDB_EXIT(Error);
            if (identical) {
                ZQ_WARNING << "identic file version detected" << fullPath.toString();
                if (!currentVersionInFSChanged)
                    FSDB_EXIT(Skip);
            } else {
                ZQ_WARNING << "duplicate file version detected" << fullPath.toString();
            }
            break;
        }
    }

    // The content goes into the version cache before the transaction. When a
    // later step fails, the entry stays unreferenced in its package, where
    // the version cache's clean-up finds it; no row names it.
    // A path that names no regular file any more is skipped by the import.
    if (isNewVersion && (!createBlob(targetFile, version) || m_Status == Skip))
        return m_Status == Skip;

    CDBTransactionGuard guard;
    if (!guard.begin())
        FSDB_EXIT(Error);
    CDBAPI api;
    if (isNewFile) {
        if (!targetFile.insert())
            FSDB_EXIT(Error);
        noteNameWritten(targetFile.getPath(), targetFile.getName());
        version.setFileID(targetFile.getID());
    } else {
        const quint32 id = existingFile.getID();
        if (existingFile.getFSID() != targetFile.getFSID() && !api.setFileFSID(id, targetFile.getFSID()))
            FSDB_EXIT(Error);
        if (existingFile.getPermissions() != targetFile.getPermissions()) {
            if (!api.setFilePermissions(id, quint32(targetFile.getPermissions())))
                FSDB_EXIT(Error);
            existingFileChanged = true;
        }
        const quint32 attributes =
            keptPeerAttributes(quint32(existingFile.getAttributes()), quint32(targetFile.getAttributes()));
        targetFile.setAttributes(qint32(attributes));
        if (quint32(existingFile.getAttributes()) != attributes) {
            if (!api.setFileAttributes(id, attributes))
                FSDB_EXIT(Error);
            existingFileChanged = true;
        }
    }
    ZQ_ASSERT(!(currentVersionInFSChanged && isNewVersion));
    ZQ_ASSERT(!(existingFileChanged && isNewFile));

    if (isNewVersion) {
        if (!isNewFile) {
            if (parentVersion.isNull()) {
                zqPrintAssert("!parentVersion.isEmpty()", __FILE__, __LINE__);
                FSDB_EXIT(Error);
            }
            version.setParentVersionID(parentVersion.getID());
        }
        version.setVersionNo(0);
        if (!version.insert())
            FSDB_EXIT(Error);
        // The copy edited here did not follow the file's current version: a
        // member's version came in meanwhile. (An earlier edit of this device
        // that the log has not ordered yet follows it.)
        if (!isNewFile && existingFile.getCurrentVersionID() != 0
            && !descendsFrom(parentVersion, existingFile.getCurrentVersionID())) {
            CDBFile marked = existingFile;
            if (!markLocalVersionConflict(marked, version))
                return false;
            targetFile.setFlag(CDBFileFlag::VersionConflict, true);
        }
        if (!api.setFileCurrentVersionIDInFS(targetFile.getID(), version.getID()))
            FSDB_EXIT(Error);
        targetFile.setCurrentVersionIDInFS(version.getID());
        CEvent event = fileVersionEvent(isNewFile, targetFile, version, parentVersion);
        if (!queueEventOut(event, m_Event.getUInt(CEvent::AK_HistoryID), targetFile.getID(), version.getID()))
            FSDB_EXIT(Error);
    } else {
        if (existingFileChanged) {
            CEvent event = fileDataEvent(targetFile);
            if (!queueEventOut(event, 0, targetFile.getID(), 0))
                FSDB_EXIT(Error);
        }
        if (currentVersionInFSChanged && version.getID() != targetFile.getCurrentVersionIDInFS()) {
            if (!api.setFileCurrentVersionIDInFS(targetFile.getID(), version.getID()))
                FSDB_EXIT(Error);
            targetFile.setCurrentVersionIDInFS(version.getID());
            CEvent event = currentVersionEvent(version);
            if (!queueEventOut(event, 0, targetFile.getID(), version.getID()))
                FSDB_EXIT(Error);
        }
    }
    if (!(isNewFile && aloneByName ? settleNameOfLoneEntry(targetFile) : checkAndHandleNameConflict(targetFile)))
        return false;
    if (!guard.commit())
        FSDB_EXIT(Error);
    signalFileEntryChanged(targetFile);
    if (isNewVersion)
        signalVersionEntryChanged(version);
    FSDB_EXIT(Success);
}
