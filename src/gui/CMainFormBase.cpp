#include "gui/CMainFormBase.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>

#include "ZQ2DataModules/CHistoryModelController.h"
#include "gui/CContextMenu.h"
#include "ZQ2DataModules/CVersionModel.h"
#include "app/CMainController.h"
#include "app/GuiGlobal.h"
#include "core/CSwitchBoard.h"
#include "gui/CDiskFreeSpaceWarning.h"
#include "gui/CGuiEventsProgressList.h"
#include "gui/CSideWindowSharedSpaceInfo.h"
#include "gui/CTreeViewFiles.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "threading/logging/CLogStream.h"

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
    const bool connect_result = connect(sSwitchBoard(), &CSwitchBoard::diskFreeSpaceWarningsChanged, this,
                                        &CMainFormBase::onDiskFreeSpaceWarningsChanged, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);

    m_ContextMenu = new CContextMenu(m_Ui, this);
}

CMainFormBase::~CMainFormBase()
{
    delete m_ContextMenu;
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
    const int viewID = currentViewID();
    switch (viewID) {
    case MV_Members:
    case MV_Messages:
        m_Ui->stkwWidgetTopViews->setCurrentWidget(m_Ui->mainViews);
        m_Ui->stkwWidgetMainWindow->setCurrentIndex(viewID);
        m_Ui->stkwInspector->setCurrentIndex(viewID);
        break;
    case MV_Information:
        showTopPage("infoView");
        break;
    case MV_InvitationProgress:
        showTopPage("invitationProgress");
        break;
    case MV_NoInvitations:
        showTopPage("noInvitations");
        break;
    case MV_SpaceLimitReached:
        showTopPage("SpaceLimitReached");
        break;
    case MV_Recover:
    case MV_InvitationList:
        showTopPage("recoverView");
        m_Ui->stkwInspector->setCurrentWidget(m_Ui->pageInvitation);
        break;
    case MV_NoDiskFreeSpace:
        showTopPage("widgetNoDiskFreeSpace");
        break;
    default:
        m_Ui->stkwWidgetTopViews->setCurrentWidget(m_Ui->mainViews);
        m_Ui->stkwWidgetMainWindow->setCurrentIndex(MV_Spaces);
        m_Ui->stkwInspector->setCurrentWidget(m_Ui->WidgetInspector);
        break;
    }
    createHistoryModelController()->viewChanged();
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
}

void CMainFormBase::changeEvent(QEvent *event)
{
    // The form's texts first, so that whoever handles the event after us
    // finds them in the new language.
    if (event->type() == QEvent::LanguageChange)
        m_Ui->retranslateUi(this);
    QMainWindow::changeEvent(event);
}

CTreeViewFiles *CMainFormBase::treeViewFiles()
{
    return m_Ui->treeViewFiles;
}

CVersionModel *CMainFormBase::versionModel()
{
    return m_Ui->treeViewVersions;
}

CSideWindowSharedSpaceInfo *CMainFormBase::sharedSpaceInfo()
{
    if (!m_SharedSpaceInfo)
        m_SharedSpaceInfo = new CSideWindowSharedSpaceInfo(this);
    return m_SharedSpaceInfo;
}

void CMainFormBase::showRecoverView(const QList<quint32> &spaceIDs)
{
    if (!sMainController()->checkSpaceOnline(0))
        return;
    m_RecoverSpaceIDs = spaceIDs;
}

void CMainFormBase::onAlertMainWindow()
{
    if (isHidden())
        showMinimized();
    QApplication::alert(this);
}

void CMainFormBase::closeView(int viewID)
{
    if (m_ViewStack.isEmpty())
        return;
    if (m_ViewStack.last() == viewID)
        m_ViewStack.removeLast();
    else if (!m_ViewStack.removeOne(viewID))
        return;
    updateCurrentView();
}

void CMainFormBase::onExitClicked()
{
    hide();
    QCoreApplication::quit();
}

void CMainFormBase::onDiskFreeSpaceWarningsChanged()
{
    if (m_DiskFreeSpaceWarning.isNull())
        m_DiskFreeSpaceWarning = new CDiskFreeSpaceWarning(this, this);
    m_DiskFreeSpaceWarning->refresh();
}
