/*
 * Deletes the uploaded test file through the shared HTTP object, and counts 404 as success so that
 * the step also passes when no upload took place.
 */
#include "transfer/CCleanup3Test.h"

#include "transfer/CHTTPImpl.h"
#include "transfer/WebDavTestNames.h"

CCleanup3Test::CCleanup3Test(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http)
    : CWebDavTestStep(name, url, QStringLiteral("CLEANUP"), index, parent, std::move(http))
{
}

void CCleanup3Test::request(QUrl base)
{
    setTarget(base, QLatin1String(WebDavTestNames::UploadedFile));
    m_Http->del();
}

bool CCleanup3Test::checkResult(bool error, int status)
{
    return !error || status == 404;
}
