/*
 * Queries a collection that should be missing and accepts either success or a 404, the natural
 * answer; another failure, such as a 500, fails the step.
 */
#include "transfer/CTest1.h"

#include "transfer/CHTTPImpl.h"
#include "transfer/WebDavTestNames.h"

CTest1::CTest1(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http)
    : CWebDavTestStep(name, url, QStringLiteral("PROPFIND"), index, parent, std::move(http))
{
}

void CTest1::request(QUrl base)
{
    setTarget(base, QLatin1String(WebDavTestNames::MissingCollection));
    m_Http->propfind(eAllProperties, 0);
}

bool CTest1::checkResult(bool error, int status)
{
    return !error || status == 404;
}
