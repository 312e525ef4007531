#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include "CScriptedHttpServer.h"
#include "CTestLogUploads.h"

class QDomDocument;

// The registration server of the tests: a program of its own that answers
// the clear "serverkey.htm" and the encrypted "service.htm" requests of the
// client with its own key store, checks the authorization block and answers
// as the test scripted it. Tests talk to it through standard input and
// output, one JSON object a line (see CTestRegServer).
class CTestRegServerProgram : public QObject
{
    Q_OBJECT

public:
    explicit CTestRegServerProgram(const QString &name);

    bool start(const QString &keyStorePath);
    quint16 port() const { return m_Http.port(); }
    // One control command; the answer is written to standard output.
    QJsonObject control(const QJsonObject &command);

private:
    struct Account
    {
        QString md5;
        QString user; // the member the device belongs to, if any
    };
    // A registered user of the account commands (register, connect,
    // passwords, activation, information, lookup by e-mail).
    struct Member
    {
        QString email;
        // An address change waiting for its confirmation ("confirmemail").
        QString pendingEmail;
        QString md5;
        QString tmpPassword;
        quint32 userID = 0;
        bool activated = false;
        QString authenticationCode;
        // Registered at another server: connect and sendPasswd answer -13
        // with that server's name and URL.
        QString homeServer;
        QString homeUrl;
    };
    // A user of the server with its devices, in the order the server walks
    // them when a message is sent to the user.
    struct User
    {
        QList<quint32> devices;
    };
    // A message waiting in a device's message box: a document in clear
    // (encrypted for the device when fetched) or one already encrypted.
    struct BoxMessage
    {
        qint32 id = 0;
        QByteArray text;
        bool encrypted = false;
        // The order of "status", "messageid" and "message" in the answer
        // that hands it out (empty: that order).
        QStringList order;
    };
    struct ForeignDevice
    {
        QString regServer;
        QString code;
    };
    // A scripted answer for the requests of one command ("" for every
    // command, "serverkey" for the key page).
    struct Rule
    {
        QString command;
        int times = 1;
        int status = 200;
        QString mode; // "encrypted" (default), "clear", "empty", "raw"
        QByteArray body;
        int delayMs = 0;
    };
    struct Request
    {
        QString path;
        QByteArray method;
        QByteArray target; // path and query as sent
        QList<CScriptedHttpServer::Header> headers;
        bool encrypted = false;
        QByteArray raw;
        QByteArray envelope;
        QString command;
        // Microseconds since the epoch when it arrived: orders the requests
        // of several servers.
        qint64 receivedUs = 0;
    };

    CScriptedHttpServer::Response handle(const CScriptedHttpServer::Request &request);
    static QJsonArray headersJson(const QList<CScriptedHttpServer::Header> &headers);
    CScriptedHttpServer::Response serverKeyAnswer(const QByteArray &body);
    CScriptedHttpServer::Response serviceAnswer(Request &record);
    // The answer when no rule is scripted: message boxes, device walks,
    // device keys and the hosting service.
    QByteArray defaultAnswer(const QDomDocument &document, const QString &command, bool hosting);
    QByteArray deviceKeysAnswer(quint32 deviceID);
    // The account commands; empty when the command is none of them.
    QByteArray accountAnswer(const QDomDocument &document, const QString &command);
    quint32 addDevice(const QString &member);
    // A member's devices in the order the server walks them (ascending).
    QList<quint32> devicesOf(const QString &member) const;
    // The device after this one of the same user or member; 0 for none.
    quint32 nextDevice(quint32 deviceID) const;
    // The member a device of this server belongs to; empty when none.
    QString memberOf(const QDomDocument &document) const;
    // A home device's public keys, sent with an authorized request.
    void learnDeviceKeys(const QDomDocument &document, const QString &answerKey);
    QByteArray deliver(const QDomDocument &document, const QString &command);
    bool createDeviceKey(quint32 deviceID);
    QString deviceKeyName(quint32 deviceID) const;
    // The key of a hosting-service request: the device keys it carries.
    QString hostingAnswerKey(const QDomDocument &document);
    bool isHostingPath(const QString &path) const;
    // The authorization of an envelope: 0, or the exception's primary code;
    // answerKey gets the key the answer is encrypted for.
    int authorize(const QByteArray &envelope, QString *answerKey);
    bool registerKeys(const QString &keyName, const QString &key, const QString &key2);
    CScriptedHttpServer::Response answer(const QByteArray &xml, const QString &answerKey, const QString &mode);
    bool takeRule(const QString &command, Rule *rule);
    static QByteArray exceptionXml(int primary, const QString &secondary, const QString &message);
    static Rule ruleFrom(const QJsonObject &object);
    QJsonObject fingerprints();

    QString m_Name;
    QString m_KeyName;
    QByteArray m_PublicKey;
    QByteArray m_PublicKey2;
    // After a key change: a request that cannot be decrypted is answered
    // with the request to post again.
    bool m_ResendUnreadable = false;
    CScriptedHttpServer m_Http;
    QMap<quint32, Account> m_Accounts;
    // The public key texts a device of a member sent ("publickey",
    // "publickey2"), handed to other devices as they are.
    QMap<quint32, QStringList> m_DeviceKeyTexts;
    QMap<QString, User> m_Users;
    // Per device, the decrypted documents sent to it, in order.
    QMap<quint32, QStringList> m_Boxes;
    // The hosting service: its server name (its key name) and the home
    // registration server of the devices asking it.
    QString m_HostingName;
    QString m_HostingHome;
    QByteArray m_HostingKey;
    QByteArray m_HostingKey2;
    QMap<quint32, ForeignDevice> m_ForeignDevices;
    QList<Rule> m_Rules;
    QMap<QString, Member> m_Members;
    quint32 m_NextDeviceID = 100;
    quint32 m_NextUserID = 500;
    // The personal repository document of "getrepository".
    QByteArray m_Depot;
    QList<Request> m_Requests;
    // Plain files served to GET requests by path ("file").
    // Answers to any request of a path ("respond"): a status and body, or no
    // answer at all (mode "drop" closes, "stall" keeps the connection open).
    struct Responder
    {
        int status = 200;
        QByteArray body;
        QString mode;
    };
    QMap<QString, Responder> m_Responders;
    // The support forms posted to ".../upload.php" (unless a responder
    // answers that path).
    CTestLogUploads m_LogUploads;
    QMap<QString, QByteArray> m_Files;
    QMap<QString, int> m_FileDelays; // ms
    // The message boxes that getMessage reads and deleteMessage empties.
    QMap<quint32, QList<BoxMessage>> m_Inbox;
    qint32 m_NextMessageID = 0;
    QByteArray messageBoxAnswer(const QDomDocument &document, const QString &command, const QString &answerKey);
    quint32 authorizedDevice(const QDomDocument &document) const;
};
