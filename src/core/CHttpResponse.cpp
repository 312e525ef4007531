/*
 * Controls the lifetime of a console page and supplies the encoding its HTML and links need. The
 * end of the request ends the response, whose done signal schedules the page's deletion, and the
 * page's destructor schedules that of the request. tokenItem and queryItem are counterparts: one
 * encodes the token for a link, the other decodes it from the URL.
 */
#include "core/CHttpResponse.h"

#include <QUrl>

#include "lib/qhttpserver/QHttpRequest.h"
#include "lib/qhttpserver/QHttpResponse.h"

CHttpResponse::CHttpResponse(QHttpRequest *request, QHttpResponse *response, const QString &token)
    : QObject(nullptr)
    , m_Request(request)
    , m_Response(response)
    , m_Token(token)
{
    connect(request, &QHttpRequest::end, response, qOverload<>(&QHttpResponse::end));
    connect(response, &QHttpResponse::done, this, &QObject::deleteLater);
}

CHttpResponse::~CHttpResponse()
{
    // The request may already be gone, in which case the QPointer is null.
    if (m_Request)
        m_Request->deleteLater();
}

QString CHttpResponse::pageHead()
{
    return QStringLiteral(
        "<html><head><style type='text/css'>"
        "th { border: 1px solid black; border-bottom: 2px double #0024ff; background-color: #fafafa;"
        " padding: 5px; margin: 0; font-style: italic; }"
        "td { white-space: nowrap; border: 1px solid black; padding: 5px; margin: 0; }"
        "tr:nth-child(even) { background-color: #fafafa; }"
        "tr:nth-child(odd) { background-color: #cccccc; }"
        "a:link { color: blue; text-decoration: underline; }"
        "a:visited { color: red; text-decoration: underline; }"
        "a:hover { color: red; text-decoration: underline; }"
        "table { padding: 0; margin: 0; border: 0; font-family: Arial, Helvetica, sans-serif; }"
        "body { font-family: Arial, Helvetica, sans-serif; color: black; }"
        "</style></head><body>");
}

QString CHttpResponse::escapeHtml(const QString &text)
{
    QString escaped = text.toHtmlEscaped();
    // toHtmlEscaped leaves the single quote alone, but tokenField writes its value inside single
    // quotes. The replacement comes second, as otherwise the & of "&#39;" would be escaped again.
    escaped.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    return escaped;
}

QString CHttpResponse::tokenItem(const QString &token)
{
    if (token.isEmpty())
        return QString();
    return QStringLiteral("token=") + QString::fromLatin1(QUrl::toPercentEncoding(token));
}

QString CHttpResponse::queryItem(const QUrl &url, const QString &key, bool plusAsBlank)
{
    // Split while still encoded, so that a %26 or %3D inside a value does not act as a separator:
    // "a=1%262&b=3" gives "1&2" for a. The first matching item wins, and one without "=" has an
    // empty value.
    const QString query = url.query(QUrl::FullyEncoded);
    const QVector<QStringRef> items = query.splitRef(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (const QStringRef &item : items) {
        const int equals = item.indexOf(QLatin1Char('='));
        const QStringRef name = equals < 0 ? item : item.left(equals);
        if (QUrl::fromPercentEncoding(name.toLatin1()) != key)
            continue;
        QByteArray value = equals < 0 ? QByteArray() : item.mid(equals + 1).toLatin1();
        if (plusAsBlank)
            value.replace('+', ' ');
        return QUrl::fromPercentEncoding(value);
    }
    return QString();
}

QString CHttpResponse::tokenField() const
{
    if (m_Token.isEmpty())
        return QString();
    return QStringLiteral("<input type=hidden name=token value='%1' />").arg(escapeHtml(m_Token));
}
