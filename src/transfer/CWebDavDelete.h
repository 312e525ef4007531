#pragma once

#include "transfer/CProtocolTransferStep.h"

// DELETE of its path; notFound() when the server answers 404.
class CWebDavDelete : public CProtocolTransferStep
{
    Q_OBJECT

public:
    using CProtocolTransferStep::CProtocolTransferStep;

signals:
    void notFound();

protected:
    void start() override;
    void handleFinished(bool error) override;
};
