/*
 * Opens one listener in the constructor, either a local socket or a TCP server, and forwards its
 * newConnection signal. The listener is stored in m_Server only after listen succeeded, so a
 * refused or failed start leaves the pointer null and the accessors give empty values; callers
 * find out through isListening. After newConnection, nextPendingConnection takes the accepted
 * socket and wraps it in a CSocketBase of the same kind.
 */
#include "ipcChannel/CServerBase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QUdpSocket>
#include <sys/stat.h>
#include <unistd.h>

#include "cryptography/CSecureRandom.h"
#include "ipcChannel/CTcpSslServer.h"
#include "kernel/CSettings.h"
#include "core/CGlobal.h"
#include "threading/logging/CLogStream.h"

namespace {

QString localSocketPath(const QString &localName)
{
    if (QDir::isAbsolutePath(localName))
        return localName;
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A variable that names a missing folder is treated like an unset one.
    if (folder.isEmpty() || !QDir(folder).exists()) {
        folder = sSettings()->getDataPath().toString();
        QDir().mkpath(folder);
    }
    // The process ID keeps two running instances apart: process 4711 gets korvalink-console-4711.
    const QString name = localName.isEmpty()
        ? QStringLiteral("korvalink-console-%1").arg(QCoreApplication::applicationPid())
        : localName;
    return QDir(folder).filePath(name);
}

// A socket file left at path by an earlier run is removed; any other file
// stays, and the server does not listen there.
bool removeStaleSocket(const QString &path)
{
    struct stat info;
    const QByteArray native = QFile::encodeName(path);
    // lstat looks at the entry itself, so a symbolic link to a socket counts as another file and
    // stays. A failing lstat is taken as nothing to remove; if the path is unusable, listen
    // reports it.
    if (::lstat(native.constData(), &info) != 0)
        return true;
    if (!S_ISSOCK(info.st_mode))
        return false;
    return ::unlink(native.constData()) == 0;
}

// Turns 16 random bytes into hexadecimal, two digits a byte, so 0x0a 0xff starts the token with
// "0aff". An empty result means that no random bytes were to be had, and the caller must not go
// on.
QString randomToken()
{
    unsigned char bytes[16];
    if (!secureRandomBytes(bytes, int(sizeof bytes)))
        return QString();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), int(sizeof bytes)).toHex());
}

} // namespace

CServerBase::CServerBase(const QString &localName, QObject *parent)
    : QObject(parent)
    , m_Type(CSocketBase::eLocalSocket)
{
    listenLocal(localName);
}

CServerBase::CServerBase(
    CSocketBase::TSocketType type, const QHostAddress &address, quint16 port, QObject *parent)
    : QObject(parent)
    , m_Type(type)
{
    if (type == CSocketBase::eUdpSocket) {
        ZQ_CRITICAL << "console server: the udp kind offers no byte stream and is refused";
        return;
    }
    if (type != CSocketBase::eTcpSocket && type != CSocketBase::eSslSocket) {
        ZQ_CRITICAL << "console server: kind" << int(type) << "is not a network kind";
        return;
    }
    if (!address.isLoopback()) {
        ZQ_CRITICAL << "console server: refused to listen on" << address.toString() << "(loopback only)";
        return;
    }
    listenTcp(address, port);
}

// The listener goes before the base class deletes the other children. Accepted local sockets are
// children of their QLocalServer and go with it; the CSocketBase wrappers still exist then and
// clear their device pointers through onDeviceDestroyed.
CServerBase::~CServerBase() { delete m_Server.data(); }

void CServerBase::listenLocal(const QString &localName)
{
    auto *server = new QLocalServer(this);
    // The access option has to be set before listen, because it is applied when the socket file is
    // created.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = localSocketPath(localName);
    // listen fails on a path that already exists, so a leftover socket must be gone first. A
    // socket that cannot be unlinked ends the start here too.
    if (!removeStaleSocket(path)) {
        ZQ_CRITICAL << "console server: refused to replace" << path << "(not a socket)";
        delete server;
        return;
    }
    if (!server->listen(path)) {
        ZQ_CRITICAL << "console server: cannot listen on" << path << server->errorString();
        delete server;
        return;
    }
    // Connecting after listen misses nothing, since new connections are announced from the event
    // loop.
    connect(server, &QLocalServer::newConnection, this, &CServerBase::newConnection);
    m_Server = server;
}

void CServerBase::listenTcp(const QHostAddress &address, quint16 port)
{
    // The token is made before the port is opened, so the server is never reachable without one.
    // It stays set when listen fails below; a token is therefore no sign of a listening server.
    m_AccessToken = randomToken();
    if (m_AccessToken.isEmpty()) {
        ZQ_CRITICAL << "console server: no random token, not listening";
        return;
    }
    auto *server = new CTcpSslServer(m_Type == CSocketBase::eSslSocket, this);
    if (!server->listen(address, port)) {
        ZQ_CRITICAL << "console server: cannot listen on" << address.toString() << port
                    << server->errorString();
        delete server;
        return;
    }
    connect(server, &QTcpServer::newConnection, this, &CServerBase::newConnection);
    m_Server = server;
}

bool CServerBase::isListening() const
{
    if (auto *local = qobject_cast<QLocalServer *>(m_Server.data()))
        return local->isListening();
    if (auto *tcp = qobject_cast<QTcpServer *>(m_Server.data()))
        return tcp->isListening();
    return false;
}

QString CServerBase::serverName() const
{
    auto *local = qobject_cast<QLocalServer *>(m_Server.data());
    return local ? local->fullServerName() : QString();
}

quint16 CServerBase::serverPort() const
{
    auto *tcp = qobject_cast<QTcpServer *>(m_Server.data());
    // When port 0 was asked for, this is the port the system picked.
    return tcp ? tcp->serverPort() : 0;
}

QHostAddress CServerBase::serverAddress() const
{
    auto *tcp = qobject_cast<QTcpServer *>(m_Server.data());
    return tcp ? tcp->serverAddress() : QHostAddress();
}

void CServerBase::setSslConfiguration(const QSslConfiguration &configuration)
{
    // Does nothing for the local kind or when no server was started.
    if (auto *tcp = dynamic_cast<CTcpSslServer *>(m_Server.data()))
        tcp->setSslConfiguration(configuration);
}

// Checks that the listener exists and that its class fits m_Type. A missing listener gives false
// silently; only a mismatch is logged.
bool CServerBase::isValid()
{
    QObject *server = m_Server.data();
    if (!server)
        return false;
    bool matches = false;
    switch (m_Type) {
    case CSocketBase::eLocalSocket:
        matches = qobject_cast<QLocalServer *>(server);
        break;
    case CSocketBase::eTcpSocket:
    case CSocketBase::eSslSocket:
        matches = dynamic_cast<CTcpSslServer *>(server);
        break;
    case CSocketBase::eUdpSocket:
        matches = qobject_cast<QUdpSocket *>(server);
        break;
    }
    if (!matches)
        ZQ_CRITICAL << "server not valid";
    return matches;
}

bool CServerBase::hasPendingConnections()
{
    if (!isValid())
        return false;
    if (auto *local = qobject_cast<QLocalServer *>(m_Server.data()))
        return local->hasPendingConnections();
    if (auto *tcp = qobject_cast<QTcpServer *>(m_Server.data()))
        return tcp->hasPendingConnections();
    // isValid has passed, so an object that is neither of the two servers is a QUdpSocket and the
    // cast cannot give null.
    return qobject_cast<QUdpSocket *>(m_Server.data())->hasPendingDatagrams();
}

CSocketBase *CServerBase::nextPendingConnection()
{
    if (!isValid())
        return nullptr;
    QIODevice *device = nullptr;
    if (auto *local = qobject_cast<QLocalServer *>(m_Server.data()))
        device = local->nextPendingConnection();
    else if (auto *tcp = qobject_cast<QTcpServer *>(m_Server.data()))
        device = tcp->nextPendingConnection();
    else
        device = qobject_cast<QUdpSocket *>(m_Server.data());
    // No connection is waiting, for example because an earlier call already took it.
    if (!device)
        return nullptr;
    // The wrapper is a child of this server and is deleted with it at the latest; a caller may
    // delete it sooner.
    return new CSocketBase(device, m_Type, this);
}
