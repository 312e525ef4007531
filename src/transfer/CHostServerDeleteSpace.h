/*
 * Declares a step whose start posts the delete command and whose handleFinished passes the outcome
 * to the login rule.
 */
#pragma once

#include "transfer/CHostServerTransferStep.h"

// Deletes the whole Space ("DELETE").
class CHostServerDeleteSpace : public CHostServerTransferStep
{
    Q_OBJECT

public:
    CHostServerDeleteSpace(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, QState *parent);

protected:
    void start() override;
    void handleFinished(bool error) override;
};
