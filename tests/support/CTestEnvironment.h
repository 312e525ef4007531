#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

// Gives a test executable its own temporary home (QStandardPaths test mode,
// HOME and the XDG folders inside a temporary folder) and turns every
// assertion that no CAssertSpy expects into a failure of the whole run.
class CTestEnvironment
{
public:
    CTestEnvironment();
    ~CTestEnvironment();

    static CTestEnvironment *instance();
    QString homePath() const;

    // While a test's own Qt message handler captures lines, every line of a
    // statement goes to Qt's handler; otherwise other threads' debug lines
    // go to stderr, past QtTest's handler.
    static void beginMessageCapture();
    static void endMessageCapture();

    // Assertions logged while no CAssertSpy was alive.
    QStringList unexpectedAssertions() const;
    // The exit code of the run: QtTest's result, or 1 (after printing them)
    // when unexpected assertions were logged.
    int finish(int testResult) const;

private:
    QTemporaryDir m_Home;
};

// Records the assertions raised while it lives, on any thread.
class CAssertSpy
{
public:
    CAssertSpy();
    ~CAssertSpy();
    CAssertSpy(const CAssertSpy &) = delete;
    CAssertSpy &operator=(const CAssertSpy &) = delete;

    QStringList expressions() const;
    bool contains(const QString &expression) const;
    int count() const;
};

// main() of a test executable: the environment, then the QtTest run.
#define ZQ_TEST_MAIN(TestClass)                                                  \
    int main(int argc, char **argv)                                              \
    {                                                                            \
        QCoreApplication app(argc, argv);                                        \
        CTestEnvironment environment;                                            \
        TestClass test;                                                          \
        return environment.finish(QTest::qExec(&test, argc, argv));              \
    }
