/*
 * Reads a log page with ranged GETs and appends each block to the target device until the page
 * ends. start() works out the range from the poll's seek position and the size of the target;
 * handleFinished() stores the reply and lets processGetZQ2Result() judge whether the page is done,
 * goes on or must be read anew. The target is thus both the output and the record of how far the
 * reading has come, so nothing else may write to it during a poll.
 */
#include "transfer/CHostServerGetLog.h"

#include "threading/logging/CLogStream.h"
#include "transfer/CHostServerGetBlob.h"
#include "transfer/CLogMessage.h"

namespace {

// The next numbered page after a page change: "4.log" becomes "5.log";
// "last.log" stays.
void moveToNextPage(CTransferUrl &url)
{
    CTransferPath path = url.getPath();
    const QString last = path.last();
    if (!last.endsWith(QLatin1String(".log")) || last == QLatin1String("last.log"))
        return;
    bool ok = false;
    // Only a plain number in front of ".log" converts; a name such as "4a.log" leaves the URL as
    // it was.
    const qint64 page = last.left(last.size() - 4).toLongLong(&ok);
    if (!ok) {
        zqPrintAssert("ok", __FILE__, __LINE__);
        return;
    }
    path.lastRef() = QStringLiteral("%1.log").arg(page + 1);
    url.setPath(path);
}

} // namespace

CHostServerGetLog::CHostServerGetLog(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data,
                                     int pathKey, QState *parent)
    : CHostServerTransferStep(std::move(http), data, pathKey, false, true, parent)
{
}

// Makes the next successful reply count as the first again, so a new operation starts at the seek
// position itself and drops the bytes of the one before.
void CHostServerGetLog::resetRetryCount()
{
    CHostServerTransferStep::resetRetryCount();
    m_FirstReply = true;
}

void CHostServerGetLog::start()
{
    QIODevice *target = m_OperationData->m_Device;
    if (!target || !target->isOpen()) {
        fatalThroughBudget();
        return;
    }
    if (m_OperationData->m_PageChanged && m_OperationData->m_Data.isEmpty()) {
        CTransferUrl url = m_Http->getRequestUrl();
        moveToNextPage(url);
        m_Http->setRequestUrl(url);
        // Offsets count within one page, so the position reached in the old page means nothing in
        // the new one.
        m_OperationData->m_Range.seekPos = 0;
    }
    // The seek position stays the start of the poll; the range of each GET
    // goes on after what the target holds.
    const quint64 seekPos = m_OperationData->m_Range.seekPos;
    const quint64 block = quint64(blockSize());
    m_OperationData->m_Range.blockSize = block;
    // A server may finish the record that crosses the end of the block.
    m_Http->setMaxReplySize(qint64(block) + CLogMessage::FrameSize);
    if (m_FirstReply) {
        m_OperationData->m_ProgressOffset = 0;
        m_OperationData->m_UploadTotalOffset = 0;
        m_Http->hostServerGet(CHTTPImpl::CDownloadRange(seekPos, block));
    } else {
        // With a seek position of 1000 and 300 bytes held, the next GET starts at 1300.
        const qint64 held = target->size();
        m_OperationData->m_ProgressOffset = held;
        m_OperationData->m_UploadTotalOffset = 0;
        m_Http->hostServerGet(CHTTPImpl::CDownloadRange(seekPos + quint64(held), block));
    }
}

int CHostServerGetLog::processGetZQ2Result(CHTTPImpl &http, const CHttpProtocol::OperationData &data,
                                           qint64 replyBytes, const QString &urlText)
{
    const QIODevice *target = data.m_Device;
    if (!target)
        return 1;
    const int status = http.getLastStatusCode();
    const int networkError = http.getNetworkError();
    // A timeout after a success status is still judged by the lengths, since the bytes that
    // arrived are already in the target.
    if (status >= 200 && status <= 299
        && (networkError == QNetworkReply::NoError || networkError == QNetworkReply::TimeoutError)) {
        bool known = false;
        const qint64 serverLength = http.getRemoteSize(&known);
        const qint64 seekPos = qint64(data.m_Range.seekPos);
        if (known) {
            // With a seek position of 100 and 50 bytes held, a page of 200 bytes gives -50 (more
            // to read), one of 150 gives 0 (done) and one of 120 gives 30: the target holds more
            // than the page has, so it is read again.
            const qint64 surplus = seekPos + target->size() - serverLength;
            if (surplus < 0)
                return 2;
            if (surplus == 0)
                return 0;
            ZQ_WARNING << urlText << "more than expected" << surplus << seekPos << target->size() << serverLength;
            return 3;
        }
        // Without a known length a short reply marks the end: for a block of 100, 60 bytes end the
        // page, 100 ask for another block and 130 are fatal.
        const qint64 block = qint64(data.m_Range.blockSize);
        if (replyBytes < block)
            return 0;
        if (replyBytes == block)
            return 2;
        ZQ_WARNING << urlText << "more than expected" << (replyBytes - block);
        return 1;
    }
    if (status >= 400 && status <= 499) {
        ZQ_WARNING << urlText;
        return 3;
    }
    return 1;
}

void CHostServerGetLog::handleFinished(bool error)
{
    Q_UNUSED(error)
    QIODevice *target = m_OperationData->m_Device;
    if (!target || !target->isOpen()) {
        fatalThroughBudget();
        return;
    }
    const int status = statusCode();
    qint64 replyBytes = 0;
    if (status >= 200 && status <= 299) {
        if (m_FirstReply) {
            m_FirstReply = false;
            // Emptied only once a success status is there: a first request that fails or gets 404
            // leaves the old bytes, which CHostServerPollLogStage needs when its second look at
            // the numbered page finds none.
            if (!CHostServerGetBlob::truncateTarget(target)) {
                ZQ_CRITICAL << "truncate failed" << target->errorString();
                fatalThroughBudget();
                return;
            }
        }
        const QByteArray body = replyBody();
        replyBytes = body.size();
        // Has to come before processGetZQ2Result(), which measures the progress by the size of the
        // target.
        if (!CHostServerGetBlob::appendToTarget(target, body)) {
            fatalThroughBudget();
            return;
        }
    } else if (status == 404) {
        throughBudget([this] { emit notFound(); });
        return;
    }
    switch (countRound(BlobResult(processGetZQ2Result(*m_Http, *m_OperationData, replyBytes, requestUrlText())),
                       replyBytes)) {
    case 0:
        if (target->size() > 0)
            emit succeeded();
        else
            emit empty();
        break;
    case 2:
        emit nextBlock();
        break;
    case 3:
        // With the target empty, the next start() asks from the seek position again.
        if (CHostServerGetBlob::truncateTarget(target))
            errorThroughBudget();
        else
            fatalThroughBudget();
        break;
    default:
        fatalThroughBudget();
        break;
    }
}
