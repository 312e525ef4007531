/*
 * Sends a small range request and takes the resource's size from the reply, which it leaves in the
 * shared operation data for later steps. A failed request goes to retryOrFatal.
 */
#include "transfer/CHttpGetSize.h"

#include "transfer/CHTTPImpl.h"

CHttpGetSize::CHttpGetSize(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, QState *parent)
    : CProtocolTransferStep(std::move(http), data, 0, parent)
{
}

void CHttpGetSize::start()
{
    // A failed query leaves no length of an earlier step behind.
    m_OperationData->m_RemoteLength = 0;
    m_Http->get(0, 2);
}

void CHttpGetSize::handleFinished(bool error)
{
    const int status = m_Http->getLastStatusCode();
    if (!error && status >= 200 && status <= 299) {
        m_OperationData->m_RemoteLength = m_Http->getRemoteSize();
        emitSucceeded();
    } else if ((status >= 400 && status <= 499) || m_Http->getNetworkError() == QNetworkReply::TimeoutError) {
        // A 4xx status or a timeout passes on error; any other failure passes on fatal.
        retryOrFatal(&CProtocolTransferStep::error);
    } else {
        retryOrFatal(&CProtocolTransferStep::fatal);
    }
}
