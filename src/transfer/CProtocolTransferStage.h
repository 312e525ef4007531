#pragma once

#include <QState>

// A group of request steps (its child states) with a verdict of its own.
class CProtocolTransferStage : public QState
{
    Q_OBJECT

public:
    using QState::QState;

    virtual void resetRetryCounts();

signals:
    void succeeded();
    void error();
    void fatal();
};
