#include "app/CMainController.h"

#include "app/GuiGlobal.h"
#include "core/CSwitchBoard.h"
#include "gui/CMainFormBase.h"
#include "gui/dialogs/CAdminPanel.h"
#include "gui/dialogs/CDialogProxyCredentials.h"
#include "threading/logging/CLogStream.h"

CMainController::CMainController(QObject *parent)
    : QObject(parent)
{
    const bool connect_result = connect(sSwitchBoard(), &CSwitchBoard::doProxyAuthenticationRequired, this,
                                        &CMainController::onProxyAuthenticationRequired, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
}

CMainController::~CMainController() = default;

CAdminPanel *CMainController::adminPanel() const
{
    return m_AdminPanel;
}

void CMainController::onAdminPanelShow()
{
    if (!m_AdminPanel)
        m_AdminPanel = new CAdminPanel(sMainFormBase());
    m_AdminPanel->showPanel();
}

void CMainController::onProxyAuthenticationRequired(QNetworkProxy proxy, QString realm)
{
    requestProxyAuthentication(sMainFormBase(), proxy, realm);
}

bool CMainController::checkSpaceOnline(quint32 spaceID)
{
    Q_UNUSED(spaceID)
    return true;
}

void CMainController::archiveSpaces(const QSet<quint32> &spaceIDs)
{
    if (!spaceIDs.isEmpty())
        ZQ_INFO << "archiving Spaces is not available yet:" << spaceIDs.size();
}

void CMainController::removeSpacesWithoutLeaving(const QSet<quint32> &spaceIDs, bool warn)
{
    Q_UNUSED(warn)
    if (!spaceIDs.isEmpty())
        ZQ_INFO << "removing Spaces is not available yet:" << spaceIDs.size();
}

void CMainController::deleteSpaces(const QSet<quint32> &spaceIDs)
{
    if (!spaceIDs.isEmpty())
        ZQ_INFO << "deleting Spaces is not available yet:" << spaceIDs.size();
}

