#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDomDocument>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <atomic>

#include "RegServerCom/CChangeRegEmailTask.h"
#include "RegServerCom/CRebalanceTask.h"
#include "RegServerCom/CRegServerPollerTask.h"
#include "RegServerCom/CRegistrationData.h"
#include "RegServerCom/CInvitationSenderTask.h"
#include "RegServerCom/CInviteUserLookupTask.h"
#include "RegServerCom/CSendMessageTask.h"
#include "RegServerCom/CSyncNowComplete.h"
#include "core/ICoreRegServer.h"
#include "kernel/ICurrentLogin.h"

class CInvitation;
class CXMLReader;
class CRegServerMessage;
class CSpace;

// The one client of the registration server (sRegServer): the registration
// data of the current login, the login state derived from it, the start of
// the logged-in user's data and of the background tasks that talk to the
// registration server, which it owns. The start-up installs it as the
// current login of the foundation (ICurrentLogin) and as the core's
// registration-server client (ICoreRegServer).
class CRegServer : public CRegistrationData, public ICurrentLogin, public ICoreRegServer
{
    Q_OBJECT

public:
    // ==== Client object and login state (CRegServer.cpp) ====================

    // Derived from the login record on every call, tested in this order.
    enum LoginState {
        LoginNoDevice = LS_NoLogin, // no device id or no MD5PassWd
        LoginNotActivated = LS_NotActivated,
        LoginPasswordWrong = LS_PasswordWrong,
        LoginUserDisabled = LS_UserDisabled,
        LoginOk = LS_LoggedIn,
    };

    CRegServer();
    ~CRegServer() override;

    // Makes this object the current login and registration-server client of
    // the process (the start-up does it once).
    void installAsCurrent();

    int getLoginState() const override;
    // The steps that need a logged-in user ran.
    bool isStarted() const override;
    // Turns a stored or fresh login into a running client: once the state is
    // LoginOk the login's row, settings, address book, Spaces and history
    // (once); once the background is enabled the background tasks (their
    // one-time steps once, their schedule every time). Safe from any thread.
    void start() override;
    // Set by the start-up when it starts the background tasks; start follows.
    void setBackgroundEnabled();
    bool isBackgroundEnabled() const { return m_BackgroundEnabled.load(); }
    // Schedules or cancels the registration-server tasks by the login state.
    void scheduleTasks();
    // The registration-server tasks (no balancing) and the server tasks of
    // every Space at once.
    void syncNow() override;
    // Stores, saves and restarts only when the flag changes.
    void setPasswordWrong(bool wrong);
    bool isUserDisabled() const override;

    // The last "versionupdate" of the poller; a change is announced with
    // doUpdateAvailableChanged().
    int getUpdateAvailable() const { return m_UpdateAvailable.load(); }
    void setUpdateAvailable(int value);
    bool isClientVersionExpired() const { return m_ClientVersionExpired.load(); }
    void setClientVersionExpired(bool expired) { m_ClientVersionExpired.store(expired); }

    CRegServerPollerTask &pollerTask() { return m_Poller; }
    CSyncNowComplete &syncNowCompleteTask() { return m_SyncNowComplete; }
    CRebalanceTask &rebalanceTask() { return m_Rebalance; }
    CSendMessageTask &sendMessageTask() { return m_SendMessage; }
    CChangeRegEmailTask &changeRegEmailTask() { return m_ChangeRegEmail; }

    // ---- what the core asks of the client (ICoreRegServer)
    QString getUserName() const override { return CLoginData::getUserName(); }
    quint32 getUserID() const override { return CLoginData::getUserID(); }
    quint32 getRegistrationID() const override { return CRegistrationData::getRegistrationID(); }
    // The ping command at the ping URL of the current registration server:
    // its result, or NoConnection.
    int pingRegServer() override;
    bool sendMessage(quint32 spaceId, quint32 fileId, quint32 versionId, const QString &message,
                     const QStringList &receivers, const QString &subject) override;
    CTransferUrl getUpdateProgramUrl() const override { return CRegistrationData::getUpdateProgramUrl(); }
    CTransferUrl getLogUploadUrl() const override { return CRegistrationData::getLogUploadUrl(); }
    CTransferUrl getPingUrl() const override { return CRegistrationData::getPingUrl(); }
    QString getRegServerName() const override { return CLoginData::getRegServerName(); }
    QString getCurrentUserEmail() const override { return CLoginData::getCurrentUserEmail(); }
    QString getDisplayName() const override { return CLoginData::getDisplayName(); }
    // Member messages (CRegServerMessages.cpp).
    bool addInvitationJob(const QSharedPointer<CInvitationMessage> &job) override;
    bool prepareInvitation(CInvitationMessage &job) override;
    bool sendInvitation(CInvitationMessage &job, int &status, bool &memberRecorded) override;
    bool sendKickUser(quint32 spaceID, quint32 userID, int &memberStatus, const QString &text, bool force) override;
    bool sendSpaceDeleted(const QString &userRegName, const QString &regServerName, quint32 spaceID) override;
    // "getkey" at that registration server (CRegServerMessages.cpp).
    DeviceKey queryDeviceKey(const QString &regServerName, quint32 deviceID) override;
    // The user lookup by e-mail, through CRegLookupPhrase (CRegServerMessages.cpp).
    bool lookupEmailOwners(const QString &email, QList<QPair<QString, QString>> &owners) override;
    // The hosting service of a host server, through CHosting (CRegServerMessages.cpp).
    QString requestSpaceStatistic(int deviceID, const CTransferUrl &url, const QString &list,
                                  QString &serverName) override;
    int requestNewSpace(int deviceID, const CTransferUrl &url, int repositoryID, const QString &contract,
                        const QString &password, const QString &title, quint32 sizeEstimate,
                        const QString &serverKeyName, const QString &userName, const QString &email,
                        const QString &language, int endUserID, QString &reply) override;

signals:
    void doUpdateAvailableChanged();

private:
    // The one-time steps of start; each runs under m_StartMutex.
    void startLogin();
    bool startBackgroundOnce();
    void scheduleRegServerTasks(bool withRebalance);
    void scheduleSpaceTasks();
    void withdrawTasks();

    // Guards the one-time blocks of start; the flags are set inside it and
    // read lock-free.
    QMutex m_StartMutex;
    std::atomic<bool> m_TasksStarted { false };
    std::atomic<bool> m_BackgroundEnabled { false };
    std::atomic<bool> m_LoginStarted { false };
    CRegServerPollerTask m_Poller;
    CSyncNowComplete m_SyncNowComplete;
    CRebalanceTask m_Rebalance;
    CSendMessageTask m_SendMessage;
    CChangeRegEmailTask m_ChangeRegEmail;
    std::atomic<int> m_UpdateAvailable { 0 };
    std::atomic<bool> m_ClientVersionExpired { false };

public:
    // ==== Key store and device identity (CRegServer.cpp) ====================

    // The device type this client registers.
    static constexpr int DeviceType = 1;
    // The computer name is cut to this length, as the system's own is.
    static constexpr int MaxComputerNameLength = 15;

    // Sets the key-store file (when it has none yet) and opens the store;
    // a failure is logged and the client goes on.
    void init();

    QString getDeviceName() const override;
    void getDeviceInfo(int &deviceType, QString &deviceName, QString &productText) const;
    // "USB_<serial>" on a portable installation, else the host name cut to
    // 15 characters.
    static QString deviceName(bool portable, quint32 volumeSerial, const QString &hostName);

    // The text of the first element of that tag name anywhere; empty when
    // there is none.
    static QString firstElementText(const QDomDocument &document, const QString &tagName);

    quint32 getDeviceID() const override { return CRegistrationData::getDeviceID(); }
    QString getDistributor() const override { return CLoginData::getDistributor(); }


    // ==== Member documents, received invitations, message fetch, lookups ====
    // (CRegServerDocuments.cpp, CRegServerInvitations.cpp)

    // The two invitation documents of one Space, armoured: 100 (or 101 with
    // a password) for the invitee, 102 for the own future devices. False,
    // the texts unchanged, when the Space is unknown or a protected field
    // cannot be encrypted.
    bool prepareInvitationMessages(quint32 spaceID, const QDateTime &inviteTime, const QString &password,
                                   const QString &comment, quint32 rights, bool hideLocalSpaceName,
                                   QString &inviteeText, QString &ownCopyText);
    // Armoured documents of the other kinds.
    void buildKickDocument(const QString &localDeviceGlobalID, const QByteArray &globalSpaceID,
                           const QDateTime &kickTime, const QString &kickUserName, const QString &kickRegServerName,
                           QString &text) const;
    void buildSpaceDeletedDocument(const QSharedPointer<CSpace> &space, QString &text) const;
    void buildRefusalDocument(const QString &spaceName, const QByteArray &globalSpaceID, QString &text) const;
    void buildEmailChangeDocument(const QString &oldEmail, const QString &newEmail, QString &text) const;
    // Names its sender: the login and one Space on that server with this
    // device's global id in it, which the receiver checks.
    void buildServerChangeDocument(const QByteArray &globalServerID, const QString &serverURL, quint32 logPageSize,
                                   const QByteArray &globalSpaceID, const QString &localDeviceGlobalID,
                                   QString &text) const;
    // The hex armour of a document body ("\r\n" written as its four
    // characters), and its strict reverse: false for any other shape.
    static void armourDocument(const QString &body, QString &text);
    static bool unarmourDocument(const QString &text, QString &body);
    // A protected invitation field: hex of its encryption with the login's
    // password hash (useLoginKey) or with the invitation password, else the
    // value as it is. False when the encryption fails.
    bool encryptInvitationField(const QString &value, bool useLoginKey, const QString &password,
                                QString &field) const;

    // Received invitations by their row id.
    void addInvitation(const QSharedPointer<CInvitation> &invitation);
    // Deletes the row first: false, the entry kept, when that fails.
    bool removeInvitation(quint32 id);
    // In ascending id order; null outside 0 .. count - 1.
    QSharedPointer<CInvitation> getInvitation(int index);
    int getInvitationCount();
    bool findInvitationBySpace(const QByteArray &globalSpaceID, QSharedPointer<CInvitation> &invitation);

    // "getMessage" at the login's own registration server, serialised with
    // the other conversations that change the login.
    QString fetchMessages(const QString &distributor, const QString &media, const QString &platform,
                          qint32 lastMessageID, int &status, qint32 *refusedMessageID = nullptr);

    // The queue of the invite-user lookup: a phrase is tried at most
    // MaxLookupAttempts times.
    static constexpr int MaxLookupAttempts = 3;
    void addLookupRequest(const QString &phrase);
    bool peekLookupRequest(QString &phrase);
    // Counts a transient failure of the first pending phrase: true when it
    // moved to the retry list, false when it stays first (attempts used up).
    bool retryLookupRequest();
    void removeLookupRequest();
    // Moves the retries back to the pending list; false when there are none.
    bool requeueLookupRetries();
    CInviteUserLookupTask &inviteUserLookupTask() { return m_InviteUserLookupTask; }
    // ==== end of member documents, received invitations and lookups ====

    // ==== Queued member messages (CRegServerMessageQueue.cpp) ====
    // Prepares the job, stores it encrypted under the current registration
    // and wakes the sender; true once it is committed.
    bool addInvitationJob(const QSharedPointer<CRegServerMessage> &job) override;
    // The first readable job after afterID; rows that cannot be read are
    // skipped (and kept). Null when there is none.
    QSharedPointer<CRegServerMessage> getCurrentInvitationJob(quint32 afterID);
    void invitationJobDone(quint32 messageID);
    // A Space on that server whose member the address is, and this
    // device's global id in it: what a server change names as its sender.
    bool sharedSpaceOnServer(const QByteArray &globalServerID, quint32 addressID, QByteArray &globalSpaceID,
                             QString &localDeviceGlobalID);
    // Writes the job back into its row, encrypted as when it was queued.
    bool updateInvitationJob(CRegServerMessage &job);
    CInvitationSenderTask &invitationSenderTask() { return m_InvitationSenderTask; }
    // Lower-case hex MD5 of "<global Space id>_<recipient>".
    static QString makeSpaceHash(const QString &globalSpaceID, const QString &recipient);
    // The deliveries of refusals and server changes; status receives the
    // registration server's code.
    bool sendRefuseInvitation(const QString &inviter, const QString &inviterRegServer, const QString &spaceName,
                              const QString &globalSpaceID, int &status);
    bool sendDepotDataChanged(QString &recipient, quint32 addressID, const QString &globalServerID,
                              const QString &serverURL, quint32 logPageSize, int &status) override;
    // ==== end of queued member messages ====

    // ==== Sending member messages, poller support (CRegServerMessages.cpp) ====
    // Withdraws a member's invitation (still invited, or force) or sends him
    // the removal (104), then records the removal; for the local user only
    // the withdrawal. memberName receives the member's name (or e-mail).
    bool sendKickUser(quint32 spaceID, quint32 userID, int &memberStatus, QString &memberName, bool force);
    // The number of registration users with that e-mail address (-1 on
    // failure); with exactly one, his name and registration server.
    int getUsernameByRegServerEmail(const QString &email, QString &userName, QString &regServerName);
    // Changes one flag of the login record; saved and restarted only when it
    // changed, which the result tells.
    enum LoginFlag { LF_Activated, LF_PasswordWrong, LF_UserDisabled, LF_DefaultToLogin };
    bool changeLoginFlag(LoginFlag flag, bool value);
    bool getLoginFlag(LoginFlag flag) const;
    // ==== end of sending member messages ====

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

private:
    // ==== Member documents, received invitations, message fetch, lookups ====
    struct CLookupRequest
    {
        QString phrase;
        int attempts = 0;
    };

    struct CInvitationFields;
    void collectInvitationFields(const CSpace &space, CInvitationFields &fields) const;
    bool buildInvitationDocument(int command, const CInvitationFields &fields, const QString &password,
                                 QString &text) const;

    QMutex m_InvitationMutex;
    QMap<quint32, QSharedPointer<CInvitation>> m_Invitations;
    QMutex m_MessageMutex;
    QMutex m_LookupMutex;
    QList<CLookupRequest> m_PendingLookups;
    QList<CLookupRequest> m_LookupRetries;
    // After the queue it reads, so that it is withdrawn before the queue goes.
    CInviteUserLookupTask m_InviteUserLookupTask { this };
    // ==== end of member documents, received invitations and lookups ====
    // ==== Queued member messages ====
    CInvitationSenderTask m_InvitationSenderTask { this };
    // ==== end of queued member messages ====
    // Applies a registration answer's status 0 to the login record.
    void storeLogin(const QString &regServerName, const QString &userName, const QString &password,
                    const QString &email, const QString &distributor, const QString &authenticationCode,
                    quint32 userID, quint32 deviceID, bool defaultToLogin);
    // The side effects of a status code on the login, applied only when
    // trusted: the status came from an answer the conversation authenticated.
    void applyStatusEffects(int code, const QString &userName, bool trusted);
    int handleUntrustedStatus(int code, const QString &userName, QString &error);
    void storePasswordHashes(const QString &md5, const QByteArray &sha256);
    void markActivated();
    // A registration command that the transport refused (no usable answer).
    static int refusedRegistrationAnswer(int status, QString &error);

    // Sent as "session" with registrations; made once per process.
    QString m_RegistrationSessionID;
    // ---- end of account operations -------------------------------------------

public:
    // ==== E-mail address and password changes (CRegServerEmail.cpp) ====
    // The results of changeRegistrationEmail besides a status code.
    static constexpr int EmailChanged = -1;       // changed at once
    static constexpr int EmailChangePending = 0;  // waits for the confirmation mail
    // Changes the registration e-mail address at the own server: -1 changed
    // (login record and own address-book entry follow at once), 0 pending
    // (the e-mail-change task tells the other devices), else a status code
    // with its text in error (-8: the address belongs to another user).
    int changeRegistrationEmail(const QString &newEmail, const QString &userName, QString &error);
    // Sets the password at the own server; the new hashes are stored only
    // once the server accepted it. Serialised with the message-box fetch.
    int changePassword(const QString &newPassword, QString &error);
    // The address-change document to the user's own devices ("notify").
    int notifyEmailChange(const QString &oldEmail, const QString &newEmail);
    // ==== end of e-mail address and password changes ====

};
