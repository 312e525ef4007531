/*
 * Deletes the collection that is expected to be missing; 404 is therefore as good a result as a
 * completed delete, and other errors fail the step.
 */
#include "transfer/CCleanup2Test.h"

#include "transfer/CHTTPImpl.h"
#include "transfer/WebDavTestNames.h"

CCleanup2Test::CCleanup2Test(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http)
    : CWebDavTestStep(name, url, QStringLiteral("CLEANUP"), index, parent, std::move(http))
{
}

void CCleanup2Test::request(QUrl base)
{
    setTarget(base, QLatin1String(WebDavTestNames::MissingCollection));
    m_Http->del();
}

bool CCleanup2Test::checkResult(bool error, int status)
{
    return !error || status == 404;
}
