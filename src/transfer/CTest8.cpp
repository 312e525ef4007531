/*
 * Renames the uploaded file to the name that CTest9 takes as its source.
 */
#include "transfer/CTest8.h"

#include "transfer/CHTTPImpl.h"
#include "transfer/WebDavTestNames.h"

CTest8::CTest8(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http)
    : CWebDavTestStep(name, url, QStringLiteral("MOVE"), index, parent, std::move(http))
{
}

void CTest8::request(QUrl base)
{
    setTarget(base, QLatin1String(WebDavTestNames::UploadedFile));
    m_Http->move(davUrl(base, QLatin1String(WebDavTestNames::MovedFile)), false);
}

bool CTest8::checkResult(bool error, int status)
{
    // 201 means the destination was newly created; 204, sent when a destination was replaced,
    // fails.
    return !error && status == 201;
}
