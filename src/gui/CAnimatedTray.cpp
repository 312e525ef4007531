/*
 * Folds the registration server's state, the synchronisation state and the presence of transfers
 * into one State and shows it as tray icon, tool tip, tree background and status icon. The
 * constructor and the switch board's signals all lead to updateTrayState(), which takes the state
 * from stateFor() and touches the icon only when it differs from m_State. The menu borrows the
 * main window's actions, so the main window, network state, history and switch board must be ready
 * before construction. shutDown() cuts the signals, and the destructor deletes the menu.
 */
#include "gui/CAnimatedTray.h"

#include <QAction>
#include <QApplication>
#include <QThread>
#include <QTimeLine>

#include "ZQ2DataModules/CAppIcons.h"
#include "app/GuiGlobal.h"
#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CNetworkState.h"
#include "core/CSwitchBoard.h"
#include "gui/CMainFormBase.h"
#include "gui/CRotateImage.h"
#include "gui/CTreeViewFiles.h"
#include "gui/IBackgroundTaskStart.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "threading/logging/CLogStream.h"

namespace {
// The connect() call is an argument of this function and not of the macro, so the connection is
// made whatever ZQ_ASSERT does with its expression.
void assertConnected(bool connect_result)
{
    ZQ_ASSERT(connect_result);
}
} // namespace

CAnimatedTray::CAnimatedTray(IBackgroundTaskStart *startUp, QObject *parent)
    : QObject(parent)
    , m_StartUp(startUp)
    , m_TrayIcon(new QSystemTrayIcon(this))
    , m_RotationTimer(new QTimer(this))
{
    // One menu for the whole run: the tray host shows the menu it holds
    // before it reports the request, so the menu on screen must stay.
    m_ContextMenu = buildTrayMenu();
    m_TrayIcon->setContextMenu(m_ContextMenu);
    assertConnected(connect(m_ContextMenu, &QMenu::aboutToShow, this, &CAnimatedTray::validateMenuActions));
    m_TrayIcon->setToolTip(tr("Synchronization On"));
    m_RotationTimer->setInterval(6000);
    m_RotateImage.reset(new CRotateImage(m_TrayIcon, sAppIcons()->getTrayAnimationPixmap()));

    assertConnected(connect(m_RotationTimer, &QTimer::timeout, this, &CAnimatedTray::onTriggerRotation));
    assertConnected(connect(m_TrayIcon, &QSystemTrayIcon::activated, this, &CAnimatedTray::onIconActivated));
    assertConnected(connect(this, &CAnimatedTray::doShowMainWindow, sMainFormBase(), &CMainFormBase::onShowMainWindow));

    // The first evaluation: m_State is still TS_None, which stateFor() never returns, so this call
    // always sets the image and shows the icon.
    updateTrayState(sHistory()->getUploadCount() > 0 || sHistory()->getDownloadCount() > 0);

    CSwitchBoard *hub = sSwitchBoard();
    assertConnected(connect(hub, &CSwitchBoard::doSyncStateChanged, this, &CAnimatedTray::onNetworkStateChanged));
    assertConnected(connect(hub, &CSwitchBoard::doRegserverStateChanged, this, &CAnimatedTray::onNetworkStateChanged));
    assertConnected(
        connect(hub, &CSwitchBoard::doHistoryEventCountChanged, this, &CAnimatedTray::onHistoryEventCountChanged));
}

CAnimatedTray::~CAnimatedTray()
{
    // The menu has no parent and the tray icon does not own it, so it is deleted here. Its own two
    // actions go with it, while the main window's actions are only listed in it and survive.
    delete m_ContextMenu.data();
}

// The server outranks synchronisation, and transfers only choose between the two variants of a
// state. With the server online, synchronisation off and an upload running, the result is
// TS_SyncOffTransfer (4), which gives icon 274 and the tool tip "Synchronization Off".
CAnimatedTray::State CAnimatedTray::stateFor(int regServerState, int syncState, bool transfers)
{
    if (regServerState != CNetworkState::eNetworkOnline)
        return transfers ? TS_UnreachableTransfer : TS_Unreachable;
    if (syncState != CNetworkState::eSyncOnline)
        return transfers ? TS_SyncOffTransfer : TS_SyncOff;
    return transfers ? TS_OnlineTransfer : TS_Online;
}

int CAnimatedTray::iconNumber(State state)
{
    switch (state) {
    case TS_Online:
        return 271;
    case TS_OnlineTransfer:
        return 272;
    case TS_SyncOff:
        return 273;
    case TS_SyncOffTransfer:
        return 274;
    case TS_Unreachable:
        return 269;
    case TS_UnreachableTransfer:
        return 270;
    case TS_None:
        break;
    }
    return 0;
}

QString CAnimatedTray::toolTip(State state)
{
    switch (state) {
    case TS_Online:
        return tr("Synchronization On");
    case TS_OnlineTransfer:
        return tr("Files in Transfer");
    case TS_SyncOff:
    case TS_SyncOffTransfer:
        return tr("Synchronization Off");
    case TS_Unreachable:
    case TS_UnreachableTransfer:
        return tr("RegServer not reachable");
    case TS_None:
        break;
    }
    return QString();
}

// Must run on the GUI thread, as it changes widgets. Repeated signals that lead to the same state
// leave the icon and the timer alone, so a running rotation interval is not restarted by every
// change of the event count.
void CAnimatedTray::updateTrayState(bool transfers)
{
    ZQ_ASSERT(qApp && qApp->thread() == QThread::currentThread());
    const int regServerState = sNetworkState()->getRegserverState();
    const int syncState = sNetworkState()->getSyncState();
    const State state = stateFor(regServerState, syncState, transfers);
    if (state != m_State) {
        m_State = state;
        // The animation is stopped before the new icon is set, and the timer starts only after it,
        // so that the animation does not run while a still state is shown.
        if (state != TS_OnlineTransfer) {
            m_RotationTimer->stop();
            if (m_RotateImage)
                m_RotateImage->stop();
        }
        m_TrayIcon->setToolTip(toolTip(state));
        m_TrayIcon->setIcon(sAppIcons()->getIcon(iconNumber(state)));
        if (state == TS_OnlineTransfer)
            m_RotationTimer->start();
        m_TrayIcon->show();
        ++m_ShowCount;
    }
    // This part runs on every call, even with an unchanged State: the tree and the status icon
    // depend on the two network values, and different values can give the same State.
    CMainFormBase *window = sMainFormBase();
    CTreeViewFiles *tree = window->getUi()->treeViewFiles;
    if (syncState == CNetworkState::eSyncOnline)
        tree->resetMainBackground(CTreeViewFiles::BG_SyncOff);
    else
        tree->setMainBackground(CTreeViewFiles::BG_SyncOff);
    window->setStatusIcon(regServerState, syncState);
}

QMenu *CAnimatedTray::buildTrayMenu()
{
    CMainFormBase *window = sMainFormBase();
    auto *menu = new QMenu;
    menu->addAction(window->getInviteMembersAction());
    menu->addAction(window->getCreateSpaceAction());
    menu->addAction(window->getSyncNowAction());
    menu->addAction(window->getInvitationListAction());
    menu->addAction(window->getNotificationsAction());
    menu->addSeparator();
    menu->addAction(window->getPreferencesAction());
    menu->addSeparator();
    menu->addAction(window->getSyncAllAction());
    menu->addSeparator();
    QAction *open = new QAction(tr("&Open Korvalink"), this);
    QAction *quit = new QAction(tr("&Quit"), this);
    // The two own actions go with the menu that holds them.
    open->setParent(menu);
    quit->setParent(menu);
    menu->addAction(open);
    menu->addAction(quit);
    assertConnected(connect(open, &QAction::triggered, this, &CAnimatedTray::onShowMainWindow));
    // Queued, so the exit begins from the event loop once the menu has finished handling the
    // click.
    assertConnected(connect(quit, &QAction::triggered, window, &CMainFormBase::onExitClicked, Qt::QueuedConnection));
    return menu;
}

void CAnimatedTray::validateMenuActions()
{
    // The window's accessors validate each action as they hand it over.
    CMainFormBase *window = sMainFormBase();
    window->getInviteMembersAction();
    window->getCreateSpaceAction();
    window->getSyncNowAction();
    window->getInvitationListAction();
    window->getNotificationsAction();
    window->getPreferencesAction();
    window->getSyncAllAction();
}

void CAnimatedTray::onShowMainWindow()
{
    // During the autostart delay, opening the window starts the background
    // tasks at once.
    if (!m_StartUp) {
        const bool start_up = false;
        ZQ_ASSERT(start_up);
    } else if (m_StartUp->waitsForAutostartDelay()) {
        m_StartUp->startBackgroundTasksEarly();
    }
    emit doShowMainWindow();
}

void CAnimatedTray::onNetworkStateChanged()
{
    updateTrayState(sHistory()->getUploadCount() > 0 || sHistory()->getDownloadCount() > 0);
}

void CAnimatedTray::onHistoryEventCountChanged(int upload, int download)
{
    updateTrayState(upload > 0 || download > 0);
}

void CAnimatedTray::onIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    // The context menu is the one the icon holds; the tray host has
    // already shown it.
    if (reason == QSystemTrayIcon::DoubleClick)
        onShowMainWindow();
}

void CAnimatedTray::onTriggerRotation()
{
    // The tray image stays still while files are in transfer.
}

void CAnimatedTray::onUnityGetVisibleIconsFinished(int code, QProcess::ExitStatus status)
{
    Q_UNUSED(code);
    Q_UNUSED(status);
}

// Hiding comes first, then the sources of further updates are cut. A state change arriving later
// through the switch board would otherwise call show() and bring the icon back.
void CAnimatedTray::shutDown()
{
    m_TrayIcon->hide();
    if (m_RotateImage)
        m_RotateImage->stop();
    m_RotationTimer->stop();
    disconnect();
    sSwitchBoard()->disconnect(this);
    m_TrayIcon->disconnect(this);
    m_RotationTimer->disconnect(this);
}
