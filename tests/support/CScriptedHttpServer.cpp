/*
 * Serves scripted HTTP answers, including broken and slow ones, from the event loop of the thread
 * the server lives in. Bytes from a socket gather in its Connection until parseRequest() can cut
 * out a whole request, which is recorded and then answered by answer(). One request per connection
 * is answered at a time; the answering flag holds back the rest. m_Connections owns the records,
 * and since an answer can close its connection, callbacks carry the socket and look the record up
 * again.
 */
#include "CScriptedHttpServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslSocket>
#include <QTcpSocket>

namespace {

// Bounds of what one request may make the server hold.
const int MaxHeadBytes = 64 * 1024;
// A body of exactly this size is still accepted; a larger Content-Length closes the connection
// unanswered.
const qint64 MaxBodyBytes = 64 * 1024 * 1024;

// Codes not listed get a placeholder, for example "HTTP/1.1 503 Status"; clients go by the number.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

bool hasHeaderNamed(const QList<CScriptedHttpServer::Header> &headers, const QByteArray &name)
{
    for (const auto &header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

// The state of one accepted socket. It lives from incomingConnection() to closeConnection() or the
// server's destructor.
struct CScriptedHttpServer::Connection
{
    QTcpSocket *socket = nullptr;
    // Bytes received but not yet parsed; may hold part of a request or several.
    QByteArray input;
    // Set from the moment a request is taken until its answer is fully written. Stalled answers
    // leave it set, so later requests on the connection stay in input.
    bool answering = false;
    bool closeAfterAnswer = false;
    // The part of the body still to be sent, one byte per timer tick.
    QByteArray trickle;
    // Made at the first trickled answer and reused; a child of the socket, which deletes it.
    QTimer *trickleTimer = nullptr;
};

bool CScriptedHttpServer::Request::hasHeader(const QByteArray &name) const
{
    return hasHeaderNamed(headers, name);
}

QByteArray CScriptedHttpServer::Request::header(const QByteArray &name) const
{
    for (const Header &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

// "/dav/a?x=1" gives "/dav/a"; the absolute URL of a proxy request keeps its scheme and host.
QByteArray CScriptedHttpServer::Request::path() const
{
    const int query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

CScriptedHttpServer::CScriptedHttpServer(QObject *parent)
    : QTcpServer(parent)
{
}

CScriptedHttpServer::~CScriptedHttpServer()
{
    close();
    const auto connections = m_Connections.values();
    for (Connection *connection : connections) {
        // Without this, abort() would emit disconnected into closeConnection(), which would delete
        // the record used here.
        connection->socket->disconnect(this);
        connection->socket->abort();
        delete connection->socket;
        delete connection;
    }
}

// Port 0 lets the system pick a free port, so baseUrl() is only useful after this has succeeded.
bool CScriptedHttpServer::start()
{
    return listen(QHostAddress::LocalHost, 0);
}

QString CScriptedHttpServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_Tls ? "https" : "http").arg(serverPort());
}

// Affects connections accepted from now on. The certificate and key are shared with
// enableTunnelTls(); the later call replaces them for both.
void CScriptedHttpServer::enableTls(const QSslCertificate &certificate, const QSslKey &key)
{
    m_Tls = true;
    m_Certificate = certificate;
    m_Key = key;
}

void CScriptedHttpServer::enableTunnelTls(const QSslCertificate &certificate, const QSslKey &key)
{
    m_TunnelTls = true;
    m_Certificate = certificate;
    m_Key = key;
}

// The certificate and key must be set before the handshake starts. VerifyNone means that no
// certificate is asked of the client.
void CScriptedHttpServer::startTls(QSslSocket *socket)
{
    socket->setLocalCertificate(m_Certificate);
    socket->setPrivateKey(m_Key);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->startServerEncryption();
}

void CScriptedHttpServer::enqueue(const Response &response)
{
    m_Queue.enqueue(response);
}

void CScriptedHttpServer::incomingConnection(qintptr descriptor)
{
    // Plain connections are TLS sockets too, so that a proxy tunnel can
    // switch to TLS after its CONNECT.
    auto *socket = new QSslSocket(this);
    socket->setSocketDescriptor(descriptor);
    if (m_Tls)
        startTls(socket);
    ++m_ConnectionCount;
    auto *connection = new Connection;
    connection->socket = socket;
    m_Connections.insert(socket, connection);
    // The lambdas hold the socket, not the record, which may be gone when they run; the lookup
    // then gives null.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (Connection *connection = m_Connections.value(socket))
            closeConnection(connection);
    });
}

void CScriptedHttpServer::onReadyRead(QTcpSocket *socket)
{
    Connection *connection = m_Connections.value(socket);
    if (!connection)
        return;
    connection->input += socket->readAll();
    // An answer may close the connection, which deletes its record.
    while (m_Connections.contains(socket) && !connection->answering && parseRequest(connection)) {
    }
}

// Takes one complete request off the front of the input. Returns true when one was handled, so the
// caller tries again, and false when bytes are missing or the connection was closed.
bool CScriptedHttpServer::parseRequest(Connection *connection)
{
    QByteArray &input = connection->input;
    const int headEnd = input.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (input.size() > MaxHeadBytes)
            closeConnection(connection);
        return false;
    }
    const QList<QByteArray> lines = input.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3) {
        closeConnection(connection);
        return false;
    }
    Request request;
    request.method = requestLine.at(0);
    request.target = requestLine.at(1);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        // Lines without a colon, or with nothing before it, are skipped.
        const int colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
    }
    // toLongLong() clears the flag for an empty or non-numeric value; without the header the body
    // counts as empty.
    bool lengthOk = true;
    const qint64 length = request.hasHeader("Content-Length") ? request.header("Content-Length").toLongLong(&lengthOk) : 0;
    if (!lengthOk || length < 0 || length > MaxBodyBytes) {
        closeConnection(connection);
        return false;
    }
    // The 4 is the blank line's "\r\n\r\n". With the head ending at 34 and a Content-Length of 3,
    // the body starts at 38 and 41 bytes are needed. Until then nothing is removed, and the head
    // is parsed anew on the next data.
    if (input.size() < headEnd + 4 + length)
        return false;
    request.body = input.mid(headEnd + 4, int(length));
    // What follows is the start of the next request and must stay.
    input.remove(0, headEnd + 4 + int(length));

    // Recorded and signalled before the response is chosen: a directly connected slot can still
    // enqueue the answer to this very request, and a handler finds it in requests().
    m_Requests.append(request);
    emit requestReceived();
    if (request.method == "CONNECT" && m_TunnelTls) {
        // A proxy tunnel: the TLS conversation follows on this connection.
        connection->socket->write("HTTP/1.1 200 Connection established\r\n\r\n");
        // The 200 is written first, so it leaves unencrypted. No scripted response is used up, and
        // answering stays false so that the requests inside the tunnel are parsed.
        startTls(static_cast<QSslSocket *>(connection->socket));
        return true;
    }
    connection->answering = true;
    // The connection may be deleted when this returns, so it must not be touched afterwards.
    answer(connection, nextResponse(request));
    return true;
}

CScriptedHttpServer::Response CScriptedHttpServer::nextResponse(const Request &request)
{
    // While responses are queued the handler is not asked; each request uses up one.
    if (!m_Queue.isEmpty())
        return m_Queue.dequeue();
    if (m_Handler)
        return m_Handler(request);
    return m_Fallback;
}

// Sends the response or the fault it scripts. Where several are set the first test wins: drop
// without answer, stall, drop within the body, stall within the body, trickle. Each branch that
// may close the socket returns at once, as the record may be gone.
void CScriptedHttpServer::answer(Connection *connection, const Response &response)
{
    if (response.dropWithoutAnswer) {
        connection->socket->abort();
        return;
    }
    if (response.stall)
        return;

    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const Header &header : response.headers)
        head += header.first + ": " + header.second + "\r\n";
    // A Content-Length given by the script is kept, so it can differ from the real size.
    const bool withLength = !response.noLength && !hasHeaderNamed(response.headers, "Content-Length");
    if (withLength)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (response.noLength)
        head += "Connection: close\r\n";
    head += "\r\n";
    connection->closeAfterAnswer = response.noLength;
    connection->socket->write(head);

    // The head still announces the full size: for a 10-byte body and a value of 4, the client is
    // promised 10 bytes, gets 4 and sees the connection close. 0 sends the head alone.
    if (response.dropAfterBodyBytes >= 0) {
        connection->socket->write(response.body.left(response.dropAfterBodyBytes));
        connection->socket->flush();
        connection->socket->disconnectFromHost();
        return;
    }
    if (response.stallAfterBodyBytes >= 0) {
        connection->socket->write(response.body.left(response.stallAfterBodyBytes));
        return;
    }
    // An empty body takes the normal path below, as there is nothing to trickle.
    if (response.trickleIntervalMs > 0 && !response.body.isEmpty()) {
        connection->trickle = response.body;
        if (!connection->trickleTimer) {
            connection->trickleTimer = new QTimer(connection->socket);
            connect(connection->trickleTimer, &QTimer::timeout, this, [this, socket = connection->socket] {
                if (Connection *c = m_Connections.value(socket))
                    writeTrickle(c);
            });
        }
        // The first byte goes out after one interval: 5 bytes at 200 ms take about a second.
        connection->trickleTimer->start(response.trickleIntervalMs);
        return;
    }
    connection->socket->write(response.body);
    connection->answering = false;
    // Without a length, closing is what tells the client that the body is complete. Otherwise
    // requests already buffered are taken up from the event loop, since no new readyRead need come
    // for them.
    if (connection->closeAfterAnswer)
        connection->socket->disconnectFromHost();
    else if (!connection->input.isEmpty())
        QMetaObject::invokeMethod(this, [this, socket = connection->socket] { onReadyRead(socket); }, Qt::QueuedConnection);
}

void CScriptedHttpServer::writeTrickle(Connection *connection)
{
    connection->socket->write(connection->trickle.left(1));
    connection->trickle.remove(0, 1);
    if (!connection->trickle.isEmpty())
        return;
    connection->trickleTimer->stop();
    connection->answering = false;
    if (connection->closeAfterAnswer)
        connection->socket->disconnectFromHost();
}

void CScriptedHttpServer::closeConnection(Connection *connection)
{
    QTcpSocket *socket = connection->socket;
    if (!m_Connections.contains(socket))
        return;
    // Removed and disconnected before abort(), whose disconnected signal would otherwise lead back
    // here.
    m_Connections.remove(socket);
    socket->disconnect(this);
    if (connection->trickleTimer)
        connection->trickleTimer->stop();
    socket->abort();
    // Deleted later because this can run inside one of the socket's own signals.
    socket->deleteLater();
    delete connection;
}

// Blocks for up to 60 seconds while openssl runs, and leaves <commonName>.crt and .key in the
// folder. The two results are set only once both files could be opened.
bool CScriptedHttpServer::makeCertificate(const QString &folder, const QString &commonName, bool forLocalHost,
                                          QSslCertificate *certificate, QSslKey *key)
{
    const QString certPath = QDir(folder).filePath(commonName + QStringLiteral(".crt"));
    const QString keyPath = QDir(folder).filePath(commonName + QStringLiteral(".key"));
    // -nodes writes the key without a passphrase, so QSslKey can read it unattended.
    QStringList arguments { QStringLiteral("req"),  QStringLiteral("-x509"),   QStringLiteral("-newkey"),
                            QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                            QStringLiteral("2"),    QStringLiteral("-keyout"), keyPath,
                            QStringLiteral("-out"), certPath,                  QStringLiteral("-subj"),
                            QStringLiteral("/CN=") + commonName };
    if (forLocalHost)
        arguments << QStringLiteral("-addext") << QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1");
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        qWarning("openssl req failed: %s", openssl.readAll().constData());
        return false;
    }
    QFile certFile(certPath);
    QFile keyFile(keyPath);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return false;
    *certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
    *key = QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem);
    // Both are null when their PEM data could not be parsed.
    return !certificate->isNull() && !key->isNull();
}
