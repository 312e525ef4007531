#pragma once

#include "transfer/CHostServerTransferStep.h"

// Deletes a blob ("REMOVE"); a blob that is already gone counts as deleted.
class CHostServerDeleteFile : public CHostServerTransferStep
{
    Q_OBJECT

public:
    CHostServerDeleteFile(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, QState *parent);

protected:
    void start() override;
    void handleFinished(bool error) override;
    void handleHostServerError(const ATransfer &result) override;
};
