#pragma once

#include <QSslConfiguration>
#include <QTcpServer>

// The TCP listening socket of the console's tcp and ssl kinds. It hands out
// QSslSockets for the ssl kind, whose server encryption starts at once (a
// connection is dropped while no certificate and key are configured), and
// plain TCP sockets otherwise; it drops every connection whose peer is not
// the loopback host.
class CTcpSslServer : public QTcpServer
{
public:
    explicit CTcpSslServer(bool ssl, QObject *parent = nullptr);

    void setSslConfiguration(const QSslConfiguration &configuration) { m_SslConfiguration = configuration; }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    bool m_Ssl;
    QSslConfiguration m_SslConfiguration;
};
