// Moves of other members and of the user: renames, moves to another folder,
// into the trash and out of it. A file keeps its row when it moves; a folder
// gets its row at the new place and the old place is dealt with through the
// delete path the event carries.

#include "core/CSpace.h"
#include "sync/CSpaceFileCache.h"
#include "db/CDBAPI.h"
#include "db/CDBFileFlag.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CFileInfo.h"
#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformFileSystem.h"
#include "sync/CSynchronizer.h"
#include "sync/FSDBExit.h"
#include "threading/logging/CLogStream.h"

namespace {

// Filter kind: rows of folders outside the trash, hidden or not.
const int UntrashedFolders = 3;

bool isGone(const CDBFile &entry)
{
    return entry.isTrashed() || entry.isVirtual();
}

QStringList folderComponents(const QString &folderText)
{
    return folderText.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// The folder text of a folder's parent and the folder's name, from the
// folder's own text ("/a/b/" gives "/a/" and "b").
QPair<QString, QString> parentAndNameOfFolderText(const QString &folderText)
{
    const QStringList components = folderComponents(folderText);
    QString parent = QStringLiteral("/");
    for (int i = 0; i + 1 < components.size(); ++i)
        parent += components.at(i) + QLatin1Char('/');
    return { parent, components.value(components.size() - 1) };
}

// The path of a folder row's own content.
CPath contentPathOf(const CDBFile &folder)
{
    return CPath::fromLocalPath(folder.getPath().isEmpty() ? QStringLiteral("/") : folder.getPath())
        .childPath(folder.getName());
}

// Whether a folder (no link) stands at the place in exactly its letter case;
// else error tells what the place holds.
bool isFolderAt(const CPath &full, CRescanErrorInfo::Error &error)
{
    const CFileInfo info(full);
    const bool found = info.exists(Qt::CaseSensitive) || info.isSymLink();
    if (found && info.isDir() && !info.isSymLink())
        return true;
    error = found ? CRescanErrorInfo::NotADirectory : CRescanErrorInfo::DirectoryDoesNotExist;
    return false;
}

// How many trailing components of a delete path lie off the place the
// event's entry holds now (a folder's own place and the folders above it, a
// file's folder and those above it): only those may be cleared.
int componentsOffTarget(const QString &folderText, const CDBFile &target)
{
    const QStringList names = folderComponents(folderText);
    if (target.isNull() || target.isTrashed())
        return names.size();
    const QStringList held =
        folderComponents(target.isDirectory() ? contentPathOf(target).toFolderText() : target.getPath());
    int common = 0;
    while (common < names.size() && common < held.size() && names.at(common) == held.at(common))
        ++common;
    return names.size() - common;
}

} // namespace

// ---- delete paths -------------------------------------------------------------------

bool CSynchronizer::isSafeDeletePath(const QString &folderText, uint count)
{
    if (!isStorableFolderText(folderText))
        return false;
    const QStringList components = folderComponents(folderText);
    if (count > uint(components.size()))
        return false;
    return components.isEmpty() || components.first() != CSpaceFileCache::BaseFolderName;
}

bool CSynchronizer::deleteEventPath(const QString &folderText, uint count, bool trashed, const CDBFile &target)
{
    if (folderText.isEmpty() || count == 0)
        return true;
    if (!isSafeDeletePath(folderText, count)) {
        ZQ_WARNING << "delete path refused, nothing is removed:" << folderText << count << m_Event.toString();
        return true;
    }
    // A folder a member made in a folder this device renamed meanwhile in
    // letter case only landed in the renamed one (forcePath); the member's
    // move names the place it left by the old name. The places its folders
    // took here are the ones to clear: those with no row at the event's own
    // place (a folder this device renamed along keeps a hidden row there, and
    // stays, as on the member's side, where this device's rename made it).
    // Cleared under the old name only, they stayed here and nowhere else.
    // A member that renamed the folder in letter case to the name it has here
    // moves them onto the very places they took here: the event's own entry
    // stands there, and no folder on its way is cleared. Cleared, the moved
    // folder went here while the member kept it.
    if (!trashed) {
        const QStringList components = folderComponents(folderText);
        int landed = 0;
        for (int i = components.size() - 1; i >= 0 && landed < int(count); --i) {
            QString above = QStringLiteral("/");
            for (const QString &name : components.mid(0, i))
                above += name + QLatin1Char('/');
            QList<CDBFile> rows;
            if (!findFolderRows(above, components.at(i), UntrashedFolders, rows))
                return false;
            if (!rows.isEmpty())
                break;
            ++landed;
        }
        CDBFile place;
        place.setPath(folderText);
        if (landed > 0 && !adoptFolderLetterCase(place))
            return false;
        landed = qMin(landed, componentsOffTarget(place.getPath(), target));
        if (place.getPath() != folderText && landed > 0
            && !deletePath(CPath::fromLocalPath(place.getPath()), landed, false))
            return false;
    }
    const int depth = trashed ? int(count) : qMin(int(count), componentsOffTarget(folderText, target));
    return depth == 0 || deletePath(CPath::fromLocalPath(folderText), depth, trashed);
}

// ---- file moves ---------------------------------------------------------------------

bool CSynchronizer::fillMoveTarget(const CDBFile &source, CDBFile &target)
{
    CMoveFileEvent &view = m_Event.moveFileEvent;
    target = source;
    target.detach();
    const QString newName = view.getFileNewName();
    const QString newPath = view.getFileNewPath();
    if (!newName.isEmpty())
        target.setName(newName);
    if (!newPath.isEmpty())
        target.setPath(newPath);
    const bool trashed = view.isTargetTrashed();
    target.setFlag(CDBFileFlag::Trashed, trashed);
    checkPathInvalid(target);
    checkReservedPath(target);
    if (trashed) {
        target.setFlag(CDBFileFlag::NameConflict | CDBFileFlag::Virtual | CDBFileFlag::InvalidPathName, false);
        target.setTrasherID(deviceIDOrCreator(view.getFileTrasherID()));
        const QDateTime trashTime = view.getFileTrashTime();
        target.setTrashTime(trashTime.isValid() ? trashTime : m_Event.header.getTimeStamp());
    } else {
        target.setTrasherID(0);
        target.setTrashTime(0.0);
    }
    if (!CDBFileFlag().isValid(target.getFlags())) {
        zqPrintAssert("CDBFileFlag().isValid(targetFile.getFlags())", __FILE__, __LINE__);
        FSDB_EXIT(Error);
    }
    return true;
}

bool CSynchronizer::processMoveFile()
{
    if (!enterHandler())
        return false;
    CMoveFileEvent &view = m_Event.moveFileEvent;
    if (!view.accepts(&m_Event) || view.getFileGlobalID().isEmpty())
        FSDB_EXIT(Skip);
    bool ok = false;
    CDBFile source = CDBFile::getByGlobalID(view.getFileGlobalID(), &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        FSDB_EXIT(Error);
    }
    if (source.isNull())
        FSDB_EXIT(Skip);
    if (!source.isValid()) {
        zqPrintAssert("sourceFile.isValid()", __FILE__, __LINE__);
        FSDB_EXIT(Error);
    }
    if (source.isDirectory()) {
        ZQ_WARNING << "a file move naming a folder skipped:" << m_Event.toString();
        FSDB_EXIT(Skip);
    }
    m_Event.header.setFileID(source.getID());
    m_Event.setString(CEvent::AK_LocalPath, source.getPath());
    m_Event.setString(CEvent::AK_LocalName, source.getName());

    CDBFile target;
    if (!fillMoveTarget(source, target))
        return false;
    if (!adoptFolderLetterCase(target, true) || !requireRivalsInPlace(target) || !forcePath(target))
        return false;
    const QString deletePath = view.getFileDeletePath();
    const uint deletePathCount = view.getFileDeletePathCount();
    if (!isGone(source) && !isGone(target))
        return moveFileInFolder(source, target, deletePath, deletePathCount);
    return moveFileOutOfFolder(source, target, deletePath, deletePathCount);
}

bool CSynchronizer::hasCaseClash(const CDBFile &target, bool &clash)
{
    bool ok = false;
    const QList<CDBFile> entries =
        CDBFile::listByFolder(m_Space->getSpaceID(), target.getPath(), CDBFileFlag::VisibleOutsideTrash, 0, &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        FSDB_EXIT(Error);
    }
    clash = false;
    for (const CDBFile &entry : entries) {
        if (entry.getID() != target.getID() && entry.getName().compare(target.getName(), Qt::CaseInsensitive) == 0)
            clash = true;
    }
    return true;
}

bool CSynchronizer::moveFileInFolder(CDBFile &source, CDBFile &target, const QString &deletePath,
                                     uint deletePathCount)
{
    bool clash = false;
    if (!hasCaseClash(target, clash))
        return false;
    if (!clash && shouldBeInFSOrVirtual(source, false) && shouldBeInFS(target, false)) {
        if (!moveFileInFS(source, target))
            return false;
    } else if (shouldBeInFSOrVirtual(source, false)) {
        // Written afresh at the new place once the rows have moved.
        if (!purgeFileMovedAway(source, target))
            return false;
        target.setCurrentVersionIDInFS(0);
        target.setFSID(0);
    }
    if (!moveFileOrDir(source, target, deletePath, deletePathCount, source.isTrashed()))
        return false;
    signalFileEntryChanged(source);
    signalFileEntryChanged(target);
    if (!canRestoreInFS(target, false))
        FSDB_EXIT(Success);
    return restoreOrQueue(target);
}

bool CSynchronizer::moveFileOutOfFolder(CDBFile &source, CDBFile &target, const QString &deletePath,
                                        uint deletePathCount)
{
    if (shouldBeInFSOrVirtual(source, false)) {
        if (!purgeFileMovedAway(source, target))
            return false;
        target.setCurrentVersionIDInFS(0);
        target.setFSID(0);
    }
    const bool sourceTrashed = source.isTrashed();
    if (isGone(target))
        return moveFileOrDir(source, target, deletePath, deletePathCount, sourceTrashed);

    if (!moveFileOrDir(source, target, deletePath, deletePathCount, sourceTrashed))
        return false;
    const CSpace::Mode mode = m_Space->getMode();
    const bool pureMeta = mode == CSpace::M_PureMeta || mode == CSpace::M_PureMetaOfflineAvailable;
    if (pureMeta && sourceTrashed && target.getCurrentVersionID() != 0) {
        bool ok = false;
        const CDBVersion currentVersion = CDBVersion::getByID(target.getCurrentVersionID(), &ok);
        if (!(ok && currentVersion.isValid())) {
            zqPrintAssert("ok && currentVersion.isValid()", __FILE__, __LINE__);
            FSDB_EXIT(Error);
        }
        if (!checkAndHandleDownloadOfflineAvailableVersion(currentVersion, target))
            return false;
    }
    if (!canRestoreInFS(target, false))
        FSDB_EXIT(Success);
    if (target.getFlags() & CDBFileFlag::NameConflict)
        return scheduleUnpurgeFile(target, CDBVersion());
    return restoreOrQueue(target);
}

bool CSynchronizer::restoreOrQueue(const CDBFile &file, const CDBVersion &version)
{
    if (!isWritablePlace(file))
        FSDB_EXIT(Success);
    const bool restored = version.isNull() ? unPurgeFile(file) : unPurgeFileVersion(file, version);
    if (restored)
        FSDB_EXIT(Success);
    signalFileEntryChanged(file);
    if (m_Status == Delay || m_Status == WaitForDownload)
        return scheduleUnpurgeFile(file, version);
    return false;
}

bool CSynchronizer::moveFileOrDir(CDBFile &source, CDBFile &target, const QString &deletePath, uint deletePathCount,
                                  bool sourceTrashed)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    FSDB_REQUIRE_SPACE();
    if (source.isDirectory() != target.isDirectory()) {
        ZQ_ASSERT(source.isDirectory() == target.isDirectory());
        FSDB_EXIT(Error);
    }
    {
        CDBTransactionGuard guard;
        if (!guard.begin())
            FSDB_EXIT(Error);
        if (target.isDirectory()) {
            if (!createOrUpdateOrReuseDirectory(target))
                return false;
        } else {
            CDBAPI api;
            const quint32 id = source.getID();
            bool written = (source.getPath() == target.getPath() || api.setFilePath(id, target.getPath()))
                && (source.getName() == target.getName() || api.setFileName(id, target.getName()));
            if (written && target.isTrashed()) {
                written = api.trashFile(id, target.getFlags(), target.getTrasherID(), target.getTrashTime());
                target.setCurrentVersionIDInFS(0);
                target.setFSID(0);
            } else if (written) {
                written = (source.getFlags() == target.getFlags() || api.setFileFlags(id, target.getFlags()))
                    && (source.getTrasherID() == target.getTrasherID()
                        || api.setFileTrasherID(id, target.getTrasherID()))
                    && (source.getTrashTimeValue() == target.getTrashTimeValue()
                        || api.setFileTrashTime(id, target.getTrashTime()));
            }
            if (!written)
                FSDB_EXIT(Error);
        }
        if (!target.isTrashed() && !checkAndHandleNameConflict(target))
            return false;
        // A file's place left is judged with the move: a step stopped after
        // the rows moved made the retry find the file at its new place
        // already, and an entry that had lost the old name to it stayed out
        // of the folder for good. A folder's is judged as before, once the
        // folders its move left are cleared.
        if (!sourceTrashed && !source.isDirectory() && !checkAndHandleNameConflict(source))
            return false;
        if (!queueEventOut(source.getID(), 0, source.getPath(), source.getName()))
            FSDB_EXIT(Error);
        if (!guard.commit())
            FSDB_EXIT(Error);
    }
    signalFileEntryChanged(source);
    signalFileEntryChanged(target);
    // The delete path names the folder the sender's move left, in or out of
    // the trash as the sender's source was: the file may lie in the trash
    // here already (removed meanwhile) while its folder stays outside.
    if (!deleteEventPath(deletePath, deletePathCount, m_Event.moveFileEvent.isSourceTrashed(), target))
        return false;
    if (!sourceTrashed && source.isDirectory() && !checkAndHandleNameConflict(source))
        return false;
    signalFileEntryChanged(source);
    FSDB_EXIT(Success);
}

// ---- folder moves -----------------------------------------------------------------------

bool CSynchronizer::fillDirectoryFromEvent(CDBFile &dir, const QString &path, const QString &name, bool trashed,
                                           quint32 attributes, quint32 permissions, const QDateTime &createTime,
                                           const QByteArray &creatorID, const QByteArray &trasherID,
                                           const QDateTime &trashTime)
{
    dir.setSpaceID(m_Space->getSpaceID());
    dir.setPath(path);
    dir.setName(name);
    dir.setFlags(CDBFileFlag::Directory | CDBFileFlag::Visible | (trashed ? quint32(CDBFileFlag::Trashed) : 0u));
    dir.setAttributes(qint32(attributes));
    dir.setPermissions(qint32(permissions));
    checkAndCorrectPermissions(dir);
    dir.setCreateTime(createTime.isValid() ? createTime : m_Event.header.getTimeStamp());
    dir.setCreatorID(deviceIDOrCreator(creatorID));
    checkPathInvalid(dir);
    checkReservedPath(dir);
    if (trashed) {
        dir.setFlag(CDBFileFlag::NameConflict | CDBFileFlag::Virtual | CDBFileFlag::InvalidPathName, false);
        dir.setTrasherID(deviceIDOrCreator(trasherID));
        dir.setTrashTime(trashTime.isValid() ? trashTime : m_Event.header.getTimeStamp());
    } else {
        dir.setTrasherID(0);
        dir.setTrashTime(0.0);
    }
    if (!CDBFileFlag().isValid(dir.getFlags())) {
        zqPrintAssert("CDBFileFlag().isValid(targetFile.getFlags())", __FILE__, __LINE__);
        FSDB_EXIT(Error);
    }
    return true;
}

bool CSynchronizer::processMoveDirectory()
{
    if (!enterHandler())
        return false;
    CMoveDirectoryEvent &view = m_Event.moveDirectoryEvent;
    if (!view.accepts(&m_Event))
        FSDB_EXIT(Skip);
    const QString newName = view.getFileNewName();
    const QString newPath = view.getFileNewPath();
    CDBFile target;
    if (!fillDirectoryFromEvent(target, newPath.isEmpty() ? view.getFilePath() : newPath,
                                newName.isEmpty() ? view.getFileName() : newName, view.isTargetTrashed(),
                                view.getFileAttributes(), view.getFilePermissions(), view.getFileCreateTime(),
                                view.getFileCreatorID(), view.getFileTrasherID(), view.getFileTrashTime()))
        return false;

    const bool sourceTrashed = view.isSourceTrashed();
    QString deletePath = view.getFileDeletePath();
    const uint deletePathCount = view.getFileDeletePathCount();
    if (!deletePath.isEmpty() && !isSafeDeletePath(deletePath, deletePathCount)) {
        ZQ_WARNING << "delete path refused, nothing is removed:" << deletePath << deletePathCount
                   << m_Event.toString();
        deletePath.clear();
    }
    CDBFile oldDir;
    if (!sourceTrashed && !deletePath.isEmpty() && !findFolderMovedAway(deletePath, oldDir))
        return false;
    // The target's folders as this device names them (forcePath takes them
    // so as well), so that a move within the folder is seen as one.
    if (!adoptFolderLetterCase(target, true))
        return false;
    // A member that moved the folder along with the folders above it (no
    // new name) while this device renamed it in letter case: the folder
    // keeps its name here. Renamed back, it lost this device's rename for
    // good where the member's event came after it in the log, and the
    // members showed the folder in different letter case.
    if (newName.isEmpty() && !oldDir.isNull() && !target.isTrashed() && oldDir.getPath() == target.getPath())
        target.setName(oldDir.getName());

    bool letterCaseRename = false;
    if (!isLetterCaseRename(oldDir, target, letterCaseRename))
        return false;
    if (letterCaseRename)
        return renameFolderInLetterCase(oldDir, target);

    // A folder of the new name recorded on disk but no longer there was
    // removed or renamed here, and the scan has not told yet. Made again
    // for the move, it hid that from the scan: the files the user removed
    // with it were reported one by one, the folder never, and the member
    // kept it for good. A member's move waits for the scan, as an entry
    // inside such a folder does; this device's own move read back makes
    // nothing on disk, as its own creation read back does.
    bool newPlaceGone = false;
    if (!target.isTrashed()) {
        QList<CDBFile> rows;
        if (!findFolderRows(target.getPath(), target.getName(), UntrashedFolders, rows))
            return false;
        newPlaceGone = !rows.isEmpty() && rows.first().isVisible() && isGoneFromDisk(rows.first());
    }
    if (newPlaceGone && !m_Event.header.isOwnLogEvent(m_Space->getSpaceID())) {
        return waitForScanOfGoneFolder(target, "the folder a move leads to is gone from disk, the scan comes first:");
    }

    if (!forcePath(target))
        return false;
    {
        CDBTransactionGuard guard;
        if (!guard.begin())
            FSDB_EXIT(Error);
        if (!createDirectory(target))
            return false;
        if (!queueEventOut(target.getID(), 0, view.getFilePath(), view.getFileName()))
            FSDB_EXIT(Error);
        if (!guard.commit())
            FSDB_EXIT(Error);
    }
    m_Event.header.setFileID(target.getID());

    if (!oldDir.isNull() && shouldBeInFSOrVirtual(oldDir, false) && oldDir.getCurrentVersionIDInFS() != 0) {
        CPath full;
        if (!buildEntryPath(oldDir.getPath(), oldDir.getName(), full))
            FSDB_EXIT(Error);
        CRescanErrorInfo::Error error = CRescanErrorInfo::DirectoryDoesNotExist;
        if (!isFolderAt(full, error)) {
            if (setRescanErrorAndTriggerScan(full, error))
                exitProcessing(Rescan);
            return false;
        }
    }
    if (!deleteEventPath(deletePath, deletePathCount, sourceTrashed, target))
        return false;
    if (newPlaceGone) {
        ZQ_LOG << "a folder removed or renamed here is not made again:" << target.getPath() << target.getName();
        FSDB_EXIT(Success);
    }
    if (canRestoreInFS(target, false) && !(unPurgeDirectory(target) && unPurgeDirContent(target)))
        return scheduleUnpurgeDir(target, true);
    FSDB_EXIT(Success);
}

// The folder a member's move left, at the place its delete path names. A
// folder this device renamed in letter case (itself or a folder above it)
// since the member made the event has no visible row under the event's
// name but one under another letter case: that is the folder moved. Taken
// for unknown, the move made a second folder at its new place beside it, in
// a name clash with it, and each member ended with a folder the other one
// lacked once the clash ended.
bool CSynchronizer::findFolderMovedAway(const QString &deletePath, CDBFile &oldDir)
{
    const QPair<QString, QString> named = parentAndNameOfFolderText(deletePath);
    if (named.second.isEmpty())
        return true;
    QList<CDBFile> dirs;
    if (!findFolderRows(named.first, named.second, CDBFileFlag::VisibleFoldersOutsideTrash, dirs))
        return false;
    if (!dirs.isEmpty()) {
        oldDir = dirs.first();
        return true;
    }
    CDBFile place;
    place.setPath(deletePath);
    if (!adoptFolderLetterCase(place))
        return false;
    if (place.getPath() == deletePath)
        return true;
    const QPair<QString, QString> adopted = parentAndNameOfFolderText(place.getPath());
    if (!findFolderRows(adopted.first, adopted.second, CDBFileFlag::VisibleFoldersOutsideTrash, dirs))
        return false;
    oldDir = dirs.value(0);
    return true;
}

// ---- folders renamed in letter case only ----------------------------------------------

bool CSynchronizer::isLetterCaseRename(const CDBFile &oldDir, const CDBFile &target, bool &rename)
{
    rename = !oldDir.isNull() && !oldDir.isTrashed() && !target.isTrashed() && oldDir.getPath() == target.getPath()
        && oldDir.getName() != target.getName()
        && oldDir.getName().compare(target.getName(), Qt::CaseInsensitive) == 0;
    if (!rename)
        return true;
    // Another entry under the name already (a member made it meanwhile) is
    // a clash of its own: the folder then moves as any folder does.
    bool ok = false;
    const QList<CDBFile> group = nameGroupOf(target, &ok);
    if (!ok)
        FSDB_EXIT(Error);
    for (const CDBFile &entry : group) {
        if (entry.getID() != oldDir.getID())
            rename = false;
    }
    return true;
}

// Made as any folder move (a new row, the old folder's content virtual until
// each entry's move arrives) the new name would clash with the old one: the
// old folder turned virtual is purged, and what happened to it meanwhile (a
// removal the scan has not seen yet) is never sent. Renamed in place, the
// folder keeps its content on disk, and the moves of its entries that follow
// find them at their new place already.
bool CSynchronizer::renameFolderInLetterCase(CDBFile &oldDir, CDBFile &target)
{
    // The parent is the old folder's: nothing is made, the folder takes
    // what it passes on (Virtual, InvalidPathName).
    if (!forcePath(target))
        return false;
    const bool onDisk = shouldBeInFSOrVirtual(oldDir, false) && oldDir.getCurrentVersionIDInFS() != 0;
    CPath from;
    CPath to;
    if (onDisk) {
        if (!buildEntryPath(oldDir.getPath(), oldDir.getName(), from)
            || !buildEntryPath(target.getPath(), target.getName(), to))
            FSDB_EXIT(Error);
        CRescanErrorInfo::Error error = CRescanErrorInfo::DirectoryDoesNotExist;
        if (!isFolderAt(from, error)) {
            if (setRescanErrorAndTriggerScan(from, error))
                exitProcessing(Rescan);
            return false;
        }
    }
    CPathList movedFolders;
    {
        CDBTransactionGuard guard;
        if (!guard.begin())
            FSDB_EXIT(Error);
        if (!createOrUpdateOrReuseDirectory(target))
            return false;
        CDBAPI api;
        if (onDisk && !api.setFileVersionInFS(target.getID(), oldDir.getCurrentVersionIDInFS(), oldDir.getFSID()))
            FSDB_EXIT(Error);
        target.setCurrentVersionIDInFS(onDisk ? oldDir.getCurrentVersionIDInFS() : 0);
        target.setFSID(onDisk ? oldDir.getFSID() : 0);
        if (!moveRowsBelow(oldDir, target, movedFolders))
            return false;
        oldDir.setFlag(CDBFileFlag::Visible | CDBFileFlag::Virtual | CDBFileFlag::NameConflict
                           | CDBFileFlag::InvalidPathName,
                       false);
        if (!api.setFileFlagsAndClearVersionInFS(oldDir.getID(), oldDir.getFlags()))
            FSDB_EXIT(Error);
        oldDir.setCurrentVersionIDInFS(0);
        oldDir.setFSID(0);
        if (!checkAndHandleNameConflict(target))
            return false;
        CMoveDirectoryEvent &view = m_Event.moveDirectoryEvent;
        if (!queueEventOut(target.getID(), 0, view.getFilePath(), view.getFileName()))
            FSDB_EXIT(Error);
        // The disk follows as the last step before the commit: a step stopped
        // before it (the task yields, often to the scan a rename on disk
        // wakes) leaves folder and rows as they were, and its retry renames
        // both. Renamed on disk with the rows left at the old name, the retry
        // found the old folder missing, and the scan sent the member's rename
        // on as this device's own.
        if (onDisk && !CPlatformFileSystem::renameNoReplace(from.toString(), to.toString())) {
            ZQ_WARNING << "the folder could not be renamed, retried later:" << from.toString() << to.toString()
                       << CPlatformError::lastText();
            FSDB_EXIT(Delay);
        }
        if (!guard.commit()) {
            if (onDisk && !CPlatformFileSystem::renameNoReplace(to.toString(), from.toString()))
                ZQ_CRITICAL << "the folder renamed could not be given back its name:" << to.toString()
                            << CPlatformError::lastText();
            FSDB_EXIT(Error);
        }
    }
    m_Event.header.setFileID(target.getID());
    signalFileEntryChanged(oldDir);
    signalFileEntryChanged(target);
    if (onDisk) {
        // What the folder held on disk went along, recorded or not: a file
        // still settling, or a change not yet scanned, was reported under
        // the old name only, which names nothing now. The scan looks at the
        // new places instead.
        movedFolders.prepend(contentPathOf(target));
        m_Space->addChangedPaths(movedFolders);
    }
    if (!onDisk && canRestoreInFS(target, false) && !(unPurgeDirectory(target) && unPurgeDirContent(target)))
        return scheduleUnpurgeDir(target, true);
    FSDB_EXIT(Success);
}

bool CSynchronizer::moveRowsBelow(const CDBFile &oldDir, const CDBFile &target, CPathList &movedFolders)
{
    bool ok = false;
    const QList<CDBFile> rows = CDBFile::listBelow(m_Space->getSpaceID(), contentPathOf(oldDir), CPath(),
                                                   CDBFileFlag::VisibleOutsideTrash, true, 0, QString(), true,
                                                   QDateTime(), &ok);
    if (!ok)
        FSDB_EXIT(Error);
    const QString oldText = contentPathOf(oldDir).toFolderText();
    const QString newText = contentPathOf(target).toFolderText();
    CDBAPI api;
    for (const CDBFile &row : rows) {
        if (!row.getPath().startsWith(oldText))
            continue;
        const QString newPath = newText + row.getPath().mid(oldText.size());
        if (row.isDirectory() && !parkHiddenFolderRow(newPath, row))
            return false;
        if (!api.setFilePath(row.getID(), newPath))
            FSDB_EXIT(Error);
        if (row.isDirectory())
            movedFolders.append(CPath::fromLocalPath(newPath).childPath(row.getName()));
        signalFileEntryChanged(row);
    }
    return true;
}

// The new name may hold hidden rows of folders this device moved or removed
// there before (renamed the other way in letter case, say). A place holds at
// most one row of a folder outside the trash, so such a row takes the place
// the moving row leaves: every later lookup of either place finds one row.
bool CSynchronizer::parkHiddenFolderRow(const QString &newPath, const CDBFile &row)
{
    QList<CDBFile> there;
    if (!findFolderRows(newPath, row.getName(), UntrashedFolders, there))
        return false;
    if (there.isEmpty() || there.first().isVisible())
        return true;
    CDBAPI api;
    if (!api.setFilePath(there.first().getID(), row.getPath()))
        FSDB_EXIT(Error);
    return true;
}
