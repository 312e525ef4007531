/*
 * Asks the server to delete the test collection and passes on success or on 404, because a
 * collection that is already absent leaves nothing to clean up.
 */
#include "transfer/CCleanup1Test.h"

#include "transfer/CHTTPImpl.h"
#include "transfer/WebDavTestNames.h"

CCleanup1Test::CCleanup1Test(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http)
    : CWebDavTestStep(name, url, QStringLiteral("CLEANUP"), index, parent, std::move(http))
{
}

void CCleanup1Test::request(QUrl base)
{
    setTarget(base, QLatin1String(WebDavTestNames::Collection));
    m_Http->del();
}

bool CCleanup1Test::checkResult(bool error, int status)
{
    return !error || status == 404;
}
