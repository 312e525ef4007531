#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "transfer/CTransferUrl.h"

class CInvitationMessage;
class CRegServerMessage;
template <class T>
class QSharedPointer;

// What the task framework and the core services need of the
// registration-server client and its current login, which installs itself.
class ICoreRegServer
{
public:
    // The reply code of a request that got no answer.
    static const int NoConnection = -2000;

    // The state of the current login.
    enum LoginState {
        LS_NoLogin = 0, // no device id or no stored password hash
        LS_NotActivated = 1,
        LS_PasswordWrong = 2,
        LS_UserDisabled = 3,
        LS_LoggedIn = 4,
    };

    virtual ~ICoreRegServer() = default;

    // The login's UserDisabled flag; read without locking.
    virtual bool isUserDisabled() const = 0;
    // Started for a logged-in account.
    virtual bool isStarted() const = 0;
    virtual void syncNow() = 0;
    // The registered user name of the current login; empty when none.
    virtual QString getUserName() const = 0;
    // The registration server's id of the logged-in user; 0 when none.
    virtual quint32 getUserID() const { return 0; }
    // A LoginState value.
    virtual int getLoginState() const = 0;
    // The id of the current registration (tbl_registration); 0 when none.
    virtual quint32 getRegistrationID() const = 0;
    // Pings the current registration server at its ping URL and waits for
    // the reply: the reply's result, or NoConnection.
    virtual int pingRegServer() = 0;
    // Queues a notification message for the registration server (a database
    // row); true when it was stored.
    virtual bool sendMessage(quint32 spaceId, quint32 fileId, quint32 versionId, const QString &message,
                             const QStringList &receivers, const QString &subject) = 0;
    // The fixed URLs of the registration data: where the update program is
    // fetched from and where log archives are uploaded to.
    virtual CTransferUrl getUpdateProgramUrl() const = 0;
    virtual CTransferUrl getLogUploadUrl() const = 0;
    // The ping URL of the current registration server: the URL whose proxy
    // the system configuration is asked for. Empty when there is none.
    virtual CTransferUrl getPingUrl() const { return CTransferUrl(); }

    // What the address book and the members ask of the login.
    // The registration-server name of the login, else the settings' default.
    virtual QString getRegServerName() const = 0;
    // The login's e-mail address (the new one while a change is pending).
    virtual QString getCurrentUserEmail() const = 0;
    // The login's name as shown: the profile's full name when display-full-name
    // is on and the profile has one, else the user name.
    virtual QString getDisplayName() const = 0;
    // The name under which this device joins Spaces.
    virtual QString getDeviceName() const = 0;

    // Member messages of the Space life cycle and the hosting requests. Until
    // the registration-server client provides them, each reports failure:
    // nothing is sent.
    // Stores a member message job (an invitation, a refusal or a server
    // change) encrypted and wakes the sender; true when it was stored.
    virtual bool addInvitationJob(const QSharedPointer<CRegServerMessage> &job)
    {
        Q_UNUSED(job)
        return false;
    }
    // The same for an invitation; by default the general form.
    virtual bool addInvitationJob(const QSharedPointer<CInvitationMessage> &job);
    // Completes an invitation before it is queued.
    virtual bool prepareInvitation(CInvitationMessage &job)
    {
        Q_UNUSED(job)
        return false;
    }
    // Sends an invitation: status receives the server's code, memberRecorded
    // whether the invitee was entered as an invited member of the Space.
    virtual bool sendInvitation(CInvitationMessage &job, int &status, bool &memberRecorded)
    {
        Q_UNUSED(job)
        status = NoConnection;
        memberRecorded = false;
        return false;
    }
    // The kick message of a member; with force whatever the member's status.
    virtual bool sendKickUser(quint32 spaceID, quint32 userID, int &memberStatus, const QString &text, bool force)
    {
        Q_UNUSED(spaceID) Q_UNUSED(userID) Q_UNUSED(text) Q_UNUSED(force)
        memberStatus = 0;
        return false;
    }
    // Tells one member (registration name on its registration server) that
    // the Space was deleted.
    virtual bool sendSpaceDeleted(const QString &userRegName, const QString &regServerName, quint32 spaceID)
    {
        Q_UNUSED(userRegName) Q_UNUSED(regServerName) Q_UNUSED(spaceID)
        return false;
    }
    // Tells the member at addressID that a server of its Spaces changed its
    // address or page size; recipient receives the member's registration
    // name, status the registration server's code.
    virtual bool sendDepotDataChanged(QString &recipient, quint32 addressID, const QString &globalServerID,
                                      const QString &serverURL, quint32 logPageSize, int &status)
    {
        Q_UNUSED(recipient) Q_UNUSED(addressID) Q_UNUSED(globalServerID) Q_UNUSED(serverURL)
        Q_UNUSED(logPageSize)
        status = NoConnection;
        return false;
    }

    // The hosting service of the host servers, which the transfer layer asks
    // in the registration server's envelope. The statistics answer of the
    // Spaces of the list (server Space ids joined by ","), empty on any
    // failure; serverName is asked for when empty and handed back.
    virtual QString requestSpaceStatistic(int deviceID, const CTransferUrl &url, const QString &list,
                                          QString &serverName)
    {
        Q_UNUSED(deviceID) Q_UNUSED(url) Q_UNUSED(list) Q_UNUSED(serverName)
        return QString();
    }
    // Creates a Space at a hosting service: 0 for success, else a status code
    // of the registration-server transport; the reply carries the new Space's
    // "spaceurl".
    virtual int requestNewSpace(int deviceID, const CTransferUrl &url, int repositoryID, const QString &contract,
                                const QString &password, const QString &title, quint32 sizeEstimate,
                                const QString &serverKeyName, const QString &userName, const QString &email,
                                const QString &language, int endUserID, QString &reply)
    {
        Q_UNUSED(deviceID) Q_UNUSED(url) Q_UNUSED(repositoryID) Q_UNUSED(contract) Q_UNUSED(password)
        Q_UNUSED(title) Q_UNUSED(sizeEstimate) Q_UNUSED(serverKeyName) Q_UNUSED(userName) Q_UNUSED(email)
        Q_UNUSED(language) Q_UNUSED(endUserID)
        reply.clear();
        return NoConnection;
    }

    // Whether a registration server holds a key of one of its devices: the
    // key that member messages to that device are encrypted for.
    enum DeviceKey {
        DK_Held = 0,
        DK_Missing = 1, // the server answered: no such device, or no usable key
        DK_NoAnswer = 2, // the server could not be asked; ask again later
    };
    // Asks the registration server regServerName (a name of the server list)
    // for the key of its device deviceID and waits for the answer. Call with
    // no Space lock, database lock or transaction held.
    virtual DeviceKey queryDeviceKey(const QString &regServerName, quint32 deviceID)
    {
        Q_UNUSED(regServerName) Q_UNUSED(deviceID)
        return DK_NoAnswer;
    }
    // The registered users whom the user lookup by e-mail address (the own
    // registration server, and the servers it names) finds for the address:
    // pairs of registration name and registration-server name. False when
    // no answer could be had; ask again later. Same calling rules as above.
    virtual bool lookupEmailOwners(const QString &email, QList<QPair<QString, QString>> &owners)
    {
        Q_UNUSED(email)
        owners.clear();
        return false;
    }

    static ICoreRegServer *current();
    static void install(ICoreRegServer *regServer);
    // The logged-in user's name; empty without a registration client.
    static QString currentUserName();
};
