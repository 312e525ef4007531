// The archiver's folders: the rows of missing ancestors, and the row and
// outgoing event of one folder.

#include "core/CSpace.h"
#include "db/CDBAPI.h"
#include "db/CDBFileFlag.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CFileInfo.h"
#include "sync/CArchiver.h"
#include "sync/CFileRecord.h"
#include "sync/FSDBExit.h"
#include "threading/logging/CLogStream.h"

namespace {

// Filter kinds of CDBFileFlag::getSqlList.
const int FoldersOutsideTrash = 3;       // Directory; not Trashed
// Asked by forcePath: a hidden folder row does not match, so its folder counts as missing there
// and createOrUpdateOrReuseDirectory then finds the row again through the wider filter without
// Visible.
const int VisibleFoldersOutsideTrash = 6; // Directory, Visible; not Trashed
// Virtual rows are left out, so a trashed ancestor is copied only from a real folder row.
const int RealFoldersOutsideTrash = 9;    // Directory, Visible; not Trashed, not Virtual
const int FoldersInTrash = 15;            // Directory, Trashed
const int VisibleFoldersInTrash = 18;     // Directory, Trashed, Visible

} // namespace

// Makes sure that a row exists for each folder above target, walking from the nearest folder
// upwards until one is found. For a target in A/B/C of which only A has a row, the walk asks for
// C, B and A, stops there, and then makes B before C. Trashed and untrashed targets look at
// separate sets of rows. Target itself gets no row here, but its Virtual flag may be set.
bool CArchiver::forcePath(CDBFile &target)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    FSDB_REQUIRE_SPACE();
    const bool trashed = target.isTrashed();
    const quint32 spaceID = m_Space->getSpaceID();
    const CPath targetFolder =
        CPath::fromLocalPath(target.getPath().isEmpty() ? QStringLiteral("/") : target.getPath());
    // The folder a batch found or made already, as for most entries of a
    // tree: the list of every folder above is not needed.
    if (!trashed && !m_BatchFolders.isEmpty() && !targetFolder.getName().isEmpty()
        && m_BatchFolders.contains(targetFolder.getFolderText() + QLatin1Char('/') + targetFolder.getNameOrRoot()))
        FSDB_EXIT(Success);
    const QList<QPair<QString, QString>> ancestors = targetFolder.getNameFolderPairs();

    // Ordered from the topmost folder down: the walk goes upwards and each find is put in front,
    // so a parent's row is made before its child's.
    QList<CDBFile> missing;
    for (const QPair<QString, QString> &ancestor : ancestors) {
        const QString &name = ancestor.first;
        const QString &folder = ancestor.second;
        const QString folderKey = folder + QLatin1Char('/') + name;
        if (!trashed && m_BatchFolders.contains(folderKey))
            break;
        bool ok = false;
        const QList<CDBFile> paths = CDBFile::listByPathAndName(
            spaceID, folder, name, trashed ? VisibleFoldersInTrash : VisibleFoldersOutsideTrash, &ok);
        if (!ok || paths.size() > 1) {
            zqPrintAssert("(ok && (paths.size() <= 1))", __FILE__, __LINE__);
            FSDB_EXIT(Error);
        }
        // The nearest stored folder ends the walk; the folders above it are taken to have their
        // rows already.
        if (!paths.isEmpty()) {
            // Virtual passes down from the found ancestor to target, and from target to the
            // folders made below. Such an ancestor is kept out of m_BatchFolders, because a hit
            // there ends the walk without setting the flag.
            if (paths.first().isVirtual())
                target.setFlag(CDBFileFlag::Virtual, true);
            else if (!trashed && m_InBatch)
                m_BatchFolders.insert(folderKey);
            break;
        }
        CDBFile dir;
        if (trashed) {
            const QList<CDBFile> origPaths =
                CDBFile::listByPathAndName(spaceID, folder, name, RealFoldersOutsideTrash, &ok);
            if (!ok || origPaths.size() > 1) {
                zqPrintAssert("(ok && (origPaths.size() <= 1))", __FILE__, __LINE__);
                FSDB_EXIT(Error);
            }
            if (origPaths.isEmpty()) {
                dir = forcedDirectory(target, folder, name);
            } else {
                // The same folder in the trash: the other members know it by
                // its global ID.
                dir = origPaths.first();
                dir.detach();
                // The copy must become a row of its own beside the untrashed one, so it gives up
                // the row ID. It takes trasher and trash time from target, and loses its
                // file-system ID and presence mark since it stands for no folder on disk.
                dir.setID(0);
                dir.setFlags(CDBFileFlag::Directory | CDBFileFlag::Trashed | CDBFileFlag::Visible);
                dir.setTrasherID(target.getTrasherID());
                dir.setTrashTime(target.getTrashTimeValue());
                dir.setCurrentVersionIDInFS(0);
                dir.setFSID(0);
            }
        } else {
            CPath fullPath;
            if (!buildEntryPath(folder, name, fullPath))
                FSDB_EXIT(Error);
            const CFileInfo info(fullPath);
            // Only a real directory with exactly this letter case lends its record to the row. For
            // a link, another kind of entry or nothing at that place, the row is modelled on
            // target instead.
            if (!info.isSymLink() && existsExactly(info) && info.isDir()) {
                CDBVersion unused;
                if (!rowsFromDisk(fullPath, true, dir, unused))
                    FSDB_EXIT(Error);
            } else {
                dir = forcedDirectory(target, folder, name);
            }
        }
        missing.prepend(dir);
        if (!canContinue())
            break;
    }

    for (CDBFile &dir : missing) {
        if (target.isVirtual())
            dir.setFlag(CDBFileFlag::Virtual, true);
        // The status that createDirectory set is left as it is, so the caller sees Abort or Error
        // as it arose.
        if (!createDirectory(dir)) {
            ZQ_CRITICAL << "failed to force dir" << dir.toString();
            return false;
        }
        signalFileEntryChanged(dir);
    }
    FSDB_EXIT(Success);
}

// Stores one folder row with its outgoing event and settles its name, all under one guard; the
// guard that createOrUpdateOrReuseDirectory opens runs inside this one. A folder that was already
// recorded also ends in Success, not Skip.
bool CArchiver::createDirectory(CDBFile &target)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    FSDB_REQUIRE_SPACE();
    if (!target.isDirectory()) {
        ZQ_ASSERT(target.isDirectory());
        FSDB_EXIT(Error);
    }
    CDBTransactionGuard guard;
    if (!guard.begin())
        FSDB_EXIT(Error);
    bool aloneByName = false;
    if (!createOrUpdateOrReuseDirectory(target, &aloneByName))
        return false;
    // Skip means an identical row was there: nothing to tell the members and no new name to check.
    // The commit below is still needed, as the presence mark of that row may have been written.
    if (m_Status != Skip) {
        CEvent event = directoryEvent(target);
        if (!queueEventOut(event, 0, target.getID(), 0))
            FSDB_EXIT(Error);
        // A name group known to be empty before the insert needs no search for clashes. A reused
        // row leaves aloneByName false and so takes the full check, while trashed folders take
        // neither.
        if (!target.isTrashed() && !(aloneByName ? settleNameOfLoneEntry(target) : checkAndHandleNameConflict(target)))
            return false;
    }
    if (!guard.commit())
        FSDB_EXIT(Error);
    signalFileEntryChanged(target);
    FSDB_EXIT(Success);
}

// Has three outcomes: an identical visible row replaces target and gives Skip, no row leads to an
// insert, and any other row is updated under its own ID. The last two give Success, which makes
// createDirectory queue an event. In each case target ends up with the ID of the stored row.
bool CArchiver::createOrUpdateOrReuseDirectory(CDBFile &target, bool *aloneByName)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    FSDB_REQUIRE_SPACE();
    if (!target.isDirectory()) {
        ZQ_ASSERT(target.isDirectory());
        FSDB_EXIT(Error);
    }
    const bool trashed = target.isTrashed();
    const quint32 inFS = trashed ? 0 : DirectoryInFS;
    bool ok = false;
    // The filters do not ask for Visible, so a hidden row of the same path and name is found and
    // reused instead of being doubled. More than one match is an error.
    const QList<CDBFile> dirs = CDBFile::listByPathAndName(target.getSpaceID(), target.getPath(), target.getName(),
                                                           trashed ? FoldersInTrash : FoldersOutsideTrash, &ok);
    if (!ok || dirs.size() > 1) {
        zqPrintAssert("(ok && dirs.size() <= 1)", __FILE__, __LINE__);
        FSDB_EXIT(Error);
    }
    // An empty list yields a default row here, which the isNull tests below treat as no row.
    const CDBFile existing = dirs.value(0);
    CDBAPI api;

    if (!existing.isNull() && existing.isValid() && existing.isVisible() && !existing.isVirtual()) {
        const bool identical = CFileRecord::equals(CFileRecord::fromDirectoryRow(existing),
                                                   CFileRecord::fromDirectoryRow(target), false, &ok);
        if (!ok)
            FSDB_EXIT(Error);
        if (identical) {
            // The stored row replaces target as a whole, so the presence mark has to be set again
            // afterwards: the copy still carries the old one. The database is written only where
            // the two differ.
            target = existing;
            target.setCurrentVersionIDInFS(inFS);
            if (existing.getCurrentVersionIDInFS() != inFS) {
                const bool written = trashed ? api.clearFileVersionInFS(existing.getID())
                                             : api.setFileCurrentVersionIDInFS(existing.getID(), inFS);
                if (!written)
                    FSDB_EXIT(Error);
                if (trashed)
                    target.setFSID(0);
            }
            FSDB_EXIT(Skip);
        }
    }

    CDBTransactionGuard guard;
    if (!guard.begin())
        FSDB_EXIT(Error);
    target.setCurrentVersionIDInFS(inFS);
    if (existing.isNull()) {
        // Asked before the insert adds the name to the folder's filter.
        if (aloneByName)
            *aloneByName = isNewFolderAloneByName(target);
        if (!target.insert())
            FSDB_EXIT(Error);
        // Only the insert brings a new name into the folder; the other branch keeps a row that was
        // found by this same path and name.
        noteNameWritten(target.getPath(), target.getName());
    } else {
        const quint32 id = existing.getID();
        target.setID(id);
        if (target.getGlobalID().isEmpty())
            target.setGlobalID(existing.getGlobalID());
        // A hidden row takes over target's flags, along with trasher and trash time or creator and
        // creation time. A row that is already visible keeps these and gets only the presence,
        // permission and attribute updates below.
        if (!existing.isVisible()) {
            if (!api.setFileFlags(id, target.getFlags()))
                FSDB_EXIT(Error);
            if (trashed) {
                if (target.getTrasherID() != existing.getTrasherID() && !api.setFileTrasherID(id, target.getTrasherID()))
                    FSDB_EXIT(Error);
                if (target.getTrashTimeValue() != existing.getTrashTimeValue()
                    && !api.setFileTrashTime(id, target.getTrashTime()))
                    FSDB_EXIT(Error);
            } else {
                if (target.getCreatorID() != existing.getCreatorID() && !api.setFileCreatorID(id, target.getCreatorID()))
                    FSDB_EXIT(Error);
                if (target.getCreateTimeValue() != existing.getCreateTimeValue()
                    && !api.setFileCreateTime(id, target.getCreateTimeValue()))
                    FSDB_EXIT(Error);
            }
        }
        if (!trashed && (existing.getFSID() != target.getFSID() || existing.getCurrentVersionIDInFS() != inFS)
            && !api.setFileVersionInFS(id, inFS, target.getFSID()))
            FSDB_EXIT(Error);
        // Merged before the comparison, so that attributes read from disk do not wipe the bits
        // only peers keep. If the row holds one such bit and one disk bit that the disk has since
        // dropped, the result is the peer bit alone. Target keeps the merged word, and
        // createDirectory builds its event from target.
        target.setAttributes(qint32(keptPeerAttributes(quint32(existing.getAttributes()), quint32(target.getAttributes()))));
        if (existing.getPermissions() != target.getPermissions()
            && !api.setFilePermissions(id, quint32(target.getPermissions())))
            FSDB_EXIT(Error);
        if (existing.getAttributes() != target.getAttributes()
            && !api.setFileAttributes(id, quint32(target.getAttributes())))
            FSDB_EXIT(Error);
    }
    if (!guard.commit())
        FSDB_EXIT(Error);
    FSDB_EXIT(Success);
}
