#pragma once

#include <QDateTime>
#include <QDomDocument>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSharedPointer>
#include <QString>

#include "RegServerCom/CRegistrationData.h"
#include "RegServerCom/CInvitationSenderTask.h"
#include "RegServerCom/CInviteUserLookupTask.h"
#include "RegServerCom/CSyncNowComplete.h"
#include "kernel/ICurrentLogin.h"

class CInvitation;
class CRegServerMessage;
class CSpace;

// The registration-server client object (sRegServer): the registration data
// of the current login, the key store it opens and the name of this device.
// It is the current login that the foundation reads once the start-up
// installs it (ICurrentLogin::install).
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
    static void buildServerChangeDocument(const QByteArray &globalServerID, const QString &serverURL,
                                          quint32 logPageSize, QString &text);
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
                          qint32 lastMessageID, int &status);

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
    bool addInvitationJob(const QSharedPointer<CRegServerMessage> &job);
    // The first readable job after afterID; rows that cannot be read are
    // skipped (and kept). Null when there is none.
    QSharedPointer<CRegServerMessage> getCurrentInvitationJob(quint32 afterID);
    void invitationJobDone(quint32 messageID);
    CInvitationSenderTask &invitationSenderTask() { return m_InvitationSenderTask; }
    // Lower-case hex MD5 of "<global Space id>_<recipient>".
    static QString makeSpaceHash(const QString &globalSpaceID, const QString &recipient);
    // The deliveries of refusals and server changes; status receives the
    // registration server's code.
    bool sendRefuseInvitation(const QString &inviter, const QString &inviterRegServer, const QString &spaceName,
                              const QString &globalSpaceID, int &status);
    bool sendDepotDataChanged(QString &recipient, quint32 addressID, const QString &globalServerID,
                              const QString &serverURL, quint32 logPageSize, int &status);
    // ==== end of queued member messages ====

protected:
    void start() override;

private:
    CSyncNowComplete m_SyncNowComplete;
    QMutex m_StartMutex;
    bool m_Started = false;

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
};
