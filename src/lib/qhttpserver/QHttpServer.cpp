/*
 * Takes waiting sockets from the transport and wraps each accepted one in a QHttpConnection, whose
 * requests are passed on as this object's own signal. The open count rises when a connection is
 * made and falls when it is destroyed, and it is what newConnection holds against MaxConnections.
 */
#include "lib/qhttpserver/QHttpServer.h"

#include "ipcChannel/CServerBase.h"
#include "lib/qhttpserver/QHttpConnection.h"
#include "lib/qhttpserver/QHttpRequest.h"
#include "lib/qhttpserver/QHttpResponse.h"
#include "threading/logging/CLogStream.h"

QHttpServer::QHttpServer(CServerBase *server, QObject *parent)
    : QObject(parent)
    , m_Server(server)
{
    if (server && !connect(server, &CServerBase::newConnection, this, &QHttpServer::newConnection))
        zqPrintAssert("connect_result", __FILE__, __LINE__);
}

void QHttpServer::newConnection()
{
    // Loops until the queue is empty, so sockets that arrived together are all handled by one
    // call.
    while (m_Server && m_Server->hasPendingConnections()) {
        CSocketBase *socket = m_Server->nextPendingConnection();
        if (!socket)
            break;
        // With 16 open, the seventeenth socket ends here. No connection object takes it over, so
        // it is deleted here, and the loop goes on to the next one.
        if (m_OpenConnections >= MaxConnections) {
            ZQ_WARNING << "console connection refused:" << m_OpenConnections << "connections are open";
            socket->disconnectFromHost();
            socket->deleteLater();
            continue;
        }
        auto *connection = new QHttpConnection(socket, this);
        ++m_OpenConnections;
        // A place becomes free when the connection object is destroyed, not when its socket starts
        // to close.
        connect(connection, &QObject::destroyed, this, [this] { --m_OpenConnections; });
        connect(connection, &QHttpConnection::newRequest, this, &QHttpServer::newRequest);
    }
}

QString QHttpServer::statusText(int status)
{
    static const QHash<int, QString> texts {
        { 100, QStringLiteral("Continue") },
        { 200, QStringLiteral("OK") },
        { 201, QStringLiteral("Created") },
        { 204, QStringLiteral("No Content") },
        { 301, QStringLiteral("Moved Permanently") },
        { 302, QStringLiteral("Found") },
        { 304, QStringLiteral("Not Modified") },
        { 400, QStringLiteral("Bad Request") },
        { 401, QStringLiteral("Unauthorized") },
        { 403, QStringLiteral("Forbidden") },
        { 404, QStringLiteral("Not Found") },
        { 405, QStringLiteral("Method Not Allowed") },
        { 408, QStringLiteral("Request Timeout") },
        { 413, QStringLiteral("Payload Too Large") },
        { 431, QStringLiteral("Request Header Fields Too Large") },
        { 500, QStringLiteral("Internal Server Error") },
        { 501, QStringLiteral("Not Implemented") },
        { 503, QStringLiteral("Service Unavailable") },
    };
    // An unlisted code gives an empty text, so 418 makes the status line "HTTP/1.1 418 " with
    // nothing after the space.
    return texts.value(status);
}
