/*
 * Wires the reading steps of one poll into a nested state machine whose three final states become
 * the signals succeeded(), fatal() and pageChanged(). The steps share the operation data, so each
 * reader fills the same target from the same seek position. Readers and checks appear more than
 * once because the same signal must lead to a different state depending on what was read before.
 */
#include "transfer/CHostServerPollLogStage.h"

#include <QFinalState>

#include "transfer/CHostServerChangeLogPageStage.h"
#include "transfer/CHostServerCheckMoveStage.h"
#include "transfer/CHostServerGetLog.h"

// The states are children of this stage and live as long as it does. Of the outcomes, error() is
// not among those passed on, and the machine in CHostServerProtocol has no transition for it
// either.
CHostServerPollLogStage::CHostServerPollLogStage(std::shared_ptr<CHTTPImpl> http,
                                                 CHttpProtocol::OperationData *data, QState *parent)
    : CProtocolTransferStage(parent)
{
    auto *numbered = new CHostServerGetLog(http, data, 1, this);
    auto *open = new CHostServerGetLog(http, data, 0, this);
    auto *numberedAgain = new CHostServerGetLog(http, data, 1, this);
    auto *checkAfterOpen = new CHostServerCheckMoveStage(http, data, this);
    auto *checkAfterNumbered = new CHostServerCheckMoveStage(http, data, this);
    auto *changePage = new CHostServerChangeLogPageStage(data, this);
    auto *done = new QFinalState(this);
    auto *failed = new QFinalState(this);
    auto *nextPage = new QFinalState(this);
    setInitialState(numbered);

    numbered->addTransition(numbered, &CProtocolTransferStep::succeeded, done);
    // A transition from a state to itself leaves and enters it again, which is how the next block
    // gets requested.
    numbered->addTransition(numbered, &CHostServerGetLog::nextBlock, numbered);
    numbered->addTransition(numbered, &CHostServerGetLog::empty, changePage);
    numbered->addTransition(numbered, &CHostServerGetLog::notFound, open);
    numbered->addTransition(numbered, &CProtocolTransferStep::error, failed);
    numbered->addTransition(numbered, &CProtocolTransferStep::fatal, failed);

    // A page that got its number since the first look is now read under that number, and its first
    // successful reply replaces the bytes of the open page.
    open->addTransition(open, &CProtocolTransferStep::succeeded, numberedAgain);
    open->addTransition(open, &CHostServerGetLog::nextBlock, open);
    open->addTransition(open, &CHostServerGetLog::empty, checkAfterOpen);
    open->addTransition(open, &CHostServerGetLog::notFound, failed);
    open->addTransition(open, &CProtocolTransferStep::error, failed);
    open->addTransition(open, &CProtocolTransferStep::fatal, failed);

    numberedAgain->addTransition(numberedAgain, &CProtocolTransferStep::succeeded, done);
    numberedAgain->addTransition(numberedAgain, &CHostServerGetLog::nextBlock, numberedAgain);
    // The open page had just given bytes from this position, so an empty numbered page does not
    // fit and fails the poll.
    numberedAgain->addTransition(numberedAgain, &CHostServerGetLog::empty, failed);
    numberedAgain->addTransition(numberedAgain, &CHostServerGetLog::notFound, checkAfterNumbered);
    numberedAgain->addTransition(numberedAgain, &CProtocolTransferStep::error, failed);
    numberedAgain->addTransition(numberedAgain, &CProtocolTransferStep::fatal, failed);

    changePage->addTransition(changePage, &CProtocolTransferStage::succeeded, nextPage);
    // An error of the page change still leads on to the next page; only a fatal one stops the
    // poll.
    changePage->addTransition(changePage, &CProtocolTransferStage::error, nextPage);
    changePage->addTransition(changePage, &CProtocolTransferStage::fatal, failed);

    // Nothing new on the open page: the poll ends as a failure, which the
    // back end tells from a real one by the results.
    checkAfterOpen->addTransition(checkAfterOpen, &CProtocolTransferStage::succeeded, failed);
    checkAfterOpen->addTransition(checkAfterOpen, &CProtocolTransferStage::error, failed);
    checkAfterOpen->addTransition(checkAfterOpen, &CProtocolTransferStage::fatal, failed);

    // The numbered page does not exist, so the target still holds what the open page gave. That is
    // a valid result, whether the check succeeds or ends with an error.
    checkAfterNumbered->addTransition(checkAfterNumbered, &CProtocolTransferStage::succeeded, done);
    checkAfterNumbered->addTransition(checkAfterNumbered, &CProtocolTransferStage::error, done);
    checkAfterNumbered->addTransition(checkAfterNumbered, &CProtocolTransferStage::fatal, failed);

    connect(done, &QState::entered, this, &CProtocolTransferStage::succeeded);
    connect(failed, &QState::entered, this, &CProtocolTransferStage::fatal);
    connect(nextPage, &QState::entered, this, &CHostServerPollLogStage::pageChanged);
}
