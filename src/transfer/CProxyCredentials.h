#pragma once

#include <QAuthenticator>
#include <QMap>
#include <QNetworkProxy>
#include <QObject>
#include <QPair>
#include <QString>

class QNetworkAccessManager;

// Answers the proxy-authentication questions of one network access manager
// (its parent) with the user name and password stored for that proxy's host
// and port. Without stored credentials, or when the stored ones were offered
// and refused, it asks the GUI (doProxyAuthenticationRequired, through the
// switch board) and lets the request fail; the GUI stores what the user
// enters with setCredentials and the next attempt answers with it.
//
// The credentials are kept in the setting proxy-credentials as Base64 of the
// map (QDataStream, version Qt_4_8) encrypted with the user-data crypter of
// this machine and user (its IV form). A value of the older form, encrypted
// with the fixed key material, is still read and is replaced at the next
// change.
class CProxyCredentials : public QObject
{
    Q_OBJECT

public:
    using Key = QPair<QString, quint16>;          // host name, port
    using Credentials = QPair<QString, QString>;  // user name, password
    using Map = QMap<Key, Credentials>;

    explicit CProxyCredentials(QNetworkAccessManager *manager);

    static Map read();
    static void setCredentials(const QNetworkProxy &proxy, const QString &user, const QString &password);
    // Null when no user name and password are stored for the proxy.
    static QAuthenticator getAuthenticator(const QNetworkProxy &proxy);

signals:
    void doProxyAuthenticationRequired(QNetworkProxy proxy, QString realm);

public slots:
    void onProxyAuthenticationRequired(const QNetworkProxy &proxy, QAuthenticator *authenticator);
};
