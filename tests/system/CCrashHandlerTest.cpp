/*
 * Starts a separate child program that crashes in a requested way, then checks its exit code and
 * the dump file it leaves. The child is needed because a crash ends the process it happens in.
 * runChild() gives it a data folder below the test's temporary folder through XDG_DATA_HOME, and
 * dumpPath() names the dump in that place. init() deletes the dump of the test before, so one that
 * is found was written by the current test.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "CTestEnvironment.h"
#include "system/CCrashHandler.h"

class CCrashHandlerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void crashWritesDump_data();
    void crashWritesDump();
    void sigtermQuitsEventLoop();
    void unwritableDumpFolder();
    void dumpReplacesEarlierOne();
    void dumpFolderUnderApplicationData();

private:
    int runChild(const QString &mode, const QString &dataHome, QByteArray *output = nullptr);
    QString dumpPath() const;

    // Shared by the tests of this class. The folders a child creates in it stay, as init() removes
    // just the dump file.
    QTemporaryDir m_Dir;
};

// Returns the child's exit code, or a negative number that no exit code can equal: -1 when it did
// not start or finish within 30 seconds, -2 when a signal killed it. A handler that lets the
// signal through therefore shows up as -2 and not as the expected 1.
int CCrashHandlerTest::runChild(const QString &mode, const QString &dataHome, QByteArray *output)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral(CRASH_CHILD), { mode });
    if (!child.waitForFinished(30000))
        return -1;
    if (output)
        *output = child.readAllStandardOutput();
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -2;
}

QString CCrashHandlerTest::dumpPath() const
{
    return m_Dir.path() + QStringLiteral("/data/Korvalink3/logs/Korvalink.dmp");
}

void CCrashHandlerTest::init()
{
    QFile::remove(dumpPath());
}

// Signals are reported by number and name, the other causes by an exception code. The last row is
// SIGTERM without a running event loop, which counts as a crash; sigtermQuitsEventLoop() covers
// the orderly case.
void CCrashHandlerTest::crashWritesDump_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("cause");

    QTest::newRow("access violation") << "segv" << "Signal: 11 (SIGSEGV)";
    QTest::newRow("abort") << "abort" << "Signal: 6 (SIGABRT)";
    QTest::newRow("uncaught exception") << "terminate" << "Exception code: 0xe0000001";
    QTest::newRow("uncaught in worker thread") << "thread" << "Exception code: 0xe0000001";
    QTest::newRow("pure virtual call") << "purecall" << "Exception code: 0xe0000020";
    // The exhausted stack has no room left for a signal handler, so this row needs a handler that
    // runs on a stack of its own.
    QTest::newRow("stack overflow") << "overflow" << "Signal: 11 (SIGSEGV)";
    QTest::newRow("sigterm before the application") << "sigterm-early" << "Exception code: 0xe0000011";
}

void CCrashHandlerTest::crashWritesDump()
{
    QFETCH(QString, mode);
    QFETCH(QString, cause);

    QCOMPARE(runChild(mode, m_Dir.path() + QStringLiteral("/data")), 1);
    QFile dump(dumpPath());
    QVERIFY2(dump.open(QIODevice::ReadOnly), qPrintable(dumpPath()));
    // The mask drops the owner's bits; what remains must be empty, so neither group nor others may
    // read or write the dump.
    QCOMPARE(dump.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
    const QString text = QString::fromLocal8Bit(dump.readAll());
    QVERIFY2(text.contains(cause), qPrintable(text.left(400)));
    QVERIFY(text.contains(QLatin1String("Registers:\n")));
    // Back-trace lines carry full-width addresses and the module names.
    const QRegularExpression frame(QStringLiteral("\\[bt\\] +\\d+ 0x[0-9a-f]{%1} \\[0x[0-9a-f]{%1}\\] .*crashchild")
                                       .arg(sizeof(void *) * 2));
    // Both width fields in the pattern take the same number, 16 on a 64-bit build. At least one
    // frame has to name the child program itself.
    QVERIFY2(text.contains(frame), qPrintable(text.left(2000)));
    QVERIFY(text.contains(QLatin1String("Modules:\n")));
    QVERIFY(text.contains(QLatin1String("[stack]")));
}

// In a running event loop SIGTERM is a normal request to end: the loop returns, the child prints
// its line and exits with 0, and no dump is written.
void CCrashHandlerTest::sigtermQuitsEventLoop()
{
    QByteArray output;
    QCOMPARE(runChild(QStringLiteral("sigterm"), m_Dir.path() + QStringLiteral("/data"), &output), 0);
    QCOMPARE(output, QByteArray("event loop ended\n"));
    QVERIFY(!QFile::exists(dumpPath()));
}

void CCrashHandlerTest::unwritableDumpFolder()
{
    // Application data below a plain file: no folder can be created there.
    QFile blocker(m_Dir.path() + QStringLiteral("/blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The crash must still end with exit code 1 when the dump has nowhere to go.
    QCOMPARE(runChild(QStringLiteral("segv"), blocker.fileName() + QStringLiteral("/data")), 1);
    QVERIFY(QFileInfo(blocker.fileName()).isFile());
}

// The two crashes have different causes, so the text shows which dump is there. The second must
// replace the first, not append to it, and the single file in the folder shows that no other file
// is left beside it.
void CCrashHandlerTest::dumpReplacesEarlierOne()
{
    const QString data = m_Dir.path() + QStringLiteral("/data");
    QCOMPARE(runChild(QStringLiteral("abort"), data), 1);
    QCOMPARE(runChild(QStringLiteral("terminate"), data), 1);
    QFile dump(dumpPath());
    QVERIFY(dump.open(QIODevice::ReadOnly));
    const QByteArray text = dump.readAll();
    QVERIFY(text.contains("Exception code: 0xe0000001"));
    QVERIFY(!text.contains("SIGABRT"));
    QDir logs(QFileInfo(dumpPath()).path());
    QCOMPARE(logs.entryList(QDir::Files).size(), 1);
}

void CCrashHandlerTest::dumpFolderUnderApplicationData()
{
    const CPath folder = CCrashHandler::getDumpFolder();
    QCOMPARE(folder.getName(), QStringLiteral("logs"));
    QCOMPARE(folder.getParent().getName(), QStringLiteral("Korvalink3"));
    QCOMPARE(CCrashHandler::getDumpFileName(), QStringLiteral("Korvalink.dmp"));
}

ZQ_TEST_MAIN(CCrashHandlerTest)
#include "CCrashHandlerTest.moc"
