/*
 * Connects a server's new requests to the console pages. serve copies the access token and then
 * listens; onNewRequest tests the token before it looks at the path. An accepted request goes to a
 * page object that lives until its response is done, or to answerEmpty.
 */
#include "core/CHttpApi.h"

#include <QUrl>
#include <openssl/crypto.h>

#include "core/CCryptResponse.h"
#include "core/CSqlResponse.h"
#include "ipcChannel/CServerBase.h"
#include "lib/qhttpserver/QHttpRequest.h"
#include "lib/qhttpserver/QHttpResponse.h"
#include "lib/qhttpserver/QHttpServer.h"
#include "misc/CTextHelpers.h"
#include "threading/logging/CLogStream.h"

namespace {

bool sameSecret(const QString &given, const QString &token)
{
    const QByteArray a = given.toUtf8();
    const QByteArray b = token.toUtf8();
    // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
    // buffers.
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

// Ends a request that gets no page: the request is freed with its answer.
void answerEmpty(QHttpRequest *request, QHttpResponse *response, int status)
{
    QObject::connect(response, &QHttpResponse::done, request, &QObject::deleteLater);
    response->writeHead(status);
    response->end();
}

} // namespace

CHttpApi::CHttpApi(QObject *parent)
    : QObject(parent)
{
}

void CHttpApi::serve(QHttpServer *server)
{
    if (server->serverBase())
        m_Token = server->serverBase()->accessToken();
    if (!connect(server, &QHttpServer::newRequest, this, &CHttpApi::onNewRequest))
        zqPrintAssert("connect_result", __FILE__, __LINE__);
}

bool CHttpApi::hasToken(const QHttpRequest *request, const QString &token)
{
    // A plus sign is kept literally, so a token "a+b" in the link still matches; reading it as a
    // blank would break it.
    const QString fromQuery = CHttpResponse::queryItem(request->url(), QStringLiteral("token"), false);
    const QString fromHeader = request->header(QStringLiteral("x-console-token"));
    return sameSecret(fromQuery, token) || sameSecret(fromHeader, token);
}

void CHttpApi::onNewRequest(QHttpRequest *request, QHttpResponse *response)
{
    if (!m_Token.isEmpty() && !hasToken(request, m_Token)) {
        ZQ_WARNING << "console request without its token refused";
        answerEmpty(request, response, 403);
        return;
    }
    QString path = request->url().path();
    // Lets "/encrypt/" reach the same page as "/encrypt".
    stripTrailingSlashes(path);
    if (path.endsWith(QLatin1String("encrypt")))
        new CCryptResponse(request, response, m_Token);
    else if (path.contains(QLatin1String("favicon")))
        answerEmpty(request, response, 404);
    else
        new CSqlResponse(request, response, m_Token);
}
