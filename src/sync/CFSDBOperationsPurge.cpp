// Purging takes the local copy of an entry out of the Space folder while the
// entry keeps its rows; unpurging brings it back. After a purge the row's
// CurrentVersionIDInFS and FSID are 0; after an unpurge CurrentVersionIDInFS
// names the version on disk (-1 for a folder) and FSID is 0.

#include "core/CScanJob.h"
#include "core/CSpace.h"
#include "db/CDBAPI.h"
#include "db/CDBFileFlag.h"
#include "db/CDBVersionFlag.h"
#include "fs/CDir.h"
#include "fs/CFSFilter.h"
#include "fs/CFileInfo.h"
#include "sync/CFSDBOperations.h"
#include "sync/CFileRecord.h"
#include "sync/FSDBExit.h"
#include "threading/logging/CLogStream.h"

namespace {

// Filter kind of CDBVersionFlag::getSqlList.
constexpr int VersionsNotDeleted = 1;
// versionOnDisk of the file searches.
constexpr int OnDisk = 1;
constexpr int NotOnDisk = 2;

// Hidden and system entries are included, because an entry left out here would be overlooked by
// the check for unrecorded content and by the letter case check. Without NoDotAndDotDot a walk
// would step into the folder itself and its parent.
const QDir::Filters AnyEntry = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

// One matching bit is enough, so a combined mask such as Trashed | Virtual skips a row that
// carries either flag.
bool hasAny(const CDBFile &file, quint32 flags)
{
    return (file.getFlags() & flags) != 0;
}

} // namespace

// The opening the purge and unpurge operations share after their row checks:
// the invalid-path check, the skip condition and the Space root.
#define FSDB_PURGE_OPENING(row, skipFlags, extraSkip, checkPath)                      \
    do {                                                                               \
        if ((checkPath) && !checkPathInvalidAndUpdateDB(row))                          \
            return false;                                                              \
        if (hasAny(row, skipFlags) || (extraSkip))                                     \
            FSDB_EXIT(Skip);                                                           \
        if (!m_Space->checkSpaceRoot(false, false)) {                                  \
            ZQ_CRITICAL << "space root does not exist:" << m_Space->getSpaceRoot().toString(); \
            FSDB_EXIT(Abort);                                                          \
        }                                                                              \
    } while (false)

// Leaves the method that uses it with status Error after printing the text, so nothing placed
// after it runs on a bad row. The do-while form makes it a single statement under an if.
#define FSDB_ROW_ASSERT(condition, text) \
    do {                                 \
        if (!(condition)) {              \
            zqPrintAssert(text, __FILE__, __LINE__); \
            FSDB_EXIT(Error);            \
        }                                \
    } while (false)

// ---- purging ---------------------------------------------------------------------

bool CFSDBOperations::purgeFile(CDBFile dbFile)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    FSDB_REQUIRE_SPACE();
    FSDB_ROW_ASSERT(dbFile.isValid(), "dbFile.isValid()");
    FSDB_ROW_ASSERT(dbFile.isVisible(), "dbFile.isVisible()");
    FSDB_ROW_ASSERT(!dbFile.isDirectory(), "!dbFile.isDirectory()");
    FSDB_PURGE_OPENING(dbFile, CDBFileFlag::Trashed | CDBFileFlag::InvalidPathName, false, true);
    CPath full;
    if (!buildEntryPath(dbFile.getPath(), dbFile.getName(), full))
        FSDB_EXIT(Error);
    // The disk is touched only when the row records a version and a file is really there. A row
    // recording version 12 whose file is missing just has its record cleared, and so does one
    // whose place is held by a folder.
    if (dbFile.getCurrentVersionIDInFS() != 0 && diskEntryAt(full) == DE_File) {
        bool ok = false;
        const CDBVersion dbVersion = CDBVersion::getByID(dbFile.getCurrentVersionIDInFS(), &ok);
        FSDB_ROW_ASSERT(ok && dbVersion.isValid(), "ok && dbVersion.isValid()");
        if (!deleteFileVersionInFS(dbFile, dbVersion))
            return false;
    }
    CDBAPI api;
    // The record is cleared after the file is gone. If the deletion fails, the method has already
    // returned and the row still names its copy, so the purge can be tried again.
    if (!api.clearFileVersionInFS(dbFile.getID()))
        FSDB_EXIT(Error);
    // dbFile is a copy of the caller's row: these changes serve the signal, and a caller that goes
    // on using its own row must reset the two fields itself.
    dbFile.setCurrentVersionIDInFS(0);
    dbFile.setFSID(0);
    signalFileEntryChanged(dbFile);
    FSDB_EXIT(Success);
}

// Used when the row of a file moves on to target. Before the purge, the copies recorded for the
// file and for the name group of target have to pass requireCopiesInPlace; if they don't, nothing
// is deleted and no record is cleared.
bool CFSDBOperations::purgeFileMovedAway(const CDBFile &file, const CDBFile &target)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    FSDB_REQUIRE_SPACE();
    // Taken for gone, such a copy lost its row's record: the row could no
    // longer follow the user's rename, and the scan found the renamed file
    // new, a second entry beside the row the member's move placed, and the
    // members ended with different names. A move into the trash leaves the
    // renamed copy to the scan as before: a new entry, which keeps what the
    // user made.
    if (target.isTrashed())
        return purgeFile(file);
    bool ok = false;
    QList<CDBFile> recorded = nameGroupOf(target, &ok);
    if (!ok)
        FSDB_EXIT(Error);
    // The file itself joins the list, so its own copy is checked along with those of the group.
    recorded.prepend(file);
    if (!requireCopiesInPlace(recorded))
        return false;
    return purgeFile(file);
}

bool CFSDBOperations::purgeDirectory(CDBFile dbDir)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    FSDB_REQUIRE_SPACE();
    FSDB_ROW_ASSERT(dbDir.isValid(), "dbDir.isValid()");
    FSDB_ROW_ASSERT(dbDir.isVisible(), "dbDir.isVisible()");
    FSDB_ROW_ASSERT(dbDir.isDirectory(), "dbDir.isDirectory()");
    FSDB_PURGE_OPENING(dbDir, CDBFileFlag::Trashed | CDBFileFlag::InvalidPathName, false, true);
    CPath full;
    if (!buildEntryPath(dbDir.getPath(), dbDir.getName(), full))
        FSDB_EXIT(Error);
    // The filtered content goes first, then the folder. If either step fails, the row keeps its
    // record. When no folder is at the path, both steps are left out and only the row is cleared.
    if (diskEntryAt(full) == DE_Folder && (!deleteFilteredDirContentInFS(dbDir) || !deleteDirInFS(dbDir)))
        return false;
    CDBAPI api;
    if (!api.clearFileVersionInFS(dbDir.getID()))
        FSDB_EXIT(Error);
    dbDir.setCurrentVersionIDInFS(0);
    dbDir.setFSID(0);
    signalFileEntryChanged(dbDir);
    FSDB_EXIT(Success);
}

// Empties the folder but leaves the folder itself and its row; processPurgeDirectory calls
// purgeDirectory afterwards for those.
bool CFSDBOperations::purgeDirContent(CDBFile target)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    FSDB_REQUIRE_SPACE();
    FSDB_ROW_ASSERT(target.isValid(), "target.isValid()");
    FSDB_ROW_ASSERT(target.isVisible(), "target.isVisible()");
    FSDB_ROW_ASSERT(target.isDirectory(), "target.isDirectory()");
    FSDB_PURGE_OPENING(target, CDBFileFlag::Trashed | CDBFileFlag::InvalidPathName, false, true);
    return processDirContent(target, true);
}

// Runs the purge or unpurge of single entries over the rows below target. An entry that has to
// wait is queued as an event of its own, so one busy file doesn't stop the rest; false comes back
// only for a status that ends the whole walk.
bool CFSDBOperations::processDirContent(const CDBFile &target, bool purge)
{
    bool ok = false;
    const quint32 spaceID = m_Space->getSpaceID();
    const QList<CDBFile> entries = purge
        ? CDBFile::listBelowDescending(spaceID, rowPath(target), CPath(), CDBFileFlag::VisibleOutsideTrash, OnDisk, QString(),
                                       QDateTime(), &ok)
        : CDBFile::listBelow(spaceID, rowPath(target), CPath(), CDBFileFlag::RealOutsideTrash, true, NotOnDisk, QString(), true,
                             QDateTime(), &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        FSDB_EXIT(Error);
    }
    // The folder text of the last folder queued again: the rest of the
    // folder holding it waits for the next run.
    QString queuedPath;
    bool queuedAny = false;
    for (const CDBFile &entry : entries) {
        // Asked again for each entry, since a walk over a large folder can be told to stop
        // halfway.
        if (!canContinue())
            FSDB_EXIT(Abort);
        // queuedPath is the folder that holds the queued one. After folder b in x/a/ is queued,
        // x/a/c.txt and x/a/b/d.txt are passed over, while x/e.txt is still handled. Only the
        // latest such path is kept.
        if (queuedAny && entry.getPath().startsWith(queuedPath, Qt::CaseSensitive))
            continue;
        bool done = false;
        if (entry.isDirectory())
            done = purge ? purgeDirectory(entry) : unPurgeDirectory(entry);
        else
            done = purge ? purgeFile(entry) : unPurgeFile(entry);
        if (done)
            continue;
        // The status is read only after a failed call. Skip and WaitForDownload need no new event
        // here, Rescan and Delay lead to the queueing below, and anything else, such as Error or
        // Abort, ends the walk with its status kept.
        switch (m_Status) {
        case Skip:
        case WaitForDownload:
            continue;
        case Rescan:
            // The disk doesn't match the rows, so a scan is asked for as well; the entry is still
            // queued to be tried again.
            m_Space->requestScan(CScanJob(CScanJob::ST_Error), 0);
            break;
        case Delay:
            break;
        default:
            return false;
        }
        if (entry.isDirectory()) {
            if (!(purge ? schedulePurgeDir(entry) : scheduleUnpurgeDir(entry, true)))
                return false;
            queuedPath = entry.getPath();
            queuedAny = true;
        } else if (!(purge ? schedulePurgeFile(entry) : scheduleUnpurgeFile(entry, CDBVersion()))) {
            return false;
        }
    }
    // m_Status still holds whatever the last entry left there, Delay for example, so the handlers
    // set Success themselves once the walk is through.
    return true;
}

// Compares the tree on disk with the rows recorded as on disk, by name and kind. It stops at the
// first entry without a matching row, and the caller then leaves the whole folder alone.
bool CFSDBOperations::holdsUnrecordedEntries(const CDBFile &dir)
{
    bool ok = false;
    const QList<CDBFile> rows = CDBFile::listBelow(m_Space->getSpaceID(), rowPath(dir), CPath(),
                                                   CDBFileFlag::VisibleOutsideTrash, true, OnDisk, QString(), true,
                                                   QDateTime(), &ok);
    CPath full;
    // In doubt the answer is true: without the rows or the path nothing proves that the content is
    // recorded, and a false would let the folder be emptied.
    if (!ok || !buildEntryPath(dir.getPath(), dir.getName(), full))
        return true;
    // Files and folders are kept apart so that a folder on disk isn't accepted because a file row
    // has the same path, or the other way round.
    QSet<QString> files;
    QSet<QString> folders;
    for (const CDBFile &row : rows)
        (row.isDirectory() ? folders : files).insert(row.getPath() + row.getName());
    // Each pending folder carries its disk path and its row text together. The text ends in a
    // slash, so n.txt under x/a/ gives the key x/a/n.txt, the same form as getPath() + getName()
    // of a row.
    QList<QPair<CPath, QString>> pending { qMakePair(full, rowPath(dir).toFolderText()) };
    while (!pending.isEmpty()) {
        const QPair<CPath, QString> folder = pending.takeLast();
        for (const CFileInfo &entry : CDir(folder.first).entryInfoList(AnyEntry)) {
            const QString key = folder.second + entry.fileName();
            // Filtered entries don't count as unrecorded, and a filtered folder isn't entered
            // either.
            if (sFSFilter()->isFilteredText(key))
                continue;
            // Tested before isDir and isFile: a link could otherwise pass for what it points to
            // and lead the walk out of the Space folder.
            if (entry.isSymLink())
                return true;
            if (entry.isDir()) {
                if (!folders.contains(key))
                    return true;
                pending.append(qMakePair(folder.first.childPath(entry.fileName()), key + QLatin1Char('/')));
            } else if (!entry.isFile() || !files.contains(key)) {
                // Reached by a file without a row and also by an entry that is neither a file nor
                // a folder, whatever its name.
                return true;
            }
        }
    }
    return false;
}

// ---- unpurging ---------------------------------------------------------------------

bool CFSDBOperations::unPurgeFile(CDBFile dbFile)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    FSDB_REQUIRE_SPACE();
    FSDB_ROW_ASSERT(dbFile.isValid(), "dbFile.isValid()");
    FSDB_ROW_ASSERT(dbFile.isVisible(), "dbFile.isVisible()");
    bool ok = false;
    // The version is read afresh from the database, and a file without a valid current version
    // ends in Error before the disk is touched.
    const CDBVersion dbVersion = CDBVersion::getCurrentOfFile(dbFile.getID(), &ok);
    FSDB_ROW_ASSERT(ok && dbVersion.isValid(), "ok && dbVersion.isValid()");
    return unPurgeFileVersion(dbFile, dbVersion);
}

// Marks an entry as present on disk, in the database first and then in the caller's row. A file
// with version ID 42 records 42, while a folder records FolderInFS and its version argument isn't
// read, so callers pass an empty one.
bool CFSDBOperations::recordFileVersionInFS(CDBFile &file, const CDBVersion &version)
{
    const quint32 versionID = file.isDirectory() ? CDBFile::FolderInFS : version.getID();
    CDBAPI api;
    // If this write fails, the row in memory stays as it was and no change is signalled.
    if (!api.setFileVersionInFS(file.getID(), versionID, 0))
        FSDB_EXIT(Error);
    file.setCurrentVersionIDInFS(versionID);
    file.setFSID(0);
    signalFileEntryChanged(file);
    FSDB_EXIT(Success);
}

// Finds which recorded version the file on disk holds, trying the list from its end. versionInFS
// and identical are meaningful only when this succeeds; identical may be false for a version that
// was found.
bool CFSDBOperations::identifyVersionOnDisk(const CDBFile &file, const CFileInfo &info, CDBVersion &versionInFS,
                                            bool &identical)
{
    const CFSVolumeInfo volume = m_Space->getSpaceVolumeInfo();
    const CFileRecord disk = CFileRecord::fromPath(info, m_Space->getSpaceRoot(), volume);
    bool ok = false;
    const QList<CDBVersion> dbVersions = CDBVersion::listByFile(file.getID(), VersionsNotDeleted, &ok);
    FSDB_ROW_ASSERT(ok && !dbVersions.isEmpty(), "ok && !dbVersions.isEmpty()");
    for (int i = dbVersions.size() - 1; i >= 0; --i) {
        const CFileRecord rows = CFileRecord::fromVersionRow(file, dbVersions.at(i), volume);
        const bool recorded = CFileRecord::holdsVersion(disk, rows, &ok);
        if (!ok)
            FSDB_EXIT(Error);
        if (!recorded)
            continue;
        // holdsVersion settles which version it is; this stricter question decides whether the
        // caller may simply record the file or has to write it again.
        identical = CFileRecord::isSame(disk, rows, true, &ok);
        if (!ok)
            FSDB_EXIT(Error);
        versionInFS = dbVersions.at(i);
        FSDB_ROW_ASSERT(versionInFS.isValid(), "versionInFS.isValid()");
        FSDB_EXIT(Success);
    }
    ZQ_LOG << "the file on disk is none of its versions, it stays:" << info.absoluteFilePath();
    // The file may hold content that exists nowhere else, so it is neither replaced nor recorded.
    // Delay makes processDirContent queue the entry for another try.
    FSDB_EXIT(Delay);
}

// Makes sure the folder above full is on disk before something is placed in it. A false with
// status Skip means that the parent stays away, which the unpurge methods turn into true, while
// other failures remain failures.
bool CFSDBOperations::forceParentInFS(const CDBFile &entry, const CPath &full)
{
    if (diskEntryAt(full.getParent()) == DE_Folder)
        return true;
    if (!forcePathInFS(entry))
        return false;
    // A virtual or trashed folder above stays out of the folder, and so
    // does the entry.
    if (diskEntryAt(full.getParent()) != DE_Folder) {
        // forcePathInFS has reported no failure at this point, so the status must be set here for
        // callers to tell this case apart.
        exitProcessing(Skip);
        return false;
    }
    return true;
}

// First settles what already lies at the path, then forces the parent, restores the version and
// records it. The row is marked as present only after the file has been found on disk.
bool CFSDBOperations::unPurgeFileVersion(CDBFile dbFile, const CDBVersion &dbVersion)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    FSDB_REQUIRE_SPACE();
    FSDB_ROW_ASSERT(dbFile.isValid(), "dbFile.isValid()");
    FSDB_ROW_ASSERT(dbFile.isVisible(), "dbFile.isVisible()");
    FSDB_ROW_ASSERT(dbVersion.isValid(), "dbVersion.isValid()");
    FSDB_PURGE_OPENING(dbFile, CDBFileFlag::Trashed | CDBFileFlag::Virtual | CDBFileFlag::InvalidPathName,
                       dbVersion.isDeleted(), true);
    CPath full;
    if (!buildEntryPath(dbFile.getPath(), dbFile.getName(), full))
        FSDB_EXIT(Error);
    switch (diskEntryAt(full)) {
    case DE_Missing:
        break;
    case DE_Folder:
        // With a name conflict another entry may rightly hold the place, so the row is skipped;
        // without one the folder contradicts the row and a rescan is requested.
        if (hasAny(dbFile, CDBFileFlag::NameConflict))
            FSDB_EXIT(Skip);
        return requestRescan(full, CRescanErrorInfo::NotAFile);
    case DE_File: {
        CDBVersion versionInFS;
        bool identical = false;
        if (!identifyVersionOnDisk(dbFile, CFileInfo(full), versionInFS, identical))
            return false;
        // The wanted file is already there, so only the row is brought up to date and nothing is
        // written to disk.
        if (versionInFS.getID() == dbVersion.getID() && identical)
            return recordFileVersionInFS(dbFile, dbVersion);
        if (isLocalEditInConflict(versionInFS, dbVersion)) {
            ZQ_LOG << "a local edit in a version conflict stays in the folder:" << full.toString();
            FSDB_EXIT(Skip);
        }
        // The copy on disk is that version unchanged: it may go, whatever
        // the row says is there.
        CDBFile present = dbFile;
        // purgeFile deletes only what the row records. If the row says 0 while version 7 lies on
        // disk, passing dbFile would clear the record and leave the file; present names 7, so that
        // version is deleted.
        present.setCurrentVersionIDInFS(versionInFS.getID());
        if (!purgeFile(present))
            return false;
        // purgeFile worked on its own copy, so this row is reset by hand before it goes to the
        // restore.
        dbFile.setCurrentVersionIDInFS(0);
        dbFile.setFSID(0);
        break;
    }
    }
    if (!forceParentInFS(dbFile, full))
        return m_Status == Skip;
    // Forcing the parent may take time or change the disk, so the place is looked at once more. A
    // file found now is left as it is, without being recorded.
    if (diskEntryAt(full) == DE_File)
        FSDB_EXIT(Success);
    // No file of the exact name is there, so a hit that ignores case is another entry: Notes.txt
    // keeps notes.txt out. On a file system that ignores case, writing would hit that other entry.
    if (CFileInfo(full).exists(Qt::CaseInsensitive, AnyEntry)) {
        ZQ_LOG << "an entry of the same name in another letter case keeps the place:" << full.toString();
        FSDB_EXIT(Skip);
    }
    // The restore works on this copy and the same copy is recorded below, so a change it makes to
    // the version reaches the row too.
    CDBVersion version = dbVersion;
    if (!restoreFileVersionInFS(dbFile, version))
        return false;
    // The restore can succeed without writing anything; recording the version then would claim a
    // file that isn't there.
    if (m_Status == Skip)
        return true;
    // A row naming a missing copy would look to a scan as if the user had removed the file, so the
    // disk is checked before recording.
    FSDB_ROW_ASSERT(diskEntryAt(full) == DE_File, "info.exists(Qt::CaseSensitive)");
    return recordFileVersionInFS(dbFile, version);
}

bool CFSDBOperations::unPurgeDirectory(CDBFile dbDir)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    FSDB_REQUIRE_SPACE();
    FSDB_ROW_ASSERT(dbDir.isValid(), "dbDir.isValid()");
    FSDB_ROW_ASSERT(dbDir.isVisible(), "dbDir.isVisible()");
    FSDB_ROW_ASSERT(dbDir.isDirectory(), "dbDir.isDirectory()");
    FSDB_PURGE_OPENING(dbDir, CDBFileFlag::Trashed | CDBFileFlag::Virtual | CDBFileFlag::InvalidPathName, false, true);
    CPath full;
    if (!buildEntryPath(dbDir.getPath(), dbDir.getName(), full))
        FSDB_EXIT(Error);
    switch (diskEntryAt(full)) {
    case DE_Folder: {
        const CFSVolumeInfo volume = m_Space->getSpaceVolumeInfo();
        const CFileRecord disk = CFileRecord::fromPath(CFileInfo(full), m_Space->getSpaceRoot(), volume);
        const CFileRecord rows = CFileRecord::fromDirectoryRow(dbDir, volume);
        bool ok = false;
        const bool same = CFileRecord::isSame(disk, rows, false, &ok);
        if (!ok)
            FSDB_EXIT(Error);
        // An equal folder only needs its record; the empty version is fine because folders record
        // FolderInFS.
        if (same)
            return recordFileVersionInFS(dbDir, CDBVersion());
        // Recorded as present by the next unpurge that finds it equal.
        const bool timesSet = correctTimeStampsInFS(dbDir);
        // Attributes are written only if the times could be set. A failure is just logged, as the
        // folder itself is already in place.
        if (!timesSet || !writeRowAttributes(full, dbDir))
            ZQ_WARNING << "failed to correct timestamps and/or attributes/permissions" << full.toString();
        FSDB_EXIT(Success);
    }
    case DE_File:
        if (hasAny(dbDir, CDBFileFlag::NameConflict))
            FSDB_EXIT(Skip);
        return requestRescan(full, CRescanErrorInfo::NotADirectory);
    case DE_Missing:
        break;
    }
    if (!forceParentInFS(dbDir, full))
        return m_Status == Skip;
    // Looked at again after the path was forced; a folder that has appeared meanwhile is accepted
    // without being recorded here.
    if (diskEntryAt(full) == DE_Folder)
        FSDB_EXIT(Success);
    if (CFileInfo(full).exists(Qt::CaseInsensitive, AnyEntry)) {
        ZQ_LOG << "an entry of the same name in another letter case keeps the place:" << full.toString();
        FSDB_EXIT(Skip);
    }
    if (!restoreDirInFS(dbDir))
        return false;
    // Like for files, the record follows only once the folder is seen on disk.
    FSDB_ROW_ASSERT(diskEntryAt(full) == DE_Folder, "info.exists(Qt::CaseSensitive)");
    return recordFileVersionInFS(dbDir, CDBVersion());
}

bool CFSDBOperations::unPurgeDirContent(CDBFile target)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    FSDB_REQUIRE_SPACE();
    FSDB_ROW_ASSERT(target.isValid(), "target.isValid()");
    FSDB_ROW_ASSERT(target.isVisible(), "target.isVisible()");
    FSDB_ROW_ASSERT(target.isDirectory(), "target.isDirectory()");
    // Virtual is among the skip flags here but not in purgeDirContent: a virtual folder can still
    // be emptied, never filled.
    FSDB_PURGE_OPENING(target, CDBFileFlag::Trashed | CDBFileFlag::Virtual | CDBFileFlag::InvalidPathName, false,
                       true);
    return processDirContent(target, false);
}

// ---- handlers of the queued events ---------------------------------------------------------

#define FSDB_HANDLER_OPENING(accepted)  \
    do {                                \
        if (!canContinue())             \
            FSDB_EXIT(Abort);           \
        FSDB_REQUIRE_SPACE();           \
        if (!(accepted))                \
            FSDB_EXIT(Skip);            \
    } while (false)

bool CFSDBOperations::processPurgeFile()
{
    FSDB_HANDLER_OPENING(m_Event.getEventType() == CEvent::ET_PurgeFile);
    bool ok = false;
    const CDBFile targetFile = CDBFile::getByGlobalID(m_Event.getByteArray(CEvent::AK_FileGlobalID), &ok);
    FSDB_ROW_ASSERT(ok, "ok");
    // The row may be gone by the time the event runs; that is no error, there is just nothing left
    // to purge.
    if (targetFile.isNull())
        FSDB_EXIT(Skip);
    FSDB_ROW_ASSERT(targetFile.isValid(), "targetFile.isValid()");
    // Virtual rows are let through, and metaToo is true so that the mode for metadata doesn't hold
    // the purge back.
    if (!shouldBeInFSOrVirtual(targetFile, true))
        FSDB_EXIT(Skip);
    // The name conflict is followed up only after a purge that went through, since until then the
    // place may still be taken.
    return purgeFile(targetFile) && followPurgedNameConflict(targetFile);
}

bool CFSDBOperations::processPurgeDirectory()
{
    FSDB_HANDLER_OPENING(m_Event.getEventType() == CEvent::ET_PurgeDirectory);
    bool ok = false;
    const QList<CDBFile> dirs =
        CDBFile::listByPathAndName(m_Space->getSpaceID(), m_Event.getString(CEvent::AK_FilePath),
                                   m_Event.getString(CEvent::AK_FileName), CDBFileFlag::VisibleFoldersOutsideTrash, &ok);
    // No folder or one is expected for a path and name; with two it would be unclear which to
    // purge, so that ends in Error.
    FSDB_ROW_ASSERT(ok && dirs.size() <= 1, "(ok && (dirs.size() <= 1))");
    if (dirs.isEmpty())
        FSDB_EXIT(Skip);
    const CDBFile &dir = dirs.first();
    if (!shouldBeInFSOrVirtual(dir, true))
        FSDB_EXIT(Skip);
    const bool recursive = m_Event.getBool(CEvent::AK_IsRecursive);
    // What the engine has not recorded (a file not archived yet, a link, a
    // FIFO) lives only on disk: the folder stays whole, nothing in it is
    // taken out.
    if (recursive && holdsUnrecordedEntries(dir)) {
        ZQ_WARNING << "a folder holding entries that are not recorded is not emptied:" << rowPath(dir).toString();
        FSDB_EXIT(Skip);
    }
    // The content goes before the folder. Entries queued for later don't make this fail, so
    // purgeDirectory below still runs and gives its own status if the folder can't go yet.
    if (recursive && !purgeDirContent(dir))
        return false;
    if (!purgeDirectory(dir) || !followPurgedNameConflict(dir))
        return false;
    FSDB_EXIT(Success);
}

bool CFSDBOperations::processUnPurgeFileVersion()
{
    FSDB_HANDLER_OPENING(m_Event.getEventType() == CEvent::ET_UnPurgeFileVersion);
    bool ok = false;
    const CDBFile targetFile = CDBFile::getByGlobalID(m_Event.getByteArray(CEvent::AK_FileGlobalID), &ok);
    FSDB_ROW_ASSERT(ok, "ok");
    if (targetFile.isNull())
        FSDB_EXIT(Skip);
    FSDB_ROW_ASSERT(targetFile.isValid(), "targetFile.isValid()");
    // Besides the presence rules this refuses while the Space is marked as out of disk space, so
    // no restore is started then.
    if (!canRestoreInFS(targetFile, true))
        FSDB_EXIT(Skip);
    const QByteArray versionGlobalID = m_Event.getByteArray(CEvent::AK_VersionGlobalID);
    // An event without a version ID asks for whatever version is current when it is handled, not
    // when it was queued.
    if (versionGlobalID.isEmpty())
        return unPurgeFile(targetFile);
    const CDBVersion targetVersion = CDBVersion::getByGlobalID(versionGlobalID, &ok);
    FSDB_ROW_ASSERT(ok, "ok");
    if (targetVersion.isNull())
        FSDB_EXIT(Skip);
    FSDB_ROW_ASSERT(targetVersion.isValid(), "targetVersion.isValid()");
    return unPurgeFileVersion(targetFile, targetVersion);
}

bool CFSDBOperations::processUnPurgeDirectory()
{
    const quint32 type = m_Event.getEventType();
    // The three event types share one path: each names its folder by path and name, and
    // AK_IsRecursive decides about the content.
    FSDB_HANDLER_OPENING(type == CEvent::ET_UnPurgeDirectory || type == CEvent::ET_UnPurgeSpace
                         || type == CEvent::ET_UnPurgeSpaceFromBackup);
    bool ok = false;
    const QList<CDBFile> dirs =
        CDBFile::listByPathAndName(m_Space->getSpaceID(), m_Event.getString(CEvent::AK_FilePath),
                                   m_Event.getString(CEvent::AK_FileName), CDBFileFlag::RealFoldersOutsideTrash, &ok);
    FSDB_ROW_ASSERT(ok && dirs.size() <= 1, "(ok && (dirs.size() <= 1))");
    if (dirs.isEmpty())
        FSDB_EXIT(Skip);
    const CDBFile &dir = dirs.first();
    if (!canRestoreInFS(dir, true))
        FSDB_EXIT(Skip);
    // The folder comes before its content, the reverse of the purge, so that the entries below
    // have a parent to be written into.
    if (!unPurgeDirectory(dir))
        return false;
    if (m_Event.getBool(CEvent::AK_IsRecursive) && !unPurgeDirContent(dir))
        return false;
    // Sets the final status, because the walk over the content may have left that of a single
    // entry behind.
    FSDB_EXIT(Success);
}
