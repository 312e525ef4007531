#pragma once

#include <functional>

#include "transfer/ATransfer.h"
#include "transfer/CProtocolTransferStep.h"

// One request of a host-server operation. Every reply is read as a
// host-server reply and kept in the operation's results. A step whose
// request changes data opens a session with "LOGIN" first when it has no
// fresh one. Its signals go out through a budget of three per operation:
// once it is spent, every report becomes fatal().
class CHostServerTransferStep : public CProtocolTransferStep
{
    Q_OBJECT

public:
    CHostServerTransferStep(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, int pathKey,
                            bool needsSession, bool htmlAllowed, QState *parent);

    void resetRetryCount() override;
    int budget() const { return m_Budget; }

    // The block size of host-server GETs (the setting block-size).
    static qint64 blockSize();
    // Uploads send blocks of the block size, at least 10000 bytes.
    static qint64 uploadBlockSize();

protected:
    void onNetworkRequestFinished(bool error) override;
    void request() override;
    void retry(bool error) override;
    CTransferUrl getRequestUrl() const override;
    virtual void handleHostServerError(const ATransfer &result);

    // The reply of a command: the step's own request after a successful
    // LOGIN, succeeded() after its own; 4xx or a timeout is error(),
    // anything else fatal().
    void loginReplyRule(bool error);
    // Takes one from the budget: the signal while some was left, else fatal().
    void throughBudget(const std::function<void()> &emitSignal);
    void errorThroughBudget();
    void fatalThroughBudget();
    void succeededThroughBudget();

    bool isSuccess(bool error) const;
    bool isRetryable() const;
    int statusCode() const;
    QString requestUrlText() const;
    // The body of the last reply.
    QByteArray replyBody() const;

    enum LoginState { eLoggingIn = 0, eOwnRequest = 1 };
    LoginState m_LoginState = eOwnRequest;

private:
    bool m_NeedsSession;
    bool m_HtmlAllowed;
    int m_Budget = RetryBudget;
};
