#pragma once

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QModelIndex>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <memory>
#include <vector>

#include <QPointer>

#include "gui/CColoredFilterWidgetsManager.h"

class CActionEventFilter;
class CContextMenu;
class CDiskFreeSpaceWarning;
class CGuiEventsProgressList;
class CRotateImage;
class CSideWindowSharedSpaceInfo;
class CTreeViewFiles;
class CVersionModel;
class QAction;
class QLabel;
class QProgressBar;

namespace Ui {
class frmKorvalinkMain;
}

// The main window. Its constructor builds the form (frmKorvalinkMain) with
// the window itself; the window shows the view on top of its view stack.
class CMainFormBase : public QMainWindow
{
    Q_OBJECT

public:
    // The views of the view stack: 0 Spaces, 1 members, 2 activity, the
    // hint pages from 3 on (8 the invitation list).
    enum MainViewId {
        MV_Spaces = 0,
        MV_Members = 1,
        MV_Messages = 2,
        MV_Information = 3,
        MV_InvitationProgress = 4,
        MV_NoInvitations = 5,
        MV_SpaceLimitReached = 6,
        MV_Recover = 7,
        MV_InvitationList = 8,
        MV_NoDiskFreeSpace = 10,
    };

    explicit CMainFormBase(QWidget *parent = nullptr);
    ~CMainFormBase() override;
    // The second construction step, run once by sMainFormBase: the
    // connections, the status display and the Spaces view.
    void init();

    Ui::frmKorvalinkMain *getUi() const { return m_Ui; }
    // The rows of the window's action table left without their slot, and
    // how many were connected.
    QStringList unconnectedActions() const { return m_UnconnectedActions; }
    int connectedActionCount() const { return m_ConnectedActions; }
    CContextMenu *contextMenu() const { return m_ContextMenu; }
    // The status bar's busy indicator, and whether its poll of the running
    // tasks runs (only while the window is shown and the report lists a
    // task; a task that starts wakes it).
    CRotateImage *busyImage() const { return m_BusyImage; }
    bool pollsRunningTasks() const { return m_RunningTasksTimer.isActive(); }

    // Set by the notification pop-up while the pointer is over it.
    void setPointerOverNotification(bool over) { m_PointerOverNotification = over; }
    bool isPointerOverNotification() const { return m_PointerOverNotification; }

    // The shown view: the top of the view stack, -1 when it is empty.
    int currentViewID() const;
    const QList<int> &viewStack() const { return m_ViewStack; }
    void clearViewStack();
    void pushView(int viewID);
    static bool isPermanentView(int viewID) { return viewID >= -1 && viewID <= MV_Messages; }
    // Shows the view on top of the stack (an empty stack, -1 and 0 the
    // Spaces view), then tells the history controller.
    void updateCurrentView();
    // Removes a hint page from the stack; the permanent views stay.
    void closeView(int viewID);
    // The pending invitations, or the no-invitations page when there are none.
    void showInvitationView();
    void showRecoverView(const QList<quint32> &spaceIDs);
    void showSpaceLimitReached(quint32 spaceID, quint64 trafficLimit, quint64 trafficUsed, quint64 depotLimit,
                               quint64 depotUsed);
    bool isCheckingInvitations() const { return m_ViewStack.contains(MV_InvitationProgress); }
    void showMessagesView();
    void setNewInvitationCount(int count);

    // The state icon of the status bar, from the registration-server and
    // the synchronisation state.
    void setStatusIcon(int regServerState, int syncState);
    void refreshSyncAllAction();
    void refreshWarnings();
    bool isSyncRequested() const { return m_SyncRequested; }
    int statusIconNumber() const { return m_StatusIconNumber; }

    // The search widgets of a view (0, 1, 2), coloured while a filter is on.
    CColoredFilterWidgetsManager &filterWidgetsManager(int viewID);

    // The actions of the tray and notification menus, validated as they
    // are handed out.
    QAction *getSyncNowAction();
    QAction *getSyncAllAction();
    QAction *getCreateSpaceAction();
    QAction *getInviteMembersAction();
    QAction *getInvitationListAction();
    QAction *getPreferencesAction();
    QAction *getNotificationsAction();

    void setDelayedFileCount(int count);
    int delayedFileCount() const { return m_DelayedFileCount; }

    // What the file-tree controller works with: the form's tree and version
    // list, the one "Operations in progress" window (it lives as long as the
    // main window) and the Space information pane.
    CTreeViewFiles *treeViewFiles();
    CVersionModel *versionModel();
    CGuiEventsProgressList *progressList() const { return m_GuiEventsProgressList.get(); }
    CSideWindowSharedSpaceInfo *sharedSpaceInfo();
    // The coloured-filter manager of the Spaces view (view 0).
    CColoredFilterWidgetsManager *spacesFilterManager() { return &filterWidgetsManager(MV_Spaces); }
    // The Spaces last offered for restoring.
    QList<quint32> recoverSpaceIDs() const { return m_RecoverSpaceIDs; }

    // Hides a shown window, its layout saved first; a hidden one is left alone.
    void hideMainWindow();
    // The layout across hiding and restarts: geometry, splitters, the
    // permanent view and the header columns under "gui/" in the settings file.
    void saveGuiState();
    void restoreGuiState();
    // The default window size on a screen of this available height.
    static QSize defaultWindowSize(int availableHeight);
    // The member invitation for this Space (0: the user chooses one), when
    // the program is online.
    void inviteMembersToSpace(quint32 spaceID);

    // Closing the window only hides it.
    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    // Draws the user's attention: a hidden window is shown minimised, then
    // the window flashes.
    void onAlertMainWindow();
    // Show, raise and activate; the saved layout comes with the GUI state.
    void onShowMainWindow();
    void onToggleMainWindow();
    // Every quit of the window: hidden first, then the one orderly quit.
    void onExitClicked();
    // Logs out, so that the next start asks for a login, then quits.
    void onQuitandLogioutClicked();

    void onMembersInviteTriggered();
    void onSetSpaceMembersInviteEnabled();
    void onSpaceModified(quint32 spaceID);
    void onToggleSideWindow(bool show);
    void onRefreshActnShowSideBar();
    void onCopyFileFolder();
    void onPasteFileFolder();
    void onShowInfo();
    void onCheckForInvitations();

    void onViewTabChanged(int viewID);
    void onStatusBarSpacesClicked();
    void onStatusBarMembersClicked();
    void onStatusBarMsgClicked();
    void onStatusBarFilterDelayedFiles(bool checked);
    void onCloseInvitations();
    void onCloseLimitReachedDialog();
    void onUpgradeDepot();
    void onDiskFreeSpaceWarningsChanged();

    void onSyncButtonClicked(bool checked = false);
    void onSyncNowDone();
    void onAnimateBusyIconFinished();
    void onCheckRunningTasksTimerTimeout();
    void onActionSyncAll();
    void onHistoryEventCountChanged(int upload, int download, bool forceUpdate);
    void onHistoryEventCountChanged(int upload, int download);
    void onAppDataErrorsChanged();
    void onRefreshWindowTitle();

    // ---- View filters and message search (CMainFormBaseFilters.cpp) ----
public slots:
    // A search line changed: filters the view on top by its text.
    void onMainFilterChanged();
    void onSpacesFilterButtonClicked();
    // The members view has no filter menu.
    void onUserFilterButtonClicked();
    void onHistoryFilterButtonClicked();
    void onClearSearchSpacesClicked();
    void onClearSearchUserClicked();
    void onClearSearchHistoryClicked();
    void onMessageSearchMsgTxt();
    void onMessageSearchSpace();
    void onMessageSearchUser();
    void onMessageSearchUserInvited();
    void onMessageSearchUserJoined();
    void onMessageSearchUserLeft();
    void onMessageSearchUserKicked();
    void onMessageSearchAll();
    void onShowHistoryDownloadAll();
    void onShowHistoryDownloadIncomplete();
    void onShowHistoryDownloadInProgress();
    void onShowHistoryUploadAll();
    void onShowHistoryUploadIncomplete();
    void onShowHistoryUploadInProgress();
    void onMessageSearchError();
    void onMessageSearchTrash();
    void onHistoryClicked(QModelIndex index);
    void onHistorySelectionChanged();
    void onShowHistoryMessageFile();
    void onHistoryHeaderViewContextMenuRequested();

private:
    // The search widgets, the filter buttons, the history table and the
    // status bar's transfer indicators; run once by init.
    void connectFilters();
    void setTreeFilter(int iconNumber, int filterType);
    void setHistoryFilter(int iconNumber, int filterID, bool showMessages);

protected:
    void changeEvent(QEvent *event) override;

private:
    void followVisibility(bool shown);
    // Any thread: a task of the status report started.
    void wakeRunningTasksPoll();
    void showTopPage(QWidget *page);
    void validateActions(const QList<QAction *> &actions);
    void replaceFirstOrPush(const QList<int> &replaced, int viewID);
    void applyDelayedFilesFilter();
    void connectStatusDisplay();
    void connectActions();
    QList<quint32> selectedTreeSpaceIDs() const;
    void passKeySequence(QKeySequence::StandardKey key);
    void connectHintPages();
    void updateTransferProgress(int count, bool upload, bool forceUpdate);
    void restoreViewStack();
    void restoreWindowGeometry();
    void keepWindowInView();
    void restoreColumns();

    Ui::frmKorvalinkMain *m_Ui;
    bool m_PointerOverNotification = false;
    CContextMenu *m_ContextMenu = nullptr;
    CActionEventFilter *m_ActionEventFilter = nullptr;
    QList<int> m_ViewStack;
    QHash<int, CColoredFilterWidgetsManager> m_FilterWidgetsManagers;
    int m_DelayedFileCount = 0;
    quint32 m_SpaceLimitSpaceID = 0;
    QPointer<CDiskFreeSpaceWarning> m_DiskFreeSpaceWarning;

    bool m_SyncRequested = false;
    QTimer m_RunningTasksTimer;
    std::atomic<bool> m_RunningTasksWakeQueued { false };
    CRotateImage *m_BusyImage = nullptr;
    int m_UploadShown = 0;
    int m_UploadTotal = 0;
    int m_DownloadShown = 0;
    int m_DownloadTotal = 0;
    int m_StatusIconNumber = 0;
    std::unique_ptr<CGuiEventsProgressList> m_GuiEventsProgressList;
    CSideWindowSharedSpaceInfo *m_SharedSpaceInfo = nullptr;
    // Rows of the action table whose action or slot was not found.
    QStringList m_UnconnectedActions;
    int m_ConnectedActions = 0;
    QList<quint32> m_RecoverSpaceIDs;
};
