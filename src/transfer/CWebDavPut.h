#pragma once

#include "transfer/CProtocolTransferStep.h"

// PUT of the upload (the device from its start, or the bytes), overwriting.
class CWebDavPut : public CProtocolTransferStep
{
    Q_OBJECT

public:
    using CProtocolTransferStep::CProtocolTransferStep;

protected:
    void start() override;
    void handleFinished(bool error) override;

private:
    bool deviceLost() const;
};
