/*
 * Decides from the current login's state whether a login is needed, and runs the dialog modally;
 * runLogin does not check isLoginRequired itself.
 */
#include "gui/CDialogLogin.h"

#include "RegServerCom/CRegServer.h"
#include "app/GuiGlobal.h"
#include "core/CGlobal.h"
#include "gui/CModalSeam.h"

CDialogLogin::CDialogLogin(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CDialogLogin"));
}

bool CDialogLogin::isLoginRequired()
{
    const int state = sCurrentLogin()->getLoginState();
    return state != CRegServer::LoginOk && state != CRegServer::LoginUserDisabled;
}

bool CDialogLogin::runLogin()
{
    return CModalSeam::exec(*this) == QDialog::Accepted;
}
