#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QMutex>
#include <QString>
#include <QStringList>

#include "RegServerCom/CRegistrationData.h"
#include "RegServerCom/CSyncNowComplete.h"
#include "kernel/ICurrentLogin.h"

// The registration-server client object (sRegServer): the registration data
// of the current login, the key store it opens and the name of this device.
// It is the current login that the foundation reads once the start-up
// installs it (ICurrentLogin::install).
class CXMLReader;

class CRegServer : public CRegistrationData, public ICurrentLogin
{
    Q_OBJECT

public:
    // The device type this client registers.
    static constexpr int DeviceType = 1;
    // The computer name is cut to this length, as the system's own is.
    static constexpr int MaxComputerNameLength = 15;

    CRegServer();
    ~CRegServer() override;

    // Sets the key-store file (when it has none yet) and opens the store;
    // a failure is logged and the client goes on.
    void init();

    QString getDeviceName() const;
    void getDeviceInfo(int &deviceType, QString &deviceName, QString &productText) const;
    // "USB_<serial>" on a portable installation, else the host name cut to
    // 15 characters.
    static QString deviceName(bool portable, quint32 volumeSerial, const QString &hostName);

    // The text of the first element of that tag name anywhere; empty when
    // there is none.
    static QString firstElementText(const QDomDocument &document, const QString &tagName);

    quint32 getDeviceID() const override { return CRegistrationData::getDeviceID(); }
    QString getDistributor() const override { return CLoginData::getDistributor(); }

    CSyncNowComplete &syncNowCompleteTask() { return m_SyncNowComplete; }

    // ---- login state (client object) ----------------------------------------
    enum LoginState {
        LoginNoDevice = 0,
        LoginNotActivated = 1,
        LoginPasswordWrong = 2,
        LoginUserDisabled = 3,
        LoginOk = 4,
    };
    // Derived from the login record, never stored.
    int getLoginState() const;
    // Stores a changed flag, saves the registration data and starts again.
    void setPasswordWrong(bool wrong);

    // ---- account operations and status handling -----------------------------
    // Every int result is a client status code (0 for success); "error"
    // receives the user text of a failure.

    // The salted password hashes: the MD5 as 32 lower-case hex characters
    // (the login secret the server checks), the raw SHA-256 digest.
    static QString getPasswordMD5(const QString &password);
    static QByteArray getPasswordSHA256(const QString &password);
    // The user-name rules of the setting reg-name-complexity.
    static bool checkUserName(const QString &userName, QString &error);
    bool isRegServerOnline(const QString &userName);
    // No registration row stays current (quit and log out).
    void clearCurrentLogin();

    int registerUser(const QString &userName, const QString &password, const QString &email, const QString &canvass,
                     QString &url, QString &error);
    int login(const QString &userName, const QString &password, const QString &tmpPassword, QString &url,
              QString &error, QStringList *foundUsers);
    // The part of login for a device that already has a login: true when it
    // decided the request (result holds the answer).
    bool checkExistingLogin(QString &userName, const QString &password, const QString &tmpPassword, QString &url,
                            QString &error, int &result);
    int requestTemporaryPassword(QString userName, QString &url, QString &error, QStringList *foundUsers);
    int setPasswordByTemporary(const QString &userName, const QString &newPassword, const QString &tmpPassword,
                               QString &error);
    int checkIfPasswordCorrect(const QString &userName, const QString &password, QString &error);
    int checkIfRegistrationActivated(QString &error);
    bool requestActivationEmail(int *status);
    // Removes this device at the server and from the login (the user name,
    // e-mail and password hashes stay for the next login).
    bool removeRegistration(bool defaultToLogin);
    // The user's personal cloud server; without force nothing happens while
    // a server of its name exists.
    bool getMyCloudServer(bool force);
    // The account information: user name, e-mail, authentication code and
    // client settings.
    bool getRegistationInfo();
    int handleRegistrationReply(const QString &answer, const QString &regServerName, const QString &userName,
                                const QString &password, const QString &email, bool defaultToLogin, QString &url,
                                QString &serverName, QString &error);
    int lookupUsersByEmail(int code, const QString &text, QString &error, QStringList &userNames);
    // The user text of a status code, after the code's side effects on the
    // login; returns the code.
    int handleStatusCode(int code, const QString &userName, QString &error);
    // The status of a parsed reply.
    int checkAndLogError(CXMLReader &reader);

    // The user text of a status code alone.
    static QString statusText(int code, const QString &userName, const QString &error);
    // The personal cloud server's name for a display name.
    static QString cloudServerName(const QString &displayName);

protected:
    void start() override;

private:
    // Applies a registration answer's status 0 to the login record.
    void storeLogin(const QString &regServerName, const QString &userName, const QString &password,
                    const QString &email, const QString &distributor, const QString &authenticationCode,
                    quint32 userID, quint32 deviceID, bool defaultToLogin);
    // The side effects of a status code on the login. Those that remove the
    // registration are applied only when trusted: the status came from an
    // answer the conversation authenticated.
    void applyStatusEffects(int code, const QString &userName, bool trusted);
    int handleUntrustedStatus(int code, const QString &userName, QString &error);
    void storePasswordHashes(const QString &md5, const QByteArray &sha256);
    void markActivated();
    // A registration command that the transport refused (no usable answer).
    static int refusedRegistrationAnswer(int status, QString &error);

    // Serialises the account operations that talk to the registration
    // server and change the login.
    QMutex m_MessageMutex;
    // Sent as "session" with registrations; made once per process.
    QString m_RegistrationSessionID;
    // ---- end of account operations -------------------------------------------

    CSyncNowComplete m_SyncNowComplete;
    QMutex m_StartMutex;
    bool m_Started = false;
};
