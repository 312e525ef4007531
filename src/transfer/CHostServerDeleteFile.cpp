/*
 * Posts REMOVE and reports success also when the blob turns out to be absent, so a repeated delete
 * does not fail. Absence is recognised either by the not-found network error or by the S3 access
 * error of the host server.
 */
#include "transfer/CHostServerDeleteFile.h"

#include "threading/logging/CLogStream.h"

CHostServerDeleteFile::CHostServerDeleteFile(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, QState *parent)
    : CHostServerTransferStep(std::move(http), data, 0, true, true, parent)
{
}

void CHostServerDeleteFile::start()
{
    m_OperationData->m_RemoteLength = 0;
    m_Http->hostServerPost(QByteArrayLiteral("REMOVE"));
}

void CHostServerDeleteFile::handleFinished(bool error)
{
    // Tested before the login rule, which would otherwise judge the not-found reply.
    if (m_Http->getNetworkError() == QNetworkReply::ContentNotFoundError)
        emit succeeded();
    else
        loginReplyRule(error);
}

void CHostServerDeleteFile::handleHostServerError(const ATransfer &result)
{
    if (result.getHostServerErrorCode() == ATransfer::eHostServerErrorS3AccessFailed)
        emit succeeded();
    else
        fatalThroughBudget();
}
