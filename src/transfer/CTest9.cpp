/*
 * Tries to move CTest8's result onto the file CTest7 uploaded, with overwriting disallowed; 412 is
 * WebDAV's status for a destination that already exists.
 */
#include "transfer/CTest9.h"

#include "transfer/CHTTPImpl.h"
#include "transfer/WebDavTestNames.h"

CTest9::CTest9(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http)
    : CWebDavTestStep(name, url, QStringLiteral("MOVE"), index, parent, std::move(http))
{
}

void CTest9::request(QUrl base)
{
    setTarget(base, QLatin1String(WebDavTestNames::MovedFile));
    m_Http->move(davUrl(base, QLatin1String(WebDavTestNames::ExistingFile)), false);
}

bool CTest9::checkResult(bool error, int status)
{
    return !error && status == 412;
}
