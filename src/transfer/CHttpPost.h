#pragma once

#include "transfer/CProtocolTransferStep.h"

// A POST of the operation's bytes; the reply body is read from memory.
class CHttpPost : public CProtocolTransferStep
{
    Q_OBJECT

public:
    CHttpPost(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, QState *parent);

protected:
    void start() override;
};
