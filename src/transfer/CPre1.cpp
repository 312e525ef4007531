/*
 * Issues MKCOL on the step's base URL and judges the reply.
 */
#include "transfer/CPre1.h"

#include "transfer/CHTTPImpl.h"
#include "transfer/WebDavTestNames.h"

CPre1::CPre1(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http)
    : CWebDavTestStep(name, url, QStringLiteral("PRE"), index, parent, std::move(http))
{
}

void CPre1::request(QUrl base)
{
    setTarget(base, QString());
    m_Http->mkcol();
}

bool CPre1::checkResult(bool error, int status)
{
    // WebDAV answers 405 to MKCOL on an existing path.
    return !error || status == 405;
}
