/*
 * Posts a rename command whose argument is the last part of path 1, in UTF-8, and leaves the reply
 * to loginReplyRule().
 */
#include "transfer/CHostServerMove.h"

#include "threading/logging/CLogStream.h"

CHostServerMove::CHostServerMove(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, QState *parent)
    : CHostServerTransferStep(std::move(http), data, 0, true, true, parent)
{
}

void CHostServerMove::start()
{
    const QByteArray name = m_OperationData->m_Paths.value(1).last().toUtf8();
    m_Http->hostServerPost(QByteArrayLiteral("RENAME\r\n") + name);
}

void CHostServerMove::handleFinished(bool error)
{
    loginReplyRule(error);
}
