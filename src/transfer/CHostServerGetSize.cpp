/*
 * Learns the length of a blob from a one-byte GET and leaves it in m_RemoteLength, from where
 * CHostServerPutBlob resumes an upload.
 */
#include "transfer/CHostServerGetSize.h"

CHostServerGetSize::CHostServerGetSize(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data,
                                       QState *parent)
    : CHostServerTransferStep(std::move(http), data, 0, false, true, parent)
{
}

void CHostServerGetSize::start()
{
    m_Http->hostServerGet(CHTTPImpl::CDownloadRange(0, 1));
}

void CHostServerGetSize::handleFinished(bool error)
{
    if (isSuccess(error)) {
        bool known = false;
        const qint64 length = m_Http->getRemoteSize(&known);
        // An unknown length becomes 0, which makes the upload start at the first byte.
        m_OperationData->m_RemoteLength = known ? length : 0;
        emit succeeded();
    } else if (isRetryable()) {
        errorThroughBudget();
    } else {
        fatalThroughBudget();
    }
}

void CHostServerGetSize::retry(bool error)
{
    Q_UNUSED(error)
    emit redirect();
}

void CHostServerGetSize::handleHostServerError(const ATransfer &result)
{
    // This pair ends as an ordinary error, after which the blob upload still goes on to
    // CHostServerPutBlob.
    if (result.getHostServerErrorCode() == ATransfer::eHostServerErrorS3AccessFailed
        && result.getHttpStatusCode() == 417)
        errorThroughBudget();
    else
        CHostServerTransferStep::handleHostServerError(result);
}
