#pragma once

#include <memory>

#include "transfer/CHttpProtocol.h"
#include "transfer/CProtocolTransferStage.h"

class CHTTPImpl;
class CWebDavSleepStage;

// Deletes its path and waits until the server no longer lists it, checking
// at most MaxChecks times with growing pauses.
class CWebDavDeleteStage : public CProtocolTransferStage
{
    Q_OBJECT

public:
    static constexpr int MaxChecks = 6;

    CWebDavDeleteStage(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, int pathKey,
                       QState *parent);

signals:
    // Internal: where a check that still finds the resource leads.
    void waitAgain();
    void givenUp();

private:
    void onStillListed();

    CHttpProtocol::OperationData *m_OperationData;
    int m_PathKey;
    CWebDavSleepStage *m_Sleep = nullptr;
};
