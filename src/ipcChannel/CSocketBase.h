#pragma once

#include <QAbstractSocket>
#include <QHostAddress>
#include <QList>
#include <QLocalSocket>
#include <QObject>
#include <QSslError>
#include <QSslSocket>

class QAuthenticator;
class QIODevice;
class QNetworkProxy;

// One connection of the debug console over a local, TCP, SSL or UDP socket.
// The console's HTTP server talks to this class only; every operation is
// dispatched on the transport kind and passes the bytes through unchanged.
// An invalid socket (no device, a device of the wrong class, an unknown kind)
// never crashes an operation: it reports error 6 and gives an empty result.
class CSocketBase : public QObject
{
    Q_OBJECT

public:
    // Any other value is an invalid kind (the fixed type keeps it defined).
    enum TSocketType : int
    {
        eLocalSocket = 0,
        eTcpSocket = 1,
        eSslSocket = 2,
        eUdpSocket = 3
    };
    enum TSocketState
    {
        eUnconnectedState = 0,
        eConnectingState = 1,
        eConnectedState = 2,
        eClosingState = 5,
        eHostLookupState = 6,
        eBoundState = 7,
    };
    enum TSocketError
    {
        eConnectionRefusedError = 0,
        eRemoteHostClosedError = 1,
        eHostNotFoundError = 2,
        eSocketResourceError = 3,
        eSocketTimeoutError = 4,
        eNetworkError = 5,
        eUnknownSocketError = 6,
        eProxyError = 7,
        eProxyAuthenticationRequiredError = 8,
        eSslHandshakeFailedError = 9,
        eAddressInUseError = 10,
    };
    // QSslError codes 0 to 22 as they are, NoSslSupport as 24, others as 23.
    using TSslError = int;
    enum TSslSocketMode
    {
        eUnencryptedMode = 0,
        eSslClientMode = 1,
        eSslServerMode = 2
    };

    // At most this many bytes per read.
    static const qint64 MaxReadSize = 81920;

    CSocketBase(QIODevice *device, TSocketType type, QObject *parent = nullptr);
    ~CSocketBase() override;

    bool isValid();
    bool initialize();
    bool finalize();

    void disconnectFromHost();
    QString peerAddress();
    qint64 bytesAvailable();
    QByteArray read();
    qint64 write(const char *data, qint64 size);
    qint64 write(const QByteArray &data);

    TSocketType type() const { return m_Type; }
    QIODevice *device() const { return m_Device; }

    static TSocketError mapError(QLocalSocket::LocalSocketError error);
    static TSocketError mapError(QAbstractSocket::SocketError error);
    static TSocketState mapState(QLocalSocket::LocalSocketState state);
    static TSocketState mapState(QAbstractSocket::SocketState state);
    static TSslError mapSslError(QSslError::SslError error);
    static TSslSocketMode mapMode(QSslSocket::SslMode mode);
    // "a.b.c.d:port", "[v6]:port", the port alone for 0.0.0.0, and the
    // empty text for a null address with port 0.
    static QString peerAddressText(const QHostAddress &address, quint16 port);

signals:
    void stateChanged(CSocketBase::TSocketState state);
    void error(const QString &message, CSocketBase::TSocketError error);
    void connected();
    void disconnected();
    void readyRead();
    void hostFound();
    void proxyAuthenticationRequired(const QNetworkProxy &proxy, QAuthenticator *authenticator);
    void encrypted();
    void sslErrors(const QList<CSocketBase::TSslError> &errors);
    void encryptedBytesWritten(qint64 written);
    void sslModeChanged(CSocketBase::TSslSocketMode mode);

protected slots:
    void onError(QLocalSocket::LocalSocketError socketError);
    void onError(QAbstractSocket::SocketError socketError);
    void onStateChanged(QLocalSocket::LocalSocketState socketState);
    void onStateChanged(QAbstractSocket::SocketState socketState);
    void onSslErrors(const QList<QSslError> &errors);
    void onModeChanged(QSslSocket::SslMode mode);
    void onDeviceDestroyed(QObject *ptr);

private:
    bool checkValid();
    QLocalSocket *localSocket() const;
    QAbstractSocket *abstractSocket() const;
    bool isStream() const;

    QIODevice *m_Device = nullptr;
    TSocketType m_Type;
};

Q_DECLARE_METATYPE(CSocketBase::TSocketError)
Q_DECLARE_METATYPE(CSocketBase::TSocketState)
