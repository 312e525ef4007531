/*
 * Deletes the file under its name after the move, and lets 404 pass because the file is absent
 * when the move did not happen.
 */
#include "transfer/CCleanup5Test.h"

#include "transfer/CHTTPImpl.h"
#include "transfer/WebDavTestNames.h"

CCleanup5Test::CCleanup5Test(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http)
    : CWebDavTestStep(name, url, QStringLiteral("CLEANUP"), index, parent, std::move(http))
{
}

void CCleanup5Test::request(QUrl base)
{
    setTarget(base, QLatin1String(WebDavTestNames::MovedFile));
    m_Http->del();
}

bool CCleanup5Test::checkResult(bool error, int status)
{
    return !error || status == 404;
}
