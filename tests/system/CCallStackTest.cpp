/*
 * Checks the text form of call stacks: how an address is matched to a loaded module and printed as
 * a back-trace line. The formatting tests build a CModuleMap from a hand-made table of base
 * address, name and size, so their results do not depend on where the system loads anything. The
 * last test captures the stack of the running process instead.
 */
#include <QtTest>

#include "CTestEnvironment.h"
#include "system/CCallStack.h"
#include "system/CModuleMap.h"
#include "threading/logging/CLogStream.h"

class CCallStackTest : public QObject
{
    Q_OBJECT

private slots:
    void formatFrame_data();
    void formatFrame();
    void failedEnumerationCoversEverything();
    void captureNamesThisProgram();

private:
    // Two digits for each byte of a pointer, padded with zeros: 0x1234 becomes 0000000000001234 on
    // a 64-bit build.
    static QString hex(quint64 value) { return QStringLiteral("%1").arg(value, int(sizeof(void *) * 2), 16, QLatin1Char('0')); }
};

// The first module spans 0x400000 to 0x410000 and both ends count as outside. 0x401234 is
// therefore found, while the two limits give "unknown Module" with base 0.
void CCallStackTest::formatFrame_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<quint64>("address");
    QTest::addColumn<QString>("module");
    QTest::addColumn<quint64>("base");

    QTest::newRow("inside") << 5 << quint64(0x401234) << "/usr/bin/app" << quint64(0x400000);
    QTest::newRow("at base is outside") << 12 << quint64(0x400000) << "unknown Module" << quint64(0);
    QTest::newRow("end is outside") << 0 << quint64(0x410000) << "unknown Module" << quint64(0);
    QTest::newRow("second module") << 123 << quint64(0x7f0000000010) << "/lib/libc.so.6" << quint64(0x7f0000000000);
}

void CCallStackTest::formatFrame()
{
    QFETCH(int, index);
    QFETCH(quint64, address);
    QFETCH(QString, module);
    QFETCH(quint64, base);

    QMap<quint64, QPair<QString, qint64>> modules;
    modules.insert(0x400000, qMakePair(QStringLiteral("/usr/bin/app"), qint64(0x10000)));
    modules.insert(0x7f0000000000, qMakePair(QStringLiteral("/lib/libc.so.6"), qint64(0x200000)));
    const CModuleMap map(modules);
    const QString expected = QStringLiteral("[bt] %1 0x%2 [0x%3] %4")
                                 .arg(index, 3, 10, QLatin1Char(' '))
                                 .arg(hex(base), hex(address), module);
    QCOMPARE(map.formatFrame(index, quintptr(address)), expected);
    // Checks the expected text itself once: index 5, padded to three columns, has two more blanks
    // in front.
    if (index == 5)
        QVERIFY(expected.startsWith(QStringLiteral("[bt]   5 0x")));
}

// A failed enumeration is held as one module at base 0 with size -1, its name carrying the reason.
// An address such as 0x1234 must fall into it, so the reason shows up in the back-trace line.
void CCallStackTest::failedEnumerationCoversEverything()
{
    QMap<quint64, QPair<QString, qint64>> modules;
    modules.insert(0, qMakePair(QStringLiteral("unable to load modules: 2"), qint64(-1)));
    const CModuleMap map(modules);
    QCOMPARE(map.formatFrame(1, quintptr(0x1234)),
             QStringLiteral("[bt]   1 0x%1 [0x%2] unable to load modules: 2").arg(hex(0), hex(0x1234)));
}

void CCallStackTest::captureNamesThisProgram()
{
    CCallStack stack;
    stack.capture();
    QVERIFY(stack.count() > 2);
    QVERIFY(stack.count() <= CCallStack::MaxFrames);
    const QString text = stack.toString();
    QVERIFY2(text.startsWith(QStringLiteral("Callstack for \"MainThread\"(0):\n[bt]   0 0x")), qPrintable(text));
    // The header ends with a line break, so the first frame is counted like the others and the
    // number of matches equals the number of frames.
    QCOMPARE(text.count(QStringLiteral("\n[bt] ")), stack.count());
    QVERIFY2(text.contains(QCoreApplication::applicationFilePath()), qPrintable(text));
    QVERIFY(!CModuleMap::instance()->modules().isEmpty());
}

ZQ_TEST_MAIN(CCallStackTest)
#include "CCallStackTest.moc"
