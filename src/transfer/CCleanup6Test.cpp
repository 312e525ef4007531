/*
 * Sends the delete to the base target without naming an entry below it, and accepts 404 because
 * the folder is then already gone.
 */
#include "transfer/CCleanup6Test.h"

#include "transfer/CHTTPImpl.h"
#include "transfer/WebDavTestNames.h"

CCleanup6Test::CCleanup6Test(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http)
    : CWebDavTestStep(name, url, QStringLiteral("CLEANUP"), index, parent, std::move(http))
{
}

void CCleanup6Test::request(QUrl base)
{
    setTarget(base, QString());
    m_Http->del();
}

bool CCleanup6Test::checkResult(bool error, int status)
{
    return !error || status == 404;
}
