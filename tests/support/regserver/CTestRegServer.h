#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Starts the test registration server (kl_test_regserver) as a process of
// its own on 127.0.0.1 and scripts it: accounts, foreign devices, answers
// per command (exceptions, HTTP statuses, clear, empty or generated
// answers, delays) and the requests it received. Stopped by its process id.
class CTestRegServer
{
public:
    CTestRegServer();
    ~CTestRegServer();

    // Waits until the server listens (its key pair is made first).
    bool start(const QString &name);
    void stop();

    QString name() const { return m_Name; }
    quint16 port() const { return m_Port; }
    // "http://127.0.0.1:<port>/reg/"
    QString url() const;

    // One control command; the server's answer (empty on failure).
    QJsonObject control(const QJsonObject &command);
    bool addAccount(quint32 deviceID, const QString &md5);
    bool addForeignDevice(quint32 deviceID, const QString &homeRegServer, const QString &code);
    // A scripted answer: command "" for every command, "serverkey" for the
    // key page; other members as the server reads them ("status", "mode",
    // "body", "primarycode", "secondarycode", "message", "generate",
    // "count", "delayMs", "times").
    bool addRule(const QString &command, QJsonObject rule);
    bool installKey(const QString &name, const QString &key, const QString &key2);
    // A user whose devices the server walks in this order when a message
    // is sent to him; the server makes a key pair for each device.
    bool addUser(const QString &name, const QList<quint32> &devices);
    // The documents delivered to a device, decrypted, in order.
    QStringList box(quint32 deviceID);
    // Puts a member message (armoured document) into the message box of a
    // device; getMessage hands it out encrypted for the device. Its id.
    qint32 post(quint32 deviceID, const QString &text);
    // A message of that many filler bytes, handed out as it stands, with
    // the answer's "status", "messageid" and "message" in the given order
    // (comma-separated; empty: that order).
    qint32 postFiller(quint32 deviceID, int bytes, const QString &order = QString());
    // The ids of the messages still waiting in a device's box.
    QList<qint32> inbox(quint32 deviceID);
    // Serves the hosting service below "/velk/r4_as/r4a/" under that server
    // name, for devices of the home registration server; the fingerprints
    // of its keys.
    QJsonObject startHosting(const QString &serverName, const QString &home);
    // A registered user of the account commands; with homeServer set the
    // user is registered at that server (named with its URL) instead. Each
    // login adds a device; messages to a member without an addUser list go
    // to those devices, in the order of their ids, and a "notify" skips the
    // device that sends it.
    bool addMember(const QString &name, const QString &email, const QString &md5, bool activated,
                   const QString &homeServer = QString(), const QString &homeUrl = QString());
    bool activate(const QString &name);
    // The member confirms the address of his pending e-mail change (the
    // link of the confirmation mail); false when none is pending.
    bool confirmEmail(const QString &name);
    // "md5", "email", "pendingemail", "tmppassword", "activated" and
    // "devices" of a member; "ok" false when there is none.
    QJsonObject memberInfo(const QString &name);
    // The document that "getrepository" answers (Base64-encoded by the server).
    bool setDepot(const QByteArray &document);
    // Serves body to GET requests of that path (e.g. "/list.ini"), after a
    // delay when one is given.
    bool addFile(const QString &path, const QString &body, int delayMs = 0);
    // Answers every request of that path (any method) with the status and
    // body; mode "drop" closes the connection unanswered, "stall" never
    // answers. Requests record method, target (with the query), headers
    // and the body byte for byte.
    bool respond(const QString &path, int status, const QByteArray &body, const QString &mode = QString());
    // The support forms posted to the log-upload service (a path ending in
    // "/upload.php"), oldest first, as CTestLogUploads::toJson gives them.
    QJsonArray logUploads();
    // The command names of the requests received so far, in order.
    QStringList commands();
    QJsonArray requests();
    void clearRequests();
    // SHA-256 fingerprints of the server's two public keys.
    QJsonObject fingerprints();
    // The server makes a new key pair, answers what it can no longer
    // decrypt with the request to post again; the new fingerprints.
    QJsonObject rotateKey();

private:
    QTemporaryDir m_Folder;
    QProcess m_Process;
    QString m_Name;
    quint16 m_Port = 0;
};
