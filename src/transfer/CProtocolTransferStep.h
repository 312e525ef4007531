#pragma once

#include "transfer/CHttpProtocol.h"
#include "transfer/CNetworkRequestStep.h"

class QIODevice;

// Empties a device that received a failed download: it is reopened
// write-only and truncated. True when it could be reopened.
bool truncateDevice(QIODevice *device);

// One request of an operation of a CHttpProtocol, with the retry budget
// that its error() answers and the redirects it follows share.
class CProtocolTransferStep : public CNetworkRequestStep
{
    Q_OBJECT

public:
    static constexpr int RetryBudget = 3;
    // Answers in a row that promise more data and bring none before a
    // download gives up.
    static constexpr int MaxEmptyRounds = 3;

    // The verdict on a finished download into the operation's device.
    enum BlobResult
    {
        eBlobComplete = 0,
        eBlobUnhandled = 1, // failed in a way the download does not handle
        eBlobContinue = 2, // another request is needed
        eBlobFailed = 3,
    };

    CProtocolTransferStep(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, int pathKey,
                          QState *parent);

    virtual void resetRetryCount()
    {
        m_RetryCount = RetryBudget;
        m_EmptyRounds = 0;
    }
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
    // Records why a redirect is not followed in the result of its request.
    void refuseRedirect(const QUrl &target, const QString &reason);
    void emitSucceeded();
    // For steps whose budget differs from RetryBudget (resetRetryCount).
    void setRetryCount(int budget) { m_RetryCount = budget; }
    // Takes one from the budget: the given signal while some was left,
    // fatal() once it is spent.
    void retryOrFatal(void (CProtocolTransferStep::*signal)());
    // Judges a download into m_Device against the size the server states or
    // the length asked for (-1: the length of m_Range).
    BlobResult processGetBlobResult(bool error, qint64 requestedLength = -1);
    // A 206 that states no total size of the blob: it never ends a download.
    bool isPartWithoutTotal() const;
    // False when a successful reply states another size for the blob than
    // the first one of the download did.
    bool agreesWithFirstTotal(int status, qint64 total) const;
    // The verdict on one round of a download that brought roundBytes: a
    // successful answer that asks for another round without bringing any
    // byte counts, and after MaxEmptyRounds of them in a row the download
    // fails (eBlobUnhandled) instead of asking for ever.
    BlobResult countRound(BlobResult result, qint64 roundBytes);

    CHttpProtocol::OperationData *m_OperationData;
    int m_PathKey;

private:
    int m_RetryCount = RetryBudget;
    int m_EmptyRounds = 0;
};
