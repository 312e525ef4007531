/*
 * Fetches a blob in rounds, each appending to the operation's device from its current size on.
 * start() asks for the next stretch, and handleFinished judges the reply: it succeeds, emits
 * retry() for another round, or resets the range and reports a failure. m_RequestedLength carries
 * the length asked for from one to the other.
 */
#include "transfer/CHttpGetBlob.h"

#include <QIODevice>

#include "core/CGlobal.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "threading/logging/CLogStream.h"
#include "transfer/CHTTPImpl.h"

CHttpGetBlob::CHttpGetBlob(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, QState *parent)
    : CProtocolTransferStep(std::move(http), data, 0, parent)
{
}

quint64 CHttpGetBlob::requestLength() const
{
    const quint64 length = m_OperationData->m_Range.blockSize;
    if (!sSettings()->getBool(SettingID::UseBlocks))
        return length;
    const qint64 blockSize = sSettings()->getInt(SettingID::BlockSize);
    // The block size caps the length, and 0 stands for no length given: with blocks of 256000, a
    // length of 1000 stays, while 0 and 600000 both become 256000.
    if (blockSize <= 0 || (length != 0 && length < quint64(blockSize)))
        return length;
    return quint64(blockSize);
}

void CHttpGetBlob::start()
{
    QIODevice *dev = m_OperationData->m_Device;
    ZQ_ASSERT(dev);
    if (!dev) {
        m_Http->get(CHTTPImpl::CDownloadRange(), nullptr);
        return;
    }
    ZQ_ASSERT(dev->isOpen());
    const qint64 start = dev->size();
    // The bytes already there stay: the reply is written after them.
    if (!dev->isSequential() && dev->pos() != start)
        dev->seek(start);
    m_RequestedLength = requestLength();
    m_OperationData->m_ProgressOffset = start;
    m_OperationData->m_UploadTotalOffset = 0;
    m_Http->get(CHTTPImpl::CDownloadRange(quint64(start), m_RequestedLength), dev);
}

void CHttpGetBlob::handleFinished(bool error)
{
    QIODevice *dev = m_OperationData->m_Device;
    if (!dev || !dev->isOpen()) {
        retryOrFatal(&CProtocolTransferStep::fatal);
        return;
    }
    CHTTPImpl::CDownloadRange &range = m_OperationData->m_Range;
    BlobResult result = countRound(processGetBlobResult(error, qint64(m_RequestedLength)), m_Http->getBytesWritten());
    // The next start() would append after whatever the device holds, so a failed truncation turns
    // error() into fatal().
    if (result == eBlobFailed && !truncateDevice(dev))
        result = eBlobUnhandled;
    switch (result) {
    case eBlobComplete:
        range = CHTTPImpl::CDownloadRange();
        emitSucceeded();
        break;
    case eBlobContinue: {
        bool sizeKnown = false;
        const qint64 remoteSize = m_Http->getRemoteSize(&sizeKnown);
        // What is still missing becomes the next length: 600000 remote with 256000 on the device
        // leaves 344000.
        if (sizeKnown && remoteSize > dev->size())
            range = CHTTPImpl::CDownloadRange(0, quint64(remoteSize - dev->size()));
        emit retry();
        break;
    }
    case eBlobFailed:
        range = CHTTPImpl::CDownloadRange();
        retryOrFatal(&CProtocolTransferStep::error);
        break;
    case eBlobUnhandled:
        range = CHTTPImpl::CDownloadRange();
        retryOrFatal(&CProtocolTransferStep::fatal);
        break;
    }
}
