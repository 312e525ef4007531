/*
 * Requests the operation's stored range and maps the reply's status to success, error() or
 * fatal(), with failures going through retryOrFatal.
 */
#include "transfer/CHttpGet.h"

#include "transfer/CHTTPImpl.h"

CHttpGet::CHttpGet(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, QState *parent)
    : CProtocolTransferStep(std::move(http), data, 0, parent)
{
}

void CHttpGet::start()
{
    m_Http->get(m_OperationData->m_Range);
}

void CHttpGet::handleFinished(bool error)
{
    // 404 is tested before the 4xx range, which would otherwise report it as error() instead of
    // fatal().
    const int status = m_Http->getLastStatusCode();
    if (!error && status >= 200 && status <= 299)
        emitSucceeded();
    else if (status == 404)
        retryOrFatal(&CProtocolTransferStep::fatal);
    else if ((status >= 400 && status <= 499) || m_Http->getNetworkError() == QNetworkReply::TimeoutError)
        retryOrFatal(&CProtocolTransferStep::error);
    else
        retryOrFatal(&CProtocolTransferStep::fatal);
}
