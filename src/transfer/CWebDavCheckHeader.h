#pragma once

#include "transfer/CProtocolTransferStep.h"

// Reads back the first bytes of the uploaded resource and compares them
// with the start of the upload.
class CWebDavCheckHeader : public CProtocolTransferStep
{
    Q_OBJECT

public:
    static constexpr int HeaderLength = 50;

    using CProtocolTransferStep::CProtocolTransferStep;

signals:
    // The resource holds another content: the upload is not there.
    void differs();

protected:
    void start() override;
    void handleFinished(bool error) override;

private:
    void compareHeaders();
};
