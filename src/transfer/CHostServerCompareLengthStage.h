#pragma once

#include "transfer/CHttpProtocol.h"
#include "transfer/CProtocolTransferStage.h"

// After a blob's size was asked at the storage service: a blob there of the
// local length is taken as uploaded already.
class CHostServerCompareLengthStage : public CProtocolTransferStage
{
    Q_OBJECT

public:
    CHostServerCompareLengthStage(CHttpProtocol::OperationData *data, QState *parent);

protected:
    void onEntry(QEvent *event) override;

private:
    CHttpProtocol::OperationData *m_OperationData;
};
