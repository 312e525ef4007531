/*
 * Moves a test run into a temporary home and sorts the assertions raised during it. The
 * constructor points the environment variables at the folder and then installs two global hooks,
 * one for assertions and one for log lines, which stay in place until the destructor. The
 * assertion hook files each text as expected or unexpected, depending on whether a CAssertSpy is
 * alive at that moment, and finish() turns leftover unexpected ones into a failing exit code.
 * Spies and environment share these lists through file-level state under one mutex.
 */
#include "CTestEnvironment.h"

#include <QCoreApplication>
#include <QMutex>
#include <QStandardPaths>
#include <QThread>
#include <atomic>

#include "threading/logging/CLog.h"
#include "threading/logging/CLogStream.h"

namespace {

QMutex s_Mutex;
// A count and not a flag, so that overlapping spies work: assertions stay expected until the last
// spy is gone.
int s_SpyCount = 0;
QStringList s_Expected;
QStringList s_Unexpected;
CTestEnvironment *s_Instance = nullptr;

void recordAssertion(const char *expression, const char *file, int line)
{
    QMutexLocker locker(&s_Mutex);
    const QString text = QString::fromUtf8(expression);
    // A spy gets the bare expression, so that contains() can match it exactly; without one, the
    // place is added, as in "x > 0 (a.cpp:12)".
    if (s_SpyCount > 0)
        s_Expected.append(text);
    else
        s_Unexpected.append(QStringLiteral("%1 (%2:%3)").arg(text, QString::fromUtf8(file)).arg(line));
}

// While a test's own handler captures lines, it gets them all.
std::atomic<int> s_MessageCaptures { 0 };

bool isOtherThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    // Without an application object there is no main thread to compare with, so the line takes the
    // normal way through Qt's handler.
    return application && QThread::currentThread() != application->thread();
}

// QtTest's message handler reads the current data row without a lock, so a
// worker thread's line that arrives while a row ends reads freed memory. The
// workers' debug lines (threads starting, traces) go straight to stderr; their
// warnings still reach QtTest, where a test may expect them.
void writeLineWithoutLog(QtMsgType type, const QString &line)
{
    if (type == QtDebugMsg && s_MessageCaptures.load() == 0 && isOtherThread()) {
        fprintf(stderr, "%s\n", qUtf8Printable(line));
        return;
    }
    qt_message_output(type, QMessageLogContext(), line);
}

} // namespace

CTestEnvironment::CTestEnvironment()
{
    s_Instance = this;
    const QString home = m_Home.path();
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home + QStringLiteral("/.runtime")).toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    zqSetAssertHook(&recordAssertion);
    CLog::setOutputWithoutLog(&writeLineWithoutLog);
}

CTestEnvironment::~CTestEnvironment()
{
    CLog::setOutputWithoutLog(nullptr);
    zqSetAssertHook(nullptr);
    s_Instance = nullptr;
}

CTestEnvironment *CTestEnvironment::instance()
{
    return s_Instance;
}

QString CTestEnvironment::homePath() const
{
    return m_Home.path();
}

void CTestEnvironment::beginMessageCapture()
{
    ++s_MessageCaptures;
}

void CTestEnvironment::endMessageCapture()
{
    --s_MessageCaptures;
}

QStringList CTestEnvironment::unexpectedAssertions() const
{
    QMutexLocker locker(&s_Mutex);
    return s_Unexpected;
}

int CTestEnvironment::finish(int testResult) const
{
    const QStringList unexpected = unexpectedAssertions();
    for (const QString &expression : unexpected)
        fprintf(stderr, "Unexpected assertion: %s\n", qPrintable(expression));
    // QtTest's own failure count wins: 3 failures and 2 unexpected assertions give 3, while 0
    // failures and 2 unexpected give 1.
    return testResult != 0 ? testResult : (unexpected.isEmpty() ? 0 : 1);
}

CAssertSpy::CAssertSpy()
{
    QMutexLocker locker(&s_Mutex);
    // An inner spy must not wipe what an outer one has recorded, so it also sees the assertions
    // raised before it was made.
    if (s_SpyCount++ == 0)
        s_Expected.clear();
}

CAssertSpy::~CAssertSpy()
{
    QMutexLocker locker(&s_Mutex);
    --s_SpyCount;
}

QStringList CAssertSpy::expressions() const
{
    QMutexLocker locker(&s_Mutex);
    return s_Expected;
}

bool CAssertSpy::contains(const QString &expression) const
{
    return expressions().contains(expression);
}

int CAssertSpy::count() const
{
    return expressions().size();
}
