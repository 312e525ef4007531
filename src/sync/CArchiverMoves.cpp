// The archiver's moves and deletions: rows follow the entries that were
// moved or renamed inside the Space folder, and entries that vanished from
// it move into the Space's trash. Both are told to the other members with
// move events.

#include <QDir>
#include <algorithm>

#include "core/CSpace.h"
#include "db/CDBAPI.h"
#include "db/CDBFileFlag.h"
#include "db/CDBGlobal.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CFSLock.h"
#include "fs/CFileInfo.h"
#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformFileSystem.h"
#include "sync/CArchiver.h"
#include "sync/FSDBExit.h"
#include "threading/logging/CLogStream.h"

namespace {

// Filter kinds of CDBFileFlag::getSqlList.
const int MovesVisibleFoldersOutsideTrash = 6; // Directory, Visible; not Trashed
const int MovesRealFilesOutsideTrash = 10;     // Visible; not Directory, Trashed, Virtual

int entryFilter(bool isDirectory)
{
    return isDirectory ? MovesVisibleFoldersOutsideTrash : MovesRealFilesOutsideTrash;
}

// The folder text of a folder row's own content: "/a/b/" for the row (/a/, b).
QString contentFolderText(const CDBFile &folder)
{
    const CPath path = CPath::fromLocalPath(folder.getPath().isEmpty() ? QStringLiteral("/") : folder.getPath())
                           .childPath(folder.getName());
    return path.toFolderText();
}

// Whether both paths name entries, and not the same one.
bool areTwoEntries(const CPath &a, const CPath &b)
{
    CPlatformFileSystem::ContentStamp first;
    CPlatformFileSystem::ContentStamp second;
    return CPlatformFileSystem::entryStamp(a.toString(), &first) && CPlatformFileSystem::entryStamp(b.toString(), &second)
        && (first.device != second.device || first.inode != second.inode);
}

QString logTime(const QDateTime &time)
{
    return time.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss:zzz"));
}

} // namespace

bool CArchiver::processMove()
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    FSDB_REQUIRE_SPACE();
    if (!m_Event.fsFileMovedEvent.accepts(&m_Event))
        FSDB_EXIT(Skip);
    const QString oldFolder = m_Event.getString(CEvent::AK_FS_FilePath);
    const QString oldName = m_Event.getString(CEvent::AK_FS_FileName);
    const QString newFolder = m_Event.getString(CEvent::AK_FS_FileNewPath);
    const QString newName = m_Event.getString(CEvent::AK_FS_FileNewName);
    const bool isDirectory = m_Event.getBool(CEvent::AK_FS_IsDirectory);
    if (oldFolder == newFolder && oldName == newName)
        FSDB_EXIT(Skip);

    CPath sourceAbs;
    CPath targetAbs;
    if (!eventEntryPath(oldFolder, oldName, sourceAbs) || !eventEntryPath(newFolder, newName, targetAbs))
        FSDB_EXIT(Skip);
    const CFileInfo sourceInfo(sourceAbs);
    // An entry of another kind at the old name is a new one made after the
    // move (a folder renamed and a file made with its name, a file renamed
    // and a link put at its name): its own event follows, and the move stands.
    const CPlatformFileSystem::Kind movedKind = isDirectory ? CPlatformFileSystem::KindFolder
                                                            : CPlatformFileSystem::KindFile;
    // An entry at the old name that is not the one at the new name came
    // there after the move (a folder made, a file renamed onto the name):
    // its own event follows.
    if (existsExactly(sourceInfo) && kindOf(sourceInfo) == movedKind && !areTwoEntries(sourceAbs, targetAbs)) {
        ZQ_CRITICAL << "source exists: " << sourceAbs.toString();
        return rescan(sourceAbs, isDirectory ? CRescanErrorInfo::DirectoryExists : CRescanErrorInfo::FileExists);
    }
    const CFileInfo targetInfo(targetAbs);
    // One status read of the new place (a link not followed) serves its
    // checks, the comparison with the rows and the rows made from it.
    CPlatformFileSystem::EntryTimes status;
    const bool statusRead = CPlatformFileSystem::entryTimes(targetInfo.absoluteFilePath(), false, &status);
    const CPlatformFileSystem::EntryTimes *targetStatus = statusRead ? &status : nullptr;
    if (!(statusRead ? existsExactly(targetInfo, status) : existsExactly(targetInfo))) {
        ZQ_CRITICAL << "target does not exists: " << targetAbs.toString();
        return rescan(targetAbs,
                      isDirectory ? CRescanErrorInfo::DirectoryDoesNotExist : CRescanErrorInfo::FileDoesNotExist);
    }
    const CPlatformFileSystem::Kind kind = statusRead ? status.kind : kindOf(targetInfo);
    if (kind == CPlatformFileSystem::KindLink) {
        ZQ_WARNING << "skipping symbolic link" << targetAbs.toString();
        FSDB_EXIT(Skip);
    }
    if ((kind == CPlatformFileSystem::KindFolder) != isDirectory)
        return rescan(targetAbs, isDirectory ? CRescanErrorInfo::NotADirectory : CRescanErrorInfo::NotAFile);

    const quint32 spaceID = m_Space->getSpaceID();
    bool ok = false;
    const QList<CDBFile> sourcePaths =
        CDBFile::listByPathAndName(spaceID, oldFolder, oldName, entryFilter(isDirectory), &ok);
    if (!ok || sourcePaths.size() > 1) {
        zqPrintAssert("(ok && sourcePaths.size() <= 1)", __FILE__, __LINE__);
        FSDB_EXIT(Error);
    }
    const QList<CDBFile> targetPaths =
        CDBFile::listByPathAndName(spaceID, newFolder, newName, entryFilter(isDirectory), &ok);
    if (!ok || targetPaths.size() > 1) {
        zqPrintAssert("(ok && targetPaths.size() <= 1)", __FILE__, __LINE__);
        FSDB_EXIT(Error);
    }
    CDBFile source = sourcePaths.value(0);
    const CDBFile targetRow = targetPaths.value(0);
    if (source.isNull() && targetRow.isNull())
        return rescan(targetAbs, isDirectory ? CRescanErrorInfo::DirectoryExists : CRescanErrorInfo::FileExists);

    const bool identical = rowMatchesDisk(source.isNull() ? targetRow : source, targetAbs, &ok, targetStatus);
    if (!ok)
        FSDB_EXIT(Error);
    if (source.isNull()) {
        // Recorded already (by an earlier run of this event, or by a scan).
        if (identical || (isDirectory && targetRow.isDirectory()))
            FSDB_EXIT(Skip);
        return rescan(sourceAbs,
                      isDirectory ? CRescanErrorInfo::DirectoryDoesNotExist : CRescanErrorInfo::FileDoesNotExist);
    }
    if (unstorableFor(newFolder, newName, isDirectory) != Unstorable::No) {
        // Nothing is recorded or sent: the entry goes back to its place. One
        // that cannot go back (another entry took the place meanwhile) keeps
        // its row there, as the entries of a moved folder do, and the next
        // scan tries again; a move cannot wait in the delayed queue, and
        // asking it to would hold up every change after it.
        putBackBeyondBudget(source, newFolder, newName);
        FSDB_EXIT(Skip);
    }

    CDBFile target;
    CDBVersion version;
    if (!rowsFromDisk(targetAbs, isDirectory, target, version, false, targetStatus))
        FSDB_EXIT(Error);
    if (statusRead && !isDirectory) {
        m_RowsStatus = status;
        m_RowsStatusSource = targetAbs;
    }
    target.setID(source.getID());
    target.setGlobalID(source.getGlobalID());
    if (!isDirectory) {
        target.setCurrentVersionID(source.getCurrentVersionID());
        target.setCurrentVersionIDInFS(source.getCurrentVersionIDInFS());
        // The disk tells nothing of an open version conflict or of a copy
        // kept for offline use: the file keeps them where it goes.
        const quint32 kept = CDBFileFlag::VersionConflict | CDBFileFlag::OfflineAvailable;
        target.setFlags((target.getFlags() & ~kept) | (source.getFlags() & kept));
    }
    if (!source.isValid() || !target.isValid()) {
        ZQ_ASSERT(source.isValid());
        ZQ_ASSERT(target.isValid());
        FSDB_EXIT(Error);
    }
    CDBFile moveRoot = isDirectory ? source : CDBFile();
    if (!forcePath(target))
        return false;
    if (!moveFileOrDir(source, target, moveRoot))
        return false;

    if (isDirectory) {
        const QList<CDBFile> entries = listContentOf(source, &ok);
        if (!ok) {
            ZQ_ASSERT(ok);
            FSDB_EXIT(Error);
        }
        const QString oldText = contentFolderText(source);
        const QString newText = contentFolderText(target);
        const QSet<quint32> kept = keepInPlaceBeyondBudget(entries, oldText, newText);
        for (const CDBFile &entry : entries) {
            if (kept.contains(entry.getID()))
                continue;
            CDBFile moved = entry;
            moved.detach();
            moved.setPath(movedFolderText(entry.getPath(), oldText, newText));
            CDBFile current = entry;
            if (!moveFileOrDir(current, moved, moveRoot))
                return false;
        }
        if (!recordFoldersOfKept(entries, kept))
            return false;
    }
    signalFileEntryChanged(source);
    signalFileEntryChanged(target);

    const CFileInfo now(targetAbs);
    if (!existsExactly(now))
        FSDB_EXIT(Success);
    if (isDirectory) {
        correctTimeStampsInFS(target);
        FSDB_EXIT(Success);
    }
    const QDateTime eventModified = m_Event.getDateTime(CEvent::AK_FS_FileModifyTime);
    const quint64 eventSize = m_Event.getUInt64(CEvent::AK_FS_FileSize);
    const QDateTime modified = now.lastModified().toUTC();
    const quint64 size = quint64(now.size());
    const CPath relative = targetAbs.getRelativePath(m_Space->getSpaceRoot());
    if (eventModified != modified || eventSize != size) {
        // Changed again while it moved: the move stays recorded, the content
        // is archived from a new event.
        ZQ_LOG << logTime(modified) << logTime(eventModified);
        ZQ_LOG << size << eventSize;
        m_Event.setDateTime(CEvent::AK_FS_FileModifyTime, modified);
        m_Event.setUInt64(CEvent::AK_FS_FileSize, size);
        return scheduleCreateFileVersion(relative);
    }
    if (!m_Event.getBool(CEvent::AK_FS_Force)) {
        CFSLock lock(targetAbs);
        if (!lock.canLockExclusive())
            return scheduleCreateFileVersion(relative);
    }
    if (!createFileVersion(target, version))
        return false;
    correctTimeStampsInFS(target, version);
    FSDB_EXIT(Success);
}

bool CArchiver::moveFileOrDir(CDBFile &source, CDBFile &target, CDBFile &moveRoot)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    FSDB_REQUIRE_SPACE();
    if (!source.isValid() || !target.isValid() || source.isDirectory() != target.isDirectory()
        || !(moveRoot.isNull() || moveRoot.isDirectory())) {
        ZQ_ASSERT(source.isValid());
        ZQ_ASSERT(target.isValid());
        ZQ_ASSERT(source.isDirectory() == target.isDirectory());
        ZQ_ASSERT((moveRoot.isNull() || moveRoot.isDirectory()));
        FSDB_EXIT(Error);
    }
    if (source.getPath() == target.getPath() && source.getName() == target.getName()
        && source.isTrashed() == target.isTrashed())
        FSDB_EXIT(Skip);

    CDBTransactionGuard guard;
    if (!guard.begin())
        FSDB_EXIT(Error);
    if (target.isDirectory()) {
        if (!createOrUpdateOrReuseDirectory(target))
            return false;
    } else {
        CDBAPI api;
        const quint32 id = source.getID();
        if (source.getPath() != target.getPath() && !api.setFilePath(id, target.getPath()))
            FSDB_EXIT(Error);
        if (source.getName() != target.getName() && !api.setFileName(id, target.getName()))
            FSDB_EXIT(Error);
        noteNameWritten(target.getPath(), target.getName());
        if (target.isTrashed()) {
            if (!api.trashFile(id, target.getFlags(), target.getTrasherID(), target.getTrashTime()))
                FSDB_EXIT(Error);
        } else if (source.getFlags() != target.getFlags() && !api.setFileFlags(id, target.getFlags())) {
            FSDB_EXIT(Error);
        }
    }
    if (!target.isTrashed() && !checkAndHandleNameConflict(target))
        return false;
    CEvent event = moveEvent(target, source, moveRoot);
    if (!event.isValid())
        FSDB_EXIT(Error);
    if (!queueEventOut(event, 0, source.getID(), 0, source.getPath(), source.getName()))
        FSDB_EXIT(Error);
    if (!guard.commit())
        FSDB_EXIT(Error);
    signalFileEntryChanged(source);
    signalFileEntryChanged(target);

    if (!moveRoot.isNull()) {
        const QString folderText = event.getString(CEvent::AK_FileDeletePath);
        const int depth = int(event.getUInt(CEvent::AK_FileDeletePathCount));
        if (!deletePath(CPath::fromLocalPath(folderText.isEmpty() ? QStringLiteral("/") : folderText), depth,
                        source.isTrashed(), true))
            return false;
    }
    if (!source.isTrashed() && !checkNameConflictAtPlaceLeft(source))
        return false;
    signalFileEntryChanged(source);
    FSDB_EXIT(Success);
}

// ---- moves past the path budget ----------------------------------------------------------

QString CArchiver::movedFolderText(const QString &path, const QString &oldText, const QString &newText)
{
    QString moved = path;
    if (moved.startsWith(oldText))
        moved.replace(0, oldText.size(), newText);
    return moved;
}

bool CArchiver::putBackBeyondBudget(const CDBFile &row, const QString &newFolder, const QString &newName)
{
    ZQ_WARNING << "the other members cannot hold this path or name, entry kept at its place:" << row.getPath()
               << row.getName() << "not moved to" << newFolder << newName;
    notifyInvalidPathName(newName);
    CPath oldAbs;
    CPath newAbs;
    if (!buildEntryPath(row.getPath(), row.getName(), oldAbs) || !buildEntryPath(newFolder, newName, newAbs))
        return false;
    // A virtual entry has nothing on disk to put back.
    if (!existsExactly(CFileInfo(newAbs)))
        return true;
    CPath oldParent;
    const QPair<QString, QString> parent = CPath::fromLocalPath(row.getPath().isEmpty() ? QStringLiteral("/")
                                                                                        : row.getPath())
                                               .getNameFolderPairs()
                                               .value(0);
    // buildEntryPath keeps the folders made here inside the root, outside
    // its file cache and off any link that leads out.
    if (!parent.first.isEmpty() && !buildEntryPath(parent.second, parent.first, oldParent))
        return false;
    if ((!oldParent.isEmpty() && !QDir().mkpath(oldParent.toString()))
        || !CPlatformFileSystem::renameNoReplace(newAbs.toString(), oldAbs.toString())) {
        ZQ_WARNING << "cannot put the entry back at its place:" << oldAbs.toString()
                   << CPlatformError::lastText();
        return false;
    }
    return true;
}

QSet<quint32> CArchiver::keepInPlaceBeyondBudget(const QList<CDBFile> &entries, const QString &oldText,
                                                 const QString &newText)
{
    QSet<quint32> kept;
    QSet<QString> keptFolders;
    // Parents before their content: a longer folder text lies deeper.
    QList<CDBFile> ordered = entries;
    std::sort(ordered.begin(), ordered.end(), [](const CDBFile &a, const CDBFile &b) {
        return a.getPath().size() < b.getPath().size();
    });
    for (const CDBFile &entry : qAsConst(ordered)) {
        const QString newPath = movedFolderText(entry.getPath(), oldText, newText);
        if (unstorableFor(newPath, entry.getName(), entry.isDirectory()) == Unstorable::No)
            continue;
        // Content of a folder put back went with it.
        if (keptFolders.contains(entry.getPath())) {
            kept.insert(entry.getID());
            if (entry.isDirectory())
                keptFolders.insert(contentFolderText(entry));
            continue;
        }
        // One that cannot be put back (its old place was taken meanwhile)
        // still keeps its row there: recorded at the new place the other
        // members would refuse it. The next scan finds it at the new place
        // and tries again; the user was told.
        putBackBeyondBudget(entry, newPath, entry.getName());
        kept.insert(entry.getID());
        if (entry.isDirectory())
            keptFolders.insert(contentFolderText(entry));
    }
    return kept;
}

bool CArchiver::recordFoldersOfKept(const QList<CDBFile> &entries, const QSet<quint32> &kept)
{
    if (kept.isEmpty())
        return true;
    // The folders above them moved: their rows are made again at the old place.
    m_BatchFolders.clear();
    for (const CDBFile &entry : entries) {
        if (!kept.contains(entry.getID()))
            continue;
        CDBFile row = entry;
        row.detach();
        if (!forcePath(row))
            return false;
        if (!entry.isDirectory())
            signalFileEntryChanged(entry);
    }
    return true;
}

// ---- deletions ----------------------------------------------------------------------------

bool CArchiver::processDelete()
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    FSDB_REQUIRE_SPACE();
    if (!m_Event.fsFileDeletedEvent.accepts(&m_Event))
        FSDB_EXIT(Skip);
    const QString folder = m_Event.getString(CEvent::AK_FS_FilePath);
    const QString name = m_Event.getString(CEvent::AK_FS_FileName);
    const bool isDirectory = m_Event.getBool(CEvent::AK_FS_IsDirectory);
    CPath fullPath;
    if (!eventEntryPath(folder, name, fullPath))
        FSDB_EXIT(Skip);
    const CFileInfo info(fullPath);

    bool ok = false;
    const QList<CDBFile> sourcePaths =
        CDBFile::listByPathAndName(m_Space->getSpaceID(), folder, name, entryFilter(isDirectory), &ok);
    if (!ok || sourcePaths.size() > 1) {
        zqPrintAssert("(ok && sourcePaths.size() <= 1)", __FILE__, __LINE__);
        FSDB_EXIT(Error);
    }
    CDBFile source = sourcePaths.value(0);

    // A folder replaced by a file of its name, or a file by a folder, is gone
    // all the same: its rows go to the trash below, and the new entry is
    // recorded by its own creation event.
    const bool present = existsExactly(info);
    const bool folderNowAFile = present && isDirectory && source.isDirectory() && !info.isDir();
    const bool fileNowAFolder = present && !isDirectory && !source.isNull() && !source.isDirectory()
        && kindOf(info) == CPlatformFileSystem::KindFolder;
    if (present && !folderNowAFile && !fileNowAFolder) {
        // Back again: the event is checked against the disk, nothing is deleted.
        if (!isDirectory && isLinkOrSpecialFile(info))
            return leaveOutReplacedFile(folder, name, fullPath);
        const bool diskIsDir = info.isDir();
        if (source.isNull())
            return rescan(fullPath, diskIsDir ? CRescanErrorInfo::DirectoryExists : CRescanErrorInfo::FileExists);
        if (isDirectory != diskIsDir)
            return rescan(fullPath, isDirectory ? CRescanErrorInfo::NotADirectory : CRescanErrorInfo::NotAFile);
        if (source.isDirectory() != diskIsDir)
            return rescan(fullPath, source.isDirectory() ? CRescanErrorInfo::NotADirectory : CRescanErrorInfo::NotAFile);
        if (info.isSymLink()) {
            ZQ_WARNING << "skipping symbolic link" << fullPath.toString();
            FSDB_EXIT(Skip);
        }
        const bool identical = rowMatchesDisk(source, fullPath, &ok);
        if (!ok)
            FSDB_EXIT(Error);
        if (identical)
            FSDB_EXIT(Skip);
        return rescan(fullPath, diskIsDir ? CRescanErrorInfo::NotIdenticDir : CRescanErrorInfo::NotIdenticFile);
    }
    if (source.isNull())
        FSDB_EXIT(Skip);
    // The folder is gone from disk: clearing its place there lets its removal
    // below pass over a file that took its name (now or while it runs).
    if (source.isDirectory() && source.getCurrentVersionIDInFS() == CDBFile::FolderInFS) {
        CDBAPI api;
        if (!api.setFileFlagsAndClearVersionInFS(source.getID(), source.getFlags()))
            FSDB_EXIT(Error);
        source.setCurrentVersionIDInFS(0);
    }

    const QDateTime now = QDateTime::fromMSecsSinceEpoch(CDBGlobal::currentMSecs(), Qt::UTC);
    CDBFile target = trashedForm(source, m_Space->getLocalDevice(), now);
    if (!CDBFileFlag().isValid(target.getFlags())) {
        zqPrintAssert("CDBFileFlag().isValid(target.getFlags())", __FILE__, __LINE__);
        FSDB_EXIT(Error);
    }
    CDBFile moveRoot = source.isDirectory() ? source : CDBFile();
    if (!forcePath(target))
        return false;
    if (!moveFileOrDir(source, target, moveRoot))
        return false;

    if (source.isDirectory()) {
        const QList<CDBFile> entries = listContentOf(source, &ok);
        if (!ok) {
            ZQ_ASSERT(ok);
            FSDB_EXIT(Error);
        }
        for (const CDBFile &entry : entries) {
            CDBFile current = entry;
            CDBFile trashedEntry = trashedForm(entry, target.getTrasherID(), target.getTrashTime());
            if (!CDBFileFlag().isValid(trashedEntry.getFlags())) {
                zqPrintAssert("CDBFileFlag().isValid(targetEntry.getFlags())", __FILE__, __LINE__);
                FSDB_EXIT(Error);
            }
            if (!moveFileOrDir(current, trashedEntry, moveRoot))
                return false;
        }
    }
    FSDB_EXIT(Success);
}
