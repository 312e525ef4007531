/*
 * Asks for the moved file's headers and passes on status 200 alone; whether the length matches is
 * recorded as an attribute and does not change the result.
 */
#include "transfer/CTest10.h"

#include "transfer/CHTTPImpl.h"
#include "transfer/WebDavTestNames.h"

CTest10::CTest10(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http)
    : CWebDavTestStep(name, url, QStringLiteral("HEAD"), index, parent, std::move(http))
{
}

void CTest10::request(QUrl base)
{
    setTarget(base, QLatin1String(WebDavTestNames::MovedFile));
    m_Http->head();
}

bool CTest10::checkResult(bool error, int status)
{
    const bool ok = !error && status == 200;
    bool parsed = false;
    // The parsed flag keeps a missing or unreadable header from passing as a length of 0.
    const qint64 length = m_Http->getRawHeader("Content-Length").toLongLong(&parsed);
    m_TestResult.setAttribute(QStringLiteral("VERIFICATIONWITHHEAD"),
                              ok && parsed && length == qint64(qstrlen(WebDavTestNames::ContentC)));
    return ok;
}
