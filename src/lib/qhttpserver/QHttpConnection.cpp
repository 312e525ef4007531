/*
 * Serves one HTTP client connection: it feeds the bytes of the socket to http_parser and turns the
 * parser's callbacks into request and response objects. parseRequest drives everything; the
 * callbacks collect target and headers, onHeadersComplete hands out the pair through newRequest,
 * and body pieces and the end follow as signals of the request. With keep-alive the same parser
 * and members serve the next request, so onMessageBegin resets them. Two timers bound silence and
 * slow heads. Once m_Closing is set, nothing more is parsed.
 */
#include "lib/qhttpserver/QHttpConnection.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <http_parser.h>

#include "ipcChannel/CSocketBase.h"
#include "lib/qhttpserver/QHttpRequest.h"
#include "lib/qhttpserver/QHttpResponse.h"
#include "threading/logging/CLogStream.h"

namespace {

QHttpConnection *connectionOf(http_parser *parser) { return static_cast<QHttpConnection *>(parser->data); }

std::atomic<int> s_IdleTimeoutMSecs { QHttpConnection::DefaultIdleTimeoutMSecs };
std::atomic<int> s_HeadTimeoutMSecs { QHttpConnection::DefaultHeadTimeoutMSecs };

} // namespace

QHttpConnection::QHttpConnection(CSocketBase *socket, QObject *parent)
    : QObject(parent)
    , m_Socket(socket)
    , m_ParserSettings(new http_parser_settings)
    , m_Parser(static_cast<http_parser *>(std::malloc(sizeof(http_parser))))
{
    qDebug() << "Got new connection" << m_Socket->peerAddress();
    http_parser_init(m_Parser, HTTP_REQUEST);
    // The static callbacks find their connection through this pointer, so it must be set before
    // any bytes are parsed.
    m_Parser->data = this;
    http_parser_settings_init(m_ParserSettings);
    m_ParserSettings->on_message_begin = onMessageBegin;
    m_ParserSettings->on_url = onUrl;
    m_ParserSettings->on_header_field = onHeaderField;
    m_ParserSettings->on_header_value = onHeaderValue;
    m_ParserSettings->on_headers_complete = onHeadersComplete;
    m_ParserSettings->on_body = onBody;
    m_ParserSettings->on_message_complete = onMessageComplete;

    // The socket is re-parented so that it is not deleted twice should its
    // server go first.
    m_Socket->setParent(this);
    connect(m_Socket, &CSocketBase::readyRead, this, &QHttpConnection::parseRequest);
    // Deletion is deferred because the socket may disconnect while the parser is still running
    // inside one of this object's callbacks.
    connect(m_Socket, &CSocketBase::disconnected, this, &QObject::deleteLater);

    // A client that holds the connection without sending does not keep it.
    m_IdleTimer.setSingleShot(true);
    m_IdleTimer.setInterval(idleTimeout());
    connect(&m_IdleTimer, &QTimer::timeout, this, &QHttpConnection::closeIdle);
    m_IdleTimer.start();
    // Not started here: parseRequest starts it with the first bytes of a head. A client that sends
    // nothing at all is left to the idle timer.
    m_HeadTimer.setSingleShot(true);
    m_HeadTimer.setInterval(headTimeout());
    connect(&m_HeadTimer, &QTimer::timeout, this, &QHttpConnection::closeSlowHead);
}

// Zero or less restores the default. Connections copy the value when they are built, so a change
// reaches only later ones.
void QHttpConnection::setIdleTimeout(int msecs)
{
    s_IdleTimeoutMSecs.store(msecs > 0 ? msecs : DefaultIdleTimeoutMSecs);
}

int QHttpConnection::idleTimeout()
{
    return s_IdleTimeoutMSecs.load();
}

void QHttpConnection::setHeadTimeout(int msecs)
{
    s_HeadTimeoutMSecs.store(msecs > 0 ? msecs : DefaultHeadTimeoutMSecs);
}

int QHttpConnection::headTimeout()
{
    return s_HeadTimeoutMSecs.load();
}

void QHttpConnection::closeSlowHead()
{
    if (m_Closing)
        return;
    ZQ_WARNING << "console connection closed: its request head took longer than" << m_HeadTimer.interval() << "ms";
    fail(408);
}

void QHttpConnection::closeIdle()
{
    if (m_Closing)
        return;
    ZQ_WARNING << "console connection closed after" << m_IdleTimer.interval() << "ms without data";
    // A request begun but never completed is told why.
    if (m_Request && !m_RequestDelivered) {
        fail(408);
        return;
    }
    m_Closing = true;
    m_Socket->disconnectFromHost();
}

QHttpConnection::~QHttpConnection()
{
    // Answers still open are ended without writing, so that their pages and
    // requests are freed.
    const QList<QPointer<QHttpResponse>> open = m_Responses;
    for (const QPointer<QHttpResponse> &response : open) {
        if (response)
            response->abandon();
    }
    dropUndeliveredRequest();
    delete m_Socket;
    // The parser came from malloc, its settings from new, so each is released in its own way.
    std::free(m_Parser);
    delete m_ParserSettings;
}

void QHttpConnection::dropUndeliveredRequest()
{
    // A request whose headers never completed has no owner but us.
    if (!m_RequestDelivered)
        delete m_Request.data();
    m_Request = nullptr;
}

void QHttpConnection::write(const QByteArray &data) { m_Socket->write(data); }

QString QHttpConnection::peerAddress() const { return m_Socket->peerAddress(); }

void QHttpConnection::parseRequest()
{
    // A callback may set m_Closing in the middle of a piece, through a final answer; the loop then
    // leaves the remaining bytes unread.
    while (!m_Closing && m_Socket->bytesAvailable() != 0) {
        const QByteArray piece = m_Socket->read();
        if (piece.isEmpty())
            break;
        m_IdleTimer.start();
        // The deadline counts from the first byte of a head, whatever comes
        // after it.
        if (!m_ReadingBody && !m_HeadTimer.isActive())
            m_HeadTimer.start();
        http_parser_execute(m_Parser, m_ParserSettings, piece.constData(), size_t(piece.size()));
        if (HTTP_PARSER_ERRNO(m_Parser) != HPE_OK) {
            ZQ_WARNING << "console request refused:" << http_errno_description(HTTP_PARSER_ERRNO(m_Parser));
            // A callback that stops the parser over a size limit leaves 431 or 413 in
            // m_FailStatus; a malformed request leaves none and gets 400.
            fail(m_FailStatus ? m_FailStatus : 400);
        }
    }
}

void QHttpConnection::fail(int status)
{
    // Set first, so that neither the timers nor further input can cause a second answer.
    m_Closing = true;
    m_Socket->write(QStringLiteral("HTTP/1.1 %1 %2\r\nConnection: close\r\nContent-Length: 0\r\n\r\n")
                        .arg(status)
                        .arg(QHttpServer::statusText(status))
                        .toLatin1());
    m_Socket->disconnectFromHost();
}

void QHttpConnection::responseDone()
{
    // sender() is valid only while a signal of the response is being delivered, so this slot must
    // not be called directly.
    auto *response = qobject_cast<QHttpResponse *>(sender());
    if (response && response->isLast()) {
        m_Closing = true;
        m_Socket->disconnectFromHost();
    }
}

bool QHttpConnection::countHeaderBytes(size_t length)
{
    // The cap keeps the int from overflowing on a huge piece, yet still exceeds the limit: were
    // the limit 100, with 90 counted and 5000 arriving, 101 is added and 191 is refused. A total
    // equal to the limit passes.
    m_HeaderBytes += int(qMin<size_t>(length, MaxHeaderBytes + 1));
    if (m_HeaderBytes <= MaxHeaderBytes)
        return true;
    m_FailStatus = 431;
    return false;
}

void QHttpConnection::storePendingHeader()
{
    // Names are stored in lower case, which the lookup of "host" relies on. A repeated header
    // replaces the earlier value. The name is empty when a request has no headers.
    if (!m_CurrentHeaderField.isEmpty())
        m_CurrentHeaders[m_CurrentHeaderField.toLower()] = m_CurrentHeaderValue;
    m_CurrentHeaderField.clear();
    m_CurrentHeaderValue.clear();
    m_HeaderValueSeen = false;
}

int QHttpConnection::onMessageBegin(http_parser *parser)
{
    QHttpConnection *self = connectionOf(parser);
    self->m_CurrentHeaders.clear();
    self->m_CurrentHeaderField.clear();
    self->m_CurrentHeaderValue.clear();
    self->m_HeaderValueSeen = false;
    self->m_Target.clear();
    self->m_HeaderBytes = 0;
    self->m_BodyBytes = 0;
    // Must run before the flag is cleared below: it still describes the previous request, and
    // clearing it first would delete a request already handed out.
    self->dropUndeliveredRequest();
    self->m_Request = new QHttpRequest(self);
    self->m_RequestDelivered = false;
    return 0;
}

int QHttpConnection::onUrl(http_parser *parser, const char *at, size_t length)
{
    QHttpConnection *self = connectionOf(parser);
    if (!self->countHeaderBytes(length))
        return 1;
    // A target may arrive in several pieces; it is parsed once it is whole.
    self->m_Target.append(at, int(length));
    return 0;
}

void QHttpConnection::applyTarget()
{
    // The path only: the query may carry the console's token.
    qDebug() << "URL CALL" << m_Target.split('?').first();
    QUrl &url = m_Request->m_Url;
    http_parser_url parts;
    http_parser_url_init(&parts);
    QByteArray path;
    if (http_parser_parse_url(m_Target.constData(), size_t(m_Target.size()), 0, &parts) == 0
        && (parts.field_set & (1 << UF_PATH))) {
        path = m_Target.mid(parts.field_data[UF_PATH].off, parts.field_data[UF_PATH].len);
    } else {
        path = m_Target;
        const int end = path.indexOf('?');
        if (end >= 0)
            path.truncate(end);
        const int fragment = path.indexOf('#');
        if (fragment >= 0)
            path.truncate(fragment);
    }
    url.setPath(QString::fromLatin1(path));
    const QList<QByteArray> pieces = m_Target.split('?');
    if (pieces.size() == 2) {
        QByteArray query = pieces.at(1);
        const int fragment = query.indexOf('#');
        if (fragment >= 0)
            query.truncate(fragment);
        url.setQuery(QString::fromLatin1(query), QUrl::TolerantMode);
    }
}

int QHttpConnection::onHeaderField(http_parser *parser, const char *at, size_t length)
{
    QHttpConnection *self = connectionOf(parser);
    if (!self->countHeaderBytes(length))
        return 1;
    // A value callback since the last name ends that header, also when its
    // value was empty.
    if (self->m_HeaderValueSeen)
        self->storePendingHeader();
    self->m_CurrentHeaderField.append(QString::fromLatin1(at, int(length)));
    return 0;
}

int QHttpConnection::onHeaderValue(http_parser *parser, const char *at, size_t length)
{
    QHttpConnection *self = connectionOf(parser);
    if (!self->countHeaderBytes(length))
        return 1;
    self->m_HeaderValueSeen = true;
    self->m_CurrentHeaderValue.append(QString::fromLatin1(at, int(length)));
    return 0;
}

int QHttpConnection::onHeadersComplete(http_parser *parser)
{
    QHttpConnection *self = connectionOf(parser);
    QHttpRequest *request = self->m_Request;
    if (!request)
        return -1;
    // A body announced beyond the bound is refused before it is read.
    if (parser->content_length != ULLONG_MAX && parser->content_length > quint64(MaxBodyBytes)) {
        self->m_FailStatus = 413;
        // It has to be -1: http_parser takes a 1 from this callback to mean that the message has
        // no body, and would carry on.
        return -1;
    }
    request->m_Method = QString::fromLatin1(http_method_str(http_method(parser->method)));
    request->m_Version = QStringLiteral("%1.%2").arg(parser->http_major).arg(parser->http_minor);
    // No further name follows the last header to store it, so that happens here, before the
    // headers are read and copied.
    self->storePendingHeader();
    self->applyTarget();
    if (self->m_CurrentHeaders.contains(QStringLiteral("host")))
        request->m_Url.setAuthority(self->m_CurrentHeaders.value(QStringLiteral("host")));
    request->m_Headers = self->m_CurrentHeaders;
    request->m_RemoteAddress = self->m_Socket->peerAddress();

    auto *response = new QHttpResponse(self);
    if (parser->http_major < 1 || parser->http_minor < 1)
        response->setKeepAlive(false);
    self->m_Responses.append(response);
    // Connected before newRequest is emitted, because a receiver may finish its answer within that
    // signal. The state below is set first for the same reason.
    connect(response, &QHttpResponse::done, self, &QHttpConnection::responseDone);
    self->m_RequestDelivered = true;
    self->m_HeadTimer.stop();
    self->m_ReadingBody = true;
    emit self->newRequest(request, response);
    return 0;
}

int QHttpConnection::onBody(http_parser *parser, const char *at, size_t length)
{
    QHttpConnection *self = connectionOf(parser);
    // Counted here as well, since a chunked body announces no length and passes the check in
    // onHeadersComplete.
    self->m_BodyBytes += qint64(length);
    if (self->m_BodyBytes > MaxBodyBytes) {
        self->m_FailStatus = 413;
        return 1;
    }
    // The request may have been deleted by its receiver; the rest of the body is then still parsed
    // and counted, but dropped. The bytes are copied, as the parser's pointer is valid only during
    // this call.
    if (self->m_Request)
        emit self->m_Request->data(QByteArray(at, int(length)));
    return 0;
}

int QHttpConnection::onMessageComplete(http_parser *parser)
{
    QHttpConnection *self = connectionOf(parser);
    // From here on, new bytes belong to the next head, so parseRequest may start the head timer
    // again.
    self->m_ReadingBody = false;
    if (self->m_Request)
        emit self->m_Request->end();
    // Answers that ended are no longer tracked.
    self->m_Responses.removeAll(QPointer<QHttpResponse>());
    return 0;
}
