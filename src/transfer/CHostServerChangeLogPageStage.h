#pragma once

#include "transfer/CHttpProtocol.h"
#include "transfer/CProtocolTransferStage.h"

// Marks that the poll goes on at the next numbered page.
class CHostServerChangeLogPageStage : public CProtocolTransferStage
{
    Q_OBJECT

public:
    CHostServerChangeLogPageStage(CHttpProtocol::OperationData *data, QState *parent);

protected:
    void onEntry(QEvent *event) override;

private:
    CHttpProtocol::OperationData *m_OperationData;
};
