/*
 * Wires the header comparison to a fallback on the length. The PROPFIND leaves the remote length
 * in the shared operation data, and onPropfindFinished() turns it into the verdict.
 */
#include "transfer/CWebDavCheckUploadStage.h"

#include <QFinalState>

#include "transfer/CWebDavCheckHeader.h"
#include "transfer/CWebDavExists.h"
#include "transfer/WebDavStepRules.h"

CWebDavCheckUploadStage::CWebDavCheckUploadStage(std::shared_ptr<CHTTPImpl> http,
                                                 CHttpProtocol::OperationData *data, QState *parent)
    : CProtocolTransferStage(parent)
    , m_OperationData(data)
{
    auto *header = new CWebDavCheckHeader(http, data, 1, this);
    auto *exists = new CWebDavExists(http, data, 1, this);
    QFinalState *succeededEnd = addWebDavStageEnd(this, &CProtocolTransferStage::succeeded);
    QFinalState *errorEnd = addWebDavStageEnd(this, &CProtocolTransferStage::error);
    QFinalState *fatalEnd = addWebDavStageEnd(this, &CProtocolTransferStage::fatal);
    // This end has no fixed signal: the slot run on its entry chooses between succeeded() and
    // error().
    auto *compareLength = new QFinalState(this);
    connect(compareLength, &QState::entered, this, &CWebDavCheckUploadStage::onPropfindFinished);
    setInitialState(header);

    header->addTransition(header, &CProtocolTransferStep::succeeded, succeededEnd);
    // Differing content ends the stage at once; the length is compared only when the header step
    // ends in error().
    header->addTransition(header, &CWebDavCheckHeader::differs, errorEnd);
    header->addTransition(header, &CProtocolTransferStep::error, exists);
    header->addTransition(header, &CProtocolTransferStep::fatal, fatalEnd);
    exists->addTransition(exists, &CProtocolTransferStep::succeeded, compareLength);
    exists->addTransition(exists, &CWebDavExists::notFound, errorEnd);
    exists->addTransition(exists, &CProtocolTransferStep::error, exists);
    exists->addTransition(exists, &CProtocolTransferStep::fatal, fatalEnd);
}

void CWebDavCheckUploadStage::onPropfindFinished()
{
    const qint64 remote = m_OperationData->m_RemoteLength;
    // A remote length of 0 is no proof, so even an empty upload ends in error() here.
    if (remote > 0 && remote == webDavLocalLength(*m_OperationData))
        emit succeeded();
    else
        emit error();
}
