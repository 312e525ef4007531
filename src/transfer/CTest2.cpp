/*
 * Asks the server to create the test collection.
 */
#include "transfer/CTest2.h"

#include "transfer/CHTTPImpl.h"
#include "transfer/WebDavTestNames.h"

CTest2::CTest2(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http)
    : CWebDavTestStep(name, url, QStringLiteral("MKCOL"), index, parent, std::move(http))
{
}

void CTest2::request(QUrl base)
{
    setTarget(base, QLatin1String(WebDavTestNames::Collection));
    m_Http->mkcol();
}

bool CTest2::checkResult(bool error, int status)
{
    // 405 is WebDAV's answer for a URL already mapped, so an existing collection passes too.
    return !error || status == 405;
}
