/*
 * Runs the main window around a stack of view IDs: updateCurrentView() sets pages, inspector,
 * buttons and focus from the last entry of m_ViewStack. A permanent view replaces the stack, while
 * hint pages such as invitations or a reached limit lie on top and uncover the view below when
 * closed. The constructor builds the form; init() has to follow, since it makes the connections
 * and shows the first view. Beside the views, the window polls the running tasks for the busy
 * display and keeps the two transfer bars of the status bar.
 */
#include "gui/CMainFormBase.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMetaMethod>
#include <QSplitter>
#include <QTableView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QThread>
#include <QTimeLine>

#include "RegServerCom/CRegServer.h"
#include "ZQ2DataModules/CAppIcons.h"
#include "ZQ2DataModules/CHistoryModelController.h"
#include "ZQ2DataModules/CVersionModel.h"
#include "app/CMainController.h"
#include "app/GuiGlobal.h"
#include "core/CAppDataManager.h"
#include "core/CDiskFreeSpaceCheck.h"
#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "core/CSpaceHandle.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "core/CTaskManager.h"
#include "gui/CActionEventFilter.h"
#include "gui/CContextMenu.h"
#include "gui/CDialogInvitation.h"
#include "spaceWizard/MemberInviteWizard.h"
#include "ZQ2DataModules/CAddressBookModel.h"
#include "ZQ2DataModules/CFileModelController.h"
#include "ZQ2DataModules/CFileSortProxy.h"
#include "gui/CDiskFreeSpaceWarning.h"
#include "gui/CGuiEventsProgressList.h"
#include "gui/CClickableLabel.h"
#include "gui/CClickableMacStyleSheetProgressBar.h"
#include "gui/CGuiHelper.h"
#include "gui/CMacStyleSheetProgressBar.h"
#include "gui/CRotateImage.h"
#include "gui/CSideWindowSharedSpaceInfo.h"
#include "gui/CTreeViewFiles.h"
#include "gui/CUserContextMenuHandler.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "misc/CGuiHelper.h"
#include "threading/logging/CLogStream.h"

namespace {
// One even turn of the status bar's busy image.
constexpr int BusyTurnMs = 2700;

// Takes the result as an argument, so the connect() call is evaluated whatever ZQ_ASSERT expands
// to. A connect() written inside the macro would be lost in a build where the macro is empty.
void assertConnected(bool connect_result)
{
    ZQ_ASSERT(connect_result);
}
} // namespace

CMainFormBase::CMainFormBase(QWidget *parent)
    : QMainWindow(parent)
    , m_Ui(new Ui::frmKorvalinkMain)
    , m_GuiEventsProgressList(new CGuiEventsProgressList)
{
    // Fills m_Ui; the lines below and the context menu work on the widgets and actions made here.
    m_Ui->setupUi(this);
    // The position of a row is the view ID its manager is stored under, and
    // applyDelayedFilesFilter() later looks one up with MV_Spaces. A row moved here would give a
    // view the search field of another.
    const QList<QList<QWidget *>> searchWidgets = {
        { m_Ui->tBtnSearchFieldSpaces, m_Ui->lnEditSearchFieldSpaces, m_Ui->tBtnClearSearchSpaces },
        { m_Ui->tBtnSearchFieldUser, m_Ui->lnEditSearchFieldUser, m_Ui->tBtnClearSearchUser },
        { m_Ui->tBtnSearchFieldHistory, m_Ui->lnEditSearchFieldHistory, m_Ui->tBtnClearSearchHistory },
    };
    for (int viewID = 0; viewID < searchWidgets.size(); ++viewID) {
        CColoredFilterWidgetsManager manager(this);
        for (QWidget *widget : searchWidgets.at(viewID))
            manager.addWidget(widget);
        // The container keeps a copy, so the widgets are added before the insert.
        m_FilterWidgetsManagers.insert(viewID, manager);
    }
    m_Ui->lblSyncStatus->hide();
    setWindowFlags(Qt::Window);
    // The key text goes through the translator, so a translation can give the action another
    // shortcut.
    m_Ui->actnQuit->setShortcut(QKeySequence(QCoreApplication::translate("frmKorvalinkMain", "Ctrl+Q")));
    m_ContextMenu = new CContextMenu(m_Ui, this);
    m_ActionEventFilter = new CActionEventFilter(m_ContextMenu, this);
    // Reaches the actions that exist once setupUi() has run; an action created later needs an
    // installEventFilter() call of its own.
    for (QAction *action : findChildren<QAction *>())
        action->installEventFilter(m_ActionEventFilter);
    // Queued, so the slot runs from the window's event loop, even for a signal emitted on another
    // thread. Made here and not in init(), the connection already works before init() is called.
    assertConnected(connect(sSwitchBoard(), &CSwitchBoard::diskFreeSpaceWarningsChanged, this,
                            &CMainFormBase::onDiskFreeSpaceWarningsChanged, Qt::QueuedConnection));
}

CMainFormBase::~CMainFormBase()
{
    // The listener set in init() captures this window, so it is taken back before anything is
    // deleted. The hasInstance() test avoids asking for a task manager that is no longer there.
    if (CTaskManager::hasInstance())
        sTaskManager()->setStatusListener(nullptr);
    // The menu was given m_Ui, so it goes before the form does.
    delete m_ContextMenu;
    delete m_Ui;
}

// An empty stack gives -1, which updateCurrentView() and the handlers below treat like the Spaces
// view.
int CMainFormBase::currentViewID() const
{
    return m_ViewStack.isEmpty() ? -1 : m_ViewStack.last();
}

// Changes the stack only, as pushView() does too: the window keeps its present page until
// updateCurrentView() is called.
void CMainFormBase::clearViewStack()
{
    m_ViewStack.clear();
}

// Does not look for an existing entry, unlike onViewTabChanged(), so a view pushed twice has to be
// closed twice.
void CMainFormBase::pushView(int viewID)
{
    m_ViewStack.append(viewID);
}

// A null page, or one that is not in the stacked widget, leaves the page shown so far in place.
void CMainFormBase::showTopPage(QWidget *page)
{
    if (page && m_Ui->stkwWidgetTopViews->indexOf(page) >= 0)
        m_Ui->stkwWidgetTopViews->setCurrentWidget(page);
}

// Derives the whole display from the last stack entry. Setting the index of the main pages can
// emit currentChanged, which leads through onViewTabChanged() back into this method. The nested
// pass finds the index already set, so no further signal follows and the recursion ends.
void CMainFormBase::updateCurrentView()
{
    ZQ_ASSERT(qApp && qApp->thread() == QThread::currentThread());
    const int viewID = currentViewID();
    createHistoryModelController()->viewChanged();

    // All three are released, and the switch below checks at most one of them. They are connected
    // by clicked, which setChecked() does not emit, so no view change starts from here.
    for (QPushButton *button : { m_Ui->pubnStatusBarSpaces, m_Ui->pubnStatusBarAddressBook, m_Ui->pubnStatusBarHistory })
        button->setChecked(false);
    const bool permanent = isPermanentView(viewID);
    if (permanent) {
        m_Ui->stkwWidgetTopViews->setCurrentWidget(m_Ui->mainViews);
        validateActions({ m_Ui->actnSpaceInviteMember });
    }
    // Beside the permanent views, just the invitation list keeps the inspector visible. For other
    // pages it is hidden, even where the switch below selects a page in it.
    m_Ui->stkwInspector->setVisible(permanent || viewID == MV_InvitationList);
    validateActions({ m_Ui->actnSpaceInviteMember, m_Ui->actnExtrasSyncNow, m_Ui->actnSpaceCreate,
                      m_Ui->actnShowInvitationList, m_Ui->actnShowNotifications, m_Ui->actnShowSideBar });

    // Releasing the button emits toggled and so calls onStatusBarFilterDelayedFiles(false), which
    // does nothing while a view other than Spaces is on top. The tree's filter stays as it is
    // until onStatusBarSpacesClicked() applies the button's state.
    if (viewID != MV_Spaces && viewID != -1)
        m_Ui->pubnStatusBarDelayedFiles->setChecked(false);
    switch (viewID) {
    case MV_Members:
        m_Ui->pubnStatusBarAddressBook->setChecked(true);
        m_Ui->stkwWidgetMainWindow->setCurrentIndex(MV_Members);
        m_Ui->stkwInspector->setCurrentWidget(m_Ui->MembersPage);
        break;
    case MV_Messages:
        m_Ui->pubnStatusBarHistory->setChecked(true);
        m_Ui->stkwWidgetMainWindow->setCurrentIndex(MV_Messages);
        m_Ui->stkwInspector->setCurrentWidget(m_Ui->widgetMessages);
        m_Ui->tblViewHistory->setFocus();
        break;
    case MV_Information:
        showTopPage(m_Ui->infoView);
        break;
    case MV_InvitationProgress:
        m_Ui->stkwWidgetTopViews->setCurrentWidget(m_Ui->invitationProgress);
        break;
    case MV_NoInvitations:
        m_Ui->stkwWidgetTopViews->setCurrentWidget(m_Ui->noInvitations);
        m_Ui->FrameRecover->setMode(CDialogInvitation::M_None);
        break;
    case MV_SpaceLimitReached:
        m_Ui->stkwWidgetTopViews->setCurrentWidget(m_Ui->SpaceLimitReached);
        break;
    // Both views share one page; the mode tells the frame whether it lists Spaces to restore or
    // invitations.
    case MV_Recover:
    case MV_InvitationList:
        m_Ui->stkwWidgetTopViews->setCurrentWidget(m_Ui->recoverView);
        m_Ui->stkwInspector->setCurrentWidget(m_Ui->pageInvitation);
        m_Ui->FrameRecover->setMode(viewID == MV_Recover ? CDialogInvitation::M_Restore
                                                         : CDialogInvitation::M_Invitations);
        break;
    case MV_NoDiskFreeSpace:
        m_Ui->stkwWidgetTopViews->setCurrentWidget(m_Ui->widgetNoDiskFreeSpace);
        break;
    // MV_Spaces, the empty stack (-1) and any ID without a case of its own end up here.
    default:
        m_Ui->pubnStatusBarSpaces->setChecked(true);
        m_Ui->stkwWidgetMainWindow->setCurrentIndex(MV_Spaces);
        m_Ui->stkwInspector->setCurrentWidget(m_Ui->WidgetInspector);
        m_Ui->treeViewFiles->setFocus();
        break;
    }
}

// Swaps the first listed view for viewID in place, so the views around it keep their order, or
// puts viewID on top when none is found. With the stack { MV_Messages, MV_InvitationProgress },
// replacing MV_InvitationProgress by MV_InvitationList gives { MV_Messages, MV_InvitationList },
// and closing the list leads back to the messages.
void CMainFormBase::replaceFirstOrPush(const QList<int> &replaced, int viewID)
{
    for (int i = 0; i < m_ViewStack.size(); ++i) {
        if (replaced.contains(m_ViewStack.at(i))) {
            m_ViewStack[i] = viewID;
            return;
        }
    }
    m_ViewStack.append(viewID);
}

// Also the slot for currentChanged of the main pages, where the page index is taken as the view
// ID. The IDs of Spaces, members and messages must therefore match the page order in the form.
void CMainFormBase::onViewTabChanged(int viewID)
{
    if (isPermanentView(viewID)) {
        // A permanent view drops everything else, open hint pages included.
        m_ViewStack = { viewID };
    } else if (m_ViewStack.contains(viewID)) {
        // Already open somewhere in the stack: the order stays and nothing is redrawn, so a page
        // covered by another one is not brought to the top.
        return;
    } else if (viewID == MV_InvitationProgress) {
        // The progress of a check and its result exclude each other. A new check takes the place
        // of the old result, and in the branch below a result takes the place of the progress.
        replaceFirstOrPush({ MV_NoInvitations, MV_InvitationList }, viewID);
    } else if (viewID == MV_NoInvitations || viewID == MV_InvitationList) {
        replaceFirstOrPush({ MV_InvitationProgress }, viewID);
    } else {
        m_ViewStack.append(viewID);
    }
    updateCurrentView();
}

// Removes one view, on top or covered, and shows whatever is last afterwards. Permanent views
// cannot be closed, and an ID that is not in the stack is ignored, so a late or repeated call
// changes nothing.
void CMainFormBase::closeView(int viewID)
{
    if (isPermanentView(viewID) || !m_ViewStack.contains(viewID))
        return;
    // The next check then starts with an empty bar instead of the last value.
    if (viewID == MV_InvitationProgress)
        m_Ui->prgBarInvitationProggress->setValue(0);
    if (m_ViewStack.last() == viewID)
        m_ViewStack.removeLast();
    else
        m_ViewStack.removeAt(m_ViewStack.indexOf(viewID));
    updateCurrentView();
}

// The buttons that call this lie on the page being shown, so the view to close is the top one.
void CMainFormBase::onCloseInvitations()
{
    closeView(currentViewID());
}

void CMainFormBase::onCloseLimitReachedDialog()
{
    closeView(currentViewID());
}

// Uses the Space stored by the last showSpaceLimitReached(), so the order page opens for the Space
// whose limit was reported.
void CMainFormBase::onUpgradeDepot()
{
    sMainController()->openStorageOrderPage(m_SpaceLimitSpaceID, QString());
    closeView(currentViewID());
}

// Shows the result of a check: the progress page gives way to the list, or to the hint page when
// the count is 0. With no progress page open, the result goes on top. A list that is already open
// stays as it is.
void CMainFormBase::showInvitationView()
{
    if (sRegServer()->getInvitationCount() == 0) {
        onViewTabChanged(MV_NoInvitations);
        return;
    }
    if (m_ViewStack.contains(MV_InvitationList))
        return;
    replaceFirstOrPush({ MV_InvitationProgress }, MV_InvitationList);
    updateCurrentView();
}

void CMainFormBase::showRecoverView(const QList<quint32> &spaceIDs)
{
    if (!sMainController()->checkSpaceOnline(0))
        return;
    m_RecoverSpaceIDs = spaceIDs;
    QList<qint32> ids;
    for (quint32 spaceID : spaceIDs)
        ids.append(qint32(spaceID));
    // Filled before the view is shown: if the recover view is already open, onViewTabChanged()
    // returns early, and the frame still has the new Spaces.
    m_Ui->FrameRecover->setInvitations(ids);
    onViewTabChanged(MV_Recover);
}

// The four sizes share one type and come limit first, while setUsageBar() takes the used amount
// first; the compiler would not notice a swap.
void CMainFormBase::showSpaceLimitReached(quint32 spaceID, quint64 trafficLimit, quint64 trafficUsed,
                                          quint64 depotLimit, quint64 depotUsed)
{
    m_SpaceLimitSpaceID = spaceID;
    m_Ui->lstwSpaceLimitSpaces->clear();
    QStringList names;
    {
        // The Space and the others on its server; a Space gone by now shows
        // the page with an empty list.
        QString depotGlobalID;
        QString ownName;
        bool found = false;
        {
            // The handle has a scope of its own, so it is gone before the manager is called again
            // below. The depot ID and the name are copied out for that.
            const CSpaceHandle space(sSpaceManager()->getSpace(spaceID, 1, __FILE__, __LINE__));
            if (space) {
                found = true;
                depotGlobalID = QString::fromLatin1(space->getDepotGlobalID());
                ownName = space->getSpaceFolderName();
            }
        }
        if (found) {
            // The set removes names that several Spaces share, and the Space's own name if the
            // manager lists it as well. Its order is arbitrary, hence the sort.
            QSet<QString> unique;
            for (const QString &name :
                 sSpaceManager()->getSpaceFolderNames(sSpaceManager()->getSpaceIDsByDepotGlobalID(depotGlobalID)))
                unique.insert(name);
            unique.insert(ownName);
            names = unique.values();
            names.sort();
        }
    }
    m_Ui->lstwSpaceLimitSpaces->addItems(names);
    m_Ui->lblSpaceSizeInfo->setText(QStringLiteral("<b>%1</b>").arg(CGuiHelper::sizeToString(qint64(depotLimit), 2)));
    CGuiHelper::setUsageBar(depotUsed, depotLimit, 2, m_Ui->prgBarSpaceLimit2);
    m_Ui->lblTrafficLimitInfo->setText(
        QStringLiteral("<b>%1</b>").arg(CGuiHelper::sizeToString(qint64(trafficLimit), 2)));
    CGuiHelper::setUsageBar(trafficUsed, trafficLimit, 2, m_Ui->prgBarTrafficLimit2);
    // A page that is already open has just received its new values; a second entry would have to
    // be closed twice.
    if (m_ViewStack.contains(MV_SpaceLimitReached))
        return;
    m_ViewStack.append(MV_SpaceLimitReached);
    updateCurrentView();
}

// Unlike the status bar button, a call with the messages already on top does nothing, so the focus
// stays where it is.
void CMainFormBase::showMessagesView()
{
    if (currentViewID() == MV_Messages)
        return;
    m_ViewStack = { MV_Messages };
    updateCurrentView();
}

// The count is shown by the action itself, through icon and tool tip; zero or less brings back the
// plain look.
void CMainFormBase::setNewInvitationCount(int count)
{
    QAction *action = m_Ui->actnShowInvitationList;
    if (count > 0) {
        action->setToolTip(tr("%n New Invitation(s)", nullptr, count));
        action->setIcon(sAppIcons()->getIcon(258));
    } else {
        action->setToolTip(tr("Check and List Invitations"));
        action->setIcon(sAppIcons()->getIcon(257));
    }
}

void CMainFormBase::onStatusBarMembersClicked()
{
    m_ViewStack = { MV_Members };
    updateCurrentView();
}

void CMainFormBase::onStatusBarMsgClicked()
{
    m_ViewStack = { MV_Messages };
    updateCurrentView();
}

void CMainFormBase::onStatusBarSpacesClicked()
{
    m_ViewStack = { MV_Spaces };
    updateCurrentView();
    // Comes last: for this view updateCurrentView() leaves the delayed-files button alone, so its
    // state is still the one the user chose.
    applyDelayedFilesFilter();
}

// The button holds the filter state; the icon, the filter manager and the tree's proxy are set
// from it together, so that they agree. The proxy can be missing, and then just the widgets
// change.
void CMainFormBase::applyDelayedFilesFilter()
{
    const bool delayed = m_Ui->pubnStatusBarDelayedFiles->isChecked();
    m_Ui->tBtnSearchFieldSpaces->setIcon(sAppIcons()->getIcon(delayed ? 214 : 202));
    filterWidgetsManager(MV_Spaces).setFilterActive(1, delayed);
    if (CFileSortProxy *proxy = sFileModelController()->sortProxy())
        proxy->setFilterType(delayed ? CFileModelItemBase::FT_Delayed : CFileModelItemBase::FT_All);
}

// Checking goes to the Spaces view first, because the filter works on its tree. Unchecking while
// another view is on top has no effect here, which is the case when updateCurrentView() releases
// the button.
void CMainFormBase::onStatusBarFilterDelayedFiles(bool checked)
{
    if (checked) {
        m_ViewStack = { MV_Spaces };
        updateCurrentView();
    }
    if (currentViewID() == -1 || currentViewID() == MV_Spaces)
        onStatusBarSpacesClicked();
}

void CMainFormBase::onDiskFreeSpaceWarningsChanged()
{
    // Made on first need, and again if the pointer has become null since.
    if (m_DiskFreeSpaceWarning.isNull())
        m_DiskFreeSpaceWarning = new CDiskFreeSpaceWarning(m_Ui, this);
    ZQ_ASSERT(!m_DiskFreeSpaceWarning.isNull());
    m_DiskFreeSpaceWarning->refresh();
}

// Returns a reference into the container, so what a caller changes stays stored. A view without
// search fields gets a manager with no widgets added.
CColoredFilterWidgetsManager &CMainFormBase::filterWidgetsManager(int viewID)
{
    auto found = m_FilterWidgetsManagers.find(viewID);
    if (found == m_FilterWidgetsManagers.end())
        found = m_FilterWidgetsManagers.insert(viewID, CColoredFilterWidgetsManager(this));
    return *found;
}

// At zero the button is released before it is hidden: hidden but checked, it would keep the tree
// filtered with no button left to end that. Releasing it emits toggled, which refreshes the filter
// if the Spaces view is on top.
void CMainFormBase::setDelayedFileCount(int count)
{
    m_DelayedFileCount = count;
    if (count == 0 && m_Ui->pubnStatusBarDelayedFiles->isChecked())
        m_Ui->pubnStatusBarDelayedFiles->setChecked(false);
    m_Ui->pubnStatusBarDelayedFiles->setVisible(count > 0);
    m_Ui->pubnStatusBarDelayedFiles->setToolTip(tr("%n delayed files", nullptr, count));
}

void CMainFormBase::validateActions(const QList<QAction *> &actions)
{
    m_ContextMenu->checkActions(actions);
}

// Each getter has its action checked right before handing it out, so a caller does not depend on
// the last update of the view. The macro writes the complete function, and its uses therefore take
// no semicolon.
#define KL_VALIDATED_ACTION(getter, action)                                                                         \
    QAction *CMainFormBase::getter()                                                                                   \
    {                                                                                                                  \
        validateActions({ m_Ui->action });                                                                             \
        return m_Ui->action;                                                                                           \
    }
KL_VALIDATED_ACTION(getSyncNowAction, actnExtrasSyncNow)
KL_VALIDATED_ACTION(getSyncAllAction, actnExtrasSyncAllSpace)
KL_VALIDATED_ACTION(getCreateSpaceAction, actnSpaceCreate)
KL_VALIDATED_ACTION(getInviteMembersAction, actnSpaceInviteMember)
KL_VALIDATED_ACTION(getInvitationListAction, actnShowInvitationList)
KL_VALIDATED_ACTION(getPreferencesAction, actnShowPreferences)
KL_VALIDATED_ACTION(getNotificationsAction, actnShowNotifications)
#undef KL_VALIDATED_ACTION

void CMainFormBase::changeEvent(QEvent *event)
{
    // The form's texts first, so that whoever handles the event after us
    // finds them in the new language.
    if (event->type() == QEvent::LanguageChange)
        m_Ui->retranslateUi(this);
    QMainWindow::changeEvent(event);
    // The pane's texts are built from the Space, not kept by the form.
    if (event->type() == QEvent::LanguageChange && m_SharedSpaceInfo)
        m_SharedSpaceInfo->refresh();
}

CTreeViewFiles *CMainFormBase::treeViewFiles()
{
    return m_Ui->treeViewFiles;
}

CVersionModel *CMainFormBase::versionModel()
{
    return m_Ui->treeViewVersions;
}

// Created on first use and then kept. changeEvent() tests the member instead of calling this, so a
// language change does not create the pane.
CSideWindowSharedSpaceInfo *CMainFormBase::sharedSpaceInfo()
{
    if (!m_SharedSpaceInfo)
        m_SharedSpaceInfo = new CSideWindowSharedSpaceInfo(this);
    return m_SharedSpaceInfo;
}

// Meant to run once after the constructor; a second call would make the connections twice, and a
// click would then run its slot twice.
void CMainFormBase::init()
{
    // The pane exists before anything can show a Space in it: the form's
    // design texts are never shown as a Space's values.
    sharedSpaceInfo();
    m_Ui->FrameRecover->createInvitationsList();
    // Also creates the busy image and sets the poll interval, so it precedes the first poll below.
    connectStatusDisplay();
    connectActions();
    connectHintPages();
    connectFilters();
    // No delayed files are known yet, so the button starts hidden.
    setDelayedFileCount(0);
    m_ViewStack = { MV_Spaces };
    updateCurrentView();
    // Forced, because counts equal to the stored ones would otherwise return early and leave the
    // bars with the look of the form.
    onHistoryEventCountChanged(sHistory()->getUploadCount(), sHistory()->getDownloadCount(), true);
    refreshSyncAllAction();
    onRefreshWindowTitle();
    // The poll runs while the window is shown and a task is listed (see
    // followVisibility); a task that starts later wakes it.
    sTaskManager()->setStatusListener([this] { wakeRunningTasksPoll(); });
    // Picks up tasks that were already running when the listener was set.
    if (isVisible())
        onCheckRunningTasksTimerTimeout();
    // The window filters its own events: eventFilter() sees them before event() does.
    installEventFilter(this);
    // The address book: it makes the member pane and fills its list.
    m_Ui->listWidgetAddressBook->init();
    restoreGuiState();
}

void CMainFormBase::connectStatusDisplay()
{
    m_BusyImage = new CRotateImage(m_Ui->lblSyncStatus, sAppIcons()->getPixmap(121), CRotateImage::LinearCurve,
                                   BusyTurnMs);
    m_BusyImage->setParent(this);
    m_Ui->lblSyncStatus->hide();
    // Sets the interval without starting the timer; onCheckRunningTasksTimerTimeout() starts and
    // stops it.
    m_RunningTasksTimer.setInterval(500);

    CSwitchBoard *hub = sSwitchBoard();
    assertConnected(connect(&m_RunningTasksTimer, &QTimer::timeout, this,
                              &CMainFormBase::onCheckRunningTasksTimerTimeout));
    assertConnected(connect(m_Ui->stkwWidgetMainWindow, &QTabWidget::currentChanged, this,
                              &CMainFormBase::onViewTabChanged));
    assertConnected(connect(m_Ui->pubnStatusBarSpaces, &QPushButton::clicked, this,
                              &CMainFormBase::onStatusBarSpacesClicked));
    assertConnected(connect(m_Ui->pubnStatusBarAddressBook, &QPushButton::clicked, this,
                              &CMainFormBase::onStatusBarMembersClicked));
    assertConnected(connect(m_Ui->pubnStatusBarHistory, &QPushButton::clicked, this,
                              &CMainFormBase::onStatusBarMsgClicked));
    // toggled and not clicked, because the filter also has to follow when code releases the
    // button.
    assertConnected(connect(m_Ui->pubnStatusBarDelayedFiles, &QPushButton::toggled, this,
                              &CMainFormBase::onStatusBarFilterDelayedFiles));
    assertConnected(connect(hub, &CSwitchBoard::doSyncNowDone, this, &CMainFormBase::onSyncNowDone));
    assertConnected(connect(hub, &CSwitchBoard::doProfileChanged, this, &CMainFormBase::onRefreshWindowTitle));
    assertConnected(connect(hub, &CSwitchBoard::appDataErrorsChanged, this, &CMainFormBase::onAppDataErrorsChanged));
    // Selects the overload with two arguments; the one with forceUpdate is called directly by
    // init().
    assertConnected(connect(hub, &CSwitchBoard::doHistoryEventCountChanged, this,
                              qOverload<int, int>(&CMainFormBase::onHistoryEventCountChanged)));
}

// The action stays disabled during a sync and comes back through onSyncNowDone() and
// onAnimateBusyIconFinished(). When the online check fails, the request is taken back here, since
// no sync was started that could report its end.
void CMainFormBase::onSyncButtonClicked(bool checked)
{
    Q_UNUSED(checked);
    QAction *syncNow = m_Ui->actnExtrasSyncNow;
    m_SyncRequested = false;
    syncNow->setEnabled(true);
    onCheckRunningTasksTimerTimeout();
    syncNow->setEnabled(false);
    if (!sMainController()->checkSpaceOnline(0)) {
        m_SyncRequested = false;
        syncNow->setEnabled(true);
        onCheckRunningTasksTimerTimeout();
        return;
    }
    m_SyncRequested = true;
    onCheckRunningTasksTimerTimeout();
    ZQ_LOG << "Sync!";
    // Lets the disabled action and the busy image be painted before the sync starts. Other waiting
    // events are handled here too, but a second click cannot start another sync, as the action is
    // already disabled.
    QCoreApplication::processEvents();
    sCurrentLogin()->syncNow();
    sRegServer()->syncNowCompleteTask().scheduleAsap(0, false);
}

// Keeps the busy display for three more seconds, so that even a very short sync can be seen.
void CMainFormBase::onSyncNowDone()
{
    QTimer::singleShot(3000, this, &CMainFormBase::onAnimateBusyIconFinished);
}

void CMainFormBase::onAnimateBusyIconFinished()
{
    m_SyncRequested = false;
    m_Ui->actnExtrasSyncNow->setEnabled(true);
    onCheckRunningTasksTimerTimeout();
}

// Slot of the timer, but also called directly whenever the sync state changes. The status text
// decides: an empty one stops the timer and hides the label, any other keeps the display going.
// m_SyncRequested is passed along, so callers set it before the call.
void CMainFormBase::onCheckRunningTasksTimerTimeout()
{
    const QString status = sTaskManager()->getStatusHtml(m_SyncRequested);
    m_Ui->lblSyncStatus->setToolTip(status);
    if (status.isEmpty()) {
        m_RunningTasksTimer.stop();
        if (m_BusyImage)
            m_BusyImage->stop();
        m_Ui->lblSyncStatus->hide();
        return;
    }
    m_Ui->lblSyncStatus->show();
    // Tested first, because this runs every 500 ms: the image is started once and not again at
    // each poll.
    if (m_BusyImage && m_BusyImage->timeLine()->state() != QTimeLine::Running)
        m_BusyImage->start();
    // Hidden, nothing polls (and a hide stops the turning): a show refreshes
    // the display at once.
    if (isVisible() && !m_RunningTasksTimer.isActive())
        m_RunningTasksTimer.start();
}

// A QTimer has to be started on its own thread, so the refresh is posted to the window's event
// loop. exchange(true) returns the former value: the first caller gets false and posts, later ones
// get true and leave until the posted call has run.
void CMainFormBase::wakeRunningTasksPoll()
{
    // Many tasks may start before the GUI thread gets to it: one refresh.
    if (m_RunningTasksWakeQueued.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the refresh and not after it, so a task that starts meanwhile posts a
            // new call instead of being missed.
            m_RunningTasksWakeQueued.store(false);
            // A running timer finds the new task at its next tick, and a hidden window does not
            // poll.
            if (isVisible() && !m_RunningTasksTimer.isActive())
                onCheckRunningTasksTimerTimeout();
        },
        Qt::QueuedConnection);
}

void CMainFormBase::onActionSyncAll()
{
    // Read before the switch: a stored 0 means offline, so this click goes online. Going online
    // also starts a sync at once, with the same two calls as the sync button.
    const bool syncOn = sSettings()->getInt(SettingID::Online) == 0;
    m_Ui->actnExtrasSyncNow->setEnabled(syncOn);
    sNetworkState()->setSyncState(syncOn ? CNetworkState::eSyncOnline : CNetworkState::eSyncOffline);
    if (syncOn) {
        sCurrentLogin()->syncNow();
        sRegServer()->syncNowCompleteTask().scheduleAsap(0, false);
    }
    refreshSyncAllAction();
}

// The text names what the next click does, not the present state: while online, the action reads
// "Synchronization Off".
void CMainFormBase::refreshSyncAllAction()
{
    m_Ui->actnExtrasSyncAllSpace->setText(sSettings()->getInt(SettingID::Online) != 0 ? tr("Synchronization Off")
                                                                                      : tr("Synchronization On"));
}

// For both states 1 is the good value. Switched-off synchronization outranks an unreachable
// server: syncState 0 gives icon 109 whatever the server's state, while syncState 1 with
// regServerState 0 gives 110.
void CMainFormBase::setStatusIcon(int regServerState, int syncState)
{
    QString tip;
    int icon;
    if (syncState != 1) {
        tip = tr("Synchronization Off");
        icon = 109;
    } else if (regServerState != 1) {
        tip = tr("RegServer not reachable");
        icon = 110;
    } else {
        tip = tr("Synchronization On");
        icon = 111;
    }
    m_Ui->lblStatus->setToolTip(tip);
    m_Ui->lblStatus->setPixmap(sAppIcons()->getPixmap(icon));
    m_StatusIconNumber = icon;
}

void CMainFormBase::onHistoryEventCountChanged(int upload, int download)
{
    onHistoryEventCountChanged(upload, download, false);
}

void CMainFormBase::onHistoryEventCountChanged(int upload, int download, bool forceUpdate)
{
    updateTransferProgress(upload, true, forceUpdate);
    updateTransferProgress(download, false, forceUpdate);
}

// Serves both directions; the flag picks the widgets and the stored pair of open count and running
// total. Starting from nothing, a count of 5 shows 0/5, then 3 shows 2/5, then 6 adds three to the
// total and shows 2/8, and 0 resets the bar. New transfers thus do not move the finished part
// back.
void CMainFormBase::updateTransferProgress(int count, bool upload, bool forceUpdate)
{
    QProgressBar *bar = upload ? static_cast<QProgressBar *>(m_Ui->prgBarUpload) : m_Ui->prgBarDownload;
    QLabel *icon = upload ? static_cast<QLabel *>(m_Ui->lblUploadIcon) : m_Ui->lblDownloadIcon;
    // References, so the assignments further down write to the members of the chosen direction.
    int &shown = upload ? m_UploadShown : m_DownloadShown;
    int &total = upload ? m_UploadTotal : m_DownloadTotal;
    const bool progressBar = bar != nullptr;
    const bool iconLabel = icon != nullptr;
    if (!progressBar || !iconLabel) {
        if (!progressBar)
            ZQ_ASSERT(progressBar);
        else
            ZQ_ASSERT(iconLabel);
        return;
    }
    // A growing count adds to the running total; a shrinking one only
    // moves the bar on.
    const int newTotal = total != 0 ? total + qMax(0, count - shown) : count;
    if (!forceUpdate && count == shown && newTotal == total)
        return;
    if (count > 0 && newTotal > 0) {
        icon->setEnabled(true);
        if (count != shown)
            icon->setToolTip(upload ? tr("%n Uploads(s) in Progress", nullptr, count)
                                    : tr("%n Download(s) in Progress", nullptr, count));
        bar->setEnabled(true);
        bar->setFormat(QString());
        // Above 99999 a plain x stands in place of the current value: a total of 100000 reads
        // x/100000.
        bar->setFormat(newTotal > 99999 ? QStringLiteral("x/%m") : QStringLiteral("%v/%m"));
        // The maximum goes first, since QProgressBar ignores a value outside its range.
        bar->setMaximum(newTotal);
        bar->setValue(newTotal - count);
        bar->repaint();
        shown = count;
        total = newTotal;
        return;
    }
    icon->setEnabled(false);
    bar->setEnabled(false);
    bar->setValue(0);
    bar->setFormat(QString());
    bar->reset();
    // With the total back at 0, the next batch counts from its own size.
    shown = 0;
    total = 0;
    icon->setToolTip(upload ? tr("No Uploads in Progress") : tr("No Downloads in Progress"));
}

// Sets or takes back just the disk-space background, named in both calls.
void CMainFormBase::onAppDataErrorsChanged()
{
    if (sAppDataManager()->isDataVolumeFull())
        m_Ui->treeViewFiles->setMainBackground(CTreeViewFiles::BG_NoDiskFreeSpace);
    else
        m_Ui->treeViewFiles->resetMainBackground(CTreeViewFiles::BG_NoDiskFreeSpace);
}

void CMainFormBase::refreshWarnings()
{
    if (sDiskFreeSpaceCheck()->getWarnings().isEmpty())
        return;
    // Queued, so both slots run from the event loop after the caller has finished.
    QMetaObject::invokeMethod(this, &CMainFormBase::onAppDataErrorsChanged, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, &CMainFormBase::onDiskFreeSpaceWarningsChanged, Qt::QueuedConnection);
}

void CMainFormBase::onRefreshWindowTitle()
{
    setWindowTitle(tr("Korvalink 3 - %1").arg(sCurrentLogin()->getDisplayName()));
}

namespace {
// An action of the window and the slot it runs on its target.
struct ActionSlot
{
    const char *action;
    int target;
    const char *slot;
};
enum ActionTarget { AT_Controller, AT_Window, AT_FileTree, AT_Versions, AT_Members };

// Names are resolved at run time, so the compiler does not notice a renamed action or slot;
// connectActions() traces such a row and skips it. A slot is spelled as in the meta-object, with
// its argument types and no names, and has to be known there as a slot or invokable method.
const ActionSlot s_ActionSlots[] = {
    { "actnSpaceCreate", AT_Controller, "onShowSpaceWizard()" },
    { "actnShowPreferences", AT_Controller, "onAdminPanelShow()" },
    { "actnShowNotifications", AT_Controller, "onShowNotifications()" },
    { "actnHelpShowForum", AT_Controller, "onShowWebForum()" },
    { "actnHelpTutorials", AT_Controller, "onShowTutorials()" },
    { "actnHelpSendLogfiles", AT_Controller, "onSendLogFiles()" },
    { "actnHelpVisselSupport", AT_Controller, "onVisselSupport()" },
    { "actnHelpFAQ", AT_Controller, "onShowFAQ()" },
    { "actnFileOpen", AT_FileTree, "onFileOpen()" },
    { "actnFileOpenWith", AT_FileTree, "onFileOpenWith()" },
    { "actnFileDownload", AT_FileTree, "onGetFilePathForDownload()" },
    { "actnFileUnpurge", AT_FileTree, "onUnpurge()" },
    { "actnFileShowInFs", AT_FileTree, "onShowInFileSystem()" },
    { "actnFileRename", AT_FileTree, "onRename()" },
    { "actnFileCreateFolder", AT_FileTree, "onCreateNewFolder()" },
    { "actnFileDelete", AT_FileTree, "onDeleteSelectedFileFolder()" },
    { "actnFileDeleteFinally", AT_FileTree, "onDeleteSelectedFileFinally()" },
    { "actnFilePurge", AT_FileTree, "onDeleteSelectedFileLocally()" },
    { "actnFileResolveConflict", AT_FileTree, "onResolveConflict()" },
    { "actnFileRecoverFromTrash", AT_FileTree, "onRecoverFromTrash()" },
    { "actnFileAddComment", AT_FileTree, "onAddCommentToFile()" },
    { "actnFileEmptyTrash", AT_FileTree, "onEmptyTrash()" },
    { "actnVersionPublish", AT_FileTree, "onPublishVersion()" },
    { "actnSpaceInviteAllOwnDevices", AT_FileTree, "onGetSpaceForOwnInvitation()" },
    { "actnSpaceSendEMail", AT_FileTree, "onSendSpaceEMail()" },
    { "actnSpaceArchive", AT_FileTree, "onArchiveSelectedSpace()" },
    { "actnSpaceDelete", AT_FileTree, "onDeleteSelectedSpace()" },
    { "actnSpaceRecover", AT_FileTree, "onRestoreSelectedSpace()" },
    { "actnSpaceDownloadCurrentVersions", AT_FileTree, "onDownloadCurrentVersions()" },
    { "actnSpaceDownloadAllVersions", AT_FileTree, "onDownloadAllVersions()" },
    { "actnSpaceSync", AT_FileTree, "onChangeSpaceTransferEnabled()" },
    { "actnSpaceScann", AT_FileTree, "onScanSelectedSpace()" },
    { "actnSpaceRefreshSpacePath", AT_FileTree, "onRefreshSpacePath()" },
    { "actnVersionMakeCurrent", AT_Versions, "onGetSelectedVersionForCurrent()" },
    { "actnVersionOpen", AT_Versions, "onVersionOpen()" },
    { "actnVersionOpenWith", AT_Versions, "onVersionOpenWith()" },
    { "actnVersionDownload", AT_Versions, "onVersionDownload()" },
    { "actnVersionDelete", AT_Versions, "onGetSelectedVersionForDelete()" },
    { "actnVersionUnpublish", AT_Versions, "onGetSelectedVersionForUnPublish()" },
    { "actnUserHide", AT_Members, "onHideUser()" },
    { "actnUserShow", AT_Members, "onShowUserDetails()" },
    { "actnUserInvite", AT_Members, "onReinviteUser()" },
    { "actnUserKick", AT_Members, "onKickUser()" },
    { "actnQuit", AT_Window, "onExitClicked()" },
    { "actnQuit_and_Logout", AT_Window, "onQuitandLogioutClicked()" },
    { "actnCloseWindow", AT_Window, "onToggleMainWindow()" },
    { "actnFileCopy", AT_Window, "onCopyFileFolder()" },
    { "actnFilePaste", AT_Window, "onPasteFileFolder()" },
    { "actnExtrasSyncNow", AT_Window, "onSyncButtonClicked(bool)" },
    { "actnExtrasSyncAllSpace", AT_Window, "onActionSyncAll()" },
    { "actnSpaceInviteMember", AT_Window, "onMembersInviteTriggered()" },
    { "actnShowSpaces", AT_Window, "onStatusBarSpacesClicked()" },
    { "actnShowMembers", AT_Window, "onStatusBarMembersClicked()" },
    { "actnShowMessages", AT_Window, "onStatusBarMsgClicked()" },
    { "actnShowSideBar", AT_Window, "onToggleSideWindow(bool)" },
    { "actnShowInvitationList", AT_Window, "onCheckForInvitations()" },
    { "actnHelpAbout", AT_Window, "onShowInfo()" },
    { "actnHelpCheckForUpdates", AT_Window, "onShowInfo()" },
    { "actnMessageSearchMsgTxt", AT_Window, "onMessageSearchMsgTxt()" },
    { "actnMessageSearchUser", AT_Window, "onMessageSearchUser()" },
    { "actnMessageSearchUserInvited", AT_Window, "onMessageSearchUserInvited()" },
    { "actnMessageSearchUserJoined", AT_Window, "onMessageSearchUserJoined()" },
    { "actnMessageSearchUserLeft", AT_Window, "onMessageSearchUserLeft()" },
    { "actnMessageSearchUserKicked", AT_Window, "onMessageSearchUserKicked()" },
    { "actnMessageSearchSpace", AT_Window, "onMessageSearchSpace()" },
    { "actnMessageSearchAll", AT_Window, "onMessageSearchAll()" },
    { "actnMessageSearchError", AT_Window, "onMessageSearchError()" },
    { "actnMessageSearchTrash", AT_Window, "onMessageSearchTrash()" },
    { "actnMessageSearchDownloadAll", AT_Window, "onShowHistoryDownloadAll()" },
    { "actnMessageSearchDownloadIncomplete", AT_Window, "onShowHistoryDownloadIncomplete()" },
    { "actnMessageSearchDownloadInProgress", AT_Window, "onShowHistoryDownloadInProgress()" },
    { "actnMessageSearchUploadAll", AT_Window, "onShowHistoryUploadAll()" },
    { "actnMessageSearchUploadIncomplete", AT_Window, "onShowHistoryUploadIncomplete()" },
    { "actnMessageSearchUploadInProgress", AT_Window, "onShowHistoryUploadInProgress()" },
};

// The member actions fire triggered(); all others triggered(bool).
bool usesPlainTrigger(int target)
{
    return target == AT_Members;
}
} // namespace

void CMainFormBase::connectActions()
{
    const QMetaMethod triggeredBool = QMetaMethod::fromSignal(qOverload<bool>(&QAction::triggered));
    // moc lists triggered() as a signal of its own, because the bool argument of triggered(bool)
    // has a default value.
    const int plainIndex = QAction::staticMetaObject.indexOfSignal("triggered()");
    for (const ActionSlot &entry : s_ActionSlots) {
        QAction *action = findChild<QAction *>(QString::fromLatin1(entry.action));
        QObject *target = nullptr;
        switch (entry.target) {
        case AT_Controller:
            target = sMainController();
            break;
        case AT_Window:
            target = this;
            break;
        case AT_FileTree:
            target = sFileModelController();
            break;
        case AT_Versions:
            target = m_Ui->treeViewVersions;
            break;
        case AT_Members:
            target = m_ContextMenu->userContextMenuHandler();
            break;
        default:
            break;
        }
        // -1 stands for a missing target as well as for an unknown slot, so one test covers both.
        const int slotIndex = target ? target->metaObject()->indexOfMethod(entry.slot) : -1;
        if (!action || slotIndex < 0) {
            // The slots of panes and controllers that are still to come.
            ZQ_TRACE << "action not connected:" << entry.action << entry.slot;
            m_UnconnectedActions << QString::fromLatin1(entry.action);
            continue;
        }
        ++m_ConnectedActions;
        const QMetaMethod signal =
            usesPlainTrigger(entry.target) ? QAction::staticMetaObject.method(plainIndex) : triggeredBool;
        // Connecting by meta-methods lets one loop serve targets of different classes.
        assertConnected(bool(connect(action, signal, target, target->metaObject()->method(slotIndex))));
    }
    // Keeps the side bar action in step when the user drags the splitter.
    assertConnected(connect(m_Ui->MainInspectorSplitter, &QSplitter::splitterMoved, this,
                            &CMainFormBase::onRefreshActnShowSideBar));
    CSwitchBoard *hub = sSwitchBoard();
    assertConnected(connect(hub, &CSwitchBoard::doSyncStateChanged, this, &CMainFormBase::onSetSpaceMembersInviteEnabled));
    assertConnected(
        connect(hub, &CSwitchBoard::doRegserverStateChanged, this, &CMainFormBase::onSetSpaceMembersInviteEnabled));
    assertConnected(connect(hub, &CSwitchBoard::doSpaceModified, this, &CMainFormBase::onSpaceModified));
    // The main pane cannot be dragged shut. The inspector can, and onRefreshActnShowSideBar() then
    // unchecks its action.
    m_Ui->MainInspectorSplitter->setCollapsible(0, false);
    m_Ui->frameWebView->hide();
}

void CMainFormBase::connectHintPages()
{
    // closeView() sets the value back to 0, the low end of this range.
    m_Ui->prgBarInvitationProggress->setRange(0, 100);
    CMainController *controller = sMainController();
    // Ending a check is the controller's matter, so this button and the abort button go there; the
    // others work on the page being shown.
    assertConnected(connect(m_Ui->tBtnInvitationProgressClose, &QToolButton::clicked, controller,
                            &CMainController::onStopCheckInvitations));
    assertConnected(connect(m_Ui->pshBtnInvitationAbort, &QPushButton::clicked, controller,
                            qOverload<>(&CMainController::onGotInvitation)));
    assertConnected(connect(m_Ui->pshBtnInvitationClose, &QPushButton::clicked, this, &CMainFormBase::onCloseInvitations));
    assertConnected(connect(m_Ui->tBtnNoInvitationsClose, &QToolButton::clicked, this, &CMainFormBase::onCloseInvitations));
    assertConnected(
        connect(m_Ui->tBtnSpaceLimitClose, &QToolButton::clicked, this, &CMainFormBase::onCloseLimitReachedDialog));
    assertConnected(
        connect(m_Ui->pshBtnSpaceLimitClose, &QPushButton::clicked, this, &CMainFormBase::onCloseLimitReachedDialog));
    assertConnected(connect(m_Ui->pshBtnSpaceLimitUpgrade, &QPushButton::clicked, this, &CMainFormBase::onUpgradeDepot));
}

// Takes the Space from whatever the present view has selected. Exactly one Space is passed on;
// none or several give 0, so two Spaces selected in the history start the invitation without a
// preset Space.
void CMainFormBase::onMembersInviteTriggered()
{
    QList<quint32> spaceIDs;
    switch (currentViewID()) {
    case MV_Members:
        // 0 stands for no Space and is not added.
        if (const quint32 spaceID = m_Ui->listWidgetAddressBook->getSelectedSpaceIDAndUserID().m_SpaceID)
            spaceIDs << spaceID;
        break;
    case MV_Messages:
        spaceIDs = createHistoryModelController()->getSelectedSpaceIDs().values();
        break;
    case -1:
    case MV_Spaces:
        spaceIDs = selectedTreeSpaceIDs();
        break;
    default:
        break;
    }
    inviteMembersToSpace(spaceIDs.size() == 1 ? spaceIDs.first() : 0);
}

// The wizard is a local object and is gone when this method returns, so nothing may keep a pointer
// to it.
void CMainFormBase::inviteMembersToSpace(quint32 spaceID)
{
    if (!sMainController()->checkSpaceOnline(spaceID))
        return;
    MemberInviteWizard wizard(this);
    wizard.startForSpace(spaceID);
}

// One slot for the signals of the sync state and the server state, as inviting is checked again
// after either.
void CMainFormBase::onSetSpaceMembersInviteEnabled()
{
    validateActions({ m_Ui->actnSpaceInviteMember });
}

void CMainFormBase::onSpaceModified(quint32 spaceID)
{
    // A change to a Space outside the tree's selection leaves the action alone.
    if (selectedTreeSpaceIDs().contains(spaceID))
        validateActions({ m_Ui->actnSpaceInviteMember });
}

void CMainFormBase::onToggleSideWindow(bool show)
{
    // QSplitter treats the sizes as weights when they do not add up to its own: 400 to 80 is 5 to
    // 1, so 960 pixels become about 800 and 160. A size of 0 hides the inspector.
    m_Ui->MainInspectorSplitter->setSizes({ 400, show ? 80 : 0 });
}

// The other way round from onToggleSideWindow(): here the sizes set the check mark. setChecked()
// does not emit triggered, so the panes are not resized in return.
void CMainFormBase::onRefreshActnShowSideBar()
{
    const QList<int> sizes = m_Ui->MainInspectorSplitter->sizes();
    if (sizes.size() != 2) {
        const bool twoPanes = false;
        ZQ_ASSERT(twoPanes);
        return;
    }
    m_Ui->actnShowSideBar->setChecked(sizes.at(1) != 0);
}

// The file tree's selection and its copy and paste are the file-tree
// controller's.
QList<quint32> CMainFormBase::selectedTreeSpaceIDs() const
{
    return sFileModelController()->getSelectedSpaceIds().values();
}

// The standard key becomes the platform's own shortcut, and the controller gets that in place of
// an action.
void CMainFormBase::passKeySequence(QKeySequence::StandardKey key)
{
    sFileModelController()->handleKeySequence(QKeySequence(key));
}

void CMainFormBase::onCopyFileFolder()
{
    passKeySequence(QKeySequence::Copy);
}

void CMainFormBase::onPasteFileFolder()
{
    passKeySequence(QKeySequence::Paste);
}

// Like onCheckForInvitations(), passes the call to the controller, because the table rows for
// these actions name the window as target.
void CMainFormBase::onShowInfo()
{
    sMainController()->showInfoDialog();
}

void CMainFormBase::onCheckForInvitations()
{
    sMainController()->onCheckForInvitations();
}
