/*
 * Puts one interface over QLocalSocket and QAbstractSocket. The constructor connects the device's
 * signals; the slots translate Qt's error and state values into the class's own enumerations and
 * emit them again. The operations first call checkValid and then work on the socket that
 * localSocket or abstractSocket returns for m_Type. The wrapper takes over a device it could
 * connect to: finalize, also run by the destructor, cuts the connections and schedules the
 * deletion. If the device is destroyed first, onDeviceDestroyed clears the pointer.
 */
#include "ipcChannel/CSocketBase.h"

#include <QDebug>
#include <QMetaType>

#include "threading/logging/CLogStream.h"

namespace {

const char *const InvalidSocketMessage = "internal Error: Socket invailed";

} // namespace

CSocketBase::CSocketBase(QIODevice *device, TSocketType type, QObject *parent)
    : QObject(parent)
    , m_Device(device)
    , m_Type(type)
{
    // Queued connections can carry these types only once they are registered, and the names must
    // match the spelling used in the signals.
    qRegisterMetaType<CSocketBase::TSocketError>("CSocketBase::TSocketError");
    qRegisterMetaType<CSocketBase::TSocketState>("CSocketBase::TSocketState");
    qRegisterMetaType<QLocalSocket::LocalSocketState>("QLocalSocket::LocalSocketState");
    qRegisterMetaType<QLocalSocket::LocalSocketError>("QLocalSocket::LocalSocketError");
    qRegisterMetaType<QAbstractSocket::SocketState>("QAbstractSocket::SocketState");
    qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
    // An error emitted during this call reaches nobody, as no one can be connected yet; callers
    // learn of a bad device from isValid.
    initialize();
}

CSocketBase::~CSocketBase() { finalize(); }

QLocalSocket *CSocketBase::localSocket() const
{
    return m_Type == eLocalSocket ? qobject_cast<QLocalSocket *>(m_Device) : nullptr;
}

// Null when the device's class does not fit the kind, which isValid uses to detect a mismatch.
QAbstractSocket *CSocketBase::abstractSocket() const
{
    const bool remote = m_Type == eTcpSocket || m_Type == eSslSocket || m_Type == eUdpSocket;
    return remote ? qobject_cast<QAbstractSocket *>(m_Device) : nullptr;
}

// UDP delivers datagrams, so the byte operations return empty results for it.
bool CSocketBase::isStream() const
{
    return m_Type == eLocalSocket || m_Type == eTcpSocket || m_Type == eSslSocket;
}

// A socket that is not connected counts as valid here, although Qt's own isValid would say false:
// the wrapper must stay usable while connecting or closing. Only a socket that claims to be
// connected is asked itself.
bool CSocketBase::isValid()
{
    bool valid = false;
    if (!m_Device) {
        ZQ_CRITICAL << "Device == 0 type=" << int(m_Type);
    } else if (m_Type == eLocalSocket) {
        if (QLocalSocket *socket = localSocket())
            valid = socket->state() != QLocalSocket::ConnectedState || socket->isValid();
        else
            ZQ_CRITICAL << "Type does not match Pointer" << int(m_Type);
    } else if (m_Type == eTcpSocket || m_Type == eSslSocket || m_Type == eUdpSocket) {
        if (QAbstractSocket *socket = abstractSocket())
            valid = socket->state() != QAbstractSocket::ConnectedState || socket->isValid();
        else
            ZQ_CRITICAL << "Type does not match Pointer" << int(m_Type);
    } else {
        ZQ_CRITICAL << "unknown TSocketType";
    }
    // The signal is emitted on each failed check, not just the first. A directly connected slot
    // that calls another operation of this object would come back here and recurse.
    if (!valid)
        emit error(QString::fromLatin1(InvalidSocketMessage), eUnknownSocketError);
    return valid;
}

bool CSocketBase::checkValid()
{
    if (isValid())
        return true;
    ZQ_CRITICAL << "invalid";
    return false;
}

// The constructor has already called this; a second call on a valid device would connect the
// signals again and forward each of them twice. The result tells only whether the socket was
// valid, because a failed connect is reported through zqPrintAssert and still gives true.
bool CSocketBase::initialize()
{
    if (!checkValid())
        return false;
    // The results are gathered with &= so that one failed connect does not keep the later ones
    // from being made.
    bool ok = true;
    if (QLocalSocket *socket = localSocket()) {
        ZQ_LOG << "initializing Local Socket " << socket;
        ok &= bool(connect(socket, &QLocalSocket::errorOccurred, this,
            qOverload<QLocalSocket::LocalSocketError>(&CSocketBase::onError)));
        ok &= bool(connect(socket, &QLocalSocket::stateChanged, this,
            qOverload<QLocalSocket::LocalSocketState>(&CSocketBase::onStateChanged)));
        ok &= bool(connect(socket, &QLocalSocket::connected, this, &CSocketBase::connected));
        ok &= bool(connect(socket, &QLocalSocket::disconnected, this, &CSocketBase::disconnected));
        ok &= bool(connect(socket, &QLocalSocket::readyRead, this, &CSocketBase::readyRead));
    } else if (QAbstractSocket *socket = abstractSocket()) {
        if (m_Type == eSslSocket) {
            // A device of the SSL kind that is no QSslSocket goes without these three signals but
            // still gets the common ones below.
            if (QSslSocket *ssl = qobject_cast<QSslSocket *>(socket)) {
                ok &= bool(connect(ssl, qOverload<const QList<QSslError> &>(&QSslSocket::sslErrors), this,
                    &CSocketBase::onSslErrors));
                ok &= bool(connect(ssl, &QSslSocket::encrypted, this, &CSocketBase::encrypted));
                ok &= bool(connect(
                    ssl, &QSslSocket::encryptedBytesWritten, this, &CSocketBase::encryptedBytesWritten));
            }
        }
        ZQ_LOG << "initializing Remote Socket " << socket;
        ok &= bool(connect(socket, &QAbstractSocket::errorOccurred, this,
            qOverload<QAbstractSocket::SocketError>(&CSocketBase::onError)));
        ok &= bool(connect(socket, &QAbstractSocket::stateChanged, this,
            qOverload<QAbstractSocket::SocketState>(&CSocketBase::onStateChanged)));
        ok &= bool(connect(socket, &QAbstractSocket::connected, this, &CSocketBase::connected));
        ok &= bool(connect(socket, &QAbstractSocket::disconnected, this, &CSocketBase::disconnected));
        ok &= bool(connect(socket, &QAbstractSocket::readyRead, this, &CSocketBase::readyRead));
    }
    // Needed for both socket classes: without it m_Device would dangle after the device is deleted
    // elsewhere.
    ok &= bool(connect(m_Device, &QObject::destroyed, this, &CSocketBase::onDeviceDestroyed));
    if (!ok)
        zqPrintAssert("connect_result", __FILE__, __LINE__);
    return true;
}

// Releases the device. A device that is already gone counts as success, so a second call after a
// successful one is harmless and just logs a warning.
bool CSocketBase::finalize()
{
    if (!m_Device) {
        ZQ_WARNING << "device already gone";
        return true;
    }
    // Removes all connections from the device to this object, including destroyed, so the later
    // deletion does not call back. It gives false when there was none to remove, as after an
    // initialize that found the device invalid; the device is then neither deleted nor forgotten.
    if (!disconnect(m_Device, nullptr, this, nullptr)) {
        ZQ_LOG << "disconnected.";
        return false;
    }
    // deleteLater and not delete, because this may run inside a slot that the device's own signal
    // has called.
    m_Device->deleteLater();
    m_Device = nullptr;
    return true;
}

// Both socket classes first send what is still waiting to be written and then close, so the
// disconnected signal may come later. Nothing happens for UDP.
void CSocketBase::disconnectFromHost()
{
    if (!checkValid())
        return;
    if (QLocalSocket *socket = localSocket())
        socket->disconnectFromServer();
    else if (m_Type != eUdpSocket)
        abstractSocket()->disconnectFromHost();
}

QString CSocketBase::peerAddress()
{
    if (!checkValid())
        return QString();
    if (QLocalSocket *socket = localSocket())
        return socket->fullServerName();
    if (m_Type == eUdpSocket)
        return QString();
    // Not null: checkValid has confirmed the class, and the local and UDP kinds have returned
    // above.
    const QAbstractSocket *socket = abstractSocket();
    return peerAddressText(socket->peerAddress(), socket->peerPort());
}

// A result of 0 can mean no data, an invalid socket or the UDP kind.
qint64 CSocketBase::bytesAvailable()
{
    if (!checkValid() || !isStream())
        return 0;
    return m_Device->bytesAvailable();
}

QByteArray CSocketBase::read()
{
    if (!checkValid() || !isStream())
        return QByteArray();
    // A larger backlog takes several calls: 200000 waiting bytes come as 81920, 81920 and 36160.
    // readyRead announces new data only, so a reader should go on until the result is empty.
    return m_Device->read(MaxReadSize);
}

qint64 CSocketBase::write(const char *data, qint64 size)
{
    if (!checkValid() || !isStream())
        return 0;
    // The device's own failure gives -1, whereas an invalid or UDP socket gave 0 above. Callers
    // have to handle both, and a count smaller than size.
    return m_Device->write(data, size);
}

qint64 CSocketBase::write(const QByteArray &data) { return write(data.constData(), data.size()); }

QString CSocketBase::peerAddressText(const QHostAddress &address, quint16 port)
{
    QString text;
    if (!address.isNull())
        text = address.toString();
    if (text == QLatin1String("0.0.0.0"))
        text.clear();
    // Without a port the address stands alone, an IPv6 one without brackets.
    if (port == 0)
        return text;
    // A colon marks an IPv6 address; the brackets keep its colons apart from the port, so ::1 with
    // port 80 gives "[::1]:80".
    if (text.contains(QLatin1Char(':')))
        return QStringLiteral("[%1]:%2").arg(text).arg(port);
    if (!text.isEmpty())
        return QStringLiteral("%1:%2").arg(text).arg(port);
    return QString::number(port);
}

// The local names are matched to their network counterparts: PeerClosedError becomes
// eRemoteHostClosedError and ServerNotFoundError becomes eHostNotFoundError. Codes not listed,
// such as SocketAccessError, become eUnknownSocketError.
CSocketBase::TSocketError CSocketBase::mapError(QLocalSocket::LocalSocketError error)
{
    switch (error) {
    case QLocalSocket::ConnectionRefusedError:
        return eConnectionRefusedError;
    case QLocalSocket::PeerClosedError:
        return eRemoteHostClosedError;
    case QLocalSocket::ServerNotFoundError:
        return eHostNotFoundError;
    case QLocalSocket::SocketResourceError:
        return eSocketResourceError;
    case QLocalSocket::SocketTimeoutError:
        return eSocketTimeoutError;
    case QLocalSocket::ConnectionError:
        return eNetworkError;
    default:
        return eUnknownSocketError;
    }
}

CSocketBase::TSocketError CSocketBase::mapError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return eConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return eRemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return eHostNotFoundError;
    case QAbstractSocket::SocketResourceError:
        return eSocketResourceError;
    case QAbstractSocket::SocketTimeoutError:
        return eSocketTimeoutError;
    case QAbstractSocket::NetworkError:
        return eNetworkError;
    // These five proxy failures share one code; only the request for authentication below stays
    // distinct, as a caller can answer it with credentials.
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError:
        return eProxyError;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return eProxyAuthenticationRequiredError;
    case QAbstractSocket::SslHandshakeFailedError:
        return eSslHandshakeFailedError;
    case QAbstractSocket::AddressInUseError:
        return eAddressInUseError;
    default:
        return eUnknownSocketError;
    }
}

CSocketBase::TSocketState CSocketBase::mapState(QLocalSocket::LocalSocketState state)
{
    switch (state) {
    case QLocalSocket::ConnectingState:
        return eConnectingState;
    case QLocalSocket::ConnectedState:
        return eConnectedState;
    case QLocalSocket::ClosingState:
        return eClosingState;
    // Local sockets know no lookup or bound state, so what is left here is the unconnected one.
    default:
        return eUnconnectedState;
    }
}

CSocketBase::TSocketState CSocketBase::mapState(QAbstractSocket::SocketState state)
{
    switch (state) {
    case QAbstractSocket::ConnectingState:
        return eConnectingState;
    case QAbstractSocket::ConnectedState:
        return eConnectedState;
    case QAbstractSocket::ClosingState:
        return eClosingState;
    case QAbstractSocket::HostLookupState:
        return eHostLookupState;
    case QAbstractSocket::BoundState:
        return eBoundState;
    // ListeningState has no counterpart and also ends up as unconnected.
    default:
        return eUnconnectedState;
    }
}

// CertificateExpired, for instance, keeps its code 6, while UnspecifiedError, which is -1 in Qt,
// fails the range test and becomes 23.
CSocketBase::TSslError CSocketBase::mapSslError(QSslError::SslError error)
{
    const int code = int(error);
    if (code >= 0 && code <= 22)
        return code;
    return error == QSslError::NoSslSupport ? 24 : 23;
}

CSocketBase::TSslSocketMode CSocketBase::mapMode(QSslSocket::SslMode mode)
{
    switch (mode) {
    case QSslSocket::SslClientMode:
        return eSslClientMode;
    case QSslSocket::SslServerMode:
        return eSslServerMode;
    default:
        return eUnencryptedMode;
    }
}

void CSocketBase::onError(QLocalSocket::LocalSocketError socketError)
{
    // The text comes from the device at this moment, the code from the signal.
    emit error(m_Device ? m_Device->errorString() : QString(), mapError(socketError));
}

void CSocketBase::onError(QAbstractSocket::SocketError socketError)
{
    emit error(m_Device ? m_Device->errorString() : QString(), mapError(socketError));
}

void CSocketBase::onStateChanged(QLocalSocket::LocalSocketState socketState)
{
    emit stateChanged(mapState(socketState));
}

void CSocketBase::onStateChanged(QAbstractSocket::SocketState socketState)
{
    emit stateChanged(mapState(socketState));
}

// Passes on one code per error in the same order. It only reports: nothing here calls
// ignoreSslErrors, so a receiver that wants to accept an error has to do that on the device
// itself.
void CSocketBase::onSslErrors(const QList<QSslError> &errors)
{
    QList<TSslError> codes;
    for (const QSslError &sslError : errors)
        codes.append(mapSslError(sslError.error()));
    emit sslErrors(codes);
}

void CSocketBase::onModeChanged(QSslSocket::SslMode mode) { emit sslModeChanged(mapMode(mode)); }

// The object is already in its destructor when destroyed arrives, so ptr may be compared but not
// used as a socket. Clearing m_Device makes later operations report an invalid socket and keeps
// finalize from touching freed memory.
void CSocketBase::onDeviceDestroyed(QObject *ptr)
{
    if (ptr == m_Device) {
        ZQ_TRACE << "";
        m_Device = nullptr;
    } else {
        ZQ_WARNING << "";
    }
}
