/*
 * Sends the operation data unchanged as the body of a POST and lets loginReplyRule() decide how
 * the step ends.
 */
#include "transfer/CHostServerPost.h"

#include "threading/logging/CLogStream.h"

CHostServerPost::CHostServerPost(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, QState *parent)
    : CHostServerTransferStep(std::move(http), data, 0, false, true, parent)
{
}

void CHostServerPost::start()
{
    m_Http->hostServerPost(m_OperationData->m_Data);
}

void CHostServerPost::handleFinished(bool error)
{
    loginReplyRule(error);
}
