// Taking entries out of a Space folder, giving their rows the deleted state,
// and the row values of new entries.

#include "core/CGlobal.h"
#include "core/CSpace.h"
#include "db/CDBAPI.h"
#include "db/CDBFileFlag.h"
#include "db/CDBGlobal.h"
#include "fs/CDir.h"
#include "fs/CFSFilter.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "misc/CGlobalIDGenerator.h"
#include "sync/CFSDBOperations.h"
#include "sync/CFileRecord.h"
#include "sync/FSDBExit.h"
#include "system/platform/CPlatformFileSystem.h"
#include "threading/logging/CLogStream.h"

namespace {

// Whether the copy on disk at file's place is the recorded copy of another
// row of that exact place: two rows in a name clash, the copy claimed by
// both, and the other one's edit recorded in its name.
bool isAnotherRowsCopy(const CDBFile &file, const CFileRecord &disk, const CFSVolumeInfo &volume, bool *ok)
{
    // The result false means "no other row" only while ok is true. A failed read also returns
    // false, so the caller has to test ok before it uses the answer.
    const QList<CDBFile> rows = CDBFile::listByPathAndName(file.getSpaceID(), file.getPath(), file.getName(),
                                                           CDBFileFlag::VisibleOutsideTrash, ok);
    if (!*ok)
        return false;
    for (const CDBFile &other : rows) {
        // The listing covers the whole place and so can return the file's own row, which must not
        // count as another owner. Folders have no file version, and a version ID of 0 means the
        // row records no copy on disk.
        if (other.getID() == file.getID() || other.isDirectory() || other.getCurrentVersionIDInFS() == 0)
            continue;
        const CDBVersion version = CDBVersion::getByID(other.getCurrentVersionIDInFS(), ok);
        if (!*ok)
            return false;
        // A version ID that leads to no valid version, or to one belonging to a different file,
        // cannot prove that this row owns the copy, so the search goes on with the next row.
        if (!version.isValid() || version.getFileID() != other.getID())
            continue;
        const bool held = CFileRecord::holdsVersion(disk, CFileRecord::fromVersionRow(other, version, volume), ok);
        if (!*ok)
            return false;
        if (held)
            return true;
    }
    return false;
}

} // namespace

// ---- shared helpers -------------------------------------------------------------

CFSDBOperations::DiskEntry CFSDBOperations::diskEntryAt(const CPath &path)
{
    bool ok = false;
    bool folder = false;
    // The name has to match in exact case: an entry that differs only in case counts as missing
    // here. existsInOtherCase answers that other question.
    const bool found = CFSInfo(path).existsCS(&ok, &folder);
    // If the first lookup gives no answer, CFileInfo decides, again in exact case. The result has
    // no value for a failed lookup, so callers get one of the three states in this case too.
    if (!ok) {
        const CFileInfo info(path);
        if (!info.exists(Qt::CaseSensitive))
            return DE_Missing;
        return info.isDir() ? DE_Folder : DE_File;
    }
    if (!found)
        return DE_Missing;
    return folder ? DE_Folder : DE_File;
}

// Builds the path of a row inside the Space, not its place on disk, which comes from
// buildEntryPath. Folder "/docs" with name "a.txt" gives "/docs/a.txt". An empty folder text
// stands for "/", and a row whose name is empty or "/" is its folder itself.
CPath CFSDBOperations::rowPath(const CDBFile &row)
{
    const CPath folder = CPath::fromLocalPath(row.getPath().isEmpty() ? QStringLiteral("/") : row.getPath());
    if (row.getName().isEmpty() || row.getName() == QLatin1String("/"))
        return folder;
    return folder.childPath(row.getName());
}

bool CFSDBOperations::existsInOtherCase(const CPath &path)
{
    bool ok = false;
    // Where the file system tells case apart, a name in other case is a separate entry and no
    // obstacle, so the answer is false. It is also false when this property cannot be read.
    if (!CPlatformFileSystem::isCaseInsensitive(path.toString(), &ok) || !ok)
        return false;
    // Hidden and system entries are asked for too, since they occupy a name just as others do.
    const QList<CFileInfo> found = CFileInfo::findCaseSensitive(
        path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, &ok);
    for (const CFileInfo &entry : found) {
        // An entry with exactly the wanted name is the path itself. Only a different spelling
        // counts: for "Readme.txt", a found "README.txt" gives true.
        if (entry.fileName() != path.getName())
            return true;
    }
    return false;
}

// Ends the current step with the Rescan result once the error is noted and the scan triggered. If
// that fails, it returns false without setting Rescan, so callers simply return its value.
bool CFSDBOperations::requestRescan(const CPath &path, CRescanErrorInfo::Error error)
{
    if (!setRescanErrorAndTriggerScan(path, error))
        return false;
    FSDB_EXIT(Rescan);
}

// ---- where a deletion walk starts -----------------------------------------------

bool CFSDBOperations::calculateDeletePath(const CDBFile &target, const CDBFile &trashRoot, CPath &deletePath,
                                          int &depth)
{
    if (!target.isValid()) {
        ZQ_ASSERT(target.isValid());
        return false;
    }
    if (!trashRoot.isValid()) {
        ZQ_ASSERT(trashRoot.isValid());
        return false;
    }
    if (!trashRoot.isDirectory()) {
        ZQ_ASSERT(trashRoot.isDirectory());
        return false;
    }
    // The walk in deletePath works on folder rows only. A folder therefore starts at itself, a
    // file at the folder that holds it.
    deletePath = target.isDirectory() ? rowPath(target)
                                      : CPath::fromLocalPath(target.getPath().isEmpty() ? QStringLiteral("/")
                                                                                        : target.getPath());
    const CPath trashRootPath = rowPath(trashRoot);
    if (deletePath.isSubPath(trashRootPath, Qt::CaseInsensitive)) {
        const QStringList delPathComps = deletePath.getElements(true);
        const QStringList trashRootPathComps = trashRootPath.getElements(true);
        // With the Space root as trash root the depth is 0, which makes deletePath leave at once
        // without touching a folder.
        if (trashRootPath.isRootOnly()) {
            depth = 0;
            return true;
        }
        if (delPathComps.isEmpty()) {
            ZQ_ASSERT(!delPathComps.isEmpty());
            return false;
        }
        if (trashRootPathComps.isEmpty()) {
            ZQ_ASSERT(!trashRootPathComps.isEmpty());
            return false;
        }
        if (delPathComps.size() < trashRootPathComps.size()) {
            ZQ_ASSERT((delPathComps.size() >= trashRootPathComps.size()));
            return false;
        }
        // Counts the levels from the start folder up to and including the trash root, hence the
        // +1. For "/a/b/c" under trash root "/a" this is 3 - 1 + 1 = 3: c, b and a are each looked
        // at, and nothing above a.
        depth = delPathComps.size() - trashRootPathComps.size() + 1;
        return true;
    }
    ZQ_ASSERT(false);
    ZQ_CRITICAL << deletePath.toString() << trashRootPath.toString();
    // Outside the trash root there is no common level to count to, so the walk is held to the
    // start folder alone, or to nothing at the root. It cannot climb into unrelated parents.
    depth = deletePath.isRootOnly() ? 0 : 1;
    return true;
}

// ---- deleting empty folders upwards ------------------------------------------------

bool CFSDBOperations::deletePath(const CPath &path, int depth, bool trashed, bool afterLocalMove)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    FSDB_REQUIRE_SPACE();
    if (path.isEmpty() || depth == 0)
        FSDB_EXIT(Skip);
    const quint32 spaceID = m_Space->getSpaceID();
    // The walk relies on getting the deepest folder first: a parent can only count as empty after
    // its child's row has lost the Visible flag in an earlier round.
    const QList<QPair<QString, QString>> folders = path.getNameFolderPairs();
    CDBAPI api;
    for (int i = 0; i < folders.size() && depth > 0; ++i) {
        // Levels finished before an abort stay finished. A later try no longer finds their rows
        // and counts them off in the branch for an empty list.
        if (!canContinue())
            FSDB_EXIT(Abort);
        const QString &name = folders.at(i).first;
        const QString &folderText = folders.at(i).second;
        bool ok = false;
        const QList<CDBFile> dirs = CDBFile::listByPathAndName(
            spaceID, folderText, name, trashed ? CDBFileFlag::VisibleFoldersInTrash : CDBFileFlag::VisibleFoldersOutsideTrash, &ok);
        // One place may have at most one visible folder row. With two there is no way to tell
        // which one to delete, so the step fails before anything at this level changes.
        if (!ok || dirs.size() > 1) {
            ZQ_ASSERT((ok && (dirs.size() <= 1)));
            FSDB_EXIT(Error);
        }
        if (dirs.isEmpty()) {
            // The row may have left in an earlier try of this step that
            // stopped (an Abort) before the name was judged below: an entry
            // left alone under the name still carries the clash mark and was
            // never written. It is settled now.
            if (!trashed) {
                // This object is never stored; it only carries the folder and the name that
                // nameGroupOf looks up.
                CDBFile place;
                place.setPath(folderText);
                place.setName(name);
                QList<CDBFile> group = nameGroupOf(place, &ok);
                if (!ok)
                    FSDB_EXIT(Error);
                // The mark goes only when a single entry is left under the name. With two or more
                // the clash still exists and their marks stay.
                if (group.size() == 1 && (group.first().getFlags() & CDBFileFlag::NameConflict)
                    && !clearNameConflict(group.first()))
                    return false;
            }
            // A level without a row still uses up one step, so a repeated walk ends at the same
            // top folder. With depth 3 and c already gone, b and a remain to be done, not b, a and
            // the folder above.
            --depth;
            continue;
        }
        CDBFile dir = dirs.first();
        const int dirListCount = api.countFiles(spaceID, rowPath(dir), CPath(),
                                                CDBFileFlag().getSqlList(trashed ? CDBFileFlag::VisibleInTrash : CDBFileFlag::VisibleOutsideTrash),
                                                QString());
        if (dirListCount < 0) {
            ZQ_ASSERT((dirListCount >= 0));
            FSDB_EXIT(Error);
        }
        // One entry left inside ends the whole walk, not just this round: every parent contains
        // this folder and so cannot be empty either.
        if (dirListCount > 0)
            FSDB_EXIT(Skip);
        // The disk is dealt with before the row. If a removal fails, the method returns with the
        // row still visible, and a later try finds it again.
        if (shouldBeInFSOrVirtual(dir, false)) {
            CPath full;
            if (!buildEntryPath(dir.getPath(), dir.getName(), full))
                FSDB_EXIT(Error);
            switch (diskEntryAt(full)) {
            case DE_Folder:
                // After a move on disk, a folder at the old place is a new
                // one made there since: its creation is archived next.
                if (!afterLocalMove && (!deleteFilteredDirContentInFS(dir) || !deleteDirInFS(dir)))
                    return false;
                break;
            case DE_File:
                // A file stands where the row records a folder on disk. The rescan is requested
                // before the row changes. After a local move, or if the row records no folder on
                // disk, the file is left alone and only the row is updated.
                if (!afterLocalMove && dir.getCurrentVersionIDInFS() == CDBFile::FolderInFS)
                    return requestRescan(full, CRescanErrorInfo::NotADirectory);
                break;
            case DE_Missing:
                break;
            }
        }
        // Without Visible the row drops out of the visible listings and counts used above. Trashed
        // is not touched, as the check after the update still needs it.
        dir.setFlag(CDBFileFlag::Visible | CDBFileFlag::Virtual | CDBFileFlag::NameConflict
                        | CDBFileFlag::InvalidPathName,
                    false);
        if (!api.setFileFlagsAndClearVersionInFS(dir.getID(), dir.getFlags()))
            FSDB_EXIT(Error);
        // The object is brought in line with the cleared row, because it is passed on to the name
        // check and the change signal.
        dir.setCurrentVersionIDInFS(0);
        dir.setFSID(0);
        // This has to follow the update of the row, so that the name is judged without this folder
        // and an entry left alone can lose its clash mark. If it fails, the next try settles the
        // name in the branch for an empty list.
        if (!dir.isTrashed() && !checkAndHandleNameConflict(dir))
            return false;
        signalFileEntryChanged(dir);
        --depth;
    }
    FSDB_EXIT(Success);
}

// ---- removing folders -------------------------------------------------------------------

namespace {

// The row checks of the folder removals; the assertion names the one that failed.
bool isRemovableFolderRow(const CDBFile &dir)
{
    if (!dir.isValid()) {
        ZQ_ASSERT(dir.isValid());
        return false;
    }
    if (!dir.isDirectory()) {
        ZQ_ASSERT(dir.isDirectory());
        return false;
    }
    if (!dir.isVisible()) {
        ZQ_ASSERT(dir.isVisible());
        return false;
    }
    if (dir.isTrashed()) {
        ZQ_ASSERT(!dir.isTrashed());
        return false;
    }
    return true;
}

} // namespace

// Removes only those entries of the folder that the filter excludes from the Space. deletePath
// calls it before deleteDirInFS, because such entries have no part in its count of rows yet would
// keep the folder on disk from being empty.
bool CFSDBOperations::deleteFilteredDirContentInFS(const CDBFile &dir)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    FSDB_REQUIRE_SPACE();
    if (!isRemovableFolderRow(dir))
        FSDB_EXIT(Error);
    CPath full;
    if (!buildEntryPath(dir.getPath(), dir.getName(), full))
        FSDB_EXIT(Error);
    if (!CDir(full).existsCaseSensitive())
        FSDB_EXIT(Skip);
    // Symbolic links are left out of the list, so they are neither removed here nor counted as
    // staying.
    const QList<CFileInfo> entries = CDir(full).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoSymLinks | QDir::Hidden
                                                                | QDir::System | QDir::NoDotAndDotDot,
                                                            QDir::NoSort);
    if (entries.isEmpty())
        FSDB_EXIT(Skip);
    const QString folderText = rowPath(dir).toFolderText();
    int staying = 0;
    for (const CFileInfo &entry : entries) {
        // The filter is asked with the path inside the Space, not with the path on disk.
        const QString relative = folderText + entry.fileName();
        if (!sFSFilter()->isFilteredText(relative)) {
            ++staying;
            continue;
        }
        const CPath entryPath = full.childPath(entry.fileName());
        const bool removed = entry.isDir() ? deleteFSDir(entryPath, true) : deleteFSFile(entryPath);
        // A failed removal does not stop the loop; the remaining filtered entries are still tried.
        if (!removed)
            ++staying;
    }
    // Entries that stay cause a warning, not an error. The caller goes on to the folder itself,
    // which then still holds them.
    if (staying > 0)
        ZQ_WARNING << full.toString();
    FSDB_EXIT(Success);
}

bool CFSDBOperations::deleteDirInFS(const CDBFile &dir)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    FSDB_REQUIRE_SPACE();
    if (!isRemovableFolderRow(dir))
        FSDB_EXIT(Error);
    CPath full;
    if (!buildEntryPath(dir.getPath(), dir.getName(), full))
        FSDB_EXIT(Error);
    switch (diskEntryAt(full)) {
    case DE_Missing:
        FSDB_EXIT(Skip);
    case DE_Folder:
        return deleteFSDir(full, false);
    case DE_File:
        break;
    }
    // Reached only when a file has taken the folder's place. It is not deleted; the rescan has to
    // sort out what it is.
    return requestRescan(full, CRescanErrorInfo::NotADirectory);
}

// ---- taking a file version off the disk ----------------------------------------------------

bool CFSDBOperations::deleteFileVersionInFS(const CDBFile &file, const CDBVersion &version)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    FSDB_REQUIRE_SPACE();
    if (!file.isValid()) {
        ZQ_ASSERT(file.isValid());
        FSDB_EXIT(Error);
    }
    if (file.isDirectory()) {
        ZQ_ASSERT(!file.isDirectory());
        FSDB_EXIT(Error);
    }
    if (!file.isVisible()) {
        ZQ_ASSERT(file.isVisible());
        FSDB_EXIT(Error);
    }
    if (file.isTrashed()) {
        ZQ_ASSERT(!file.isTrashed());
        FSDB_EXIT(Error);
    }
    if (file.getCurrentVersionIDInFS() == 0) {
        ZQ_ASSERT((file.getCurrentVersionIDInFS() != 0));
        FSDB_EXIT(Error);
    }
    if (!version.isValid()) {
        ZQ_ASSERT(version.isValid());
        FSDB_EXIT(Error);
    }
    if (file.getID() != version.getFileID()) {
        ZQ_ASSERT((file.getID() == version.getFileID()));
        FSDB_EXIT(Error);
    }
    // The version passed in must be the very one the row records on disk. The comparison below
    // would otherwise measure the copy against the wrong size and content.
    if (file.getCurrentVersionIDInFS() != version.getID()) {
        ZQ_ASSERT((file.getCurrentVersionIDInFS() == version.getID()));
        FSDB_EXIT(Error);
    }
    if (version.isDeleted()) {
        ZQ_ASSERT(!version.isDeleted());
        FSDB_EXIT(Error);
    }
    CPath full;
    if (!buildEntryPath(file.getPath(), file.getName(), full))
        FSDB_EXIT(Error);
    switch (diskEntryAt(full)) {
    // A missing file is what the caller wants, so a repeated call after a finished removal
    // succeeds.
    case DE_Missing:
        FSDB_EXIT(Success);
    case DE_Folder:
        return requestRescan(full, CRescanErrorInfo::NotAFile);
    case DE_File:
        break;
    }
    const CFSVolumeInfo volume = m_Space->getSpaceVolumeInfo();
    // The copy is described twice, once as it is on disk and once as the rows record it. Only if
    // holdsVersion finds that they agree may it be taken away, since an unrecorded edit would
    // otherwise be lost.
    const CFileRecord disk = CFileRecord::fromPath(CFileInfo(full), m_Space->getSpaceRoot(), volume);
    const CFileRecord rows = CFileRecord::fromVersionRow(file, version, volume);
    bool ok = false;
    // If the comparison itself fails, the state of the copy is unknown. That is an error, and is
    // treated neither as a match nor as an edit.
    const bool recorded = CFileRecord::holdsVersion(disk, rows, &ok);
    if (!ok)
        FSDB_EXIT(Error);
    if (!recorded) {
        // The copy was this row's once, and an edit of it was recorded as
        // a version of the other row of its name: the copy is that row's
        // now and stays where it is, this row no longer holds it. Waiting
        // for the edit to become this row's version would wait for good,
        // and every purge and restore queued behind it with it.
        const bool another = isAnotherRowsCopy(file, disk, volume, &ok);
        if (!ok)
            FSDB_EXIT(Error);
        if (another) {
            ZQ_LOG << "the file on disk is the recorded copy of another entry of its name, it stays:"
                   << full.toString();
            FSDB_EXIT(Success);
        }
        ZQ_LOG << "the file on disk was changed since its version, it stays:" << full.toString();
        // Delay leaves both the file and the row as they are, so the deletion can be tried again
        // once the edit has been recorded.
        FSDB_EXIT(Delay);
    }
    {
        // The probe lives in its own block so that it is destroyed before the file is parked or
        // removed, and holds no handle on it by then.
        CFile probe(full);
        if (!probe.canLockExclusive()) {
            ZQ_LOG << "the file is in use:" << full.toString();
            FSDB_EXIT(Delay);
        }
    }
    // There are three outcomes. A parked copy ends in Success, a copy reported as changed waits
    // like an edited one, and only what is left goes to removeUnparkedCopy. The changed flag has
    // to be tested before that last call.
    bool changed = false;
    if (parkInSpaceFileCache(full, file, version, &changed))
        FSDB_EXIT(Success);
    if (changed)
        FSDB_EXIT(Delay);
    return removeUnparkedCopy(full, file, version);
}

// ---- row values of new entries ---------------------------------------------------------------

bool CFSDBOperations::createEntryFromRecord(const CFileRecord &record, CDBFile &newFile, CDBVersion &newVersion,
                                            CSpace *space)
{
    if (!space) {
        ZQ_ASSERT(space);
        return false;
    }
    // The values are collected in local objects and handed over at the very end, so a failed call
    // leaves the caller's objects as they were.
    CDBFile file;
    CDBVersion version;
    file.setFlags(CDBFileFlag::Visible | (record.isDirectory() ? quint32(CDBFileFlag::Directory) : 0u));
    if (!CDBFileFlag().isValid(file.getFlags())) {
        zqPrintAssert("CDBFileFlag().isValid(newFile.getFlags())", __FILE__, __LINE__);
        return false;
    }
    const QDateTime modified = record.getModifyTime();
    // A modify time that is invalid or exactly 0 counts as unknown and is replaced by the current
    // time.
    const double t = modified.isValid() && modified.toMSecsSinceEpoch() != 0 ? double(modified.toMSecsSinceEpoch())
                                                                             : CDBGlobal::currentMSecsAsDouble();
    // The birth time with the fraction the file system gives.
    const double created = record.getCreateTimeMs();
    // Without a birth time the entry takes the modify time. A record created at 1000 and modified
    // at 5000 gives a file time of 1000 and a version time of 5000; with a birth time of 0 both
    // become 5000.
    const double createTime = created != 0.0 ? created : t;
    file.setSpaceID(space->getSpaceID());
    file.setCreatorID(space->getLocalDevice());
    file.setPath(record.getPath());
    file.setName(record.getName());
    file.setCreateTime(createTime);
    file.setAttributes(qint32(record.getAttributes()));
    file.setPermissions(qint32(record.getPermissions()));
    file.setFSID(record.getFSID());
    if (record.isDirectory()) {
        // A folder has no version, so this special value records that it is present on disk.
        // deletePath compares with it when it finds a file in the folder's place.
        file.setCurrentVersionIDInFS(CDBFile::FolderInFS);
    } else {
        bool ok = false;
        const QByteArray fingerprint = record.getFingerprint(&ok);
        // A file whose content cannot be read gets no entry at all, because its version would lack
        // the fingerprint.
        if (!ok) {
            ZQ_CRITICAL << "cannot read the content of a new file:" << record.getPath() << record.getName();
            return false;
        }
        // The file and its first version each get a global ID of their own. The version ID on disk
        // and the version's file ID are not set here.
        file.setGlobalID(CGlobalIDGenerator::instance()->createGlobalID());
        version.setFlags(0);
        version.setSpaceID(space->getSpaceID());
        version.setGlobalID(CGlobalIDGenerator::instance()->createGlobalID());
        version.setCreateTime(t);
        version.setCreatorID(space->getLocalDevice());
        version.setSize(record.getSize());
        version.setFingerprint(fingerprint);
    }
    newFile = file;
    // For a folder this assigns a version with no values set, replacing whatever the caller's
    // object held before.
    newVersion = version;
    return true;
}

bool CFSDBOperations::createDirectoryFromRecord(const CFileRecord &record, CDBFile &newFile)
{
    if (!record.isDirectory()) {
        ZQ_ASSERT(record.isDirectory());
        return false;
    }
    CDBVersion unused;
    return createEntryFromRecord(record, newFile, unused, m_Space);
}

bool CFSDBOperations::createFileFromRecord(const CFileRecord &record, CDBFile &newFile, CDBVersion &newVersion)
{
    if (record.isDirectory()) {
        ZQ_ASSERT(!record.isDirectory());
        return false;
    }
    return createEntryFromRecord(record, newFile, newVersion, m_Space);
}

// Only fills a row object and stores nothing. Space, creator and creation time come from the
// model, so the folder appears as old as the entry it is made for.
CDBFile CFSDBOperations::createForcedDirectory(const CDBFile &model, const QString &path, const QString &name)
{
    CDBFile dir;
    dir.setSpaceID(model.getSpaceID());
    dir.setCreateTime(model.getCreateTimeValue());
    dir.setCreatorID(model.getCreatorID());
    dir.setFlags(CDBFileFlag::Directory | CDBFileFlag::Visible);
    dir.setPath(path);
    dir.setName(name);
    dir.setAttributes(0);
    dir.setPermissions(0x7755);
    // The folder shares the model's trash state. For a model outside the trash, the trasher and
    // the trash time are set to 0.
    dir.setFlag(CDBFileFlag::Trashed, model.isTrashed());
    dir.setTrasherID(model.isTrashed() ? model.getTrasherID() : 0);
    dir.setTrashTime(model.isTrashed() ? model.getTrashTimeValue() : 0.0);
    // Needs the path and name set above. It also has to run before the next step, so that an
    // invalid-name mark it may set does not remain on a trashed folder; deletePath clears the same
    // three flags.
    checkPathInvalid(dir);
    if (model.isTrashed())
        dir.setFlag(CDBFileFlag::NameConflict | CDBFileFlag::Virtual | CDBFileFlag::InvalidPathName, false);
    return dir;
}
