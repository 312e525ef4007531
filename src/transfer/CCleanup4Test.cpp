/*
 * Deletes the file kept under the ExistingFile name; the step fails only on an error other than
 * 404, which merely says that the file is gone.
 */
#include "transfer/CCleanup4Test.h"

#include "transfer/CHTTPImpl.h"
#include "transfer/WebDavTestNames.h"

CCleanup4Test::CCleanup4Test(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http)
    : CWebDavTestStep(name, url, QStringLiteral("CLEANUP"), index, parent, std::move(http))
{
}

void CCleanup4Test::request(QUrl base)
{
    setTarget(base, QLatin1String(WebDavTestNames::ExistingFile));
    m_Http->del();
}

bool CCleanup4Test::checkResult(bool error, int status)
{
    return !error || status == 404;
}
