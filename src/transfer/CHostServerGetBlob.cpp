/*
 * Downloads a blob block by block, appending to a target device whose current size is the resume
 * position. Each round, start requests the next block, handleFinished appends the body and
 * classifyReply judges the new size. The outcome of countRound then ends the step, asks for
 * another round or empties the target.
 */
#include "transfer/CHostServerGetBlob.h"

#include <QBuffer>
#include <QFileDevice>
#include <cstring>

#include "threading/logging/CLogStream.h"

CHostServerGetBlob::CHostServerGetBlob(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data,
                                       QState *parent)
    : CHostServerTransferStep(std::move(http), data, 0, false, false, parent)
{
}

// Returns false for a device that is neither a file nor a QBuffer; the caller then gives up as
// fatal.
bool CHostServerGetBlob::truncateTarget(QIODevice *target)
{
    if (auto *file = qobject_cast<QFileDevice *>(target)) {
        if (!file->resize(0))
            return false;
        return file->seek(0);
    }
    if (auto *buffer = qobject_cast<QBuffer *>(target)) {
        // Clearing the bytes does not move the device position, hence the seek.
        buffer->buffer().clear();
        return buffer->seek(0);
    }
    return false;
}

bool CHostServerGetBlob::appendToTarget(QIODevice *target, const QByteArray &bytes)
{
    // Writes at the end wherever the position stands, since the size is what the next round
    // resumes from.
    if (!target->seek(target->size())) {
        ZQ_CRITICAL << "write failed" << 0 << target->errorString();
        return false;
    }
    const qint64 written = target->write(bytes);
    if (written != bytes.size()) {
        ZQ_CRITICAL << "write failed" << written << target->errorString() << strerror(errno);
        return false;
    }
    if (auto *file = qobject_cast<QFileDevice *>(target))
        file->flush();
    return true;
}

void CHostServerGetBlob::start()
{
    QIODevice *target = m_OperationData->m_Device;
    if (!target || !target->isOpen()) {
        fatalThroughBudget();
        return;
    }
    const qint64 size = target->size();
    // With 3000 bytes held and a block size of 1000, this asks for 1000 bytes from offset 3000.
    m_OperationData->m_Range = CHTTPImpl::CDownloadRange(quint64(size), quint64(blockSize()));
    m_OperationData->m_ProgressOffset = size;
    m_OperationData->m_UploadTotalOffset = 0;
    m_Http->setMaxReplySize(blockSize());
    m_Http->hostServerGet(m_OperationData->m_Range);
}

// Gives 0 for complete, 1 for failure, 2 for more to fetch and 3 for starting over. It must run
// after the body was appended, because it measures the target's size.
int CHostServerGetBlob::classifyReply(qint64 replyBytes) const
{
    const QIODevice *target = m_OperationData->m_Device;
    if (!target)
        return 1;
    const int status = statusCode();
    const int networkError = m_Http->getNetworkError();
    // A time-out after a good status still counts, as the bytes that arrived are already in the
    // target.
    if (status >= 200 && status <= 299
        && (networkError == QNetworkReply::NoError || networkError == QNetworkReply::TimeoutError)) {
        bool known = false;
        const qint64 serverLength = m_Http->getRemoteSize(&known);
        if (known && !agreesWithFirstTotal(status, serverLength))
            return 1;
        if (known) {
            // For a stated length of 2500, a target of 2000 gives -500 and another round, 2500 is
            // complete, and 2600 starts over.
            const qint64 surplus = target->size() - serverLength;
            if (surplus < 0)
                return 2;
            if (surplus == 0)
                return 0;
            ZQ_WARNING << requestUrlText() << "more than expected" << surplus << target->size() << serverLength;
            return 3;
        }
        const qint64 block = qint64(m_OperationData->m_Range.blockSize);
        if (isPartWithoutTotal())
            return 2;
        // Without a stated total, a short block marks the end: for a block of 1000, 400 bytes
        // finish the blob and 1000 ask for more.
        if (replyBytes < block)
            return 0;
        if (replyBytes == block)
            return 2;
        ZQ_WARNING << requestUrlText() << "more than expected" << (replyBytes - block);
        return 1;
    }
    if (status >= 400 && status <= 499) {
        ZQ_WARNING << requestUrlText();
        return 3;
    }
    return 1;
}

void CHostServerGetBlob::handleFinished(bool error)
{
    Q_UNUSED(error)
    QIODevice *target = m_OperationData->m_Device;
    if (!target || !target->isOpen()) {
        fatalThroughBudget();
        return;
    }
    qint64 replyBytes = 0;
    const int status = statusCode();
    // Only a 2xx body is appended, so the text of an error reply never mixes with the blob.
    if (status >= 200 && status <= 299) {
        const QByteArray body = replyBody();
        replyBytes = body.size();
        if (!appendToTarget(target, body)) {
            fatalThroughBudget();
            return;
        }
    }
    switch (countRound(BlobResult(classifyReply(replyBytes)), replyBytes)) {
    case 0:
        emit succeeded();
        break;
    case 2:
        emit retry();
        break;
    case 3:
        // Emptied before the error is reported, so that a new attempt starts from offset 0.
        if (truncateTarget(target))
            errorThroughBudget();
        else
            fatalThroughBudget();
        break;
    default:
        fatalThroughBudget();
        break;
    }
}

void CHostServerGetBlob::retry(bool error)
{
    // The range can be dropped because start derives it again from the target's size.
    Q_UNUSED(error)
    m_OperationData->m_Range = CHTTPImpl::CDownloadRange();
    emit redirect();
}
