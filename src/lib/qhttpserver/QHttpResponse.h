#pragma once

#include <QObject>
#include <QPointer>

#include "lib/qhttpserver/QHttpServer.h"

class QHttpConnection;

// The answer to one request: status line, headers and body written to the
// connection's socket as the caller gives them. A response that ends emits
// done() and deletes itself (deferred). Writes after the connection is gone
// are dropped.
class QHttpResponse : public QObject
{
    Q_OBJECT

public:
    explicit QHttpResponse(QHttpConnection *connection);

    bool isLast() const { return m_Last; }
    bool isEnded() const { return m_Ended; }
    void setKeepAlive(bool keepAlive) { m_KeepAlive = keepAlive; }

public slots:
    void writeHead(int status);
    void write(const QByteArray &data);
    void write(const QString &data);
    void end(const QString &data);
    void end();
    void setHeader(const QString &field, const QString &value);

signals:
    void done();

private:
    friend class QHttpConnection;

    void writeRaw(const QByteArray &data);
    void writeHeader(const QString &field, const QString &value);
    // The connection is going away before this response ended.
    void abandon();

    QPointer<QHttpConnection> m_Connection;
    bool m_HeaderWritten = false;
    HeaderHash m_Headers;
    bool m_SentConnectionHeader = false;
    bool m_SentContentLengthHeader = false;
    bool m_SentTransferEncodingHeader = false;
    bool m_KeepAlive = true;
    bool m_Last = false;
    bool m_UseChunkedEncoding = false;
    bool m_Ended = false;
};
