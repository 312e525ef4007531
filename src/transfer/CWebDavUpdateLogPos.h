#pragma once

#include "transfer/CProtocolTransferStep.h"

// Lists the log page folder of the message slot (path key 1) and moves the
// slot to the next free one: succeeded() on this page, logPageIncremented()
// when the page is full (slot 0 of the next page), missing() when the page
// folder does not exist.
class CWebDavUpdateLogPos : public CProtocolTransferStep
{
    Q_OBJECT

public:
    using CProtocolTransferStep::CProtocolTransferStep;

signals:
    void missing();
    void logPageIncremented();

protected:
    CTransferUrl getRequestUrl() const override;
    void start() override;
    void handleFinished(bool error) override;

private:
    void findFreeSlot();
};
