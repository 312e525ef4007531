#include "transfer/CWebDavMove.h"

#include "threading/logging/CLogStream.h"
#include "transfer/WebDavStepRules.h"

void CWebDavMove::start()
{
    CTransferUrl destination = m_OperationData->m_Url;
    destination.setPath(m_OperationData->m_Paths.value(1));
    m_Http->move(destination, false);
}

void CWebDavMove::handleFinished(bool error)
{
    const int status = m_Http->getLastStatusCode();
    if (webDavRequestSucceeded(*m_Http, error)) {
        // Without overwriting, a new resource is "201 Created"; "204 No
        // Content" tells that the server replaced what was there.
        if (status == 204)
            ZQ_CRITICAL << m_Http.get() << "the server overwrote the MOVE destination despite \"Overwrite: F\""
                        << getRequestUrl();
        emitSucceeded();
    } else if ((status >= 400 && status <= 499) || status == 500) {
        retryOrFatal(&CProtocolTransferStep::error);
    } else {
        emit fatal();
    }
}
