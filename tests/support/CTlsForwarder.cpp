/*
 * Ends TLS for each incoming connection and relays the decrypted bytes to a plain local port.
 * Every client socket is paired with its own backend socket, and signal connections between the
 * two carry the data and the shutdown, so the forwarder needs a running event loop.
 */
#include "CTlsForwarder.h"

#include <QSslSocket>
#include <QTcpSocket>

CTlsForwarder::CTlsForwarder(const QSslCertificate &certificate, const QSslKey &key, quint16 backendPort,
                             QObject *parent)
    : QTcpServer(parent)
    , m_Certificate(certificate)
    , m_Key(key)
    , m_BackendPort(backendPort)
{
}

bool CTlsForwarder::start()
{
    // Port 0 lets the system choose, so baseUrl() is meaningful after a successful start().
    return listen(QHostAddress::LocalHost, 0);
}

QString CTlsForwarder::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(serverPort());
}

void CTlsForwarder::incomingConnection(qintptr descriptor)
{
    auto *client = new QSslSocket(this);
    auto *backend = new QTcpSocket(this);
    if (!client->setSocketDescriptor(descriptor)) {
        client->deleteLater();
        backend->deleteLater();
        return;
    }
    client->setLocalCertificate(m_Certificate);
    client->setPrivateKey(m_Key);
    client->setPeerVerifyMode(QSslSocket::VerifyNone);
    // Bytes read before the backend is connected wait in the sockets' buffers.
    const auto pass = [](QAbstractSocket *from, QAbstractSocket *to) {
        if (to->state() == QAbstractSocket::ConnectedState && from->bytesAvailable() > 0)
            to->write(from->readAll());
    };
    // The backend is contacted once the handshake is done, so a client that fails it opens no
    // backend connection.
    connect(client, &QSslSocket::encrypted, backend, [this, backend] {
        backend->connectToHost(QHostAddress::LocalHost, m_BackendPort);
    });
    // Passes on what the client sent while the backend was still connecting; readyRead does not
    // repeat for those bytes.
    connect(backend, &QTcpSocket::connected, client, [pass, client, backend] { pass(client, backend); });
    connect(client, &QSslSocket::readyRead, backend, [pass, client, backend] { pass(client, backend); });
    connect(backend, &QTcpSocket::readyRead, client, [pass, client, backend] { pass(backend, client); });
    // Either side's end closes both. The backend's last bytes are written first, as
    // disconnectFromHost() still sends pending data before it closes.
    const auto close = [client, backend] {
        if (backend->bytesAvailable() > 0 && client->state() == QAbstractSocket::ConnectedState)
            client->write(backend->readAll());
        client->disconnectFromHost();
        backend->disconnectFromHost();
        client->deleteLater();
        backend->deleteLater();
    };
    connect(client, &QSslSocket::disconnected, this, close);
    connect(backend, &QTcpSocket::disconnected, this, close);
    client->startServerEncryption();
}
