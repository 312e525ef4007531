#pragma once

#include <memory>

#include "transfer/CHttpProtocol.h"
#include "transfer/CProtocolTransferStage.h"

class CHTTPImpl;

// Checks the uploaded resource (path key 1): its first bytes, or failing
// that its length, must match the upload.
class CWebDavCheckUploadStage : public CProtocolTransferStage
{
    Q_OBJECT

public:
    CWebDavCheckUploadStage(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, QState *parent);

protected slots:
    void onPropfindFinished();

private:
    CHttpProtocol::OperationData *m_OperationData;
};
