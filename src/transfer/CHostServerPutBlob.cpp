/*
 * Uploads a blob one block per run of the step, with the position of the source device as the
 * cursor. start() reads and sends a block; handleFinished() either emits retry() to have the next
 * one sent or, at the end of the source, lets loginReplyRule() judge the upload. m_RemoteLength
 * carries the length found on the server into start() and the progress back out.
 */
#include "transfer/CHostServerPutBlob.h"

#include <cstring>

#include "threading/logging/CLogStream.h"

CHostServerPutBlob::CHostServerPutBlob(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data,
                                       QState *parent)
    : CHostServerTransferStep(std::move(http), data, 0, true, true, parent)
{
}

// At -1 the next start() records the size of its source afresh; a kept value would make a smaller
// second blob look like a shrunken one.
void CHostServerPutBlob::resetRetryCount()
{
    CHostServerTransferStep::resetRetryCount();
    m_SourceSize = -1;
}

// No request went out, so a result without a reply is added by hand; the caller can then tell this
// from a network failure.
void CHostServerPutBlob::sourceFailed()
{
    CHTTPImpl::CStatus status;
    status.networkError = CHTTPImpl::NoReplyError;
    m_OperationData->m_Results.append(ATransfer(ATransfer::eNoJob, ATransfer::eProtocolReadingSource, status));
    fatalThroughBudget();
}

void CHostServerPutBlob::start()
{
    QIODevice *source = m_OperationData->m_Device;
    if (!source || !source->isOpen()) {
        fatalThroughBudget();
        return;
    }
    // Blocks are read at offsets: a pipe or socket cannot be uploaded.
    if (source->isSequential()) {
        zqPrintAssert("!dev->isSequential()", __FILE__, __LINE__);
        sourceFailed();
        return;
    }
    const qint64 size = source->size();
    if (size < 0) {
        ZQ_CRITICAL << "error reading size" << source->errorString() << strerror(errno);
        fatalThroughBudget();
        return;
    }
    if (size == 0)
        zqPrintAssert("size > 0", __FILE__, __LINE__);
    if (m_SourceSize < 0)
        m_SourceSize = size;
    // Growth is tolerated here, but a source that went from 10 to 8 bytes can no longer match its
    // hash.
    if (size < m_SourceSize || source->pos() > size) {
        ZQ_CRITICAL << "upload source shrank from" << m_SourceSize << "to" << size << requestUrlText();
        sourceFailed();
        return;
    }
    // Skips what the server has, but only at position 0: later blocks already stand at their right
    // place. With 4 of 10 bytes stored, sending starts at offset 4.
    if (source->pos() == 0 && m_OperationData->m_RemoteLength > 0 && m_OperationData->m_RemoteLength < size)
        source->seek(m_OperationData->m_RemoteLength);

    // Taken before read(), which moves the position on to the next block.
    const qint64 blockStart = source->pos();
    QByteArray block(int(uploadBlockSize()), Qt::Uninitialized);
    const qint64 got = source->read(block.data(), block.size());
    if (got < 0) {
        zqPrintAssert("realBocksize >= 0", __FILE__, __LINE__);
        ZQ_CRITICAL << "error reading data" << source->errorString() << strerror(errno);
        fatalThroughBudget();
        return;
    }
    block.truncate(int(got));
    if (block.isEmpty())
        zqPrintAssert("block.size() > 0", __FILE__, __LINE__);

    // With both block sizes at 4 and a source of 10 bytes, the blocks start at 0, 4 and 8; only
    // the one at 8 reaches the end and carries the hash.
    const bool last = blockStart + blockSize() >= size || source->atEnd();
    QByteArray hash;
    if (last) {
        hash = m_OperationData->m_Hash;
        if (hash.isEmpty())
            ZQ_WARNING << "no MD5 check for this blob" << requestUrlText();
    }
    m_OperationData->m_ProgressOffset = blockStart;
    m_OperationData->m_UploadTotalOffset = size - blockSize();
    m_Http->hostServerPut(block, hash, blockStart);
}

void CHostServerPutBlob::handleFinished(bool error)
{
    QIODevice *source = m_OperationData->m_Device;
    if (!source || !source->isOpen()) {
        fatalThroughBudget();
        return;
    }
    // Checked again because the source may have changed while the request was under way.
    if (source->size() < m_SourceSize) {
        ZQ_CRITICAL << "upload source shrank from" << m_SourceSize << "to" << source->size() << requestUrlText();
        sourceFailed();
        return;
    }
    if (source->atEnd()) {
        ZQ_ASSERT(m_Http->getLastStatusCode() != 417);
        loginReplyRule(error);
        return;
    }
    if (isSuccess(error)) {
        // The position is already past the block just accepted, so it equals the length now on the
        // server.
        m_OperationData->m_RemoteLength = source->pos();
        emit retry();
    } else if (isRetryable()) {
        ZQ_WARNING << requestUrlText() << "reset upload";
        source->seek(0);
        errorThroughBudget();
    } else {
        fatalThroughBudget();
    }
}

void CHostServerPutBlob::handleHostServerError(const ATransfer &result)
{
    const qint32 code = result.getHostServerErrorCode();
    if (code == ATransfer::eHostServerErrorChecksumFailedOnMD5
        || code == ATransfer::eHostServerErrorChecksumFailedOnPost) {
        ZQ_WARNING << requestUrlText() << result << "wrong md5";
        // Both the position and the known length go back to 0; with the old length left, start()
        // could skip the bytes that failed the check.
        if (QIODevice *source = m_OperationData->m_Device)
            source->seek(0);
        m_OperationData->m_RemoteLength = 0;
        errorThroughBudget();
        return;
    }
    CHostServerTransferStep::handleHostServerError(result);
}
