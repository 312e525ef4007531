#include "RegServerCom/CRegServer.h"

#include "RegServerCom/CRegServerAccess.h"
#include "misc/CXMLReader.h"
#include "threading/logging/CLogStream.h"

namespace {

// The statuses whose side effect removes the registration (and with it the
// device key).
bool removesRegistration(int code)
{
    return code == -2 || code == CRegServerAccess::eDeviceNotFound || code == CRegServerAccess::eDeviceRemoved;
}

// The statuses whose side effect changes the login state.
bool changesLogin(int code)
{
    return removesRegistration(code) || code == CRegServerAccess::ePasswordIncorrect
        || code == CRegServerAccess::eNotActivated;
}

} // namespace

QString CRegServer::statusText(int code, const QString &userName, const QString &error)
{
    switch (code) {
    case 0:
        return error;
    case -1:
        return userName.isEmpty()
            ? tr("The specified user is already in use, please select another user name.")
            : tr("The user name, \"%1\", is already in use, please select another user name.").arg(userName);
    case -2:
        return tr("Unknown user.");
    case -3:
        return tr("Password incorrect.");
    case -4:
        return tr("The Activation code in your Activation Email is incorrect.");
    case -7:
        return tr("Device already exists.");
    case -8:
        return tr("A user is already registered with your chosen email address. Please use a different email address.");
    case -9:
        return tr("Your registration has been cancelled.");
    case -10:
        return tr("Device not found.");
    case -11:
        return tr("Your version of Korvalink has expired. Please use an up-to-date version for your installation.");
    case -12:
        return tr("The user has no active devices.");
    case -13:
        return userName.isEmpty()
            ? tr("The specified user is registered on a different Registration Server.")
            : tr("The user, \"%1\", is registered on a different Registration Server.").arg(userName);
    case -14:
        return tr("Your user account has been deactivated on the Registration Server.");
    case -15:
        return tr("This device has been deactivated on the Registration Server.");
    case -16:
        return tr("Your user account has been reset on the Registration Server.");
    case -17:
        return tr("This device has been reset on the Registration Server.");
    case -100:
        return tr("Login failed: unknown status.");
    case -101:
        return tr("Your password must be changed before you can login.");
    case -102:
        return tr("Your account is locked because you have not yet confirmed registration.");
    case -103:
        return tr("Your account has been locked because several login attempts failed.");
    case -104:
        return tr("Your account has been explicitly locked, please contact your service provider.");
    case -1000:
        return tr("Registration not yet activated.");
    case -1001:
        return tr("Failed to contact Registration Server.");
    case -1002:
        return tr("Failed to import key from the Registration Server.");
    case -1003:
        return tr("Failed to encrypt message for the Registration Server.");
    case -1004:
        return tr("Failed to decrypt message from the Registration Server.");
    case -1005:
        return tr("Permission denied.");
    case -1006:
    case -1007:
    case -2000:
        return tr("Failed to connect to the Registration Server.");
    case -1008:
        return tr("Your device has been removed.");
    case -1009:
        return tr("Registration Server unknown.");
    case -1010:
        return tr("Product not found.");
    case -1011:
        return userName.isEmpty() ? tr("Select a user with the given email address.")
                                  : tr("Select a user with the email address: \"%1\".").arg(userName);
    case -1012:
        return tr("Registration Server authorization failed.");
    case -1013:
        return tr("Access denied by Registration Server.");
    case -1014:
        return tr("Registration Server does not support this function.");
    case -1015:
        return tr("Host Server authorization failed.");
    case -1016:
        return tr("No banner available.");
    case -1017:
        return tr("The email address is used by a number of users, please enter a user name.");
    case -2001:
        return tr("Space is not active.", "SPACEFOLDER");
    case -2002:
        return tr("Internal error.");
    case -2003:
        return tr("This client is not authorized to contact foreign Registration Servers.");
    case -2004:
        return tr("No public key found.");
    default:
        return error.isEmpty() ? tr("An unknown error has occurred (%1).").arg(code) : error;
    }
}

void CRegServer::applyStatusEffects(int code, const QString &userName, bool trusted)
{
    if (!trusted) {
        if (changesLogin(code))
            ZQ_WARNING << "Status" << code << "came in an unauthenticated answer: the login stays as it is";
        return;
    }
    switch (code) {
    case -2:
        if (!userName.isEmpty() && userName == getUserName())
            removeRegistration(false);
        break;
    case CRegServerAccess::ePasswordIncorrect:
        setPasswordWrong(true);
        break;
    case CRegServerAccess::eDeviceNotFound:
    case CRegServerAccess::eDeviceRemoved:
        removeRegistration(true);
        break;
    case CRegServerAccess::eNotActivated:
        {
            QMutexLocker locker(&m_LoginMutex);
            m_Activated = false;
        }
        saveRegistrationData();
        start();
        break;
    default:
        break;
    }
}

int CRegServer::handleStatusCode(int code, const QString &userName, QString &error)
{
    applyStatusEffects(code, userName, true);
    error = statusText(code, userName, error);
    return code;
}

int CRegServer::handleUntrustedStatus(int code, const QString &userName, QString &error)
{
    applyStatusEffects(code, userName, false);
    error = statusText(code, userName, error);
    return code;
}

int CRegServer::checkAndLogError(CXMLReader &reader)
{
    int exception = 0;
    if (CRegServerAccess::hasException(reader, exception))
        return exception;
    const QString status = reader.getValue(QStringLiteral("status"));
    if (status.isEmpty()) {
        ZQ_CRITICAL << "Received empty status from Reg Server:";
        return CRegServerAccess::eServerException;
    }
    // A text that is no number counts as success, as it always did.
    const int code = status.trimmed().toInt();
    if (code != 0)
        ZQ_CRITICAL << "Received error status from Reg Server:" << code;
    return code;
}
