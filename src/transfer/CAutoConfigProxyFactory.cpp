/*
 * Chooses the proxies for a request by running a script on its URL and turning the text answer
 * into a list. The list keeps the order of the answer, and a direct connection stands in when no
 * script is set or no entry is usable.
 */
#include "transfer/CAutoConfigProxyFactory.h"

#include <QStringList>
#include <QUrl>

#include "threading/logging/CLogStream.h"
#include "transfer/CPacScript.h"

namespace {

QList<QNetworkProxy> direct()
{
    return { QNetworkProxy(QNetworkProxy::NoProxy) };
}

// A PROXY entry that names no port means the usual port of HTTP.
constexpr int DefaultProxyPort = 80;

} // namespace

CAutoConfigProxyFactory::CAutoConfigProxyFactory(std::unique_ptr<CPacScript> script)
    : m_Script(std::move(script))
{
}

CAutoConfigProxyFactory::~CAutoConfigProxyFactory() = default;

QList<QNetworkProxy> CAutoConfigProxyFactory::queryProxy(const QNetworkProxyQuery &query)
{
    if (!m_Script)
        return direct();
    bool aborted = false;
    const QString answer = m_Script->callFindProxy(query.url(), &aborted);
    // Tested before parsing, since parseAnswer would turn an empty answer into a direct connection
    // and the system configuration would never be asked.
    if (aborted) {
        ZQ_WARNING << "proxy auto-config gave no answer in time, using the system configuration";
        return systemProxyForQuery(query);
    }
    return parseAnswer(answer);
}

bool CAutoConfigProxyFactory::hasError() const
{
    return !m_Script || m_Script->hasError();
}

QList<QNetworkProxy> CAutoConfigProxyFactory::parseAnswer(const QString &answer)
{
    if (answer.size() > MaxAnswerLength) {
        ZQ_WARNING << "proxy auto-config answer of" << answer.size() << "characters refused";
        return direct();
    }
    QList<QNetworkProxy> proxies;
    for (const QString &part : answer.split(QLatin1Char(';'))) {
        const QString entry = part.simplified();
        if (entry.startsWith(QLatin1String("DIRECT"))) {
            proxies << QNetworkProxy(QNetworkProxy::NoProxy);
            continue;
        }
        if (entry.startsWith(QLatin1String("PROXY"))) {
            const QUrl url(QStringLiteral("http://") + entry.mid(5).simplified());
            if (url.isValid() && !url.host().isEmpty()) {
                proxies << QNetworkProxy(QNetworkProxy::HttpProxy, url.host(), quint16(url.port(DefaultProxyPort)),
                                         url.userName(), url.password());
                continue;
            }
        }
        // An unusable entry is skipped, so later entries still count.
        qWarning("unsupported proxy");
    }
    return proxies.isEmpty() ? direct() : proxies;
}
