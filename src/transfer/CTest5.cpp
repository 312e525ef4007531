/*
 * Uploads content A under the name that CTest6 and CTest8 use again.
 */
#include "transfer/CTest5.h"

#include "transfer/CHTTPImpl.h"
#include "transfer/WebDavTestNames.h"

CTest5::CTest5(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http)
    : CWebDavTestStep(name, url, QStringLiteral("PUT"), index, parent, std::move(http))
{
}

void CTest5::request(QUrl base)
{
    setTarget(base, QLatin1String(WebDavTestNames::UploadedFile));
    m_Http->put(QByteArray(WebDavTestNames::ContentA), true);
}

bool CTest5::checkResult(bool error, int status)
{
    // The whole 2xx range passes, so 201 and 204 are equally good.
    return !error && status >= 200 && status <= 299;
}
