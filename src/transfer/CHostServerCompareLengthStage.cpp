/*
 * Compares the remote length held in the shared operation data with the size of the local device:
 * equal succeeds, different is an error, and no device is fatal.
 */
#include "transfer/CHostServerCompareLengthStage.h"

#include "threading/logging/CLogStream.h"

CHostServerCompareLengthStage::CHostServerCompareLengthStage(CHttpProtocol::OperationData *data, QState *parent)
    : CProtocolTransferStage(parent)
    , m_OperationData(data)
{
}

void CHostServerCompareLengthStage::onEntry(QEvent *event)
{
    CProtocolTransferStage::onEntry(event);
    const QIODevice *source = m_OperationData->m_Device;
    if (!source) {
        emit fatal();
        return;
    }
    const qint64 remote = m_OperationData->m_RemoteLength;
    ZQ_INFO << "Blob Already on S3" << m_OperationData->m_Paths.value(0).last() << remote << source->size();
    // Only the lengths decide; the content is not read here.
    if (remote == source->size())
        emit succeeded();
    else
        emit error();
}
