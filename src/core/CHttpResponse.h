#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "kernel/CKernel.h"

class QHttpRequest;
class QHttpResponse;

// The base of the debug console's pages: ties a page object to one request
// and its response. The response ends when the whole request has arrived;
// the page object, and with it the request, is deleted when the response is
// done. Every value a page writes into its HTML from the request or the
// database goes through escapeHtml; with a token (the tcp and ssl kinds)
// every link and form of the page carries it.
class CHttpResponse : public QObject, public CKernel
{
    Q_OBJECT

public:
    CHttpResponse(QHttpRequest *request, QHttpResponse *response, const QString &token = QString());
    ~CHttpResponse() override;

    // The start of every console page, up to and including "<body>".
    static QString pageHead();
    // The text with <, >, &, " and ' written as entities.
    static QString escapeHtml(const QString &text);
    // "token=<token>" percent-encoded for a link, empty without a token.
    static QString tokenItem(const QString &token);
    // The value of a query item of url, percent-decoded; with plusAsBlank a
    // "+" of the encoded form reads as a blank (form encoding).
    static QString queryItem(const QUrl &url, const QString &key, bool plusAsBlank);

protected:
    // A hidden form field carrying the token; empty without one.
    QString tokenField() const;

    QPointer<QHttpRequest> m_Request;
    QPointer<QHttpResponse> m_Response;
    QString m_Token;
};
