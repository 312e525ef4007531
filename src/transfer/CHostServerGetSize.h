#pragma once

#include "transfer/CHostServerTransferStep.h"

// Asks the server for the length of a blob (a GET of one byte); a redirect
// hands the question to the storage service it names.
class CHostServerGetSize : public CHostServerTransferStep
{
    Q_OBJECT

public:
    CHostServerGetSize(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, QState *parent);

signals:
    void redirect();

protected:
    void start() override;
    void handleFinished(bool error) override;
    void retry(bool error) override;
    void handleHostServerError(const ATransfer &result) override;
};
