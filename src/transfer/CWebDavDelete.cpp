/*
 * Sends the DELETE and passes a 404 to retryOrFatal() with notFound(), leaving other outcomes to
 * the base class.
 */
#include "transfer/CWebDavDelete.h"

void CWebDavDelete::start()
{
    m_Http->del();
}

void CWebDavDelete::handleFinished(bool error)
{
    if (m_Http->getLastStatusCode() == 404) {
        retryOrFatal(static_cast<void (CProtocolTransferStep::*)()>(&CWebDavDelete::notFound));
        return;
    }
    CProtocolTransferStep::handleFinished(error);
}
