#pragma once

#include <QObject>
#include <QStateMachine>
#include <QUrl>
#include <memory>

class CHTTPImpl;
class CWebDavTestStage;
class CWebDavTestStep;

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
    // The steps whose results decide beyond their own success; null before
    // the state machine is built.
    struct DecidingSteps
    {
        CWebDavTestStep *test1 = nullptr;
        CWebDavTestStep *test2 = nullptr;
        CWebDavTestStep *test3 = nullptr;
        CWebDavTestStep *test4 = nullptr;
        CWebDavTestStep *test10 = nullptr;
        CWebDavTestStep *test11 = nullptr;
    };
    const DecidingSteps &decidingSteps() const { return m_DecidingSteps; }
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
    // Owned by the state machine.
    CWebDavTestStage *m_CleanupBefore = nullptr;
    CWebDavTestStage *m_Test = nullptr;
    CWebDavTestStage *m_CleanupAfter = nullptr;
    DecidingSteps m_DecidingSteps;
    std::shared_ptr<CHTTPImpl> m_HttpImpl;
    QUrl m_Url;
    QString m_TestFolder;
    bool m_isRunning = false;
    bool m_Result = false;
};
