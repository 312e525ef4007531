/*
 * Uploads content B to the same name as CTest5, replacing what that step stored.
 */
#include "transfer/CTest6.h"

#include "transfer/CHTTPImpl.h"
#include "transfer/WebDavTestNames.h"

CTest6::CTest6(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http)
    : CWebDavTestStep(name, url, QStringLiteral("PUT"), index, parent, std::move(http))
{
}

void CTest6::request(QUrl base)
{
    setTarget(base, QLatin1String(WebDavTestNames::UploadedFile));
    m_Http->put(QByteArray(WebDavTestNames::ContentB), true);
}

bool CTest6::checkResult(bool error, int status)
{
    // Replacing a file commonly gives 204 or 200; both lie in the accepted range.
    return !error && status >= 200 && status <= 299;
}
