#pragma once

#include <memory>

#include "transfer/CHttpProtocol.h"
#include "transfer/CProtocolTransferStage.h"

class CHTTPImpl;

// Makes sure the folder that holds its path exists: succeeded() when it
// did, created() when the stage made it (and, if needed, its parent first).
class CWebDavCheckFolderStage : public CProtocolTransferStage
{
    Q_OBJECT

public:
    CWebDavCheckFolderStage(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, int pathKey,
                            QState *parent);

signals:
    void created();
};
