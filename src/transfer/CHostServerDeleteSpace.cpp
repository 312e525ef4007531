/*
 * Posts the DELETE command and leaves the reply entirely to the shared login rule; unlike the blob
 * delete, it does not turn a not-found reply into success itself.
 */
#include "transfer/CHostServerDeleteSpace.h"

#include "threading/logging/CLogStream.h"

CHostServerDeleteSpace::CHostServerDeleteSpace(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, QState *parent)
    : CHostServerTransferStep(std::move(http), data, 0, true, true, parent)
{
}

void CHostServerDeleteSpace::start()
{
    m_Http->hostServerPost(QByteArrayLiteral("DELETE"));
}

void CHostServerDeleteSpace::handleFinished(bool error)
{
    loginReplyRule(error);
}
