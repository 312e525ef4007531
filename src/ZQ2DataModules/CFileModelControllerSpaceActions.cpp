// The Space actions of the file tree: each acts on the Spaces of the
// selection, once per Space, through the Space manager, the user manager,
// the main controller or a dialog; none builds a GUI event group.

#include "ZQ2DataModules/CFileModelController.h"

#include <QAction>
#include <algorithm>

#include "ZQ2DataModules/CFileModel.h"
#include "ZQ2DataModules/CFileModelItemSpace.h"
#include "RegServerCom/CSendMessage.h"
#include "app/CMainController.h"
#include "app/GuiGlobal.h"
#include "core/CCreateNewSpace.h"
#include "core/CGlobal.h"
#include "core/CScanJob.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CUserManager.h"
#include "gui/CContextMenu.h"
#include "gui/CDialogAddSpaceComment.h"
#include "gui/CDialogSpacePathCheck.h"
#include "gui/CMainFormBase.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "threading/logging/CLogStream.h"

namespace {

// The main controller asks about the Spaces in a stable order.
QList<quint32> sortedIds(const QSet<quint32> &ids)
{
    // QSet has no fixed iteration order, so a set holding 9, 2 and 5 is copied out and sorted to
    // 2, 5, 9. An empty set gives an empty list.
    QList<quint32> sorted = ids.values();
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// Host-server status bit: the Space was deleted on the server.
constexpr int DeletedOnServer = 0x4;
constexpr int SpaceDefaultCommentLimit = -1;

// One value for each way a selected Space can be handled: DK_Delete ends in deleteSpaces, the two
// remove kinds end in removeSpacesWithoutLeaving with true or false, and DK_None leaves the Space
// alone.
enum DeleteKind { DK_None, DK_Delete, DK_RemoveWithWarning, DK_RemoveWithoutWarning };

// Combines the local phase with the server's deletion flag. The flag counts only in the first two
// groups, where it turns the result into DK_RemoveWithoutWarning. P_JOINING, for example, gives
// DK_RemoveWithWarning while the flag is clear and DK_RemoveWithoutWarning once it is set.
DeleteKind deleteKindOf(int phase, bool deletedOnServer)
{
    switch (phase) {
    case CSpace::P_ACTIVE:
    case CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS:
        return deletedOnServer ? DK_RemoveWithoutWarning : DK_Delete;
    case CSpace::P_INIT_JOIN:
    case CSpace::P_INIT_RECOVER:
    case CSpace::P_JOINING:
    case CSpace::P_RECOVERING:
    case CSpace::P_UNPURGE_SPACE_IN_FS:
    case CSpace::P_USER_LEAVING_ARC:
    case CSpace::P_USER_LEAVING_ARC_DELINFS:
    case CSpace::P_USER_LEAVING_DEL:
    case CSpace::P_USER_LEAVING_DEL_DELINFS:
    case CSpace::P_DELETE_SERVER:
    case CSpace::P_DELETE_SERVER_DELINFS:
    case CSpace::P_UNPURGING_SPACE_IN_FS:
    case CSpace::P_UNPURGING_SPACE_FROM_BACKUP:
    case CSpace::P_DELETED:
        return deletedOnServer ? DK_RemoveWithoutWarning : DK_RemoveWithWarning;
    // From here on the flag is not consulted: these phases give removal without a warning either
    // way.
    case CSpace::P_RECOVER_DELINFS:
    case CSpace::P_RECOVER_BACKUPFS:
    case CSpace::P_USER_LEFT_ARCHIVE:
    case CSpace::P_USER_LEFT_ARCHIVE_DELINFS:
    case CSpace::P_USER_LEFT_DELETE:
    case CSpace::P_USER_LEFT_DELETE_DELINFS:
    case CSpace::P_ARCHIVED:
    case CSpace::P_SERVER_DELETED:
    case CSpace::P_SERVER_DELETED_DELINFS:
    case CSpace::P_SERVER_GONE:
    case CSpace::P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS:
        return DK_RemoveWithoutWarning;
    // A phase that is not listed is left alone even if the server flag is set, so a new phase has
    // to be added above before the delete action touches it.
    default:
        return DK_None;
    }
}

} // namespace

// The controller's own pointer wins; the global main controller is used only while that pointer is
// null.
CMainController *CFileModelController::mainController() const
{
    return m_MainController ? m_MainController : sMainController();
}

// Gate that the slots below pass before they touch a Space. The action is named by a pointer to
// member, so a slot can state which one it means without looking up the window or its form itself.
bool CFileModelController::isActionAllowedNow(QAction *Ui_frmKorvalinkMain::*formAction) const
{
    // The rules are asked again when the action runs: a shortcut, a stale
    // menu or the tray may trigger it for a selection they do not allow.
    CMainFormBase *window = sMainFormBase();
    // Binds the member pointer to this window's form: &Ui_frmKorvalinkMain::actnSpaceDelete
    // becomes the actual delete action.
    QAction *action = window->getUi()->*formAction;
    ZQ_ASSERT(action);
    if (!action)
        return false;
    // The verdict is stored before enableActions runs, so the log line and the return value both
    // rest on this one validation.
    const bool allowed = window->contextMenu()->validateSingleAction(action);
    window->contextMenu()->enableActions({action});
    if (!allowed)
        ZQ_LOG << "Action" << action->objectName() << "is not allowed for the selection: nothing done";
    return allowed;
}

// Null entries are skipped and the ids come back ascending. Sorting does not merge equal ids, so a
// Space is handled once as long as getSelectedSpaceItems lists it once.
QList<quint32> CFileModelController::selectedSpaceItemIds() const
{
    QList<quint32> ids;
    for (CFileModelItemSpace *space : getSelectedSpaceItems())
        if (space)
            ids.append(space->spaceID());
    std::sort(ids.begin(), ids.end());
    return ids;
}

void CFileModelController::onScanSelectedSpace()
{
    if (!isActionAllowedNow(&Ui_frmKorvalinkMain::actnSpaceScann))
        return;
    for (quint32 spaceID : selectedSpaceItemIds())
        sSpaceManager()->requestScan(spaceID, CScanJob::ST_Manual);
}

void CFileModelController::onDownloadCurrentVersions()
{
    if (!isActionAllowedNow(&Ui_frmKorvalinkMain::actnSpaceDownloadCurrentVersions))
        return;
    for (quint32 spaceID : selectedSpaceItemIds())
        sSpaceManager()->downloadCurrentVersions(spaceID, true);
}

void CFileModelController::onDownloadAllVersions()
{
    if (!isActionAllowedNow(&Ui_frmKorvalinkMain::actnSpaceDownloadAllVersions))
        return;
    for (quint32 spaceID : selectedSpaceItemIds())
        sSpaceManager()->downloadAllVersions(spaceID, true);
}

void CFileModelController::onChangeSpaceTransferEnabled()
{
    if (!isActionAllowedNow(&Ui_frmKorvalinkMain::actnSpaceSync))
        return;
    // Each Space by itself: one that is on goes off, one that is off goes on.
    for (CFileModelItemSpace *space : getSelectedSpaceItems()) {
        if (!space)
            continue;
        // The current state comes from the row's role in column 0, not from the manager. A row
        // without a value reads as false and is therefore switched on.
        const bool enabled = space->data(0, CFileModel::TransferEnabledRole).toBool();
        sSpaceManager()->setTransferEnabled(!enabled, space->spaceID());
    }
}

// Works through the Spaces one dialog at a time. A cancelled dialog or an empty receiver list
// skips just that Space, while a failed lookup ends the whole action. With Spaces 2, 5 and 9,
// cancelling at 5 still brings up 9; a failed lookup at 5 stops there, after the message for 2 may
// already have been sent.
void CFileModelController::onSendSpaceEMail()
{
    if (!isActionAllowedNow(&Ui_frmKorvalinkMain::actnSpaceSendEMail))
        return;
    for (quint32 spaceID : selectedSpaceItemIds()) {
        bool ok = false;
        const QString spaceName = sSpaceManager()->getSpaceName(spaceID, &ok);
        QStringList receivers;
        // The users are asked for only if the name was found, so ok stands for both lookups
        // afterwards.
        ok = ok && sUserManager()->getActiveUserNames(spaceID, receivers);
        if (!ok) {
            ZQ_ASSERT(ok);
            return;
        }
        CDialogAddSpaceComment dialog(sMainFormBase());
        if (dialog.execDialog(spaceID, spaceName, &receivers, SpaceDefaultCommentLimit) != QDialog::Accepted)
            continue;
        // The dialog gets the list by pointer and may change it, so emptiness is tested after it
        // closes.
        if (receivers.isEmpty())
            continue;
        CSendMessage::send(spaceID, 0, 0, tr("Korvalink Space Notification", "SPACEFOLDER"), dialog.getComment(),
                           receivers);
    }
}

void CFileModelController::onGetSpaceForOwnInvitation()
{
    if (!isActionAllowedNow(&Ui_frmKorvalinkMain::actnSpaceInviteAllOwnDevices))
        return;
    CCreateNewSpace createNewSpace;
    // A Space that fails the online check is passed over; the remaining ones still get their
    // invitation through the same createNewSpace object.
    for (quint32 spaceID : selectedSpaceItemIds())
        if (mainController()->checkSpaceOnline(spaceID))
            createNewSpace.sendOwnInvitation(spaceID, true, false);
}

void CFileModelController::onArchiveSelectedSpace()
{
    if (!isActionAllowedNow(&Ui_frmKorvalinkMain::actnSpaceArchive))
        return;
    // The ids arrive as a set here, hence sortedIds. The main controller gets the whole selection
    // in one call instead of one call for each Space.
    mainController()->archiveSpaces(sortedIds(getSelectedSpaceIds()));
}

void CFileModelController::onRestoreSelectedSpace()
{
    if (!isActionAllowedNow(&Ui_frmKorvalinkMain::actnSpaceRecover))
        return;
    const QList<quint32> ids = selectedSpaceItemIds();
    // With no Space selected the recover view is not opened.
    if (!ids.isEmpty())
        sMainFormBase()->showRecoverView(ids);
}

// Sorts the selection into three sets and acts only after the last Space has been classified. A
// Space lands in at most one set; one that the manager does not find, or that yields DK_None,
// lands in none.
void CFileModelController::onDeleteSelectedSpace()
{
    if (!isActionAllowedNow(&Ui_frmKorvalinkMain::actnSpaceDelete))
        return;
    QSet<quint32> toDelete;
    QSet<quint32> removeWithWarning;
    QSet<quint32> removeWithoutWarning;
    for (quint32 spaceID : selectedSpaceItemIds()) {
        // The phase is read with the Space held for reading.
        QSharedPointer<CSpace> space = sSpaceManager()->getSpace(spaceID, 1, __FILE__, __LINE__);
        if (!space)
            continue;
        const int phase = space->getPhase();
        // Ends the hold that getSpace took with 1. The continue above needs no unlock because
        // there is no Space to release.
        space->unlock();
        switch (deleteKindOf(phase, space->getServerStatus() & DeletedOnServer)) {
        case DK_Delete:
            toDelete.insert(spaceID);
            break;
        case DK_RemoveWithWarning:
            removeWithWarning.insert(spaceID);
            break;
        case DK_RemoveWithoutWarning:
            removeWithoutWarning.insert(spaceID);
            break;
        case DK_None:
            break;
        }
    }
    // The three calls run even for empty sets. The last argument of the two removals tells whether
    // to warn, so the sets must not be swapped.
    mainController()->deleteSpaces(sortedIds(toDelete));
    mainController()->removeSpacesWithoutLeaving(sortedIds(removeWithWarning), true);
    mainController()->removeSpacesWithoutLeaving(sortedIds(removeWithoutWarning), false);
}

// Checks the root of each selected Space first and then opens a single dialog for all that failed,
// so a selection with intact roots shows nothing.
void CFileModelController::onRefreshSpacePath()
{
    if (!isActionAllowedNow(&Ui_frmKorvalinkMain::actnSpaceRefreshSpacePath))
        return;
    QList<quint32> missing;
    for (quint32 spaceID : selectedSpaceItemIds()) {
        QSharedPointer<CSpace> space = sSpaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__);
        // A Space the manager no longer knows leaves with its row.
        if (space && !space->checkSpaceRoot(false, false))
            missing.append(spaceID);
    }
    if (missing.isEmpty())
        return;
    // The dialog lives on the stack and is gone when this method returns, before its parent window
    // could delete it.
    CDialogSpacePathCheck dialog(missing, sMainFormBase());
    dialog.checkNextSpace();
}
