/*
 * Drives one request of a compatibility test and records what came of it. Entering the step clears
 * the old result, announces progress and sends the request; handleFinished() then lets
 * checkResult() judge the reply and emits succeeded(), retry() or failed(). The owning stage turns
 * these signals into transitions and reads the stored result for its verdict.
 */
#include "transfer/CWebDavTestStep.h"

#include "threading/logging/CLogStream.h"
#include "transfer/ATransfer.h"
#include "transfer/CHTTPImpl.h"

CWebDavTestStep::CWebDavTestStep(const QString &name, const QUrl &url, const QString &method, int index,
                                 QState *parent, std::shared_ptr<CHTTPImpl> http)
    : CNetworkRequestStep(std::move(http), parent)
    , m_Url(url)
    , m_Index(index)
{
    setObjectName(name);
    m_TestResult.method = method;
    ZQ_ASSERT(m_Http);
}

void CWebDavTestStep::onEntry(QEvent *event)
{
    CNetworkRequestStep::onEntry(event);
    m_TestResult.reset();
    emit progress(m_Index, objectName());
    request(m_Url);
}

void CWebDavTestStep::handleFinished(bool error)
{
    const int status = m_Http->getLastStatusCode();
    if (status < 200 || status > 299)
        m_TestResult.data = m_Http->getData();
    const bool ok = checkResult(error, status);
    // The result is stored before a signal goes out, since receivers may read it. checkResult()
    // ran before the status was stored and gets it as an argument instead.
    m_TestResult.succeeded = ok;
    m_TestResult.status = status;
    m_NetworkError = m_Http->getNetworkError();
    if (ok)
        emit succeeded();
    else if (mayRetry())
        emit retry();
    else
        emit failed();
}

// Emits failed(), unlike the signal of the same name without arguments, which leads to the retry
// target.
void CWebDavTestStep::retry(bool error)
{
    Q_UNUSED(error)
    emit failed();
}

bool CWebDavTestStep::mayRetry()
{
    if (m_RetryCount >= MaxRetries)
        return false;
    // Each yes uses up one retry, so call this once per failed reply.
    ++m_RetryCount;
    return true;
}

CTransferUrl CWebDavTestStep::setTarget(const QUrl &base, const QString &target)
{
    const CTransferUrl requestUrl = davUrl(base, target);
    m_Http->setRequestUrl(requestUrl);
    return requestUrl;
}

CTransferUrl CWebDavTestStep::davUrl(const QUrl &base, const QString &target)
{
    QUrl url = base;
    // The target is appended as it stands and must bring its own slash: /dav and /x give /dav/x.
    url.setPath(url.path() + target);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http"))
        url.setScheme(QStringLiteral("dav"));
    else if (scheme == QLatin1String("https"))
        url.setScheme(QStringLiteral("davs"));
    return CTransferUrl(url);
}

QDebug operator<<(QDebug debug, const CWebDavTestStep *step)
{
    if (!step)
        return debug;
    const CWebDavTestResult &result = step->testResult();
    // Gives the caller's stream its quoting and spacing back on return.
    QDebugStateSaver saver(debug);
    debug.noquote().nospace() << result.method;
    if (result.status == -1 || !result.succeeded)
        debug << " error";
    debug << " Status: " << result.status;
    if (step->networkError() != 0)
        debug << " Error: " << networkErrorToString(step->networkError());
    for (auto it = result.attributes.cbegin(); it != result.attributes.cend(); ++it)
        debug << "\nAttribute  : " << it.key() << " -> " << it.value().toString();
    // handleFinished() keeps the body only for a status outside 2xx, so this may print empty for a
    // step that failed on a 2xx reply.
    if (!result.succeeded)
        debug << "\nData: " << QString::fromUtf8(result.data);
    return debug;
}
