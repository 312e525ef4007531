#pragma once

#include <QUrl>
#include <memory>

#include "transfer/CNetworkRequestStep.h"
#include "transfer/CTransferUrl.h"
#include "transfer/CWebDavTestResult.h"

class QDebug;

// One request of a WebDAV compatibility test: sends it through the test's
// shared HTTP object when entered, judges the reply and leaves with
// succeeded(), retry() (at most twice in the life of the test) or failed().
// A redirect fails the step without being judged.
class CWebDavTestStep : public CNetworkRequestStep
{
    Q_OBJECT

public:
    static constexpr int MaxRetries = 2;

    CWebDavTestStep(const QString &name, const QUrl &url, const QString &method, int index, QState *parent,
                    std::shared_ptr<CHTTPImpl> http);

    const CWebDavTestResult &testResult() const { return m_TestResult; }
    int networkError() const { return m_NetworkError; }
    int index() const { return m_Index; }

signals:
    void progress(int value, QString text);
    void succeeded();
    void failed();
    void retry();

protected:
    void onEntry(QEvent *event) override;
    void handleFinished(bool error) override;
    // A redirect: never followed.
    void retry(bool error) override;

    virtual void request(QUrl base) = 0;
    virtual bool checkResult(bool error, int status) = 0;
    bool mayRetry();

    // The base URL with the target appended to its path, as a WebDAV URL,
    // made the request URL of the HTTP object.
    CTransferUrl setTarget(const QUrl &base, const QString &target);
    // The base URL with the target appended to its path, as a WebDAV URL.
    static CTransferUrl davUrl(const QUrl &base, const QString &target);

    QUrl m_Url;
    int m_RetryCount = 0;
    int m_Index;
    CWebDavTestResult m_TestResult;
    int m_NetworkError = 0;
};

// The step's report: label, verdict, status, network error, attributes and,
// for a failed step, the reply body kept.
QDebug operator<<(QDebug debug, const CWebDavTestStep *step);
