/*
 * Turns each accepted descriptor into a socket and queues it for the server's user only after the
 * checks have passed. Each refusal deletes the socket and returns, so a rejected connection is
 * never queued. The ssl configuration has to be set before clients connect, as it is read for each
 * connection.
 */
#include "ipcChannel/CTcpSslServer.h"

#include <QSslKey>
#include <QSslSocket>

#include "threading/logging/CLogStream.h"

CTcpSslServer::CTcpSslServer(bool ssl, QObject *parent)
    : QTcpServer(parent)
    , m_Ssl(ssl)
{
}

void CTcpSslServer::incomingConnection(qintptr socketDescriptor)
{
    QTcpSocket *socket = m_Ssl ? new QSslSocket(this) : new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        ZQ_WARNING << "console connection not taken:" << socket->errorString();
        delete socket;
        return;
    }
    if (!socket->peerAddress().isLoopback()) {
        ZQ_WARNING << "console connection from outside the loopback host refused";
        socket->abort();
        delete socket;
        return;
    }
    if (m_Ssl) {
        // The ssl kind never serves in the clear: without a certificate and
        // key there is no encryption to start.
        if (m_SslConfiguration.localCertificate().isNull() || m_SslConfiguration.privateKey().isNull()) {
            ZQ_WARNING << "console connection dropped: the ssl kind has no certificate and key";
            socket->abort();
            delete socket;
            return;
        }
        QSslSocket *ssl = static_cast<QSslSocket *>(socket);
        ssl->setSslConfiguration(m_SslConfiguration);
        // This only begins the handshake, so the socket is queued below before encryption is
        // established.
        ssl->startServerEncryption();
    }
    addPendingConnection(socket);
}
