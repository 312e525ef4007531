#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

// Puts TLS in front of a plain test server: accepts TLS connections on
// 127.0.0.1 with the given certificate and passes the bytes both ways to
// the plain port, one backend connection per client connection.
class CTlsForwarder : public QTcpServer
{
    Q_OBJECT

public:
    CTlsForwarder(const QSslCertificate &certificate, const QSslKey &key, quint16 backendPort,
                  QObject *parent = nullptr);

    bool start();
    // "https://127.0.0.1:<port>"
    QString baseUrl() const;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QSslCertificate m_Certificate;
    QSslKey m_Key;
    quint16 m_BackendPort;
};
