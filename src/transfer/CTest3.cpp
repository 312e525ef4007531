/*
 * Queries the collection with PROPFIND and passes only if the request reports no error and the
 * status is not 404.
 */
#include "transfer/CTest3.h"

#include "transfer/CHTTPImpl.h"
#include "transfer/WebDavTestNames.h"

CTest3::CTest3(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http)
    : CWebDavTestStep(name, url, QStringLiteral("PROPFIND"), index, parent, std::move(http))
{
}

void CTest3::request(QUrl base)
{
    setTarget(base, QLatin1String(WebDavTestNames::Collection));
    m_Http->propfind(eAllProperties, 0);
}

bool CTest3::checkResult(bool error, int status)
{
    return !error && status != 404;
}
