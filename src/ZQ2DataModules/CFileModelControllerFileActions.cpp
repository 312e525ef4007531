// The file and folder actions of the file tree: each reads the selection,
// builds one GUI event group and hands it to the progress list.

#include "ZQ2DataModules/CFileModelController.h"

#include <QMessageBox>

#include "ZQ2DataModules/CFileModel.h"
#include "ZQ2DataModules/CGuiEventGroup.h"
#include "ZQ2DataModules/CFileModelItemSpace.h"
#include "ZQ2DataModules/CGuiItemCache.h"
#include "app/CFileBrowser.h"
#include "app/GuiGlobal.h"
#include "core/CGlobal.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CUserManager.h"
#include "db/CDBFileFlag.h"
#include "gui/CDialogAddVersionComment.h"
#include "gui/CDialogEditFileName.h"
#include "gui/CDialogPublishVersionMail.h"
#include "gui/CDialogSolveConflict.h"
#include "gui/CGuiEventsFinishedOpenFileTrigger.h"
#include "gui/CGuiEventsFinishedOpenFileWithApplicationTrigger.h"
#include "gui/CGuiEventsFinishedShowInFileSystemTrigger.h"
#include "gui/CGuiEventsProgressList.h"
#include "gui/CMainFormBase.h"
#include "sync/CGenerateEvent.h"
#include "threading/logging/CLogStream.h"
#include "transfer/CHostTransfer.h"

namespace {

// The versions flagged conflicted and not deleted.
constexpr int LiveConflictedVersions = 6;
// Upload and download progress of the publishing address's transfer object.
constexpr int PublishProgressFlags = 3;
constexpr int PublishTextLimit = 1000;
constexpr int DefaultCommentLimit = -1;

// A current version id of 0 in the file system means that no local copy exists. An entry flagged
// with an invalid path name does not count as missing, so only the recursive restore of a folder
// can still include it.
bool isMissingLocally(const CDBFile &file)
{
    return file.getCurrentVersionIDInFS() == 0 && !(file.getFlags() & CDBFileFlag::InvalidPathName);
}

} // namespace

// An empty group is passed on as well, together with its trigger: onFileOpen on a file that is
// already local restores nothing and has only the trigger to act through.
QByteArray CFileModelController::handOver(CGenerateEvent &group, const QString &title,
                                          CGuiEventsFinishedTrigger *trigger)
{
    CMainFormBase *window = sMainFormBase();
    return window->progressList()->createProgressWidget(group, window, title, trigger);
}

QList<CPath> CFileModelController::selectedPaths(int typeMask) const
{
    QList<CPath> paths;
    // An item whose path would leave its Space gives none (logged there).
    for (CFileModelItemBase *item : getSelectedItems(typeMask)) {
        const CPath path = item->fileSysPath();
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

// ---- restoring, opening and showing -------------------------------------------------------

QByteArray CFileModelController::restoreMissingFiles(bool recursive, CGuiEventsFinishedTrigger *trigger)
{
    CGuiEventGroup group;
    for (CFileModelItemBase *item : getSelectedItems(SpaceFolderFile)) {
        const CDBFile file = sGuiItemCache()->getFile(item->fileID());
        if (!file.isValid()) {
            ZQ_ASSERT(file.isValid());
            // The caller gave the trigger away with the call. handOver, which passes it on, is not
            // reached here, so it is deleted; a null trigger does no harm.
            delete trigger;
            return QByteArray();
        }
        // With recursive set a folder is always included, because files below it may be missing
        // even when the folder itself is not. Otherwise only missing entries are: a file with
        // local version 0 is restored, one with local version 7 is skipped. The group may thus
        // hold fewer entries than were selected.
        if ((recursive && file.isDirectory()) || isMissingLocally(file))
            group.unpurge(file.getID(), recursive);
    }
    return handOver(group, tr("Restore Missing Files"), trigger);
}

void CFileModelController::onUnpurge(bool recursive)
{
    restoreMissingFiles(recursive);
}

void CFileModelController::onUnpurge()
{
    onUnpurge(true);
}

void CFileModelController::onFileOpen()
{
    // Opening is a restore with a follow-up: missing files are requested first, and the trigger
    // carries paths instead of items, since items can vanish before the events have finished.
    restoreMissingFiles(false, new CGuiEventsFinishedOpenFileTrigger(selectedPaths(AllKinds), false));
}

void CFileModelController::onFileOpenWith()
{
    restoreMissingFiles(false, new CGuiEventsFinishedOpenFileWithApplicationTrigger(selectedPaths(AllKinds), false));
}

void CFileModelController::onShowInFileSystem()
{
    restoreMissingFiles(false, new CGuiEventsFinishedShowInFileSystemTrigger(selectedPaths(SpaceFolderFile)));
}

void CFileModelController::onDoubleClicked(QModelIndex index)
{
    if (!index.isValid()) {
        ZQ_ASSERT(index.isValid());
        return;
    }
    CFileModelItemBase *item = itemOfIndex(index);
    if (!item
        || (item->getType() != CFileModelItemBase::FILE_ITEM && item->getType() != CFileModelItemBase::FOLDER_ITEM))
        return;
    const CDBFile file = sGuiItemCache()->getFile(item->fileID());
    if (!file.isValid() || file.isTrashed())
        return;
    // A file with a local copy is opened at once, without an event group. An empty path, given for
    // an item that would leave its Space, opens nothing.
    if (!file.isDirectory() && file.getCurrentVersionIDInFS() != 0) {
        const CPath path = item->fileSysPath();
        if (!path.isEmpty())
            CFileBrowser().openFile(path, false, CFileBrowser::SM_ShowNormal);
        return;
    }
    // Reached for folders and for files without a local copy. It works on the selection, not on
    // the index passed in, so it counts on the double click having selected the row. Without a
    // trigger nothing is opened afterwards.
    restoreMissingFiles(false);
}

void CFileModelController::onGetFilePathForDownload()
{
    for (CFileModelItemBase *item : getSelectedItems(AllKinds)) {
        // Folders and Spaces have no content to download.
        const quint32 versionID = item->data(0, CFileModel::CurrentVersionIDRole).toUInt();
        if (versionID == 0)
            continue;
        const CDBVersion version = sGuiItemCache()->getVersion(versionID);
        if (!version.isValid() || version.getResourceID().isEmpty())
            continue;
        // Requests go straight to the Space manager, one per version, and not through an event
        // group and handOver.
        sSpaceManager()->requestDownload(version.getResourceID(), version.getSpaceID());
    }
}

// ---- the Trash, the server and local copies ---------------------------------------------

// The rows of the selection; false (with an assertion) when one of them
// cannot be read, so that the action sends nothing.
bool CFileModelController::readSelectedFiles(int typeMask, QList<CDBFile> &files) const
{
    for (CFileModelItemBase *item : getSelectedItems(typeMask)) {
        const CDBFile file = sGuiItemCache()->getFile(item->fileID());
        if (!file.isValid()) {
            ZQ_ASSERT(file.isValid());
            // The list keeps the rows read so far, so callers must not use it after false.
            return false;
        }
        files.append(file);
    }
    return true;
}

void CFileModelController::onDeleteSelectedFileFolder()
{
    CGuiEventGroup group;
    QList<CDBFile> files;
    if (!readSelectedFiles(FolderFile, files))
        return;
    for (const CDBFile &file : files)
        group.move(file.getID(), 0, QString(), CGenerateEvent::TM_ToTrash);
    handOver(group, tr("Delete Files"));
}

void CFileModelController::onRecoverFromTrash()
{
    CGuiEventGroup group;
    QList<CDBFile> files;
    if (!readSelectedFiles(FolderFile, files))
        return;
    // Rows outside the Trash are skipped without a message, so a mixed selection recovers only its
    // trashed part.
    for (const CDBFile &file : files)
        if (file.isTrashed())
            group.move(file.getID(), 0, QString(), CGenerateEvent::TM_FromTrash);
    handOver(group, tr("Recover Files from Trash"));
}

void CFileModelController::onDeleteSelectedFileFinally()
{
    CGuiEventGroup group;
    // Reduced to top-level items: with a folder and a file inside it both selected, only the
    // folder is sent, as its deletion covers the file.
    for (CFileModelItemBase *item : CFileModel::getTopLevelItems(getSelectedItems(FolderFile))) {
        CFileModelItemSpace *space = item->getSpaceItem();
        if (!space)
            continue;
        const int phase = space->data(0, CFileModel::SpacePhaseRole).toInt();
        // Items of Spaces in another phase are left out while the rest of the selection still
        // goes; here one unsuitable item does not stop the action.
        if (phase == CSpace::P_ACTIVE || phase == CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS)
            group.deleteFinally(item->fileID());
    }
    handOver(group, tr("Delete Files on Server"));
}

void CFileModelController::onDeleteSelectedFileLocally()
{
    CGuiEventGroup group;
    QList<CDBFile> files;
    if (!readSelectedFiles(SpaceFolderFile, files))
        return;
    // A file without a local copy has nothing to remove. Folders go in regardless, since local
    // files may lie below them.
    for (const CDBFile &file : files)
        if (file.isDirectory() || file.getCurrentVersionIDInFS() != 0)
            group.purge(file.getID());
    handOver(group, tr("Remove Files locally"));
}

void CFileModelController::onEmptyTrash()
{
    // Any selected row stands for its whole Space, so one selected file is enough to empty that
    // Space's Trash. The set has no fixed order; sorting makes the events follow ascending ids.
    QList<quint32> spaceIDs = getSelectedSpaceIds().values();
    std::sort(spaceIDs.begin(), spaceIDs.end());
    CGuiEventGroup group;
    for (quint32 spaceID : qAsConst(spaceIDs))
        if (spaceID != 0)
            group.emptyTrash(spaceID);
    handOver(group, tr("Empty Trash"));
}

// ---- renaming and new folders --------------------------------------------------------------

void CFileModelController::onRename()
{
    // What the dialogs need, read before any of them runs: the tree may
    // change while a dialog is open.
    struct Entry {
        quint32 spaceID;
        quint32 fileID;
        // Handed back as the target of the move: a rename is a move into the same folder under a
        // new name.
        quint32 parentFileID;
        CPath parentPath;
        QString name;
        bool trashed;
        bool isFile;
    };
    QList<Entry> entries;
    for (CFileModelItemBase *item : getSelectedItems(AllKinds)) {
        CFileModelItemBase *parent = item->parent();
        if (!parent) {
            ZQ_ASSERT(item->parent());
            return;
        }
        const int type = item->getType();
        if (type != CFileModelItemBase::FILE_ITEM && type != CFileModelItemBase::FOLDER_ITEM)
            continue;
        entries.append({item->spaceID(), item->fileID(), parent->fileID(), parent->fileSysPath(), item->getName(),
                        item->isTrashed(), type == CFileModelItemBase::FILE_ITEM});
    }

    CGuiEventGroup group;
    for (const Entry &entry : qAsConst(entries)) {
        CDialogEditFileName dialog(entry.isFile ? CDialogEditFileName::eRenameFile : CDialogEditFileName::eRenameFolder,
                                   sMainFormBase());
        // One dialog runs per entry, and the group is handed over only after the last. Cancelling
        // the second of three therefore drops the first name as well, and nothing is renamed.
        if (dialog.execDialog(entry.spaceID, entry.parentPath, entry.name, entry.trashed, true) != QDialog::Accepted)
            return;
        group.move(entry.fileID, entry.parentFileID, dialog.getName(), CGenerateEvent::TM_Keep);
    }
    handOver(group, tr("Rename Files"));
}

void CFileModelController::onCreateNewFolder()
{
    const QList<CFileModelItemBase *> items = getSelectedItems(AllKinds);
    if (items.size() != 1)
        return;
    CFileModelItemBase *item = items.first();
    CFileModelItemBase *folder = item;
    // A file stands for the folder that holds it, so the new folder appears beside it.
    if (item->getType() == CFileModelItemBase::FILE_ITEM) {
        folder = item->parent();
        if (!folder) {
            ZQ_ASSERT(item->parent());
            return;
        }
    }
    // Plain values are copied out here because the tree may change while the dialog runs; item and
    // folder are not touched after it opens.
    const quint32 spaceID = item->spaceID();
    const quint32 folderFileID = folder->fileID();
    const CPath folderPath = folder->fileSysPath();
    const bool trashed = item->isTrashed();

    CDialogEditFileName dialog(CDialogEditFileName::eCreateFolder, sMainFormBase());
    if (dialog.execDialog(spaceID, folderPath, QString(), trashed, true) != QDialog::Accepted)
        return;
    CGuiEventGroup group;
    group.createDirectory(folderFileID, dialog.getName(), trashed);
    handOver(group, tr("Create Folder"));
}

// ---- versions: publishing, comments and conflicts ----------------------------------------

void CFileModelController::onPublishVersion()
{
    CGuiEventGroup group;
    for (CFileModelItemBase *item : getSelectedItems(FileOnly)) {
        const CDBFile file = sGuiItemCache()->getFile(item->fileID());
        if (!file.isValid()) {
            ZQ_ASSERT(file.isValid());
            // An unreadable row ends the action and drops the versions already accepted, since the
            // group is sent only at the end. The continue branches below skip just the one file.
            return;
        }
        const CDBVersion version = sGuiItemCache()->getCurrentVersion(file);
        if (!version.isValid()) {
            ZQ_ASSERT(version.isValid());
            return;
        }
        // The shared pointer keeps the Space object alive while the dialog is open.
        QSharedPointer<CSpace> space = sSpaceManager()->getSpace(file.getSpaceID(), 0, __FILE__, __LINE__);
        if (!space)
            continue;
        CHostTransfer transfer(PublishProgressFlags);
        const QString url = transfer.getPublishedUrl(space->getSpaceURL(), QString::fromLatin1(version.getGlobalID()),
                                                     file.getName(), false, space->getSpaceServerFlags());
        if (url.isEmpty()) {
            QMessageBox::critical(
                sMainFormBase(), tr("Publish Not Supported"),
                tr("Cannot publish %1.\n\nFile publishing is not supported by the server of this Space.", "SPACEFOLDER")
                    .arg(file.getName()),
                QMessageBox::Ok);
            continue;
        }
        CDialogPublishVersionMail dialog(sMainFormBase());
        if (dialog.execDialog(space->getName(), file.getName(), url, PublishTextLimit) == QDialog::Accepted)
            group.publishVersion(item->fileID(), version.getID());
    }
    handOver(group, tr("Publish Version"));
}

void CFileModelController::onAddCommentToFile()
{
    for (CFileModelItemBase *item : getSelectedItems(FileOnly)) {
        const CDBFile file = sGuiItemCache()->getFile(item->fileID());
        if (!file.isValid()) {
            ZQ_ASSERT(file.isValid());
            return;
        }
        const CDBVersion version = sGuiItemCache()->getCurrentVersion(file);
        if (!version.isValid()) {
            ZQ_ASSERT(version.isValid());
            return;
        }
        bool ok = false;
        const QString spaceName = sSpaceManager()->getSpaceName(file.getSpaceID(), &ok);
        QStringList receivers;
        ok = ok && sUserManager()->getActiveUserNames(file.getSpaceID(), receivers);
        if (!ok) {
            ZQ_ASSERT(ok);
            return;
        }
        CDialogAddVersionComment dialog(sMainFormBase());
        // The receivers go in by pointer, so the dialog can change the list that setComment reads
        // afterwards. Cancelling skips this file only.
        if (dialog.execDialog(file.getSpaceID(), spaceName, file.getName(), &receivers, DefaultCommentLimit)
            != QDialog::Accepted)
            continue;
        // Each comment has a group of its own, sent at once: comments already entered stand even
        // if a later dialog is cancelled or a later row cannot be read.
        CGuiEventGroup group;
        group.setComment(version.getID(), dialog.getComment(), receivers);
        handOver(group, tr("Add Version Comment"));
    }
}

void CFileModelController::onResolveConflict()
{
    for (CFileModelItemBase *item : getSelectedItems(FileOnly)) {
        const CDBFile file = sGuiItemCache()->getFile(item->fileID());
        if (!file.isValid()) {
            ZQ_ASSERT(file.isValid());
            return;
        }
        // The flag is tested first, so files without a conflict cost no version query.
        if (!(file.getFlags() & CDBFileFlag::VersionConflict))
            continue;
        bool ok = false;
        const QList<CDBVersion> conflicted = CDBVersion::listConflictsOfFile(file.getID(), &ok);
        if (!ok) {
            ZQ_ASSERT(ok);
            return;
        }
        if (conflicted.isEmpty())
            continue;
        const QList<CDBVersion> live = CDBVersion::listByFile(file.getID(), LiveConflictedVersions, &ok);
        if (!ok) {
            ZQ_ASSERT(ok);
            return;
        }
        // Two or more remaining versions need the user's decision, so the dialog takes over this
        // file and no group is built here.
        if (live.size() >= 2) {
            CDialogSolveConflict::solveConflict(conflicted, file, sMainFormBase());
            continue;
        }
        CGuiEventGroup group;
        // With fewer than two there is nothing to choose. A single live version becomes the
        // current one; with none left the file's present current version is set again. If live
        // holds only version 12 the event names 12, and if it is empty the event names
        // getCurrentVersionID().
        group.setCurrentVersion(live.isEmpty() ? file.getCurrentVersionID() : live.first().getID());
        handOver(group, tr("Resolve Conflict"));
    }
}
