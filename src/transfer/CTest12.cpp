/*
 * Reads the moved file back without a range and compares the whole body, so a truncated or padded
 * one fails.
 */
#include "transfer/CTest12.h"

#include "transfer/CHTTPImpl.h"
#include "transfer/WebDavTestNames.h"

CTest12::CTest12(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http)
    : CWebDavTestStep(name, url, QStringLiteral("GET"), index, parent, std::move(http))
{
}

void CTest12::request(QUrl base)
{
    setTarget(base, QLatin1String(WebDavTestNames::MovedFile));
    m_Http->get();
}

bool CTest12::checkResult(bool error, int status)
{
    // Either content passes, as this step does not judge whether an overwriting upload took
    // effect.
    const QByteArray body = m_Http->getData();
    return !error && status >= 200 && status <= 299
        && (body == QByteArray(WebDavTestNames::ContentA) || body == QByteArray(WebDavTestNames::ContentB));
}
