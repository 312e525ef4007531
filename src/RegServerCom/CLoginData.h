#pragma once

#include <QByteArray>
#include <QRecursiveMutex>
#include <QString>

#include "kernel/CKernel.h"
#include "misc/CPath.h"

// The account and device this client is logged in with at its registration
// server. Stored packed: an XML document encrypted with the static master
// crypter, in the LoginData column of tbl_registration (older installations
// kept it in the registration file of the home folder).
//
// One recursive mutex guards the record; every accessor takes it.
class CLoginData : public CKernel
{
public:
    CLoginData();
    virtual ~CLoginData();

    // True once the client object applied the settings of a logged-in user.
    virtual bool isStarted() const { return false; }

    // Fills the fields from login data; false (fields unchanged) when it
    // does not decrypt or is no login document.
    bool unpackLoginData(const QByteArray &data, QString &error);
    // The login data of the fields; null when encryption failed.
    QByteArray packLoginData() const;
    bool readFile(const CPath &path, QString &error);
    // Reads the older registration file, falling back on its "-tmp" sibling.
    bool loadRegistrationFile(QString &error);
    void removeRegistrationFile();
    // Hands the keys before the first section of ClientSettings to the
    // settings, as coming from the registration server.
    void setRegistrationSettings();

    QString getDistributor() const;
    QString getRegServerName() const;
    QString getUserName() const;
    quint32 getUserID() const;
    QString getMD5PassWd() const;
    QString getAuthenticationCode() const;
    QByteArray getSHA256PassWd() const;
    QString getClientSettings() const;
    QString getCurrentUserEmail() const;
    QString getNewUserEmail(bool &notified) const;
    QString getLoginName() const;
    QString getDisplayName() const;

    // Distributor and registration-server name become folder names: a
    // value that is not one plain name is refused (false, logged).
    bool setDistributor(const QString &distributor);
    bool setRegServerName(const QString &name);
    void setDeviceID(quint32 deviceID);
    void setUserName(const QString &name);
    void setMD5PassWd(const QString &hash);
    void setSHA256PassWd(const QByteArray &hash);
    void setAuthenticationCode(const QString &code);
    void setUserEmail(const QString &email);
    bool setNewUserEmail(const QString &email);
    bool setEmailChangeNotified(const QString &email);
    void setClientSettings(const QString &settings);

    // The older registration file and its "-tmp" sibling.
    static CPath registrationFilePath();
    static CPath registrationTempFilePath();

protected:
    mutable QRecursiveMutex m_LoginMutex;

    // Written directly by the client object (under m_LoginMutex).
    bool m_DefaultToLogin = true;
    bool m_Activated = false;
    bool m_PasswordWrong = false;
    bool m_UserDisabled = false;
    bool m_EmailChangeNotified = false;
    QString m_Distributor;
    QString m_RegServerName;
    quint32 m_UserID = 0;
    quint32 m_DeviceID = 0;
    QString m_UserName;
    QString m_UserEmail;
    QString m_NewUserEmail;
    QString m_MD5PassWd;
    QByteArray m_SHA256PassWd;
    QString m_GlobalDeviceID;
    QString m_AuthenticationCode;
    QString m_ClientSettings;

private:
    // A name from outside, accepted when empty or one plain folder name.
    static bool isAcceptableName(const QString &name, const char *what);
};
