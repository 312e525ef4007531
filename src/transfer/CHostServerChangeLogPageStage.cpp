/*
 * Sets the page-changed flag in the shared operation data on entry and succeeds at once, sending
 * no request itself.
 */
#include "transfer/CHostServerChangeLogPageStage.h"

CHostServerChangeLogPageStage::CHostServerChangeLogPageStage(CHttpProtocol::OperationData *data, QState *parent)
    : CProtocolTransferStage(parent)
    , m_OperationData(data)
{
}

void CHostServerChangeLogPageStage::onEntry(QEvent *event)
{
    CProtocolTransferStage::onEntry(event);
    m_OperationData->m_PageChanged = true;
    emit succeeded();
}
