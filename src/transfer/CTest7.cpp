/*
 * Uploads content C to the file that CTest9 later names as its MOVE destination.
 */
#include "transfer/CTest7.h"

#include "transfer/CHTTPImpl.h"
#include "transfer/WebDavTestNames.h"

CTest7::CTest7(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http)
    : CWebDavTestStep(name, url, QStringLiteral("PUT"), index, parent, std::move(http))
{
}

void CTest7::request(QUrl base)
{
    setTarget(base, QLatin1String(WebDavTestNames::ExistingFile));
    m_Http->put(QByteArray(WebDavTestNames::ContentC), true);
}

bool CTest7::checkResult(bool error, int status)
{
    // Stricter than CTest5 and CTest6: a 200 reply fails here.
    return !error && (status == 201 || status == 204);
}
