#pragma once

#include "transfer/CHttpProtocol.h"
#include "transfer/CNetworkRequestStep.h"

// One request of an operation of a CHttpProtocol, with the retry budget
// that its error() answers and the redirects it follows share.
class CProtocolTransferStep : public CNetworkRequestStep
{
    Q_OBJECT

public:
    static constexpr int RetryBudget = 3;

    CProtocolTransferStep(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, int pathKey,
                          QState *parent);

    virtual void resetRetryCount() { m_RetryCount = RetryBudget; }
    int retryCount() const { return m_RetryCount; }

signals:
    void progress(int value, int max);
    void succeeded();
    void error();
    void fatal();

protected:
    void onEntry(QEvent *event) override;
    void handleFinished(bool error) override;
    void retry(bool error) override;
    void onNetworkRequestFinished(bool error) override;

    virtual CTransferUrl getRequestUrl() const;
    virtual void request();
    virtual void start() = 0;

    bool setUrlToRedirectTarget();
    void emitSucceeded();
    // For steps whose budget differs from RetryBudget (resetRetryCount).
    void setRetryCount(int budget) { m_RetryCount = budget; }
    // Takes one from the budget: the given signal while some was left,
    // fatal() once it is spent.
    void retryOrFatal(void (CProtocolTransferStep::*signal)());

    CHttpProtocol::OperationData *m_OperationData;
    int m_PathKey;

private:
    int m_RetryCount = RetryBudget;
};
