/*
 * Checks how a client version is parsed, printed and compared, and how it is read from the version
 * file in the settings' directory. A default-constructed version is the program's own, 3.1.0 with
 * build 323, and serves as the fallback when a text or file gives no version. Most tests are
 * tables of rows with the expected text or order. The last test checks the system name reported by
 * the settings.
 */
#include <QDir>
#include <QFile>
#include <QtTest>

#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "core/CGlobal.h"
#include "kernel/CSettings.h"
#include "misc/CClientVersion.h"

// Needed to use the class as a column type in the ordering table, as Qt Test stores its cells by
// meta type.
Q_DECLARE_METATYPE(CClientVersion)

// The program's version: parsing, printing, ordering and the version file.
class CClientVersionTest : public QObject
{
    Q_OBJECT

private slots:
    void ownVersion();
    void fromString_data();
    void fromString();
    void shortForm_data();
    void shortForm();
    void ordering_data();
    void ordering();
    void readFromFile_data();
    void readFromFile();
    void systemCode();
};

void CClientVersionTest::ownVersion()
{
    const CClientVersion own;
    QCOMPARE(own.toString(), QStringLiteral("3.1.0 (Build: 323)"));
    // The short form joins major, minor and build and leaves out the third part of the long form:
    // 3.1.0 with build 323 becomes 3.1.323.
    QCOMPARE(own.toShortString(), QStringLiteral("3.1.323"));
    // The short form reads back; the long one does not.
    QCOMPARE(CClientVersion::fromString(own.toShortString()).toShortString(), own.toShortString());
}

void CClientVersionTest::fromString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("longForm");
    // The third number of the text is taken as the build, so "3.2.400" gets 0 as the third part of
    // its long form.
    QTest::newRow("three parts") << "3.2.400" << true << "3.2.0 (Build: 400)";
    // From here on the texts are refused: the flag is false and the result is the program's own
    // version, not a partly filled one.
    QTest::newRow("two parts") << "3.2" << false << "3.1.0 (Build: 323)";
    QTest::newRow("four parts") << "3.2.1.400" << false << "3.1.0 (Build: 323)";
    QTest::newRow("not a number") << "3.x.400" << false << "3.1.0 (Build: 323)";
    QTest::newRow("empty part") << "3..400" << false << "3.1.0 (Build: 323)";
    QTest::newRow("negative") << "3.1.-4" << false << "3.1.0 (Build: 323)";
    QTest::newRow("long form") << "3.1.0 (Build: 323)" << false << "3.1.0 (Build: 323)";
}

void CClientVersionTest::fromString()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, longForm);
    // Starts as the opposite of the expected value, so the test fails if fromString leaves the
    // flag untouched.
    bool parsed = !ok;
    QCOMPARE(CClientVersion::fromString(text, &parsed).toString(), longForm);
    QCOMPARE(parsed, ok);
}

void CClientVersionTest::shortForm_data()
{
    QTest::addColumn<quint32>("build");
    QTest::addColumn<QString>("text");
    QTest::newRow("5") << 5u << "3.1.005";
    QTest::newRow("7") << 7u << "3.1.007";
    QTest::newRow("1234") << 1234u << "3.1.1234";
}

void CClientVersionTest::shortForm()
{
    QFETCH(quint32, build);
    QFETCH(QString, text);
    // The third part "9" must not turn up in the text. The build is padded to three digits, 5
    // giving "005", while 1234 keeps all its digits.
    QCOMPARE(CClientVersion(3, 1, QStringLiteral("9"), build).toShortString(), text);
}

void CClientVersionTest::ordering_data()
{
    QTest::addColumn<CClientVersion>("a");
    QTest::addColumn<CClientVersion>("b");
    QTest::addColumn<int>("order"); // -1 older, 0 equal, 1 newer
    const CClientVersion own;
    // A higher major wins although its build 10 is below 323. With major 0 the builds are compared
    // instead, so 10 is older.
    QTest::newRow("majors decide") << CClientVersion(4, 0, QStringLiteral("0"), 10) << own << 1;
    QTest::newRow("zero major lets builds decide") << CClientVersion(0, 0, QStringLiteral("0"), 10) << own << -1;
    // Equal builds count as the same version even when the majors are 4 and 3.
    QTest::newRow("equal builds, other majors") << CClientVersion(4, 0, QStringLiteral("0"), 323) << own << 0;
    QTest::newRow("same major, newer build") << CClientVersion(3, 0, QStringLiteral("0"), 400) << own << 1;
    // Within the same major the build decides: 3.9 with build 300 is older than 3.1 with build
    // 323.
    QTest::newRow("minor ignored") << CClientVersion(3, 9, QStringLiteral("0"), 300) << own << -1;
}

void CClientVersionTest::ordering()
{
    QFETCH(CClientVersion, a);
    QFETCH(CClientVersion, b);
    QFETCH(int, order);
    QCOMPARE(a.isOlderVersion(b), order < 0);
    QCOMPARE(a < b, order < 0);
    QCOMPARE(a == b, order == 0);
    QCOMPARE(a > b, order > 0);
    QCOMPARE(a >= b, order >= 0);
}

void CClientVersionTest::readFromFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("shortForm");
    QTest::addColumn<bool>("warned");
    // A null content means that no file is written. The fallback to the own version is then
    // silent, unlike for a file without a version text.
    QTest::newRow("missing file") << QByteArray() << "3.1.323" << false;
    QTest::newRow("version with blanks") << QByteArray(" 3.2.401\r\n") << "3.2.401" << false;
    QTest::newRow("garbage") << QByteArray("\x01garbage\xff") << "3.1.323" << true;
}

void CClientVersionTest::readFromFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, shortForm);
    QFETCH(bool, warned);
    CRecordingLog log;
    log.start();
    const CPath path = sSettings()->getLastVersionPath();
    QCOMPARE(path.getName(), QStringLiteral("LAST_VERSION"));
    // Removes what an earlier row or run left behind, so that the "missing file" row really finds
    // none.
    QFile::remove(path.toString());
    if (!content.isNull()) {
        QDir().mkpath(path.getParentString());
        // The file object ends with this block, which closes the file and writes out its buffer
        // before readFromFile opens it.
        QFile file(path.toString());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QCOMPARE(CClientVersion::readFromFile().toShortString(), shortForm);
    QCOMPARE(log.contains(QStringLiteral("No version text in")), warned);
}

void CClientVersionTest::systemCode()
{
    QString name;
    QCOMPARE(CSettings::getWindowsVersion(&name), QStringLiteral("Linux"));
    QVERIFY(!name.isEmpty());
    // The name pointer may be left out; the returned code is the same.
    QCOMPARE(CSettings::getWindowsVersion(), QStringLiteral("Linux"));
}

ZQ_TEST_MAIN(CClientVersionTest)
#include "CClientVersionTest.moc"
