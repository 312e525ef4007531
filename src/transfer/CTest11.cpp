#include "transfer/CTest11.h"

#include "transfer/CHTTPImpl.h"
#include "transfer/WebDavTestNames.h"

CTest11::CTest11(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http)
    : CWebDavTestStep(name, url, QStringLiteral("GET"), index, parent, std::move(http))
{
}

void CTest11::request(QUrl base)
{
    setTarget(base, QLatin1String(WebDavTestNames::MovedFile));
    m_Http->get(0, 16);
}

bool CTest11::checkResult(bool error, int status)
{
    const bool ok = !error && status >= 200 && status <= 299;
    const QByteArray body = m_Http->getData();
    const QByteArray a16 = QByteArray(WebDavTestNames::ContentA).left(16);
    const QByteArray b16 = QByteArray(WebDavTestNames::ContentB).left(16);
    // The request layer stops reading after the 16 bytes asked for: a
    // server that ignores the range answers 200 with the whole file, one
    // that honours it 206.
    const bool rangeHonoured = status == 206;
    m_TestResult.setAttribute(QStringLiteral("UPLOADOVERWRITEENABLED"), ok && body.startsWith(b16));
    m_TestResult.setAttribute(QStringLiteral("PROGRESSENABLED"),
                              ok && rangeHonoured && (body == b16 || (!body.startsWith(b16) && body == a16)));
    return ok;
}
