#pragma once

#include "transfer/CProtocolTransferStep.h"

// Downloads a resource into the operation's device, resuming from the bytes
// the device already holds and, with use-blocks on, one block per request.
// retry() asks for the next part and uses up no budget; a failed download
// leaves the device empty, never partly filled.
class CHttpGetBlob : public CProtocolTransferStep
{
    Q_OBJECT

public:
    CHttpGetBlob(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, QState *parent);

signals:
    void retry();

protected:
    void start() override;
    void handleFinished(bool error) override;
    using CProtocolTransferStep::retry;

private:
    // The number of bytes to ask for (0: all the rest).
    quint64 requestLength() const;

    quint64 m_RequestedLength = 0;
};
