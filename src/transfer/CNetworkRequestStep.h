#pragma once

#include <QState>
#include <memory>

class CHTTPImpl;

// A state that runs one request of a CHTTPImpl and judges its reply.
class CNetworkRequestStep : public QState
{
    Q_OBJECT

public:
    CNetworkRequestStep(std::shared_ptr<CHTTPImpl> http, QState *parent);
    ~CNetworkRequestStep() override;

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;
    // A finished request that is not a redirect.
    virtual void handleFinished(bool error) = 0;
    // A redirect (HTTP 300-399).
    virtual void retry(bool error) = 0;

protected slots:
    virtual void onNetworkRequestFinished(bool error);

protected:
    std::shared_ptr<CHTTPImpl> m_Http;
};
