/*
 * Deletes the moved file and accepts a 404 as well, so the step also passes when the file is
 * already gone.
 */
#include "transfer/CTest13.h"

#include "transfer/CHTTPImpl.h"
#include "transfer/WebDavTestNames.h"

CTest13::CTest13(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http)
    : CWebDavTestStep(name, url, QStringLiteral("DELETE"), index, parent, std::move(http))
{
}

void CTest13::request(QUrl base)
{
    setTarget(base, QLatin1String(WebDavTestNames::MovedFile));
    m_Http->del();
}

bool CTest13::checkResult(bool error, int status)
{
    return !error || status == 404;
}
