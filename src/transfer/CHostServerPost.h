#pragma once

#include "transfer/CHostServerTransferStep.h"

// Posts the bytes of the operation data (a command of the caller).
class CHostServerPost : public CHostServerTransferStep
{
    Q_OBJECT

public:
    CHostServerPost(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, QState *parent);

protected:
    void start() override;
    void handleFinished(bool error) override;
};
