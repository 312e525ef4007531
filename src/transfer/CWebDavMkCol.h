#pragma once

#include "transfer/CProtocolTransferStep.h"

// MKCOL of its path (level 0), of the folder holding it (1) or of that
// folder's parent (2).
class CWebDavMkCol : public CProtocolTransferStep
{
    Q_OBJECT

public:
    CWebDavMkCol(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, int pathKey, uint level,
                 QState *parent);

protected:
    CTransferUrl getRequestUrl() const override;
    void start() override;

private:
    uint m_Level;
};
