#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "lib/qhttpserver/QHttpServer.h"

struct http_parser;
struct http_parser_settings;
class CSocketBase;
class QHttpRequest;
class QHttpResponse;

// One connection of the HTTP server: parses the bytes of its socket into
// requests (http_parser) and emits newRequest when a request's headers are
// complete. The request line and headers together are bounded by
// MaxHeaderBytes and a body by MaxBodyBytes; a request beyond them, or one
// that does not parse, is answered 400 (413 for a body) and the connection
// closes. A connection on which nothing arrives for the idle time is
// closed (408 when a request was begun), and so is one whose request line
// and headers are not whole within the head time from their first byte
// (408): a peer sending a byte now and then holds no slot. The connection
// owns its socket and lives until the socket disconnects.
class QHttpConnection : public QObject
{
    Q_OBJECT

public:
    static const int MaxHeaderBytes = 64 * 1024;
    static const qint64 MaxBodyBytes = 32 * 1024 * 1024;

    static const int DefaultIdleTimeoutMSecs = 30 * 1000;
    static const int DefaultHeadTimeoutMSecs = 10 * 1000;

    QHttpConnection(CSocketBase *socket, QObject *parent = nullptr);
    ~QHttpConnection() override;

    // Writes bytes of a response to the socket.
    void write(const QByteArray &data);
    QString peerAddress() const;

    // The idle time of connections made from now on; 0 or less restores the
    // default.
    static void setIdleTimeout(int msecs);
    static int idleTimeout();
    // The time a request head may take from its first byte, for connections
    // made from now on; 0 or less restores the default.
    static void setHeadTimeout(int msecs);
    static int headTimeout();

signals:
    void newRequest(QHttpRequest *request, QHttpResponse *response);

private slots:
    void parseRequest();
    void responseDone();
    void closeIdle();
    void closeSlowHead();

private:
    static int onMessageBegin(http_parser *parser);
    static int onUrl(http_parser *parser, const char *at, size_t length);
    static int onHeaderField(http_parser *parser, const char *at, size_t length);
    static int onHeaderValue(http_parser *parser, const char *at, size_t length);
    static int onHeadersComplete(http_parser *parser);
    static int onBody(http_parser *parser, const char *at, size_t length);
    static int onMessageComplete(http_parser *parser);

    bool countHeaderBytes(size_t length);
    void storePendingHeader();
    void applyTarget();
    void fail(int status);
    void dropUndeliveredRequest();

    CSocketBase *m_Socket;
    http_parser_settings *m_ParserSettings;
    http_parser *m_Parser;
    QPointer<QHttpRequest> m_Request;
    bool m_RequestDelivered = false;
    HeaderHash m_CurrentHeaders;
    QString m_CurrentHeaderField;
    QString m_CurrentHeaderValue;
    bool m_HeaderValueSeen = false;
    QByteArray m_Target;
    int m_HeaderBytes = 0;
    qint64 m_BodyBytes = 0;
    int m_FailStatus = 0;
    bool m_Closing = false;
    QList<QPointer<QHttpResponse>> m_Responses;
    QTimer m_IdleTimer;
    // Runs from the first byte of a request head until its headers are
    // complete.
    QTimer m_HeadTimer;
    bool m_ReadingBody = false;
};
