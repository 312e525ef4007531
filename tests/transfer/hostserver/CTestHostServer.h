#pragma once

#include <QByteArray>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>

#include "CScriptedHttpServer.h"

// A host server for tests: serves the Spaces below a folder with the layout
// the client relies on ("<Space path>/<user>/protolog/<n>.log", "last.log",
// "data/", "public/"). Ranged GETs with Seek-Pos and Maximum-Length, PUTs
// appended ("Seek-Pos: EOF") or stored at their offset with the MD5 check
// of the last block, sessions opened by "LOGIN" whose key codes every other
// command must answer, RENAME, REMOVE, DELETE and the encrypted "newspace"
// and "ping" commands of a personal server. A second port serves the same files as a
// plain storage service, for redirects.
//
// The test steers it through "/_control/": POST "faults" (a JSON array of
// faults to answer instead of the normal reply), GET "requests" (what was
// received, as JSON), POST "clear".
class CTestHostServer : public QObject
{
    Q_OBJECT

public:
    CTestHostServer(const QString &root, const QString &passwordHex, QObject *parent = nullptr);

    bool start();
    quint16 port() const { return m_Host.port(); }
    quint16 storagePort() const { return m_Storage.port(); }

    // The key code that answers the next code for the password text.
    static QByteArray keyCode(const QString &passwordHex, const QByteArray &nextCode);

private:
    struct Fault
    {
        QByteArray method;
        QByteArray pathSuffix;
        QJsonObject details;
        int count = 1;
    };
    struct Session
    {
        QByteArray nextCode;
    };

    CScriptedHttpServer::Response handle(const CScriptedHttpServer::Request &request);
    CScriptedHttpServer::Response handleControl(const CScriptedHttpServer::Request &request);
    CScriptedHttpServer::Response handleStorage(const CScriptedHttpServer::Request &request);
    CScriptedHttpServer::Response handleGet(const CScriptedHttpServer::Request &request, const QString &file,
                                            bool withLength);
    CScriptedHttpServer::Response handlePut(const CScriptedHttpServer::Request &request, const QString &file);
    CScriptedHttpServer::Response handlePost(const CScriptedHttpServer::Request &request, const QString &file);
    CScriptedHttpServer::Response handleNewSpace(const CScriptedHttpServer::Request &request,
                                                 const QByteArray &plain);
    // The encrypted ping of a personal-server access test: answers with the
    // request time under the same key, or, as a "PING" fault's kind asks,
    // an empty body, another key ("otherkey"), another time ("othertime")
    // or a document of another form ("plain").
    CScriptedHttpServer::Response handlePing(const CScriptedHttpServer::Request &request, const QByteArray &plain);
    CScriptedHttpServer::Response faultResponse(const Fault &fault, const CScriptedHttpServer::Request &request);
    bool takeFault(const CScriptedHttpServer::Request &request, Fault &fault);
    // The file below the root for a request path; empty when it would leave
    // the root.
    QString fileFor(const QByteArray &path) const;
    bool checkKeyCode(const CScriptedHttpServer::Request &request);
    // A reply within a session carries the next code to answer.
    void withNextCode(CScriptedHttpServer::Response &response, const QByteArray &session);
    void record(const CScriptedHttpServer::Request &request);

    static CScriptedHttpServer::Response hostServerError(int httpStatus, qint32 errorCode, quint32 status = 0);

    QString m_Root;
    QString m_PasswordHex;
    CScriptedHttpServer m_Host;
    CScriptedHttpServer m_Storage;
    QList<Fault> m_Faults;
    QMap<QByteArray, Session> m_Sessions;
    QJsonArray m_Requests;
};
