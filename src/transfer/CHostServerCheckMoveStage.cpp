/*
 * Decides on entry whether the open page has to be renamed, and runs the rename as a nested state
 * machine. The check state either emits move, which leads into the rename step, or reports success
 * directly.
 */
#include "transfer/CHostServerCheckMoveStage.h"

#include <QFinalState>

#include "transfer/CHostServerMove.h"

CHostServerCheckMoveStage::CHostServerCheckMoveStage(std::shared_ptr<CHTTPImpl> http,
                                                     CHttpProtocol::OperationData *data, QState *parent)
    : CProtocolTransferStage(parent)
    , m_OperationData(data)
{
    auto *check = new QState(this);
    auto *moveStep = new CHostServerMove(std::move(http), data, this);
    auto *done = new QFinalState(this);
    auto *failed = new QFinalState(this);
    setInitialState(check);
    connect(check, &QState::entered, this, &CHostServerCheckMoveStage::onCheck);
    check->addTransition(this, &CHostServerCheckMoveStage::move, moveStep);
    moveStep->addTransition(moveStep, &CProtocolTransferStep::succeeded, done);
    // A plain error of the rename ends in the same state as success, so the poll goes on; only
    // fatal fails the stage.
    moveStep->addTransition(moveStep, &CProtocolTransferStep::error, done);
    moveStep->addTransition(moveStep, &CProtocolTransferStep::fatal, failed);
    connect(done, &QState::entered, this, &CProtocolTransferStage::succeeded);
    connect(failed, &QState::entered, this, &CProtocolTransferStage::fatal);
}

void CHostServerCheckMoveStage::onCheck()
{
    // Strictly greater: a poll begun at 8388608 leaves the page open, one begun at 8388609 renames
    // it.
    if (m_OperationData->m_Range.seekPos > PageSize)
        emit move();
    else
        emit succeeded();
}
