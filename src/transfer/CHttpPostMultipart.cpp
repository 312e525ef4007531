/*
 * Posts the operation's multipart form as one request, taking it from the shared data when the
 * step starts.
 */
#include "transfer/CHttpPostMultipart.h"

#include "transfer/CHTTPImpl.h"

CHttpPostMultipart::CHttpPostMultipart(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data,
                                       QState *parent)
    : CProtocolTransferStep(std::move(http), data, 0, parent)
{
}

void CHttpPostMultipart::start()
{
    m_Http->post(m_OperationData->m_Multipart);
}
