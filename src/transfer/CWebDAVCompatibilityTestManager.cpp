/*
 * Runs a set of WebDAV compatibility tests together and folds their signals into one progress
 * value and one outcome. m_Tests owns the tests and maps each to its last progress value; starting
 * a run fills it and aborting empties it. The slots for test signals find their sender through
 * senderTest(), then update the map or the count of ended tests. The run ends when that count
 * reaches the size of the map.
 */
#include "transfer/CWebDAVCompatibilityTestManager.h"

#include "threading/logging/CLogStream.h"
#include "transfer/CWebDAVCompatibilityTest.h"

CWebDAVCompatibilityTestManager::CWebDAVCompatibilityTestManager(const QString &deviceName)
    : m_DeviceName(deviceName)
{
}

CWebDAVCompatibilityTestManager::~CWebDAVCompatibilityTestManager()
{
    for (CWebDAVCompatibilityTest *test : m_Tests.keys())
        delete test;
}

int CWebDAVCompatibilityTestManager::getMaximum() const
{
    // An empty map has no first key to ask. Otherwise the first test speaks for all, which needs
    // equal step counts: 3 tests of 10 steps give 30.
    if (m_Tests.isEmpty())
        return 0;
    return m_Tests.size() * m_Tests.firstKey()->getStepCount();
}

void CWebDAVCompatibilityTestManager::onStartTests(const QList<QUrl> &tests)
{
    onAbort();
    for (const QUrl &url : tests) {
        // The credentials leave the URL here and travel decoded, so a password written as p%40q
        // reaches the test as p@q.
        const QString user = url.userName(QUrl::FullyDecoded);
        const QString password = url.password(QUrl::FullyDecoded);
        auto *test = new CWebDAVCompatibilityTest(url.adjusted(QUrl::RemoveUserInfo), user, password, m_DeviceName);
        m_Tests.insert(test, 0);
        connect(test, &CWebDAVCompatibilityTest::testSucceeded, this, &CWebDAVCompatibilityTestManager::onTestSucceeded);
        connect(test, &CWebDAVCompatibilityTest::testFailed, this, &CWebDAVCompatibilityTestManager::onTestFailed);
        connect(test, &CWebDAVCompatibilityTest::testProgress, this, &CWebDAVCompatibilityTestManager::onTestProgress);
    }
    processTest();
}

void CWebDAVCompatibilityTestManager::onStartTests()
{
    processTest();
}

void CWebDAVCompatibilityTestManager::processTest()
{
    // With no test there is no signal that could end the run, so it ends here.
    if (m_Tests.isEmpty()) {
        emit finished(true);
        return;
    }
    for (CWebDAVCompatibilityTest *test : m_Tests.keys()) {
        if (!test->isRunning())
            test->startTest();
    }
}

void CWebDAVCompatibilityTestManager::onAbort()
{
    for (CWebDAVCompatibilityTest *test : m_Tests.keys()) {
        test->abortTest();
        // Deletion is deferred because this may run inside a slot called by the test itself.
        // Clearing the map afterwards makes senderTest() reject signals that still arrive.
        test->deleteLater();
    }
    m_Tests.clear();
}

void CWebDAVCompatibilityTestManager::debugStatus()
{
    QStringList lines;
    const int maximum = getMaximum();
    for (auto it = m_Tests.cbegin(); it != m_Tests.cend(); ++it)
        lines.append(QStringLiteral("%1: %2").arg(it.key()->getUrl().host(),
                                                  it.value() == maximum ? QStringLiteral("finished")
                                                                        : QString::number(it.value())));
    ZQ_LOG << lines.join(QLatin1Char('\n'));
}

CWebDAVCompatibilityTest *CWebDAVCompatibilityTestManager::senderTest()
{
    // sender() works only while a slot runs on behalf of a signal, so call this from such slots.
    auto *test = qobject_cast<CWebDAVCompatibilityTest *>(sender());
    ZQ_ASSERT(test);
    if (test && !m_Tests.contains(test)) {
        zqPrintAssert("m_Tests.contains(test)", __FILE__, __LINE__);
        return nullptr;
    }
    return test;
}

void CWebDAVCompatibilityTestManager::onTestSucceeded()
{
    if (senderTest())
        countFinished(true);
}

void CWebDAVCompatibilityTestManager::onTestFailed()
{
    CWebDAVCompatibilityTest *test = senderTest();
    if (!test)
        return;
    emit doTestFailed(test->getUrl().host());
    countFinished(false);
}

// Reports the real outcome: success only when every test of the run
// succeeded.
void CWebDAVCompatibilityTestManager::countFinished(bool succeeded)
{
    // One failure sticks: the results true, false, true end in finished(false) at the third.
    m_AllSucceeded = m_AllSucceeded && succeeded;
    ++m_FinishedCount;
    if (m_FinishedCount == m_Tests.size()) {
        emit finished(m_AllSucceeded);
        emit doTestFinished();
    }
}

void CWebDAVCompatibilityTestManager::onTestProgress(int value, QString what)
{
    CWebDAVCompatibilityTest *test = senderTest();
    if (!test)
        return;
    // Keeping the last value per test lets the sum be rebuilt: the values 4, 2 and 0 report 6.
    m_Tests[test] = value;
    int sum = 0;
    for (int testValue : qAsConst(m_Tests))
        sum += testValue;
    emit progress(sum, what);
}
