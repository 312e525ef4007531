#pragma once

#include <memory>

#include "transfer/CHttpProtocol.h"
#include "transfer/CProtocolTransferStage.h"

class CHTTPImpl;

// Closes the open page ("RENAME" to its numbered name) when the poll began
// beyond the page size and the page has no numbered file yet.
class CHostServerCheckMoveStage : public CProtocolTransferStage
{
    Q_OBJECT

public:
    // A poll that started above this offset closes the open page.
    static constexpr quint64 PageSize = 8388608;

    CHostServerCheckMoveStage(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, QState *parent);

signals:
    void move();

private slots:
    void onCheck();

private:
    CHttpProtocol::OperationData *m_OperationData;
};
