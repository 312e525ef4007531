#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <QUrl>

// The servers the user chose to trust beyond the defaults, kept in the
// settings file (owner-only):
// - certificates that the system's CA store does not vouch for, pinned by
//   their SHA-256 fingerprint for one host and port;
// - origins (scheme, host, port) of plain http to which the user allowed
//   credentials to be sent in clear.
// The server dialogs fill it; requests only read it. Without an open
// settings file nothing is trusted.
class CServerTrustStore
{
public:
    static QByteArray fingerprint(const QSslCertificate &certificate);

    static void trustCertificate(const QString &host, quint16 port, const QSslCertificate &certificate);
    static void forgetCertificate(const QString &host, quint16 port);
    static bool isCertificateTrusted(const QString &host, quint16 port, const QSslCertificate &certificate);
    // The errors of a handshake that the trust in the peer's certificate
    // covers (those about that certificate); empty when it is not trusted.
    static QList<QSslError> expectedErrors(const QString &host, quint16 port, const QSslCertificate &peer,
                                           const QList<QSslError> &errors);

    static void acceptPlainHttp(const QUrl &url);
    static void forgetPlainHttp(const QUrl &url);
    static bool isPlainHttpAccepted(const QUrl &url);

    // "scheme://host:port" with the scheme's default port filled in.
    static QString origin(const QUrl &url);
};
