#pragma once

#include "transfer/CProtocolTransferStep.h"

// Asks for the first two bytes of the resource to learn its size, which it
// stores in the operation's remote length (0 when the reply states none).
class CHttpGetSize : public CProtocolTransferStep
{
    Q_OBJECT

public:
    CHttpGetSize(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, QState *parent);

protected:
    void start() override;
    void handleFinished(bool error) override;
};
