#pragma once

#include "transfer/CProtocolTransferStep.h"

// A POST of the operation's multipart form.
class CHttpPostMultipart : public CProtocolTransferStep
{
    Q_OBJECT

public:
    CHttpPostMultipart(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, QState *parent);

protected:
    void start() override;
};
