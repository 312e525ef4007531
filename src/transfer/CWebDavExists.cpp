/*
 * Asks for the resource's properties and sorts the reply into absent, present or failed.
 */
#include "transfer/CWebDavExists.h"

#include "threading/logging/CLogStream.h"
#include "transfer/WebDavListing.h"
#include "transfer/WebDavStepRules.h"

void CWebDavExists::start()
{
    m_Http->propfind(eAllProperties, 0);
}

void CWebDavExists::handleFinished(bool error)
{
    if (m_Http->getLastStatusCode() == 404) {
        emit notFound();
        return;
    }
    if (webDavRequestSucceeded(*m_Http, error))
        readContentLength();
    // Comes last, so that the length is already stored when succeeded() reaches its receivers.
    CProtocolTransferStep::handleFinished(error);
}

void CWebDavExists::readContentLength()
{
    if (m_Http->getRequestUrl().getPath().endsWithSlash())
        return;
    const QByteArray body = m_Http->getData();
    qint64 length = 0;
    // Without a readable length, m_RemoteLength keeps its former value.
    if (!body.isEmpty() && parseContentLength(body, &length)) {
        m_OperationData->m_RemoteLength = length;
        ZQ_LOG << m_Http.get() << length;
    }
}
