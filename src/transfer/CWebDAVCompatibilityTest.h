#pragma once

#include <QObject>
#include <QStateMachine>
#include <QUrl>
#include <memory>

class CHTTPImpl;
class CWebDavTestStage;

// One compatibility test of one WebDAV server: a state machine of three
// stages (clean up, test, clean up) with 27 requests in a working folder of
// this user and device below "<server path>.korvalink/", then a verdict.
// Lives and runs on the thread that created it.
class CWebDAVCompatibilityTest : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool m_isRunning MEMBER m_isRunning)

public:
    // The URL carries no user info; user and password go to the HTTP object
    // only.
    CWebDAVCompatibilityTest(const QUrl &url, const QString &user, const QString &password,
                             const QString &deviceName);
    ~CWebDAVCompatibilityTest() override;

    QUrl getUrl() const { return m_Url; }
    int getStepCount() const;
    CWebDavTestStage *getStage(const QString &name) const;
    bool evaluateTestResults();
    bool isRunning() const { return m_isRunning; }
    bool result() const { return m_Result; }
    // The working folder's name: 32 hexadecimal digits and "/".
    QString testFolder() const { return m_TestFolder; }

    static QString testFolderName(const QUrl &url, const QString &user, const QString &deviceName);

public slots:
    void startTest();
    void abortTest();

signals:
    void testSucceeded();
    void testFailed();
    void testAborted();
    void testProgress(int value, QString text);

private slots:
    void onRunControl();
    void onTestFinished();

private:
    void buildStateMachine();
    CWebDavTestStage *buildCleanupStage(const QString &name, int offset);
    CWebDavTestStage *buildTestStage(int offset, QAbstractState *retryTarget);
    void logFailedSteps(const QList<CWebDavTestStage *> &stages) const;

    QStateMachine m_StateMachine;
    std::shared_ptr<CHTTPImpl> m_HttpImpl;
    QUrl m_Url;
    QString m_TestFolder;
    bool m_isRunning = false;
    bool m_Result = false;
};
