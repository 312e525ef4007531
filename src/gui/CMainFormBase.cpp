#include "gui/CMainFormBase.h"

#include <QEvent>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>

#include <QAction>
#include <QApplication>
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
#include "gui/CDialogInvitation.h"
#include "gui/CDiskFreeSpaceWarning.h"
#include "gui/CGuiEventsProgressList.h"
#include "gui/CClickableLabel.h"
#include "gui/CClickableMacStyleSheetProgressBar.h"
#include "gui/CGuiHelper.h"
#include "gui/CMacStyleSheetProgressBar.h"
#include "gui/CRotateImage.h"
#include "gui/CTreeViewFiles.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "misc/CGuiHelper.h"
#include "threading/logging/CLogStream.h"

namespace {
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
    m_Ui->setupUi(this);
    const QList<QList<QWidget *>> searchWidgets = {
        { m_Ui->tBtnSearchFieldSpaces, m_Ui->lnEditSearchFieldSpaces, m_Ui->tBtnClearSearchSpaces },
        { m_Ui->tBtnSearchFieldUser, m_Ui->lnEditSearchFieldUser, m_Ui->tBtnClearSearchUser },
        { m_Ui->tBtnSearchFieldHistory, m_Ui->lnEditSearchFieldHistory, m_Ui->tBtnClearSearchHistory },
    };
    for (int viewID = 0; viewID < searchWidgets.size(); ++viewID) {
        CColoredFilterWidgetsManager manager(this);
        for (QWidget *widget : searchWidgets.at(viewID))
            manager.addWidget(widget);
        m_FilterWidgetsManagers.insert(viewID, manager);
    }
}

CMainFormBase::~CMainFormBase()
{
    delete m_Ui;
}

int CMainFormBase::currentViewID() const
{
    return m_ViewStack.isEmpty() ? -1 : m_ViewStack.last();
}

void CMainFormBase::clearViewStack()
{
    m_ViewStack.clear();
}

void CMainFormBase::pushView(int viewID)
{
    m_ViewStack.append(viewID);
}

void CMainFormBase::showTopPage(const char *pageName)
{
    QWidget *page = m_Ui->stkwWidgetTopViews->findChild<QWidget *>(QString::fromLatin1(pageName));
    if (page)
        m_Ui->stkwWidgetTopViews->setCurrentWidget(page);
}

void CMainFormBase::updateCurrentView()
{
    ZQ_ASSERT(qApp && qApp->thread() == QThread::currentThread());
    const int viewID = currentViewID();
    createHistoryModelController()->viewChanged();

    for (QPushButton *button : { m_Ui->pubnStatusBarSpaces, m_Ui->pubnStatusBarAddressBook, m_Ui->pubnStatusBarHistory })
        button->setChecked(false);
    const bool permanent = isPermanentView(viewID);
    if (permanent) {
        m_Ui->stkwWidgetTopViews->setCurrentWidget(m_Ui->mainViews);
        validateActions({ m_Ui->actnSpaceInviteMember });
    }
    m_Ui->stkwInspector->setVisible(permanent || viewID == MV_InvitationList);
    validateActions({ m_Ui->actnSpaceInviteMember, m_Ui->actnExtrasSyncNow, m_Ui->actnSpaceCreate,
                      m_Ui->actnShowInvitationList, m_Ui->actnShowNotifications, m_Ui->actnShowSideBar });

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
        showTopPage("infoView");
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
    default:
        m_Ui->pubnStatusBarSpaces->setChecked(true);
        m_Ui->stkwWidgetMainWindow->setCurrentIndex(MV_Spaces);
        m_Ui->stkwInspector->setCurrentWidget(m_Ui->WidgetInspector);
        m_Ui->treeViewFiles->setFocus();
        break;
    }
}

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

void CMainFormBase::onViewTabChanged(int viewID)
{
    if (isPermanentView(viewID)) {
        m_ViewStack = { viewID };
    } else if (m_ViewStack.contains(viewID)) {
        return;
    } else if (viewID == MV_InvitationProgress) {
        replaceFirstOrPush({ MV_NoInvitations, MV_InvitationList }, viewID);
    } else if (viewID == MV_NoInvitations || viewID == MV_InvitationList) {
        replaceFirstOrPush({ MV_InvitationProgress }, viewID);
    } else {
        m_ViewStack.append(viewID);
    }
    updateCurrentView();
}

void CMainFormBase::closeView(int viewID)
{
    if (isPermanentView(viewID) || !m_ViewStack.contains(viewID))
        return;
    if (viewID == MV_InvitationProgress)
        m_Ui->prgBarInvitationProggress->setValue(0);
    if (m_ViewStack.last() == viewID)
        m_ViewStack.removeLast();
    else
        m_ViewStack.removeAt(m_ViewStack.indexOf(viewID));
    updateCurrentView();
}

void CMainFormBase::onCloseInvitations()
{
    closeView(currentViewID());
}

void CMainFormBase::onCloseLimitReachedDialog()
{
    closeView(currentViewID());
}

void CMainFormBase::onUpgradeDepot()
{
    sMainController()->openStorageOrderPage(m_SpaceLimitSpaceID, QString());
    closeView(currentViewID());
}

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

void CMainFormBase::showRecoverView(const QList<qint32> &spaceIDs)
{
    if (!sMainController()->checkSpaceOnline(0))
        return;
    m_Ui->FrameRecover->setInvitations(spaceIDs);
    onViewTabChanged(MV_Recover);
}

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
            const CSpaceHandle space(sSpaceManager()->getSpace(spaceID, 1, __FILE__, __LINE__));
            if (space) {
                found = true;
                depotGlobalID = QString::fromLatin1(space->getDepotGlobalID());
                ownName = space->getSpaceFolderName();
            }
        }
        if (found) {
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
    if (m_ViewStack.contains(MV_SpaceLimitReached))
        return;
    m_ViewStack.append(MV_SpaceLimitReached);
    updateCurrentView();
}

void CMainFormBase::showMessagesView()
{
    if (currentViewID() == MV_Messages)
        return;
    m_ViewStack = { MV_Messages };
    updateCurrentView();
}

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
    applyDelayedFilesFilter();
}

void CMainFormBase::applyDelayedFilesFilter()
{
    const bool delayed = m_Ui->pubnStatusBarDelayedFiles->isChecked();
    m_Ui->tBtnSearchFieldSpaces->setIcon(sAppIcons()->getIcon(delayed ? 214 : 202));
    filterWidgetsManager(MV_Spaces).setFilterActive(1, delayed);
}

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
    if (m_DiskFreeSpaceWarning.isNull())
        m_DiskFreeSpaceWarning = new CDiskFreeSpaceWarning(m_Ui, this);
    ZQ_ASSERT(!m_DiskFreeSpaceWarning.isNull());
    m_DiskFreeSpaceWarning->refresh();
}

CColoredFilterWidgetsManager &CMainFormBase::filterWidgetsManager(int viewID)
{
    auto found = m_FilterWidgetsManagers.find(viewID);
    if (found == m_FilterWidgetsManagers.end())
        found = m_FilterWidgetsManagers.insert(viewID, CColoredFilterWidgetsManager(this));
    return *found;
}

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
    // The enabled state for the current view and selection is decided by
    // the context menu's validation, which comes with the context menus;
    // until then the actions keep their state.
    Q_UNUSED(actions);
}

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
}

void CMainFormBase::init()
{
    connectStatusDisplay();
    setDelayedFileCount(0);
    m_ViewStack = { MV_Spaces };
    updateCurrentView();
    onHistoryEventCountChanged(sHistory()->getUploadCount(), sHistory()->getDownloadCount(), true);
    refreshSyncAllAction();
    onRefreshWindowTitle();
    m_RunningTasksTimer.start();
}

void CMainFormBase::connectStatusDisplay()
{
    m_BusyImage = new CRotateImage(m_Ui->lblSyncStatus, sAppIcons()->getPixmap(121), 0, 0);
    m_BusyImage->setParent(this);
    m_Ui->lblSyncStatus->hide();
    m_RunningTasksTimer.setInterval(500);

    CSwitchBoard *hub = sSwitchBoard();
    assertConnected(connect(&m_RunningTasksTimer, &QTimer::timeout, this,
                              &CMainFormBase::onCheckRunningTasksTimerTimeout));
    assertConnected(connect(m_Ui->stkwWidgetMainWindow, &QTabWidget::currentChanged, this,
                              &CMainFormBase::onViewTabChanged));
    assertConnected(connect(m_Ui->actnExtrasSyncNow, &QAction::triggered, this, &CMainFormBase::onSyncButtonClicked));
    assertConnected(connect(m_Ui->actnExtrasSyncAllSpace, &QAction::triggered, this, &CMainFormBase::onActionSyncAll));
    assertConnected(connect(m_Ui->pubnStatusBarSpaces, &QPushButton::clicked, this,
                              &CMainFormBase::onStatusBarSpacesClicked));
    assertConnected(connect(m_Ui->pubnStatusBarAddressBook, &QPushButton::clicked, this,
                              &CMainFormBase::onStatusBarMembersClicked));
    assertConnected(connect(m_Ui->pubnStatusBarHistory, &QPushButton::clicked, this,
                              &CMainFormBase::onStatusBarMsgClicked));
    assertConnected(connect(m_Ui->pubnStatusBarDelayedFiles, &QPushButton::toggled, this,
                              &CMainFormBase::onStatusBarFilterDelayedFiles));
    assertConnected(connect(hub, &CSwitchBoard::doSyncNowDone, this, &CMainFormBase::onSyncNowDone));
    assertConnected(connect(hub, &CSwitchBoard::doProfileChanged, this, &CMainFormBase::onRefreshWindowTitle));
    assertConnected(connect(hub, &CSwitchBoard::appDataErrorsChanged, this, &CMainFormBase::onAppDataErrorsChanged));
    assertConnected(connect(hub, &CSwitchBoard::diskFreeSpaceWarningsChanged, this,
                              &CMainFormBase::onDiskFreeSpaceWarningsChanged, Qt::QueuedConnection));
    assertConnected(connect(hub, &CSwitchBoard::doHistoryEventCountChanged, this,
                              qOverload<int, int>(&CMainFormBase::onHistoryEventCountChanged)));
}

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
    QCoreApplication::processEvents();
    sCurrentLogin()->syncNow();
    sRegServer()->syncNowCompleteTask().scheduleAsap(0, false);
}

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

void CMainFormBase::onCheckRunningTasksTimerTimeout()
{
    const QString status = sTaskManager()->getStatusHtml(m_SyncRequested);
    m_Ui->lblSyncStatus->setToolTip(status);
    if (status.isEmpty()) {
        if (m_BusyImage)
            m_BusyImage->stop();
        m_Ui->lblSyncStatus->hide();
        return;
    }
    m_Ui->lblSyncStatus->show();
    if (m_BusyImage && m_BusyImage->timeLine()->state() != QTimeLine::Running)
        m_BusyImage->start();
}

void CMainFormBase::onActionSyncAll()
{
    const bool syncOn = sSettings()->getInt(SettingID::Online) == 0;
    m_Ui->actnExtrasSyncNow->setEnabled(syncOn);
    sNetworkState()->setSyncState(syncOn ? CNetworkState::eSyncOnline : CNetworkState::eSyncOffline);
    if (syncOn) {
        sCurrentLogin()->syncNow();
        sRegServer()->syncNowCompleteTask().scheduleAsap(0, false);
    }
    refreshSyncAllAction();
}

void CMainFormBase::refreshSyncAllAction()
{
    m_Ui->actnExtrasSyncAllSpace->setText(sSettings()->getInt(SettingID::Online) != 0 ? tr("Synchronization Off")
                                                                                      : tr("Synchronization On"));
}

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

void CMainFormBase::updateTransferProgress(int count, bool upload, bool forceUpdate)
{
    QProgressBar *bar = upload ? static_cast<QProgressBar *>(m_Ui->prgBarUpload) : m_Ui->prgBarDownload;
    QLabel *icon = upload ? static_cast<QLabel *>(m_Ui->lblUploadIcon) : m_Ui->lblDownloadIcon;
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
        bar->setFormat(newTotal > 99999 ? QStringLiteral("x/%m") : QStringLiteral("%v/%m"));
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
    shown = 0;
    total = 0;
    icon->setToolTip(upload ? tr("No Uploads in Progress") : tr("No Downloads in Progress"));
}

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
    QMetaObject::invokeMethod(this, &CMainFormBase::onAppDataErrorsChanged, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, &CMainFormBase::onDiskFreeSpaceWarningsChanged, Qt::QueuedConnection);
}

void CMainFormBase::onRefreshWindowTitle()
{
    setWindowTitle(tr("Korvalink 3 - %1").arg(sCurrentLogin()->getDisplayName()));
}

void CMainFormBase::onShowMainWindow()
{
    show();
    raise();
    activateWindow();
    refreshWarnings();
}

void CMainFormBase::hideMainWindow()
{
    hide();
}

void CMainFormBase::onToggleMainWindow()
{
    if (isVisible())
        hideMainWindow();
    else
        onShowMainWindow();
}

void CMainFormBase::onExitClicked()
{
    hideMainWindow();
    sMainController()->quitApplication();
}
