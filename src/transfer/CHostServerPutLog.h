#pragma once

#include "transfer/CHostServerTransferStep.h"

// Appends one log record to the open page ("Seek-Pos: EOF").
class CHostServerPutLog : public CHostServerTransferStep
{
    Q_OBJECT

public:
    CHostServerPutLog(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, QState *parent);

protected:
    void start() override;
    void handleFinished(bool error) override;
};
