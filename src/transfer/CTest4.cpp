/*
 * Repeats CTest2's request against the same collection URL.
 */
#include "transfer/CTest4.h"

#include "transfer/CHTTPImpl.h"
#include "transfer/WebDavTestNames.h"

CTest4::CTest4(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http)
    : CWebDavTestStep(name, url, QStringLiteral("MKCOL"), index, parent, std::move(http))
{
}

void CTest4::request(QUrl base)
{
    setTarget(base, QLatin1String(WebDavTestNames::Collection));
    m_Http->mkcol();
}

bool CTest4::checkResult(bool error, int status)
{
    // 405 is the usual WebDAV reply here, because the collection should already exist.
    return !error || status == 405;
}
