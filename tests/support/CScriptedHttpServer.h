#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QQueue>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTimer>
#include <functional>

class QSslSocket;
class QTcpSocket;

// A small HTTP/1.1 server for tests. It answers each request with the next
// scripted response (or the handler's, or the fallback) and records what it
// received. Responses can stall, trickle their body, drop the connection or
// leave out every length header. With a certificate it speaks TLS.
// It also serves as a scripted proxy: a proxy request's absolute URL is
// recorded as its target and answered like any other request.
class CScriptedHttpServer : public QTcpServer
{
    Q_OBJECT

public:
    using Header = QPair<QByteArray, QByteArray>;

    struct Request
    {
        QByteArray method;
        QByteArray target; // as sent: path and query, or the absolute URL of a proxy request
        QList<Header> headers;
        QByteArray body;

        bool hasHeader(const QByteArray &name) const;
        // The first header of that name (case ignored), or empty.
        QByteArray header(const QByteArray &name) const;
        // The path of the target without its query.
        QByteArray path() const;
    };

    struct Response
    {
        int status = 200;
        QList<Header> headers;
        QByteArray body;

        // Never answer (the connection stays open).
        bool stall = false;
        // Send the head and this many body bytes, then hang (-1: off).
        int stallAfterBodyBytes = -1;
        // Send the head and this many body bytes, then close (-1: off).
        int dropAfterBodyBytes = -1;
        // Close the connection without answering.
        bool dropWithoutAnswer = false;
        // Send the body one byte per interval (0: at once).
        int trickleIntervalMs = 0;
        // No Content-Length: the body ends when the connection closes.
        bool noLength = false;

        Response() = default;
        Response(int status, const QByteArray &body = QByteArray(), const QList<Header> &headers = {})
            : status(status), headers(headers), body(body)
        {
        }
        Response &withHeader(const QByteArray &name, const QByteArray &value)
        {
            headers.append({ name, value });
            return *this;
        }
    };

    using Handler = std::function<Response(const Request &)>;

    explicit CScriptedHttpServer(QObject *parent = nullptr);
    ~CScriptedHttpServer() override;

    // Listens on 127.0.0.1 at a free port.
    bool start();
    quint16 port() const { return serverPort(); }
    // "http://127.0.0.1:<port>" (or https once TLS is on), without a slash.
    QString baseUrl() const;

    // Serve TLS with this certificate and key (PEM files or data).
    void enableTls(const QSslCertificate &certificate, const QSslKey &key);
    // As a proxy: answer CONNECT and speak TLS with this certificate inside
    // the tunnel, so that https requests through the proxy reach the script.
    void enableTunnelTls(const QSslCertificate &certificate, const QSslKey &key);

    // Responses are taken in order; when none is queued the handler answers,
    // and without a handler the fallback (404) does.
    void enqueue(const Response &response);
    void setHandler(Handler handler) { m_Handler = std::move(handler); }
    void setFallback(const Response &response) { m_Fallback = response; }

    QList<Request> requests() const { return m_Requests; }
    int requestCount() const { return m_Requests.size(); }
    Request lastRequest() const { return m_Requests.isEmpty() ? Request() : m_Requests.last(); }
    void clearRequests() { m_Requests.clear(); }
    // Connections accepted so far.
    int connectionCount() const { return m_ConnectionCount; }

    // Makes a self-signed certificate with `openssl req` in `folder` for the
    // common name, valid for 127.0.0.1 and localhost when `forLocalHost`.
    static bool makeCertificate(const QString &folder, const QString &commonName, bool forLocalHost,
                                QSslCertificate *certificate, QSslKey *key);

signals:
    void requestReceived();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Connection;

    void onReadyRead(QTcpSocket *socket);
    bool parseRequest(Connection *connection);
    Response nextResponse(const Request &request);
    void answer(Connection *connection, const Response &response);
    void writeTrickle(Connection *connection);
    void closeConnection(Connection *connection);
    void startTls(QSslSocket *socket);

    QMap<QTcpSocket *, Connection *> m_Connections;
    QQueue<Response> m_Queue;
    Handler m_Handler;
    Response m_Fallback { 404, "not found" };
    QList<Request> m_Requests;
    int m_ConnectionCount = 0;
    bool m_Tls = false;
    bool m_TunnelTls = false;
    QSslCertificate m_Certificate;
    QSslKey m_Key;
};
