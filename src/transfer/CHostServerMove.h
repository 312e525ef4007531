#pragma once

#include "transfer/CHostServerTransferStep.h"

// Closes the open page: "RENAME" CR LF and the numbered name of the page, posted to "last.log".
class CHostServerMove : public CHostServerTransferStep
{
    Q_OBJECT

public:
    CHostServerMove(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, QState *parent);

protected:
    void start() override;
    void handleFinished(bool error) override;
};
