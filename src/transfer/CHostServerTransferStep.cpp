/*
 * Runs one request of a host-server operation. request() sets the URL and either posts LOGIN, when
 * a session is needed and not valid, or calls the subclass's start(). The reply arrives in
 * onNetworkRequestFinished, which stores it in m_Results and hands it to the host-server error
 * path, the login rule, the redirect path or handleFinished. m_LoginState tells whose reply is
 * awaited, and m_Budget, refilled by resetRetryCount, limits the reports.
 */
#include "transfer/CHostServerTransferStep.h"

#include "core/CGlobal.h"
#include "kernel/CSettings.h"
#include "threading/logging/CLogStream.h"
#include "transfer/CHTTPImpl.h"

CHostServerTransferStep::CHostServerTransferStep(std::shared_ptr<CHTTPImpl> http,
                                                 CHttpProtocol::OperationData *data, int pathKey,
                                                 bool needsSession, bool htmlAllowed, QState *parent)
    : CProtocolTransferStep(std::move(http), data, pathKey, parent)
    , m_NeedsSession(needsSession)
    , m_HtmlAllowed(htmlAllowed)
{
}

void CHostServerTransferStep::resetRetryCount()
{
    CProtocolTransferStep::resetRetryCount();
    m_Budget = RetryBudget;
}

qint64 CHostServerTransferStep::blockSize()
{
    const qint64 size = sSettings()->getInt(SettingID::BlockSize);
    return size > 0 ? size : 256000;
}

qint64 CHostServerTransferStep::uploadBlockSize()
{
    // A setting of 4096 gives upload blocks of 10000, while GETs keep 4096.
    return qMax<qint64>(blockSize(), 10000);
}

CTransferUrl CHostServerTransferStep::getRequestUrl() const
{
    CTransferUrl url = CProtocolTransferStep::getRequestUrl();
    url.setCookie();
    return url;
}

void CHostServerTransferStep::request()
{
    // The downloads set their own limit right before their request.
    m_Http->setMaxReplySize(0);
    // Only a redirect answered within this operation is followed.
    const QList<ATransfer> &results = m_OperationData->m_Results;
    const bool redirected = !results.isEmpty()
        && results.last().getProtocolError() == ATransfer::eProtocolRedirected && setUrlToRedirectTarget();
    if (!redirected)
        m_Http->setRequestUrl(getRequestUrl());
    // LOGIN goes to the URL set above. start() then follows from loginReplyRule, once the reply is
    // 2xx.
    if (m_NeedsSession && !m_Http->hasValidSession()) {
        m_LoginState = eLoggingIn;
        m_Http->post(QByteArrayLiteral("LOGIN\r\n"));
        return;
    }
    m_LoginState = eOwnRequest;
    start();
}

void CHostServerTransferStep::onNetworkRequestFinished(bool error)
{
    const ATransfer result = ATransfer::parseHostServerReply(
        replyBody(), m_Http->getStatus(), m_Http->getContentTypeHeader().toString(), m_HtmlAllowed);
    m_OperationData->m_Results.append(result);
    // A host-server status or error code outranks the HTTP status, so a 200 reply carrying one
    // still ends here, also while logging in.
    if (result.getHostServerStatus() != 0 || result.getHostServerErrorCode() != 0) {
        handleHostServerError(result);
        return;
    }
    if (m_LoginState == eLoggingIn) {
        loginReplyRule(error);
        return;
    }
    const int status = statusCode();
    if (status >= 300 && status <= 399)
        retry(error);
    else
        handleFinished(error);
}

void CHostServerTransferStep::retry(bool error)
{
    // The decrement comes before the test: from a budget of 3, two redirects are followed (leaving
    // 2, then 1) and the third, reaching 0, is fatal.
    --m_Budget;
    if (m_Budget > 0 && !error) {
        m_OperationData->m_Range = CHTTPImpl::CDownloadRange();
        if (setUrlToRedirectTarget()) {
            start();
            return;
        }
    }
    emit fatal();
}

void CHostServerTransferStep::handleHostServerError(const ATransfer &result)
{
    Q_UNUSED(result)
    --m_Budget;
    emit fatal();
}

void CHostServerTransferStep::loginReplyRule(bool error)
{
    if (isSuccess(error)) {
        if (m_LoginState == eLoggingIn) {
            m_LoginState = eOwnRequest;
            start();
        } else {
            succeededThroughBudget();
        }
    } else if (isRetryable()) {
        errorThroughBudget();
    } else {
        fatalThroughBudget();
    }
}

void CHostServerTransferStep::throughBudget(const std::function<void()> &emitSignal)
{
    // Tests the value before the decrement: a budget of 3 lets three signals out as asked (at 3, 2
    // and 1), and the fourth, at 0, becomes fatal().
    const int before = m_Budget--;
    if (before > 0)
        emitSignal();
    else
        emit fatal();
}

void CHostServerTransferStep::errorThroughBudget()
{
    throughBudget([this] { emit error(); });
}

void CHostServerTransferStep::fatalThroughBudget()
{
    throughBudget([this] { emit fatal(); });
}

void CHostServerTransferStep::succeededThroughBudget()
{
    throughBudget([this] { emit succeeded(); });
}

bool CHostServerTransferStep::isSuccess(bool error) const
{
    const int status = statusCode();
    return !error && status >= 200 && status <= 299;
}

bool CHostServerTransferStep::isRetryable() const
{
    const int status = statusCode();
    // The timeout is tested apart from the status, so it counts as retryable whatever status was
    // stored.
    return (status >= 400 && status <= 499) || m_Http->getNetworkError() == QNetworkReply::TimeoutError;
}

int CHostServerTransferStep::statusCode() const
{
    return m_Http->getLastStatusCode();
}

QString CHostServerTransferStep::requestUrlText() const
{
    return m_Http->getRequestUrl().asString(CTransferUrl::eAllParts & ~(CTransferUrl::eUserName | CTransferUrl::ePassword));
}

QByteArray CHostServerTransferStep::replyBody() const
{
    return m_Http->getData();
}
