/*
 * Answers the switch board's signals and the user's commands on Spaces, mostly by putting a modal
 * dialog between the request and the action. The Space operations share one path: collect the
 * names, ask in the delete dialog, warn where members or the last administrator are concerned,
 * then hand each Space to the user manager or set its phase. Modal dialogs run their own event
 * loops, so further signals can arrive while a method here is still waiting; the login and the
 * wizard guard against that. The constructor connects only the proxy signal, and init() must run
 * before the tray, the update dialog and the other connections exist.
 */
#include "app/CMainController.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QThread>
#include <QTimerEvent>

#include "RegServerCom/CRegServer.h"
#include "app/GuiGlobal.h"
#include "core/CGlobal.h"
#include "core/CNotificationCenter.h"
#include "core/CNotificationEvent.h"
#include "core/CSpace.h"
#include "core/CSpaceHandle.h"
#include "core/CSpaceIterator.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "core/CUserManager.h"
#include "gui/dialogs/CAdminPanel.h"
#include "app/CStartUp.h"
#include "gui/CAnimatedTray.h"
#include "gui/CController.h"
#include "gui/CDialogDeleteSpace.h"
#include "gui/CDialogInfo.h"
#include "gui/dialogs/CDialogLogin.h"
#include "gui/dialogs/CDialogProxyCredentials.h"
#include "gui/CDialogSpacePathCheck.h"
#include "gui/CDialogUpdate.h"
#include "gui/CMainFormBase.h"
#include "gui/CModalSeam.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "threading/logging/CLogStream.h"

namespace {
// The connect call is an argument here, so it is carried out even if ZQ_ASSERT expands to nothing
// in a build.
void assertConnected(bool connect_result)
{
    ZQ_ASSERT(connect_result);
}

// The texts of one Space (its name for %1) or of several.
QString pick(const QStringList &names, const QString &one, const QString &several)
{
    // For the single name "Docs", "Archive Space %1" becomes "Archive Space Docs"; for two names
    // the second text is returned unchanged, so it must hold no placeholder.
    return names.size() == 1 ? one.arg(names.first()) : several;
}

constexpr quint32 RightDeleteOnServer = 0x20;
} // namespace

CMainController::CMainController(QObject *parent)
    : QObject(parent)
{
    // Proxy credentials may be asked for before the window is set up.
    assertConnected(connect(sSwitchBoard(), &CSwitchBoard::doProxyAuthenticationRequired, this,
                            &CMainController::onProxyAuthenticationRequired, Qt::QueuedConnection));
}

CMainController::~CMainController()
{
    // Zero stands for no running timer.
    if (m_InvitationCheckTimer)
        killTimer(m_InvitationCheckTimer);
    delete m_WizardController.data();
    delete m_AdminPanel.data();
    delete m_Tray;
}

CAdminPanel *CMainController::adminPanel() const
{
    return m_AdminPanel.data();
}

void CMainController::init()
{
    // Call init() only once: a second call would connect every slot again, and each signal would
    // then be handled twice.
    m_Tray = new CAnimatedTray(CStartUp::current(), this);

    CSwitchBoard *hub = sSwitchBoard();
    assertConnected(connect(hub, &CSwitchBoard::doSpaceDeletedOnServer, this, &CMainController::onSpaceDeletedOnServer));
    assertConnected(connect(hub, &CSwitchBoard::doRegEmailChanged, this, &CMainController::onRegEmailChanged));
    assertConnected(connect(hub, &CSwitchBoard::doSpaceTrafficOrUsageNearMaximum, this,
                            &CMainController::onSpaceTrafficOrUsageNearMaximum));
    assertConnected(
        connect(hub, &CSwitchBoard::doNoNewInvitation, this, &CMainController::onSystemNoNewMessagesOnServer));
    // onGotInvitation is overloaded, so the bool form has to be named for the connection to
    // compile.
    assertConnected(connect(hub, &CSwitchBoard::doGotNewInvitation, this,
                            qOverload<bool>(&CMainController::onGotInvitation)));
    assertConnected(
        connect(hub, &CSwitchBoard::doRegistrationStatusChanged, this, &CMainController::onRegistrationStatusChanged));
    assertConnected(connect(hub, &CSwitchBoard::doUserDeactivated, this, &CMainController::onUserDeactivated));
    assertConnected(connect(hub, &CSwitchBoard::doUserReactivated, this, &CMainController::onUserReactivated));
    assertConnected(connect(hub, &CSwitchBoard::doSpacesNotFound, this, &CMainController::onSpacesNotFound));

    CMainFormBase *window = sMainFormBase();
    window->clearViewStack();
    window->pushView(CMainFormBase::MV_Spaces);
    window->updateCurrentView();

    m_UpdateDialog = new CDialogUpdate(window);
}

void CMainController::quitApplication()
{
    if (m_Tray)
        m_Tray->shutDown();
    // Gives events already waiting, such as those from the tray's shutdown, a chance to run before
    // the quit.
    QCoreApplication::processEvents();
    // Queued, so the caller's code returns to the event loop before the application begins to
    // quit.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void CMainController::showInfoDialog()
{
    // Uses the update dialog that init() creates, so init() must have run.
    CDialogInfo dialog(m_UpdateDialog, sMainFormBase());
    CModalSeam::exec(dialog);
}

void CMainController::onRegistrationStatusChanged()
{
    // The registration server repeats its report while the dialog is open.
    if (m_ReloginRunning)
        return;
    m_ReloginRunning = true;
    bool accepted;
    {
        // The inner block destroys the dialog before the login state is judged and the window may
        // be told to exit.
        CDialogLogin dialog(sMainFormBase());
        accepted = dialog.runLogin();
    }
    const int state = sCurrentLogin()->getLoginState();
    // Both the dialog and the state must agree: a cancelled dialog exits even if the state is
    // LoginOk, and an accepted one exits if the state is neither LoginOk nor LoginUserDisabled. A
    // disabled user may stay in the program, though checkSpaceOnline() then refuses the online
    // operations.
    if (!accepted || (state != CRegServer::LoginOk && state != CRegServer::LoginUserDisabled))
        sMainFormBase()->onExitClicked();
    m_ReloginRunning = false;
}

void CMainController::onAdminPanelShow()
{
    // The panel is kept: its pages show what its slots stored, and a
    // pending backup stays due until a closing writes it.
    if (!m_AdminPanel)
        m_AdminPanel = new CAdminPanel(sMainFormBase());
    m_AdminPanel->showPanel();
}

void CMainController::onShowNotifications()
{
    if (!m_Tray)
        return;
    CNotificationWindow *window = m_Tray->notificationWindow();
    // If nothing was fetched, no window opens.
    if (window->fetchNotifications())
        window->onShow();
}

// ---- Space operations

bool CMainController::checkSpaceOnline(quint32 spaceID)
{
    // More than a check: it may run the login, switch to online mode or turn on the Space's
    // synchronization, each time after asking the user. The order goes from the account to the
    // program to the single Space, since each level is of use only if the one before it is in
    // order.
    const int loginState = sCurrentLogin()->getLoginState();
    if (loginState == CRegServer::LoginUserDisabled)
        return false;
    if (loginState != CRegServer::LoginOk) {
        // The result is false even if the login now succeeds, so the user has to give the command
        // again.
        onRegistrationStatusChanged();
        return false;
    }
    if (sSettings()->getInt(SettingID::Online) == 0) {
        const int answer = CModalSeam::showMessageBox(
            QMessageBox::Information, sMainFormBase(), tr("Korvalink Offline"),
            tr("Korvalink is in Offline mode. To use this function you must be connected to the internet.\n"
               "Do you wish to switch to Online mode?"),
            QMessageBox::Yes | QMessageBox::Cancel);
        if (answer != QMessageBox::Yes)
            return false;
        sMainFormBase()->onActionSyncAll();
    }
    // Zero means that no particular Space is concerned, as when the wizard is about to create one;
    // only the account and the online mode count then.
    if (spaceID == 0)
        return true;
    bool enabled = false;
    if (!sSpaceManager()->isTransferEnabled(spaceID, enabled)) {
        ZQ_CRITICAL << "Could not get TransferEnabled " << spaceID;
        // An unreadable state is logged but doesn't block the operation.
        return true;
    }
    if (enabled)
        return true;
    const int answer = CModalSeam::showMessageBox(
        QMessageBox::Information, sMainFormBase(), tr("Space Offline", "SPACEFOLDER"),
        tr("Synchronization for this Space is currently disabled. To use this function this Space must be online.\n"
           "Do you wish to switch to enable Synchronization for the Space?",
           "SPACEFOLDER"),
        QMessageBox::Yes | QMessageBox::Cancel);
    if (answer != QMessageBox::Yes)
        return false;
    sSpaceManager()->setTransferEnabled(true, spaceID);
    return true;
}

bool CMainController::confirmLastAdministrator(const QList<quint32> &spaceIDs, const QString &text)
{
    bool lastAdmin = false;
    for (quint32 spaceID : spaceIDs) {
        // One matching Space is enough for a single warning about the whole list. The handle lives
        // for one pass of the loop only, so none is held while the message box waits.
        const CSpaceHandle space(sSpaceManager()->getSpace(spaceID, 1, __FILE__, __LINE__));
        if (space && space->isLocalUserLastAdmin()) {
            lastAdmin = true;
            break;
        }
    }
    if (!lastAdmin)
        return true;
    // The text is shown as rich text, so callers must escape the Space names they put into it.
    // Closing the box counts as Cancel.
    return CModalSeam::showMessageBox(QMessageBox::Warning, sMainFormBase(), tr("Warning"), text,
                                      QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton, Qt::RichText)
        == QMessageBox::Ok;
}

bool CMainController::collectNames(const QList<quint32> &spaceIDs, bool checkOnline, QStringList &names)
{
    // On success names.at(i) belongs to spaceIDs.at(i), and callers rely on that order. One
    // refusal or unknown Space ends the whole operation, and the list may then be only partly
    // filled, so it must not be used after false.
    names.clear();
    for (quint32 spaceID : spaceIDs) {
        if (checkOnline && !checkSpaceOnline(spaceID))
            return false;
        bool ok = false;
        const QString name = sSpaceManager()->getSpaceName(spaceID, &ok);
        if (!ok) {
            ZQ_ASSERT(ok);
            return false;
        }
        names.append(name);
    }
    return true;
}

bool CMainController::runDeleteDialog(CDialogDeleteSpace &dialog, bool withServerBox, bool serverBoxEnabled)
{
    dialog.ui.chkBoxDeleteSpaceObservation->setVisible(true);
    // The boxes start cleared, so removing files or deleting on the server takes a deliberate tick
    // each time.
    dialog.ui.chkBoxDeleteSpaceObservation->setChecked(false);
    if (withServerBox) {
        dialog.ui.chkBoxDeleteSpaceFromServer->setVisible(true);
        dialog.ui.chkBoxDeleteSpaceFromServer->setChecked(false);
        // Without the right the box is visible but greyed and stays unticked, which leads
        // localUserDeletesSpace() to its leaving branch.
        dialog.ui.chkBoxDeleteSpaceFromServer->setEnabled(serverBoxEnabled);
    }
    dialog.setModal(true);
    // The dialog belongs to the caller, who reads the boxes from it after it has closed.
    return CModalSeam::exec(dialog) == QDialog::Accepted;
}

void CMainController::addNotification(int type, const QString &spaceName)
{
    // The cast accepts any number, so callers must pass one of the NET_ values.
    CNotificationEvent event(static_cast<CNotificationEvent::NotificationEventType>(type));
    event.setSpaceName(spaceName);
    sNotificationCenter()->addEvent(event);
}

void CMainController::archiveSpaces(const QList<quint32> &spaceIDs)
{
    QStringList names;
    if (spaceIDs.isEmpty() || !collectNames(spaceIDs, true, names))
        return;
    // Only the rich-text warning needs the escaped form: "A<B" becomes "A&lt;B" there, while the
    // dialog gets the raw name. Several Spaces use a text without a name, so the string stays
    // empty.
    const QString escaped = names.size() == 1 ? names.first().toHtmlEscaped() : QString();
    CDialogDeleteSpace dialog(sMainFormBase());
    dialog.setContent(pick(names, tr("Archive Space %1", "SPACEFOLDER"), tr("Archive Spaces", "SPACEFOLDER")),
                      pick(names, tr("Archive Space '%1'?", "SPACEFOLDER"), tr("Archive Spaces?", "SPACEFOLDER")),
                      tr("Archive"), names);
    if (!runDeleteDialog(dialog, false, false))
        return;
    const QString lastAdminText =
        names.size() == 1
            ? tr("<b>You are the last Administrator in Space '%1'.</b><br><br>You will be able to restore this "
                 "Space as long as you do not delete the archived Space.",
                 "SPACEFOLDER")
                  .arg(escaped)
            : tr("<b>You are the last Administrator.</b><br><br>You will be able to restore these as long as you do "
                 "not delete the archived Spaces.",
                 "SPACEFOLDER");
    if (!confirmLastAdministrator(spaceIDs, lastAdminText))
        return;
    // Read after both confirmations; up to here no Space has been left.
    const bool deleteFolder = dialog.ui.chkBoxDeleteSpaceObservation->isChecked();
    for (int i = 0; i < spaceIDs.size(); ++i) {
        // The second argument is true for archiving, while localUserDeletesSpace() passes false
        // for leaving without an archive.
        sUserManager()->leaveSpace(spaceIDs.at(i), true, deleteFolder);
        addNotification(CNotificationEvent::NET_SelfLeft, names.at(i));
    }
}

void CMainController::removeSpacesWithoutLeaving(const QList<quint32> &spaceIDs, bool warnOthers)
{
    QStringList names;
    // No online check, so this also works in offline mode or while a Space's synchronization is
    // off.
    if (spaceIDs.isEmpty() || !collectNames(spaceIDs, false, names))
        return;
    const QString escaped = names.size() == 1 ? names.first().toHtmlEscaped() : QString();
    CDialogDeleteSpace dialog(sMainFormBase());
    dialog.setContent(pick(names, tr("Remove Space %1", "SPACEFOLDER"), tr("Remove Spaces", "SPACEFOLDER")),
                      pick(names, tr("Remove Space '%1'?", "SPACEFOLDER"), tr("Remove these Spaces?", "SPACEFOLDER")),
                      tr("Remove"), names);
    if (!runDeleteDialog(dialog, false, false))
        return;
    // Only this extra question depends on warnOthers; the removal below is the same with or
    // without it.
    if (warnOthers) {
        const QString warning =
            names.size() == 1
                ? tr("<b>You are about to remove Space '%1', without leaving.</b><br><br>Other users of the Space "
                     "will not know that you are no longer a member of the Space.",
                     "SPACEFOLDER")
                      .arg(escaped)
                : tr("<b>You are about to remove these Spaces without leaving.</b><br><br>Other users of these "
                     "Spaces will not know that you are no longer a member of the Space.",
                     "SPACEFOLDER");
        if (CModalSeam::showMessageBox(QMessageBox::Warning, sMainFormBase(), tr("Warning"), warning,
                                       QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton, Qt::RichText)
            != QMessageBox::Ok)
            return;
    }
    const bool deleteFolder = dialog.ui.chkBoxDeleteSpaceObservation->isChecked();
    for (quint32 spaceID : spaceIDs)
        sUserManager()->deleteSpaceWithoutLeaving(spaceID, deleteFolder);
}

void CMainController::deleteSpaces(const QList<quint32> &spaceIDs)
{
    // The two groups need different dialogs, as only one may offer deletion on the server. Rights
    // of 0x21 contain the bit 0x20 and go to withRight, 0x1F does not. A mixed selection shows two
    // dialogs in turn, and cancelling the first doesn't prevent the second.
    QList<quint32> withoutRight;
    QList<quint32> withRight;
    for (quint32 spaceID : spaceIDs) {
        quint32 rights = 0;
        // A Space whose rights can't be read is left out of both groups.
        if (!sSpaceManager()->getLocalUserRights(spaceID, rights))
            continue;
        (rights & RightDeleteOnServer ? withRight : withoutRight).append(spaceID);
    }
    if (!withoutRight.isEmpty())
        localUserDeletesSpace(withoutRight, false);
    if (!withRight.isEmpty())
        localUserDeletesSpace(withRight, true);
}

void CMainController::localUserDeletesSpace(const QList<quint32> &spaceIDs, bool serverDeleteAllowed)
{
    QStringList names;
    if (spaceIDs.isEmpty() || !collectNames(spaceIDs, true, names))
        return;
    const QString escaped = names.size() == 1 ? names.first().toHtmlEscaped() : QString();
    CDialogDeleteSpace dialog(sMainFormBase());
    dialog.setContent(pick(names, tr("Delete Space %1", "SPACEFOLDER"), tr("Delete Spaces", "SPACEFOLDER")),
                      pick(names, tr("Delete Space '%1'?", "SPACEFOLDER"), tr("Delete these Spaces?", "SPACEFOLDER")),
                      tr("Delete"), names);
    if (!runDeleteDialog(dialog, true, serverDeleteAllowed))
        return;
    const bool deleteFolder = dialog.ui.chkBoxDeleteSpaceObservation->isChecked();
    // Here the way splits: with the box ticked the Space gets a phase that schedules its deletion
    // on the server, otherwise the local user just leaves it.
    if (dialog.ui.chkBoxDeleteSpaceFromServer->isChecked()) {
        const int phase = deleteFolder ? CSpace::P_DELETE_SERVER_DELINFS : CSpace::P_DELETE_SERVER;
        for (int i = 0; i < spaceIDs.size(); ++i) {
            bool known = false;
            {
                // The block releases the handle before the notification is added and the next
                // Space is fetched.
                const CSpaceHandle space(sSpaceManager()->getSpace(spaceIDs.at(i), 3, __FILE__, __LINE__));
                if (!space)
                    continue;
                const int current = space->getPhase();
                // A deletion that is already this far along must not be set back to an earlier
                // phase. The Space is passed over without a notification and the loop goes on.
                if (current == CSpace::P_SERVER_DELETED || current == CSpace::P_SERVER_DELETED_DELINFS
                    || current == CSpace::P_SERVER_GONE || current > 26)
                    continue;
                known = space->setPhaseAndOptions(static_cast<CSpace::Phase>(phase),
                                                  CSpace::PF_MoveFilesFromBackupInFS, true);
            }
            if (!known) {
                ZQ_CRITICAL << "Could not set space phase:" << spaceIDs.at(i);
                // A failed change stops the rest: if the second of three Spaces fails, the first
                // stays scheduled with its notification and the third is not touched.
                return;
            }
            addNotification(CNotificationEvent::NET_SpaceScheduledForDelete, names.at(i));
        }
        // The server branch ends here, so neither the last-administrator question nor leaveSpace()
        // is reached.
        return;
    }
    const QString lastAdminText =
        names.size() == 1 ? tr("<b>You are the last Administrator in Space '%1'.</b><br><br>You need an invitation "
                               "to restore this Space.",
                               "SPACEFOLDER")
                                .arg(escaped)
                          : tr("<b>You are the last Administrator.</b><br><br>You need an invitation to restore "
                               "these Space.",
                               "SPACEFOLDER");
    if (!confirmLastAdministrator(spaceIDs, lastAdminText))
        return;
    for (quint32 spaceID : spaceIDs)
        sUserManager()->leaveSpace(spaceID, false, deleteFolder);
}

void CMainController::onSpaceDeletedOnServer(quint32 space_id)
{
    bool found = false;
    const QString name = sSpaceManager()->getSpaceName(space_id, &found);
    // A Space that is no longer known locally needs no question.
    if (!found)
        return;
    CDialogDeleteSpace dialog(sMainFormBase());
    dialog.setContent(tr("Space Deleted %1", "SPACEFOLDER").arg(name),
                      tr("Space '%1', has been deleted on the Server. Do you want to delete the Space locally?",
                         "SPACEFOLDER")
                          .arg(name),
                      tr("Delete Space Locally", "SPACEFOLDER"), QStringList());
    const bool accepted = runDeleteDialog(dialog, false, false);
    // A refusal is passed on too, because it also changes the phase.
    spaceDeletedOnServer(space_id, accepted, dialog.ui.chkBoxDeleteSpaceObservation->isChecked());
}

void CMainController::spaceDeletedOnServer(quint32 spaceID, bool accepted, bool deleteFolder)
{
    // Fetched anew by its ID, since the Space may have changed or vanished while the dialog was
    // open.
    const CSpaceHandle space(sSpaceManager()->getSpace(spaceID, 3, __FILE__, __LINE__));
    if (!space)
        return;
    const int current = space->getPhase();
    // Unlike in localUserDeletesSpace(), P_SERVER_GONE is missing from this test: a Space the user
    // once chose to keep can still be moved on to deleted.
    if (current == CSpace::P_SERVER_DELETED || current == CSpace::P_SERVER_DELETED_DELINFS || current > 26)
        return;
    // A refusal outweighs the folder box: not accepted with the box ticked still gives
    // P_SERVER_GONE. Accepted gives P_SERVER_DELETED_DELINFS with the box ticked and
    // P_SERVER_DELETED without it.
    const CSpace::Phase phase = !accepted    ? CSpace::P_SERVER_GONE
                                : deleteFolder ? CSpace::P_SERVER_DELETED_DELINFS
                                               : CSpace::P_SERVER_DELETED;
    if (space->setPhaseAndOptions(phase, CSpace::PF_MoveFilesFromBackupInFS, true))
        return;
    if (accepted)
        ZQ_CRITICAL << "Could not set space phase to deleted:" << spaceID;
    else
        ZQ_CRITICAL << "Could not set space phase:" << spaceID;
}

void CMainController::onSpacesNotFound()
{
    // The scan collects only IDs and is finished before the dialog opens, so Spaces the dialog
    // changes can't disturb the iteration.
    QList<quint32> missing;
    CSpaceIterator spaces = sSpaceManager()->getSpaceIterator();
    QSharedPointer<CSpace> space;
    while (spaces.next(space, 0, __FILE__, __LINE__)) {
        if (space->getStatusFlags() & CSpace::SF_SpacePathNotFound)
            missing.append(space->getSpaceID());
    }
    if (missing.isEmpty())
        return;
    CDialogSpacePathCheck dialog(missing, sMainFormBase());
    dialog.checkNextSpace();
}

void CMainController::onShowSpaceWizard()
{
    // A creation waits for its server in its own event loop: the wizard
    // that runs it must outlive that loop.
    if (m_WizardController && m_WizardController->isCreationRunning()) {
        m_WizardController->raiseWizard();
        return;
    }
    // Asked only after the test for a running creation, so raising that wizard never brings up a
    // login or an offline question.
    if (!checkSpaceOnline(0))
        return;
    // Deferred deletion lets calls of the old controller that are still on the stack return first.
    // The pointer is free for the new controller at once.
    if (m_WizardController)
        m_WizardController->deleteLater();
    m_WizardController = new CController(this);
    m_WizardController->showSpaceWizard();
}
