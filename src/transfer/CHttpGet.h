#pragma once

#include "transfer/CProtocolTransferStep.h"

// A GET of the operation's range into memory; the body is read afterwards
// with CHttpProtocol::getReplyData. A missing resource fails at once.
class CHttpGet : public CProtocolTransferStep
{
    Q_OBJECT

public:
    CHttpGet(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, QState *parent);

protected:
    void start() override;
    void handleFinished(bool error) override;
};
