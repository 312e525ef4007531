/*
 * Sends the operation's data as one hostServerPut with an empty second argument and offset -1,
 * then lets loginReplyRule turn the status into the step's signal.
 */
#include "transfer/CHostServerPutLog.h"

#include "threading/logging/CLogStream.h"

CHostServerPutLog::CHostServerPutLog(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, QState *parent)
    : CHostServerTransferStep(std::move(http), data, 0, true, true, parent)
{
}

void CHostServerPutLog::start()
{
    ZQ_ASSERT(m_OperationData->m_Data.length());
    m_Http->hostServerPut(m_OperationData->m_Data, QByteArray(), -1);
}

void CHostServerPutLog::handleFinished(bool error)
{
    loginReplyRule(error);
}
