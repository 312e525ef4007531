// Changes of the registration e-mail address and of the password at the
// login's own registration server, and the notice of a new address to the
// user's other devices.

#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegServerAccess.h"
#include "RegServerCom/CRegistration.h"
#include "core/CUserManager.h"
#include "threading/logging/CLogStream.h"

int CRegServer::changeRegistrationEmail(const QString &newEmail, const QString &userName, QString &error)
{
    CRegistration registration(CLoginData::getRegServerName());
    const int result = registration.changeEmail(newEmail);
    if (result == EmailChanged) {
        setUserEmail(newEmail);
        saveRegistrationData();
        if (!userManager()->addAddressOnOwnRegServer(userName, newEmail))
            ZQ_WARNING << "the own address-book entry of" << userName << "keeps its e-mail address";
        return EmailChanged;
    }
    if (result == EmailChangePending) {
        if (setNewUserEmail(newEmail) && !newEmail.isEmpty())
            m_ChangeRegEmail.scheduleAsap(0, false);
        saveRegistrationData();
        return EmailChangePending;
    }
    return handleStatusCode(result, userName, error);
}

int CRegServer::changePassword(const QString &newPassword, QString &error)
{
    // No message-box fetch may read the login while its password changes.
    QMutexLocker locker(&m_MessageMutex);
    CRegistration registration(CLoginData::getRegServerName());
    const QString md5 = getPasswordMD5(newPassword);
    const int result = registration.setPassword(md5, newPassword);
    if (result != 0)
        return handleStatusCode(result, QString(), error);
    {
        QMutexLocker login(&m_LoginMutex);
        storePasswordHashes(md5, getPasswordSHA256(newPassword));
        m_PasswordWrong = false;
    }
    saveRegistrationData();
    start();
    return 0;
}

int CRegServer::notifyEmailChange(const QString &oldEmail, const QString &newEmail)
{
    CRegistration registration(CLoginData::getRegServerName());
    QString document;
    buildEmailChangeDocument(oldEmail, newEmail, document);
    return registration.notify(CLoginData::getUserName(), document, QString());
}
