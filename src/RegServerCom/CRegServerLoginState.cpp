/*
 * Reduces the login flags to one state, where the first matching check wins, so a missing device
 * hides a wrong password; a changed password flag is saved before start() runs.
 */
#include "RegServerCom/CRegServer.h"

int CRegServer::getLoginState() const
{
    QMutexLocker locker(&m_LoginMutex);
    if (m_DeviceID == 0 || m_MD5PassWd.isEmpty())
        return LoginNoDevice;
    if (!m_Activated)
        return LoginNotActivated;
    if (m_PasswordWrong)
        return LoginPasswordWrong;
    if (m_UserDisabled)
        return LoginUserDisabled;
    return LoginOk;
}

void CRegServer::setPasswordWrong(bool wrong)
{
    {
        // The lock ends with this block, so saving and starting run without it.
        QMutexLocker locker(&m_LoginMutex);
        if (m_PasswordWrong == wrong)
            return;
        m_PasswordWrong = wrong;
    }
    saveRegistrationData();
    start();
}
