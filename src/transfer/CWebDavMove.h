#pragma once

#include "transfer/CProtocolTransferStep.h"

// MOVE of path key 0 to path key 1 on the same server, never overwriting.
class CWebDavMove : public CProtocolTransferStep
{
    Q_OBJECT

public:
    static constexpr int MoveRetryBudget = 6;

    using CProtocolTransferStep::CProtocolTransferStep;

    void resetRetryCount() override { setRetryCount(MoveRetryBudget); }

protected:
    void start() override;
    void handleFinished(bool error) override;
};
