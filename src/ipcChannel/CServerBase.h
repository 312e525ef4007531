#pragma once

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>

#include "ipcChannel/CSocketBase.h"

// The listening side of the debug console's transport: hands out a
// CSocketBase for every accepted connection. It answers only its owner: the
// local kind listens on a socket that only the user may open, the tcp and
// ssl kinds listen on the loopback host only and carry a random token that
// every request must present (accessToken). The udp kind offers no byte
// stream and is refused.
class CServerBase : public QObject
{
    Q_OBJECT

public:
    // The local kind on localName: a full path, or a name placed in
    // $XDG_RUNTIME_DIR (the data folder when that is not set); empty gives a
    // name of this process.
    explicit CServerBase(const QString &localName = QString(), QObject *parent = nullptr);
    // The tcp or ssl kind on a loopback address (127.0.0.1 or ::1), port 0
    // for any free port. Any other kind or address is refused (logged, not
    // listening).
    CServerBase(
        CSocketBase::TSocketType type, const QHostAddress &address, quint16 port, QObject *parent = nullptr);
    ~CServerBase() override;

    bool isListening() const;
    CSocketBase::TSocketType type() const { return m_Type; }
    // The full path of the local socket; empty for the other kinds.
    QString serverName() const;
    quint16 serverPort() const;
    QHostAddress serverAddress() const;
    // 32 hexadecimal digits (128 random bits) for the tcp and ssl kinds,
    // empty for the local kind, whose socket file admits only the owner.
    QString accessToken() const { return m_AccessToken; }

    // The certificate and key of the ssl kind; until they are set its
    // connections are dropped.
    void setSslConfiguration(const QSslConfiguration &configuration);

    bool hasPendingConnections();
    CSocketBase *nextPendingConnection();
    bool isValid();

signals:
    void newConnection();

private:
    void listenLocal(const QString &localName);
    void listenTcp(const QHostAddress &address, quint16 port);

    QPointer<QObject> m_Server;
    CSocketBase::TSocketType m_Type;
    QString m_AccessToken;
};
