/*
 * Lets one step look for the position and falls back on the folder stage when that step reports
 * missing(). Both work on path key 1 of the shared operation data.
 */
#include "transfer/CWebDavEndOfLogStage.h"

#include <QFinalState>

#include "transfer/CWebDavCheckFolderStage.h"
#include "transfer/CWebDavUpdateLogPos.h"
#include "transfer/WebDavStepRules.h"

CWebDavEndOfLogStage::CWebDavEndOfLogStage(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data,
                                           QState *parent)
    : CProtocolTransferStage(parent)
{
    auto *update = new CWebDavUpdateLogPos(http, data, 1, this);
    auto *checkFolder = new CWebDavCheckFolderStage(http, data, 1, this);
    QFinalState *succeededEnd = addWebDavStageEnd(this, &CProtocolTransferStage::succeeded);
    QFinalState *errorEnd = addWebDavStageEnd(this, &CProtocolTransferStage::error);
    QFinalState *fatalEnd = addWebDavStageEnd(this, &CProtocolTransferStage::fatal);
    setInitialState(update);

    update->addTransition(update, &CProtocolTransferStep::succeeded, succeededEnd);
    // A transition to itself leaves and re-enters the step, so it runs again for the new page.
    update->addTransition(update, &CWebDavUpdateLogPos::logPageIncremented, update);
    update->addTransition(update, &CWebDavUpdateLogPos::missing, checkFolder);
    update->addTransition(update, &CProtocolTransferStep::error, errorEnd);
    update->addTransition(update, &CProtocolTransferStep::fatal, fatalEnd);
    // Whether the folder was there or had to be made, the stage succeeds without running the
    // update again.
    checkFolder->addTransition(checkFolder, &CProtocolTransferStage::succeeded, succeededEnd);
    checkFolder->addTransition(checkFolder, &CWebDavCheckFolderStage::created, succeededEnd);
    checkFolder->addTransition(checkFolder, &CProtocolTransferStage::error, errorEnd);
    checkFolder->addTransition(checkFolder, &CProtocolTransferStage::fatal, fatalEnd);
}
