/*
 * Holds the two transfer fuzz targets, which share the silenced log and the aborting check. The
 * reply target spends its first two bytes on choosing content type and status, while the proxy
 * target takes the whole input as text.
 */
#include "TransferFuzz.h"

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>

#include "transfer/ATransfer.h"
#include "transfer/CAutoConfigProxyFactory.h"
#include "transfer/CHTTPImpl.h"

namespace {

void quietHandler(QtMsgType, const QMessageLogContext &, const QString &)
{
}

void silence()
{
    static const QtMessageHandler previous = qInstallMessageHandler(&quietHandler);
    Q_UNUSED(previous);
}

void require(bool condition, const char *what)
{
    if (!condition) {
        fprintf(stderr, "transfer fuzz: %s\n", what);
        abort();
    }
}

// The first input byte chooses by remainder: 7 % 6 = 1 gives "application/xml".
const char *const ContentTypes[] = {
    "text/xml", "application/xml", "text/html", "application/octet-stream", "", "text/plain; charset=utf-8",
};
const int Statuses[] = { 200, 206, 302, 404, 409, 500, 512, 0 };

} // namespace

int fuzzHostServerReply(const uint8_t *data, size_t size)
{
    silence();
    // Both choosing bytes must be there; with exactly two the body is empty.
    if (size < 2)
        return 0;
    CHTTPImpl::CStatus status;
    status.networkError = 0;
    status.httpStatus = Statuses[data[1] % (sizeof(Statuses) / sizeof(Statuses[0]))];
    status.method = QStringLiteral("GET");
    const QString contentType
        = QString::fromLatin1(ContentTypes[data[0] % (sizeof(ContentTypes) / sizeof(ContentTypes[0]))]);
    // Uses the fuzzer's memory without copying it, so the body must not be used after this call
    // returns.
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char *>(data + 2), int(size - 2));
    // The same body is parsed with HTML refused and allowed, so one input covers both ways.
    for (bool htmlAllowed : { false, true }) {
        const ATransfer result = ATransfer::parseHostServerReply(body, status, contentType, htmlAllowed);
        // Also runs the comparison operator on whatever the parser filled in.
        require(result == result, "a result differs from itself");
        result.toDebug();
        result.getResultText();
    }
    return 0;
}

int fuzzProxyAnswer(const uint8_t *data, size_t size)
{
    silence();
    const QString answer = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QList<QNetworkProxy> proxies = CAutoConfigProxyFactory::parseAnswer(answer);
    // Holds for empty and unreadable answers too, as Qt expects at least one entry from a proxy
    // factory.
    require(!proxies.isEmpty(), "an answer gave no proxy at all");
    for (const QNetworkProxy &proxy : proxies) {
        require(proxy.type() == QNetworkProxy::NoProxy || proxy.type() == QNetworkProxy::HttpProxy,
                "an answer gave a proxy of another type");
        require(proxy.type() == QNetworkProxy::NoProxy || !proxy.hostName().isEmpty(), "a proxy without host");
    }
    return 0;
}
