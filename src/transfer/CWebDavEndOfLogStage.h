#pragma once

#include <memory>

#include "transfer/CHttpProtocol.h"
#include "transfer/CProtocolTransferStage.h"

class CHTTPImpl;

// Moves the message slot (path key 1) to the next free slot of its log
// page, opening the next page (and creating its folder) when it is full.
class CWebDavEndOfLogStage : public CProtocolTransferStage
{
    Q_OBJECT

public:
    CWebDavEndOfLogStage(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, QState *parent);
};
