/*
 * Sends the DELETE, then alternates between a pause and a PROPFIND until the resource is gone or
 * the checks run out. The sleep stage's entry counter doubles as the number of checks, so no
 * separate count is kept.
 */
#include "transfer/CWebDavDeleteStage.h"

#include <QFinalState>

#include "threading/logging/CLogStream.h"
#include "transfer/CWebDavDelete.h"
#include "transfer/CWebDavExists.h"
#include "transfer/CWebDavSleepStage.h"
#include "transfer/WebDavStepRules.h"

CWebDavDeleteStage::CWebDavDeleteStage(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data,
                                       int pathKey, QState *parent)
    : CProtocolTransferStage(parent)
    , m_OperationData(data)
    , m_PathKey(pathKey)
{
    auto *remove = new CWebDavDelete(http, data, pathKey, this);
    m_Sleep = new CWebDavSleepStage(this);
    auto *exists = new CWebDavExists(http, data, pathKey, this);
    QFinalState *succeededEnd = addWebDavStageEnd(this, &CProtocolTransferStage::succeeded);
    QFinalState *errorEnd = addWebDavStageEnd(this, &CProtocolTransferStage::error);
    QFinalState *fatalEnd = addWebDavStageEnd(this, &CProtocolTransferStage::fatal);
    setInitialState(remove);

    remove->addTransition(remove, &CProtocolTransferStep::succeeded, m_Sleep);
    // A resource that was already absent counts as deleted.
    remove->addTransition(remove, &CWebDavDelete::notFound, succeededEnd);
    remove->addTransition(remove, &CProtocolTransferStep::error, errorEnd);
    remove->addTransition(remove, &CProtocolTransferStep::fatal, fatalEnd);
    m_Sleep->addTransition(m_Sleep, &CProtocolTransferStage::succeeded, exists);
    // The next state depends on the counter, which a plain transition on succeeded() would not
    // look at. The slot therefore emits waitAgain() or givenUp(), and the transitions below react
    // to these while the exists step is still active.
    connect(exists, &CProtocolTransferStep::succeeded, this, &CWebDavDeleteStage::onStillListed);
    exists->addTransition(this, &CWebDavDeleteStage::waitAgain, m_Sleep);
    exists->addTransition(this, &CWebDavDeleteStage::givenUp, fatalEnd);
    exists->addTransition(exists, &CWebDavExists::notFound, succeededEnd);
    exists->addTransition(exists, &CProtocolTransferStep::error, errorEnd);
    exists->addTransition(exists, &CProtocolTransferStep::fatal, fatalEnd);
}

// A server that keeps listing the resource does not hold the operation for
// ever: after the last check the stage fails.
void CWebDavDeleteStage::onStillListed()
{
    // The counter was raised before this check. After entry 1 the test is 1 < 6 and the wait goes
    // on; after entry 6 it fails, when the pauses have added up to 0 + 1 + 4 + 9 + 16 + 25 = 55
    // units.
    if (m_Sleep->entryCount() < MaxChecks) {
        emit waitAgain();
        return;
    }
    CTransferUrl url = m_OperationData->m_Url;
    url.setPath(m_OperationData->m_Paths.value(m_PathKey));
    ZQ_CRITICAL << url << "still listed after DELETE," << MaxChecks << "checks";
    emit givenUp();
}
