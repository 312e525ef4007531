/*
 * Finds out whether a WebDAV server behaves well enough to be used. The constructor prepares the
 * URL and credentials and builds the whole state machine; startTest then runs it, and its signals
 * drive the rest. All steps share one HTTP object and one working folder, so their order matters.
 * When the machine reaches its final state, onTestFinished computes the verdict from the stages
 * and from a few single steps, and reports it by signal. An aborted run gets no verdict.
 */
#include "transfer/CWebDAVCompatibilityTest.h"

#include <QFinalState>

#include "cryptography/CHash.h"
#include "threading/logging/CLogStream.h"
#include "transfer/CCleanup1Test.h"
#include "transfer/CCleanup2Test.h"
#include "transfer/CCleanup3Test.h"
#include "transfer/CCleanup4Test.h"
#include "transfer/CCleanup5Test.h"
#include "transfer/CCleanup6Test.h"
#include "transfer/CHTTPImpl.h"
#include "transfer/CPre1.h"
#include "transfer/CTest1.h"
#include "transfer/CTest10.h"
#include "transfer/CTest11.h"
#include "transfer/CTest12.h"
#include "transfer/CTest13.h"
#include "transfer/CTest2.h"
#include "transfer/CTest3.h"
#include "transfer/CTest4.h"
#include "transfer/CTest5.h"
#include "transfer/CTest6.h"
#include "transfer/CTest7.h"
#include "transfer/CTest8.h"
#include "transfer/CTest9.h"
#include "transfer/CWebDavTestStage.h"

namespace {

const char *const CleanupBeforeStage = "CleanupBeforeStage";
const char *const TestStage = "TestStage";
const char *const CleanupAfterStage = "CleanupAfterStage";

// Plain joining of text: the path of url must already end with "/", and folder brings its own
// closing slash.
QUrl withSubFolder(QUrl url, const QString &folder)
{
    url.setPath(url.path() + folder);
    return url;
}

} // namespace

// The state machine is built last because its steps are given m_Url, m_TestFolder and m_HttpImpl,
// which must have their final values by then.
CWebDAVCompatibilityTest::CWebDAVCompatibilityTest(const QUrl &url, const QString &user, const QString &password,
                                                   const QString &deviceName)
    : m_HttpImpl(std::make_shared<CHTTPImpl>())
    , m_Url(url.adjusted(QUrl::RemoveUserInfo))
    , m_TestFolder(testFolderName(url, user, deviceName))
{
    // Without the closing slash "/dav" would become "/dav.korvalink/", a neighbour of the server
    // folder instead of a folder in it.
    if (!(m_Url.path().isEmpty() || m_Url.path().endsWith(QLatin1Char('/'))))
        zqPrintAssert("m_Url.path().isEmpty() || m_Url.path().endsWith(\"/\")", __FILE__, __LINE__);
    m_Url.setPath(m_Url.path() + QStringLiteral(".korvalink/"));
    m_HttpImpl->setCredentials(user, password);
    buildStateMachine();
}

CWebDAVCompatibilityTest::~CWebDAVCompatibilityTest()
{
    m_StateMachine.stop();
    if (m_isRunning)
        m_HttpImpl->abort();
}

// The same server, user and device give the same name again, so a later run can clean up what an
// earlier one left. Port 8443 gives the MD5 of "host:8443_https_ann_pc"; without a port in the URL
// it is "host_https_ann_pc". An explicit default port therefore leads to another folder than none.
QString CWebDAVCompatibilityTest::testFolderName(const QUrl &url, const QString &user, const QString &deviceName)
{
    const QString text = url.port() > 0 ? QStringLiteral("%1:%2_%3_%4_%5")
                                              .arg(url.host())
                                              .arg(url.port())
                                              .arg(url.scheme(), user, deviceName)
                                        : QStringLiteral("%1_%2_%3_%4").arg(url.host(), url.scheme(), user, deviceName);
    return QString::fromLatin1(CHash::md5(text.toUtf8()).toHex()) + QLatin1Char('/');
}

// The offsets number the steps through all stages: the first cleanup has 6 steps from 0, the test
// 15 from 6, the last cleanup 6 from 21. The first cleanup must be built before the test stage,
// which takes it as its retry target.
void CWebDAVCompatibilityTest::buildStateMachine()
{
    m_StateMachine.clearError();
    auto *finalState = new QFinalState();
    CWebDavTestStage *cleanupBefore = buildCleanupStage(QLatin1String(CleanupBeforeStage), 0);
    CWebDavTestStage *test = buildTestStage(cleanupBefore->getSteps().size(), cleanupBefore);
    CWebDavTestStage *cleanupAfter = buildCleanupStage(
        QLatin1String(CleanupAfterStage), cleanupBefore->getSteps().size() + test->getSteps().size());
    m_CleanupBefore = cleanupBefore;
    m_Test = test;
    m_CleanupAfter = cleanupAfter;

    // A failed first cleanup ends the run, since the tests would meet old leftovers. A failed test
    // still goes on to the last cleanup, so that its files do not stay on the server.
    cleanupBefore->addTransition(cleanupBefore, &CWebDavTestStage::succeeded, test);
    cleanupBefore->addTransition(cleanupBefore, &CWebDavTestStage::failed, finalState);
    test->addTransition(test, &CWebDavTestStage::succeeded, cleanupAfter);
    test->addTransition(test, &CWebDavTestStage::failed, cleanupAfter);
    cleanupAfter->addTransition(cleanupAfter, &CWebDavTestStage::succeeded, finalState);
    cleanupAfter->addTransition(cleanupAfter, &CWebDavTestStage::failed, finalState);
    // addState makes the machine the owner of the stages, and getStepCount finds the steps as
    // their children.
    m_StateMachine.addState(cleanupBefore);
    m_StateMachine.addState(test);
    m_StateMachine.addState(cleanupAfter);
    m_StateMachine.addState(finalState);
    m_StateMachine.setInitialState(cleanupBefore);

    for (CWebDavTestStage *stage : { cleanupBefore, test, cleanupAfter })
        connect(stage, &CWebDavTestStage::progress, this, &CWebDAVCompatibilityTest::testProgress);
    // Qt emits finished when the final state is reached and stopped after a call of stop(), so an
    // abort updates m_isRunning but does not reach onTestFinished.
    connect(&m_StateMachine, &QStateMachine::finished, this, &CWebDAVCompatibilityTest::onTestFinished);
    connect(&m_StateMachine, &QStateMachine::started, this, &CWebDAVCompatibilityTest::onRunControl);
    connect(&m_StateMachine, &QStateMachine::stopped, this, &CWebDAVCompatibilityTest::onRunControl);
}

// Used for both cleanups. The retry target is the stage itself, so a retry begins again with
// Cleanup1 and stays within the stage.
CWebDavTestStage *CWebDAVCompatibilityTest::buildCleanupStage(const QString &name, int offset)
{
    auto *stage = new CWebDavTestStage(name, offset);
    auto *end = new QFinalState(stage);
    const QUrl base = withSubFolder(m_Url, m_TestFolder);
    stage->addStep<CCleanup1Test>(QStringLiteral("Cleanup1"), base, end, stage, m_HttpImpl);
    stage->addStep<CCleanup2Test>(QStringLiteral("Cleanup2"), base, end, stage, m_HttpImpl);
    stage->addStep<CCleanup3Test>(QStringLiteral("Cleanup3"), base, end, stage, m_HttpImpl);
    stage->addStep<CCleanup4Test>(QStringLiteral("Cleanup4"), base, end, stage, m_HttpImpl);
    stage->addStep<CCleanup5Test>(QStringLiteral("Cleanup5"), base, end, stage, m_HttpImpl);
    auto *last = stage->addStep<CCleanup6Test>(QStringLiteral("Cleanup6"), base, end, stage, m_HttpImpl);
    CWebDavTestStage::linkLast(last, end, end, stage);
    return stage;
}

// Here a retry goes to retryTarget, the first cleanup, because repeated tests need an empty
// working folder again. Steps whose results are compared later are kept in m_DecidingSteps.
CWebDavTestStage *CWebDAVCompatibilityTest::buildTestStage(int offset, QAbstractState *retryTarget)
{
    auto *stage = new CWebDavTestStage(QLatin1String(TestStage), offset);
    auto *end = new QFinalState(stage);
    const QUrl base = withSubFolder(m_Url, m_TestFolder);
    const std::shared_ptr<CHTTPImpl> &http = m_HttpImpl;
    // The same step class runs twice, first for the ".korvalink/" folder and then for the working
    // folder inside it; the parent has to come first.
    stage->addStep<CPre1>(QStringLiteral("Pre1"), m_Url, end, retryTarget, http);
    stage->addStep<CPre1>(QStringLiteral("Pre2"), base, end, retryTarget, http);
    m_DecidingSteps.test1 = stage->addStep<CTest1>(QStringLiteral("Test1"), base, end, retryTarget, http);
    m_DecidingSteps.test2 = stage->addStep<CTest2>(QStringLiteral("Test2"), base, end, retryTarget, http);
    m_DecidingSteps.test3 = stage->addStep<CTest3>(QStringLiteral("Test3"), base, end, retryTarget, http);
    m_DecidingSteps.test4 = stage->addStep<CTest4>(QStringLiteral("Test4"), base, end, retryTarget, http);
    stage->addStep<CTest5>(QStringLiteral("Test5"), base, end, retryTarget, http);
    stage->addStep<CTest6>(QStringLiteral("Test6"), base, end, retryTarget, http);
    stage->addStep<CTest7>(QStringLiteral("Test7"), base, end, retryTarget, http);
    stage->addStep<CTest8>(QStringLiteral("Test8"), base, end, retryTarget, http);
    stage->addStep<CTest9>(QStringLiteral("Test9"), base, end, retryTarget, http);
    m_DecidingSteps.test10 = stage->addStep<CTest10>(QStringLiteral("Test10"), base, end, retryTarget, http);
    m_DecidingSteps.test11 = stage->addStep<CTest11>(QStringLiteral("Test11"), base, end, retryTarget, http);
    stage->addStep<CTest12>(QStringLiteral("Test12"), base, end, retryTarget, http);
    auto *last = stage->addStep<CTest13>(QStringLiteral("Test13"), base, end, retryTarget, http);
    CWebDavTestStage::linkLast(last, end, end, retryTarget);
    return stage;
}

int CWebDAVCompatibilityTest::getStepCount() const
{
    return m_StateMachine.findChildren<CWebDavTestStep *>().size();
}

void CWebDAVCompatibilityTest::startTest()
{
    if (!m_isRunning)
        m_StateMachine.start();
}

// The machine is told to stop before the request is aborted, so that the broken request does not
// count as a test result. testAborted is emitted even when no test is running.
void CWebDAVCompatibilityTest::abortTest()
{
    m_StateMachine.stop();
    m_HttpImpl->abort();
    emit testAborted();
}

void CWebDAVCompatibilityTest::onRunControl()
{
    m_isRunning = m_StateMachine.isRunning();
}

// The result and m_isRunning are set before the signals, so a connected slot reads the new values.
// On failure the progress value jumps to the full step count, even if stages were skipped.
void CWebDAVCompatibilityTest::onTestFinished()
{
    m_Result = evaluateTestResults();
    m_isRunning = m_StateMachine.isRunning();
    if (m_Result) {
        emit testSucceeded();
    } else {
        emit testProgress(getStepCount(), QStringLiteral("Test Failed"));
        emit testFailed();
    }
}

bool CWebDAVCompatibilityTest::evaluateTestResults()
{
    if (m_StateMachine.isRunning())
        zqPrintAssert("!m_StateMachine.isRunning()", __FILE__, __LINE__);
    CWebDavTestStage *cleanupBefore = m_CleanupBefore;
    CWebDavTestStage *cleanupAfter = m_CleanupAfter;
    CWebDavTestStage *test = m_Test;
    // A missing stage is reported and counts as a failed test; the return keeps the code below
    // from using a null pointer.
    if (!cleanupBefore || !cleanupAfter || !test) {
        zqPrintAssert(!cleanupBefore ? "cleanupBefore" : !cleanupAfter ? "cleanupAfter" : "test", __FILE__, __LINE__);
        return false;
    }
    bool result = cleanupBefore->hasSucceeded() && test->hasSucceeded() && cleanupAfter->hasSucceeded();
    const DecidingSteps &steps = m_DecidingSteps;
    if (result) {
        // Success of the stages is not enough: the server must also answer differently in
        // different situations. Statuses 404 and 207 for Test1 and Test3 pass, 200 for both fails.
        // Likewise 201 and then 405 for Test2 and Test4 pass, 201 twice fails.
        const bool tellsMissingFromExisting = steps.test1->testResult().status != steps.test3->testResult().status;
        const bool refusesSecondMkcol = steps.test2->testResult().status != steps.test4->testResult().status;
        // One of the two ways to check an upload is enough.
        const bool canCheckUploads =
            steps.test10->testResult().getAttribute(QStringLiteral("VERIFICATIONWITHHEAD")).toBool()
            || steps.test11->testResult().getAttribute(QStringLiteral("PROGRESSENABLED")).toBool();
        result = tellsMissingFromExisting && refusesSecondMkcol && canCheckUploads;
    }
    ZQ_LOG << "TestResult for" << m_HttpImpl->getRequestUrl();
    if (!result) {
        ZQ_CRITICAL << "Failed!";
        ZQ_CRITICAL << "Server incompatible!";
    }
    logFailedSteps({ cleanupBefore, test, cleanupAfter });
    return result;
}

// Runs whatever the verdict is. A step with status 500 that did not succeed is logged; one with
// status -1 is left out, although it did not succeed either.
void CWebDAVCompatibilityTest::logFailedSteps(const QList<CWebDavTestStage *> &stages) const
{
    for (const CWebDavTestStage *stage : stages) {
        for (const CWebDavTestStep *step : stage->getSteps()) {
            if (step->testResult().status == -1 || step->testResult().succeeded)
                continue;
            ZQ_LOG << m_Url.host() << step->objectName();
            ZQ_LOG << step;
        }
    }
}
