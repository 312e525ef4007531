/*
 * Listens to a shared request object only while its state is active: entry connects the completion
 * signal, exit drops it, and a finished request goes to retry or handleFinished by its status
 * code.
 */
#include "transfer/CNetworkRequestStep.h"

#include "threading/logging/CLogStream.h"
#include "transfer/CHTTPImpl.h"

CNetworkRequestStep::CNetworkRequestStep(std::shared_ptr<CHTTPImpl> http, QState *parent)
    : QState(parent)
    , m_Http(std::move(http))
{
}

CNetworkRequestStep::~CNetworkRequestStep() = default;

void CNetworkRequestStep::onEntry(QEvent *event)
{
    QState::onEntry(event);
    const bool connectRes = bool(connect(m_Http.get(), &CHTTPImpl::requestFinished, this,
                                         &CNetworkRequestStep::onNetworkRequestFinished));
    ZQ_ASSERT(connectRes);
}

void CNetworkRequestStep::onExit(QEvent *event)
{
    // Without this, entering the state again would connect a second time and handle one reply
    // twice.
    disconnect(m_Http.get(), nullptr, this, nullptr);
    QState::onExit(event);
}

void CNetworkRequestStep::onNetworkRequestFinished(bool error)
{
    const int status = m_Http->getLastStatusCode();
    if (status >= 300 && status <= 399)
        retry(error);
    else
        handleFinished(error);
}
