#pragma once

#include <memory>

#include "transfer/CHttpProtocol.h"
#include "transfer/CProtocolTransferStage.h"

class CHTTPImpl;

// One look at the log from the poll's position: the numbered page, else the
// open page and the numbered page once more; a numbered page read to its
// end without anything new leads on to the next page (pageChanged()).
class CHostServerPollLogStage : public CProtocolTransferStage
{
    Q_OBJECT

public:
    CHostServerPollLogStage(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, QState *parent);

signals:
    void pageChanged();
};
