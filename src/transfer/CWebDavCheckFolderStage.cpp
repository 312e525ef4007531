/*
 * Builds a small state machine that looks for the folder and creates it when the look-up fails.
 * The three steps work on the same path key and differ in how far up the path they reach. Each
 * outcome has its own final state, whose entry emits the stage's signal.
 */
#include "transfer/CWebDavCheckFolderStage.h"

#include <QFinalState>

#include "transfer/CWebDavMkCol.h"
#include "transfer/CWebDavParentFolderExists.h"
#include "transfer/WebDavStepRules.h"

CWebDavCheckFolderStage::CWebDavCheckFolderStage(std::shared_ptr<CHTTPImpl> http,
                                                 CHttpProtocol::OperationData *data, int pathKey, QState *parent)
    : CProtocolTransferStage(parent)
{
    auto *exists = new CWebDavParentFolderExists(http, data, pathKey, this);
    auto *makeFolder = new CWebDavMkCol(http, data, pathKey, 1, this);
    auto *makeParent = new CWebDavMkCol(http, data, pathKey, 2, this);
    QFinalState *succeededEnd = addWebDavStageEnd(this, &CProtocolTransferStage::succeeded);
    QFinalState *errorEnd = addWebDavStageEnd(this, &CProtocolTransferStage::error);
    QFinalState *fatalEnd = addWebDavStageEnd(this, &CProtocolTransferStage::fatal);
    auto *createdEnd = new QFinalState(this);
    connect(createdEnd, &QState::entered, this, &CWebDavCheckFolderStage::created);
    setInitialState(exists);

    exists->addTransition(exists, &CProtocolTransferStep::succeeded, succeededEnd);
    // An error of the look-up is taken as a missing folder; a fatal one ends the stage without a
    // MKCOL.
    exists->addTransition(exists, &CProtocolTransferStep::error, makeFolder);
    exists->addTransition(exists, &CProtocolTransferStep::fatal, fatalEnd);
    makeFolder->addTransition(makeFolder, &CProtocolTransferStep::succeeded, createdEnd);
    makeFolder->addTransition(makeFolder, &CProtocolTransferStep::error, makeParent);
    makeFolder->addTransition(makeFolder, &CProtocolTransferStep::fatal, fatalEnd);
    // Back to the folder itself: for /a/b/x, /a/ is made first and then /a/b/ is tried again.
    makeParent->addTransition(makeParent, &CProtocolTransferStep::succeeded, makeFolder);
    makeParent->addTransition(makeParent, &CProtocolTransferStep::error, errorEnd);
    makeParent->addTransition(makeParent, &CProtocolTransferStep::fatal, fatalEnd);
}
