/*
 * Posts the operation's bytes as one request, taking them when the step starts.
 */
#include "transfer/CHttpPost.h"

#include "transfer/CHTTPImpl.h"

CHttpPost::CHttpPost(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, QState *parent)
    : CProtocolTransferStep(std::move(http), data, 0, parent)
{
}

void CHttpPost::start()
{
    m_Http->post(m_OperationData->m_Data);
}
