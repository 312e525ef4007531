#include "transfer/CWebDavCheckHeader.h"

#include "threading/logging/CLogStream.h"
#include "transfer/WebDavStepRules.h"

void CWebDavCheckHeader::start()
{
    QIODevice *device = m_OperationData->m_Device;
    if (device && !device->isOpen()) {
        ZQ_CRITICAL << m_Http.get() << "the upload device was closed" << getRequestUrl();
        emit fatal();
        return;
    }
    const qint64 length = qMin<qint64>(webDavLocalLength(*m_OperationData), HeaderLength);
    m_Http->get(0, quint64(length));
}

void CWebDavCheckHeader::handleFinished(bool error)
{
    if (webDavRequestSucceeded(*m_Http, error))
        compareHeaders();
    else
        CProtocolTransferStep::handleFinished(error);
}

void CWebDavCheckHeader::compareHeaders()
{
    // The server may answer the range with the whole resource.
    const QByteArray remote = m_Http->getData().left(HeaderLength);
    const QByteArray local = webDavLocalHeader(*m_OperationData, HeaderLength);
    const qint64 localLength = webDavLocalLength(*m_OperationData);
    bool sizeKnown = false;
    const qint64 remoteSize = m_Http->getRemoteSize(&sizeKnown);
    if (!sizeKnown)
        ZQ_CRITICAL << m_Http.get() << "unable to get complete remote size";
    if (!local.isEmpty() && local == remote) {
        emitSucceeded();
        return;
    }
    // Two writers may move their uploads to one free place at once, and a
    // server whose "Overwrite: F" is not atomic lets both succeed: the one
    // that finds the other's content here uploads again, nothing is lost.
    // Equal lengths prove nothing then (two messages of one kind often have
    // them), so no length comparison may take this for the upload. A
    // failure that stays is reported when the retries run out.
    ZQ_WARNING << m_Http.get() << "Check Header Failed.\nexpected:" << local.toHex() << "\ngot:" << remote.toHex()
                << "\nlength: exp:" << localLength << "got" << remoteSize;
    retryOrFatal(static_cast<void (CProtocolTransferStep::*)()>(&CWebDavCheckHeader::differs));
}
