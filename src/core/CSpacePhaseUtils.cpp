/*
 * Takes Space folders out of use on disk: strips their decoration and shortcut, renames them or
 * single files to a free backup name, or deletes them. The helpers that take a Space tie this to
 * its stored roots, moving the folder inside a transaction but deleting it only after one has
 * committed. Deletion goes through ISyncServices with a counter of failed attempts held in the
 * closing state, so the phase task's next run goes on counting.
 */
#include "core/CSpacePhaseUtils.h"

#include <QFileInfo>

#include "core/CGlobal.h"
#include "core/CPathValidator.h"
#include "core/CSpace.h"
#include "core/CSpaceClosingState.h"
#include "core/ISyncServices.h"
#include "db/CDBConnection.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CDir.h"
#include "fs/CFile.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "system/FolderDecoration.h"
#include "threading/logging/CLogStream.h"

namespace {

const QString ShortcutFileName = QStringLiteral("target.lnk");

bool isTaken(const CPath &path)
{
    // exists() follows links and reports false for a dangling one, so links are asked for
    // separately.
    const QFileInfo info(path.toString());
    return info.exists() || info.isSymLink();
}

bool isRealFolder(const CPath &path)
{
    const QFileInfo info(path.toString());
    return info.isDir() && !info.isSymLink();
}

CPath spacesFolder()
{
    return sSettings()->getPath(SettingID::SpacesPath);
}

bool removeFolder(const CPath &folder, std::atomic<int> &attempts)
{
    // Without sync services the removal counts as a failed attempt too. A counter at 2 is passed
    // on as 2 and becomes 3 when the removal fails; a success leaves it unchanged.
    ISyncServices *sync = ISyncServices::current();
    if (sync && sync->getRidOfDirectory(folder, attempts.load(), true))
        return true;
    ++attempts;
    return false;
}

// A root that is the Spaces, data, home or backup folder, or at, inside or
// above another live Space's root, is never removed.
bool isOwnRoot(quint32 spaceID, const CPath &root)
{
    CPathValidator validator(root);
    if (validator.validateSpaceRoot(spaceID))
        return true;
    ZQ_WARNING << validator.getErrorMessage();
    return false;
}

} // namespace

void CSpacePhaseUtils::resetFolderDecoration(const CPath &folder)
{
    if (!undecorateFolder(createFolderDecoration(), folder))
        ZQ_WARNING << "Cannot remove folder decoration" << folder.toString();
}

bool CSpacePhaseUtils::disconnectSpaceFolder(const CPath &root)
{
    resetFolderDecoration(root);
    const CPath spaces = spacesFolder();
    // A root inside the Spaces folder must stop here: with the Spaces folder /S and the root
    // /S/Photos, the shortcut path below would be /S/Photos, the root itself, and it would be
    // removed.
    if (root.isEmpty() || spaces.isEmpty() || root.isSubPath(spaces, Qt::CaseInsensitive) || !isRealFolder(root))
        return true;
    const CPath shortcut = spaces.childPath(root.getName());
    const QFileInfo info(shortcut.toString());
    if (!info.exists() && !info.isSymLink())
        return true;
    resetFolderDecoration(shortcut);
    ISyncServices *sync = ISyncServices::current();
    if (!sync)
        return false;
    // The link file goes first; its result is ignored, and the removal of the folder decides the
    // return value.
    sync->getRidOfFile(shortcut.childPath(ShortcutFileName));
    return sync->getRidOfDirectory(shortcut, 1, true);
}

bool CSpacePhaseUtils::moveAside(const bool *isFolder, const CPath &path, CPath &newPath)
{
    bool folder = false;
    if (isFolder) {
        folder = *isFolder;
    } else {
        const QFileInfo info(path.toString());
        if (!info.exists() && !info.isSymLink())
            return true;
        // A link to a folder counts as a file, so the link itself is renamed and nothing is
        // disconnected.
        folder = info.isDir() && !info.isSymLink();
    }
    if (!folder)
        return renameFileToBackup(path, newPath);
    // Before the rename, because the shortcut is found by the root's current name and only while
    // the root is still a real folder.
    disconnectSpaceFolder(path);
    return renameFolderToBackup(path, newPath);
}

bool CSpacePhaseUtils::renameFolderToBackup(const CPath &folder, CPath &newPath)
{
    ZQ_INFO << "making a backup of" << folder.toString();
    if (!isTaken(folder))
        return true;
    const CPath target = makeUniqueFolderPath(folder, QStringLiteral("backup"));
    CDir dir;
    if (!dir.rename(folder, target)) {
        ZQ_WARNING << "Failed to rename" << folder.toString() << target.toString();
        return false;
    }
    newPath = target;
    return true;
}

bool CSpacePhaseUtils::renameFileToBackup(const CPath &file, CPath &newPath)
{
    if (!isTaken(file))
        return true;
    const CPath parent = file.getParent();
    const QString base = file.getBaseName();
    const QString suffix = file.getCompleteSuffix();
    CPath target;
    // notes.txt becomes notes_copy_2.txt, or notes_copy_3.txt when that is taken; a file without a
    // suffix gets no dot.
    for (int counter = 2;; ++counter) {
        QString name = QStringLiteral("%1_copy_%2").arg(base).arg(counter);
        if (!suffix.isEmpty())
            name += QStringLiteral(".%1").arg(suffix);
        target = parent.childPath(name);
        if (!isTaken(target))
            break;
    }
    if (!CFile::rename(file, target)) {
        ZQ_WARNING << "Failed to rename" << file.toString() << target.toString();
        return false;
    }
    newPath = target;
    return true;
}

CPath CSpacePhaseUtils::makeUniqueFolderPath(const CPath &folder, const QString &tag)
{
    const CPath parent = folder.getParent();
    const QString name = folder.getName();
    CPath candidate = parent.childPath(QStringLiteral("%1_%2").arg(name, tag));
    // For the folder Photos and the tag backup, with Photos_backup and Photos_backup_2 taken, the
    // loop ends at Photos_backup_3.
    for (int counter = 2; isTaken(candidate); ++counter)
        candidate = parent.childPath(QStringLiteral("%1_%2_%3").arg(name, tag, QString::number(counter)));
    return candidate;
}

bool CSpacePhaseUtils::backupSpaceFolder(CSpace &space)
{
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    CPath moved;
    const CPath root = space.getSpaceRoot();
    if (!moveAside(nullptr, root, moved))
        return false;
    // moveAside succeeded without giving a new path, so nothing lay at the root and the stored
    // roots stay as they are.
    if (moved.isEmpty())
        return transaction.commit();
    // Rows that do not commit, here or in the caller's transaction, bring
    // the folder back to where they still say it is.
    CDBConnection::addRollbackAction([moved, root]() {
        if (!CDir().rename(moved, root))
            ZQ_CRITICAL << "Failed to move the Space folder back" << moved.toString() << root.toString();
    });
    // A backup root that is already set keeps naming the earlier folder; the previous root is
    // overwritten with the newest one.
    if (space.getBackupSpaceRoot().isEmpty() && !space.setBackupSpaceRoot(moved))
        return false;
    if (!space.setPreviousSpaceRoot(moved))
        return false;
    return transaction.commit();
}

bool CSpacePhaseUtils::deleteSpaceInFS(CSpace &space, CSpaceClosingState &state)
{
    const CPath root = space.getSpaceRoot();
    {
        // Committed in a block of its own before the disk is touched, since a rollback could not
        // bring a deleted folder back.
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        ZQ_INFO << "delete Space in FS" << root.toString();
        if (!space.setBackupSpaceRoot(CPath()) || !space.setPreviousSpaceRoot(CPath()) || !transaction.commit())
            return false;
    }
    if (root.isEmpty())
        return true;
    if (!isOwnRoot(space.getSpaceID(), root)) {
        ZQ_CRITICAL << "Space folder kept: it is not the Space's own root" << space.getSpaceID() << root.toString();
        // Reported as done, so the closing goes on and the folder stays on disk.
        return true;
    }
    return removeFolder(root, state.rootRemovals);
}

bool CSpacePhaseUtils::removeTransferFolders(CSpace &space, CSpaceClosingState &state)
{
    // Both removals run before their results are combined, so a failure of the first does not skip
    // the second; each has its own counter.
    const bool in = removeFolder(sSettings()->getTransferInPath(space.getSpaceID()), state.transferInRemovals);
    const bool out = removeFolder(sSettings()->getTransferOutPath(space.getSpaceID()), state.transferOutRemovals);
    return in && out;
}
