/*
 * Uploads from the device or the byte array and fails for good when the device has been closed.
 */
#include "transfer/CWebDavPut.h"

#include "threading/logging/CLogStream.h"

bool CWebDavPut::deviceLost() const
{
    QIODevice *device = m_OperationData->m_Device;
    if (device && !device->isOpen()) {
        ZQ_CRITICAL << m_Http.get() << "the upload device was closed" << getRequestUrl();
        return true;
    }
    return false;
}

void CWebDavPut::start()
{
    if (deviceLost()) {
        emit fatal();
        return;
    }
    QIODevice *device = m_OperationData->m_Device;
    if (device) {
        // A repeated attempt would otherwise go on from where the last one stopped reading.
        device->seek(0);
        m_Http->put(device, true);
    } else {
        m_Http->put(m_OperationData->m_Data, true);
    }
}

void CWebDavPut::handleFinished(bool error)
{
    // Checked before the status, because a closed device may have cut the body short.
    if (deviceLost()) {
        emit fatal();
        return;
    }
    CProtocolTransferStep::handleFinished(error);
}
