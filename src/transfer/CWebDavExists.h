#pragma once

#include "transfer/CProtocolTransferStep.h"

// PROPFIND (depth 0) of its path: succeeded() when the resource exists,
// notFound() when the server answers 404. Keeps the content length of a
// file in the operation data.
class CWebDavExists : public CProtocolTransferStep
{
    Q_OBJECT

public:
    using CProtocolTransferStep::CProtocolTransferStep;

signals:
    void notFound();

protected:
    void start() override;
    void handleFinished(bool error) override;

private:
    void readContentLength();
};
