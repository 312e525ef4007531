#pragma once

#include <QObject>
#include <QString>
#include <atomic>

#include "core/CTask.h"
#include "kernel/CKernel.h"
#include "misc/CXMLReader.h"

class CDBAPI;
class CRegServer;

// The background task through which the client hears from its registration
// server: every cycle it fetches the messages waiting in the device's
// message box one at a time, applies the control elements and the status of
// each answer, hands each member message to its handler and deletes it from
// the box. Held by value by the client object, which schedules it while the
// login is complete or disabled.
class CRegServerPollerTask : public QObject, public CTask, public CKernel
{
    Q_OBJECT

public:
    // While the login has no device id.
    static constexpr qint64 NoDeviceDelayMSecs = 10000;
    // The shortest poll interval in seconds.
    static constexpr int MinPollSeconds = 20;

    explicit CRegServerPollerTask(CRegServer *owner);
    ~CRegServerPollerTask() override;

    void performTask() override;

    // Loads the received invitations stored for the login; called once when
    // the background tasks of a login start.
    void loadInvitations();

    // From the GUI: the application went to the background or came back.
    void setApplicationInactive(bool inactive);
    // The user asked for a check: the first answered cycle whose last
    // request was sent after the asking ends it with
    // doGotNewInvitation(true) or doNoNewInvitation(); an answer to a request
    // sent before says nothing about invitations that came since.
    void markUserRequestedCheck() { m_ChecksAsked.fetch_add(1); }
    bool isUserRequestedCheck() const { return m_ChecksAsked.load() != m_ChecksAnswered.load(); }
    bool isApplicationInactive() const { return m_ApplicationInactive.load(); }
    // Seconds; longer while the application is in the background.
    int getPollInterval() const;
    // The highest message id deleted from the box since the start.
    qint32 getLastMessageID() const { return m_LastMessageID.load(); }

    // Reacts to the status of an answer; true only for 0.
    bool handleResultCode(int status);
    // One answer of the message box: true when the next message is to be
    // fetched at once.
    bool processRegServerResult(bool &newInvitation, const QString &reply, bool &fetchBanners);
    // Deletes the message from the box and advances the last message id.
    virtual bool acknowledgeMessage(int messageID);
    void checkRegServerUrl(const QString &text);
    void checkVersionUpdate(const QString &text);
    void checkDebugLevel(const QString &text);
    void checkPollInterval(const QString &text);

    // One decrypted member message: true when it was handled and deleted
    // from the box, false when it stays there for a later poll.
    bool processRegServerMessage(int messageID, const QString &text, bool &newInvitation);
    // A message that cannot be read: logged, notified and deleted from the box.
    bool discardMessage(int messageID, int length, const QString &reason);

    // The handlers of the member message kinds. Each gets its own copy of the
    // parsed document; the sender of a message is checked against the
    // members and servers this client knows before anything changes.
    // Invitations (100, 101 and an opened 102): false keeps the message.
    virtual bool handleInvitationMessage(int messageID, const QString &document, int kind, bool &newInvitation);
    virtual void handleDeclineMessage(CXMLReader document);
    virtual bool handleKickedMessage(const QString &document);
    virtual bool handleDeleteMessage(CXMLReader document);
    virtual bool handleEmailChangedMessage(CXMLReader document);
    virtual void handleServerUrlMessage(CXMLReader document);
    // Whether the sender a server change names is an active member, with
    // that active device, of a local Space on that server.
    bool isServerMember(CXMLReader &document, const QByteArray &globalServerID);
    virtual void handleServerAccessMessage(CXMLReader document);
    virtual void handleDepotRevokedMessage(CXMLReader document);

    // The armour removed, the body's declaration dropped and the body wrapped
    // into the root element the handlers read. False when the armour does
    // not have its exact shape.
    static bool unwrapMessage(const QString &text, QString &document);

signals:
    void doNoNewInvitation();
    void doGotNewInvitation(bool newInvitation);
    void doGotDeclination(QString userName, QString spaceName);
    void doRegEmailChanged(QString email);
    void doSpaceDeletedOnServer(quint32 space_id);
    void doShowMessage(quint32 type, QString msg, quint32 spaceID, quint32 intervall);
    void doRegistrationStatusChanged();
    void doClientVersionExpired();
    void doUserDeactivated();
    void doUserReactivated();

private:
    // Writes a stored invitation read in clear back encrypted.
    void storeEncrypted(CDBAPI &api, quint32 rowID, const QString &document);
    // The part of a cycle after the device check.
    void pollOnce();
    void touchLastPoll();

    CRegServer *const m_Owner;
    std::atomic<qint32> m_LastMessageID { 0 };
    std::atomic<bool> m_ApplicationInactive { false };
    // Checks the user asked for, and how many of them an answer ended.
    std::atomic<quint64> m_ChecksAsked { 0 };
    std::atomic<quint64> m_ChecksAnswered { 0 };
    // Milliseconds since the epoch (UTC) of the last getMessage request.
    std::atomic<qint64> m_LastPollTime { 0 };
};
