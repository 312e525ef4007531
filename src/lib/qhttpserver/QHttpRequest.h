#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

#include "lib/qhttpserver/QHttpServer.h"

class QHttpConnection;

// One parsed HTTP request. Delivered when its headers are complete; its body
// follows through data() pieces and end(). Whoever receives it through
// newRequest owns it.
class QHttpRequest : public QObject
{
    Q_OBJECT
    Q_PROPERTY(HeaderHash headers READ headers)
    Q_PROPERTY(QString remoteAddress READ remoteAddress)
    Q_PROPERTY(QString method READ method)
    Q_PROPERTY(QUrl url READ url)
    Q_PROPERTY(QString path READ path)
    Q_PROPERTY(QString httpVersion READ httpVersion)

public:
    explicit QHttpRequest(QHttpConnection *connection);

    HeaderHash headers() const { return m_Headers; }
    QString header(const QString &name) const { return m_Headers.value(name.toLower()); }
    QString remoteAddress() const { return m_RemoteAddress; }
    QString method() const { return m_Method; }
    QUrl url() const { return m_Url; }
    QString path() const { return m_Url.path(); }
    QString httpVersion() const { return m_Version; }

signals:
    void data(const QByteArray &data);
    void end();

private:
    friend class QHttpConnection;

    QPointer<QHttpConnection> m_Connection;
    HeaderHash m_Headers;
    QString m_Method;
    QUrl m_Url;
    QString m_Version;
    QString m_RemoteAddress;
};
