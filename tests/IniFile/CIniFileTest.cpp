/*
 * Checks CIniFile both on bytes handed to its constructor and on files written to a temporary
 * directory, comparing entries, serialised bytes, signature states and log lines. QtTest runs
 * initTestCase once and then init and cleanup around every test function and every data row, so a
 * row never sees the log or files of another. The _data functions run outside that pair: they may
 * use the signer but not the directory or the log. The signature rows depend on the public key
 * that initTestCase puts into the settings, because CIniFile verifies with that key.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "CTestSigner.h"
#include "IniFile/CIniFile.h"
#include "cryptography/CStaticMasterCrypter.h"

// Ini texts: parsing, serialising, encryption, detached signatures and the
// repair of an interrupted replacement.
class CIniFileTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void parsesAndSerialises();
    void oddLines_data();
    void oddLines();
    void nulByteEndsTheContent();
    void largeTextIsReadWholeWithBoundedWarnings();
    void keysAreQualifiedByTheCurrentGroup();
    void groupsAndEntries();
    void serialisesKeysAsLatin1AndValuesAsUtf8();
    void readRepairsInterruptedReplacement_data();
    void readRepairsInterruptedReplacement();
    void readFailures();
    void encryptedRoundTripAndPlainFallback();
    void signatureStates_data();
    void signatureStates();

private:
    CPath writeFile(const QString &name, const QByteArray &content) const;

    // Replaced by init for each row. Destroying the QTemporaryDir also deletes the files in it.
    std::unique_ptr<QTemporaryDir> m_Temp;
    std::unique_ptr<CRecordingLog> m_Log;
    // Lives for the whole run, because the installed public key must stay the partner of the
    // private key that signs the rows.
    std::unique_ptr<CTestSigner> m_Signer;
};

namespace {
// Holds an entry before any group, blanks around a value, a comment line and an empty line, so one
// text covers the ordinary syntax.
const QByteArray Example = "a=1\n[S]\nb= 2 \n# c=3\n\n[T]\nd=4\n";
// The same entries in written form: CRLF line ends, one empty line before each group header, the
// blanks around "2" trimmed and the comment line dropped.
const QByteArray ExampleSerialised = "a=1\r\n\r\n[S]\r\nb=2\r\n\r\n[T]\r\nd=4\r\n";
}

void CIniFileTest::initTestCase()
{
    m_Signer = std::make_unique<CTestSigner>();
    QVERIFY(m_Signer->isValid());
    m_Signer->install();
}

void CIniFileTest::init()
{
    m_Temp = std::make_unique<QTemporaryDir>();
    m_Log = std::make_unique<CRecordingLog>();
    m_Log->start();
}

void CIniFileTest::cleanup()
{
    m_Log.reset();
    m_Temp.reset();
}

// Needs the directory made by init. The QFile closes when it goes out of scope, so the content is
// on disk before the caller opens the returned path.
CPath CIniFileTest::writeFile(const QString &name, const QByteArray &content) const
{
    QFile file(m_Temp->filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return CPath(file.fileName());
}

void CIniFileTest::parsesAndSerialises()
{
    // In this constructor the first flag turns encryption on and the second the signature check.
    // The path is only a name for the content here.
    CIniFile ini(Example, CPath(), false, false);
    const QList<CIniFile::Entry> entries = ini.getEntries();
    QCOMPARE(entries.size(), 3);
    // A leading slash means "outside any group", so "/a" finds the entry that stands before [S].
    QCOMPARE(ini.value(QStringLiteral("/a")), QStringLiteral("1"));
    QCOMPARE(ini.value(QStringLiteral("S/b")), QStringLiteral("2"));
    QCOMPARE(ini.value(QStringLiteral("T/d")), QStringLiteral("4"));
    QCOMPARE(ini.getBytes(), ExampleSerialised);
    QCOMPARE(ini.getSignatureState(), int(CIniFile::eSignatureNotVerified));

    // What getBytes wrote reads back the same.
    CIniFile again(ini.getBytes(), CPath(), false, false);
    QCOMPARE(again.getBytes(), ExampleSerialised);
    // Empty lines and comment lines are skipped without a warning.
    QVERIFY(m_Log->lines().isEmpty());
}

void CIniFileTest::oddLines_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("warning");

    // The path is empty in these rows, so the warning shows empty quotes where a file name would
    // be.
    QTest::newRow("no equals sign") << QByteArray("x\n") << "/x" << "" << "Line 1 of \"\" has no \"=\"";
    // The empty first line still counts, which makes the faulty line number 2. The entry is kept
    // under the bare key "/".
    QTest::newRow("empty key") << QByteArray("\n=v\n") << "/" << "v" << "Line 2 of \"\" has an empty key";
    // Unlike values, group names are not trimmed: the blanks inside the brackets belong to the
    // name.
    QTest::newRow("blanks in brackets") << QByteArray("[ S ]\nk=v\n") << " S /k" << "v" << "";
    QTest::newRow("no closing bracket") << QByteArray("[Sec\nk=v\n") << "Sec/k" << "v" << "";
    // Only the first "=" splits the line. The later "=", the ";" and the "#" stay in the value,
    // while the CR of the line end does not.
    QTest::newRow("value kept literally") << QByteArray("k=a;b # c=d\r\n") << "/k" << "a;b # c=d" << "";
    // A repeated key leaves one entry with the last value. The last line also counts without a
    // line end.
    QTest::newRow("later line replaces") << QByteArray("k=1\nk=2") << "/k" << "2" << "";
}

void CIniFileTest::oddLines()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, warning);
    CIniFile ini(content, CPath(), false, false);
    QCOMPARE(ini.getEntries().size(), 1);
    // The default "missing" separates a key that exists with an empty value, as in the first row,
    // from a key that is absent.
    QCOMPARE(ini.value(key, QStringLiteral("missing")), value);
    if (warning.isEmpty())
        QVERIFY(m_Log->lines().isEmpty());
    else
        QVERIFY2(m_Log->contains(warning), qPrintable(m_Log->lines().join(QLatin1Char('\n'))));
}

void CIniFileTest::nulByteEndsTheContent()
{
    // The length is passed because a QByteArray built from the bare literal would stop at the NUL.
    // Bytes 0 to 3 are "a=1" and its line end, 4 to 6 are "b=x", so the NUL is at offset 7; "y"
    // and the line with c are lost, and two entries remain.
    CIniFile ini(QByteArray("a=1\nb=x\0y\nc=3\n", 14), CPath(QStringLiteral("/tmp/f.ini")), false, false);
    QCOMPARE(ini.getEntries().size(), 2);
    QCOMPARE(ini.value(QStringLiteral("b")), QStringLiteral("x"));
    QVERIFY(m_Log->contains(QStringLiteral("Ignoring everything after a NUL byte at offset 7 in \"/tmp/f.ini\"")));

    // The same rule holds when writing: a value is cut at its first NUL, so the written text never
    // contains one that would end the content on the next read.
    ini.setValue(QStringLiteral("n"), QStringLiteral("before") + QChar(0) + QStringLiteral("after"));
    QVERIFY(ini.getBytes().contains("n=before\r\n"));
}

void CIniFileTest::largeTextIsReadWholeWithBoundedWarnings()
{
    // Registration-server lists come from outside: 100,000 lines, half of
    // them faulty, are read in one pass and do not flood the log.
    QByteArray content;
    // Even numbers give a line without "=" and odd numbers a good one. Line numbers start at 1, so
    // the faulty lines are 1, 3, 5 and so on. The two kinds also mix LF and CRLF ends.
    for (int i = 0; i < 100000; ++i)
        content += i % 2 ? QByteArray("k" + QByteArray::number(i) + "=v\r\n") : QByteArray("faulty" + QByteArray::number(i) + "\n");
    CIniFile ini(content, CPath(QStringLiteral("/tmp/big.ini")), false, false);
    QCOMPARE(ini.getEntries().size(), 100000);
    // The very last line was read, so reading does not stop once the warnings do.
    QCOMPARE(ini.value(QStringLiteral("k99999")), QStringLiteral("v"));
    QCOMPARE(ini.value(QStringLiteral("faulty99998"), QStringLiteral("missing")), QString());
    // Faulty lines past the limit still become entries with an empty value; only their warnings
    // are left out.
    QCOMPARE(m_Log->count(QStringLiteral("has no")), CIniFile::MaxLineWarnings);
    QVERIFY(m_Log->contains(QStringLiteral("Line 39 of \"/tmp/big.ini\" has no")));
    QVERIFY(m_Log->contains(QStringLiteral("Further faulty lines of \"/tmp/big.ini\" are not reported")));
}

void CIniFileTest::keysAreQualifiedByTheCurrentGroup()
{
    CIniFile ini(Example, CPath(), false, false);
    QCOMPARE(ini.value(QStringLiteral("a")), QStringLiteral("1"));
    // With no group set, a plain key means an entry outside all groups, so b of [S] is not found.
    QCOMPARE(ini.value(QStringLiteral("b"), QStringLiteral("none")), QStringLiteral("none"));
    ini.setGroup(QStringLiteral("S"));
    QCOMPARE(ini.value(QStringLiteral("b")), QStringLiteral("2"));
    // A key that contains a slash names its own group and ignores the current one.
    QCOMPARE(ini.value(QStringLiteral("T/d")), QStringLiteral("4"));
    // Writing and removing use the same qualification as reading: "e" is stored as "S/e", and "b"
    // removes "S/b".
    ini.setValue(QStringLiteral("e"), QStringLiteral("5"));
    QCOMPARE(ini.value(QStringLiteral("S/e")), QStringLiteral("5"));
    ini.remove(QStringLiteral("b"));
    QCOMPARE(ini.value(QStringLiteral("S/b")), QString());
}

void CIniFileTest::groupsAndEntries()
{
    CIniFile ini(Example, CPath(), false, false);
    // Groups come in file order, and the entries before the first header count as a group with an
    // empty name.
    QCOMPARE(ini.getGroups(), QStringList() << QString(QLatin1String("")) << QStringLiteral("S") << QStringLiteral("T"));
    QCOMPARE(ini.getEntries(QStringLiteral("S")).size(), 1);
    QCOMPARE(ini.getEntries(QStringLiteral("S")).first().key, QStringLiteral("b"));
    // An empty group name selects just the entries outside groups, while the call without an
    // argument in parsesAndSerialises returns all three.
    const QList<CIniFile::Entry> outside = ini.getEntries(QString(QLatin1String("")));
    QCOMPARE(outside.size(), 1);
    QCOMPARE(outside.first().key, QStringLiteral("a"));
    QCOMPARE(outside.first().group, QString(QLatin1String("")));
}

void CIniFileTest::serialisesKeysAsLatin1AndValuesAsUtf8()
{
    CIniFile ini(QByteArray(), CPath(), false, false);
    // The euro sign does not exist in Latin-1, so it becomes "?" in the key, while in the value it
    // is written as the three bytes e2 82 ac.
    ini.setValue(QStringLiteral("/k\u20ac"), QStringLiteral("\u00e4\u20ac"));
    ini.setValue(QStringLiteral("G\u00e9/x"), QStringLiteral("1"));
    // The group name is written as UTF-8 like a value: its accented letter becomes c3 a9.
    QCOMPARE(ini.getBytes(), QByteArray("k?=\xc3\xa4\xe2\x82\xac\r\n\r\n[G\xc3\xa9]\r\nx=1\r\n"));
}

void CIniFileTest::readRepairsInterruptedReplacement_data()
{
    QTest::addColumn<bool>("mainExists");
    QTest::newRow("only the -tmp file") << false;
    QTest::newRow("both files") << true;
}

void CIniFileTest::readRepairsInterruptedReplacement()
{
    QFETCH(bool, mainExists);
    writeFile(QStringLiteral("DISTRIBUTOR-tmp"), "k=tmp\n");
    if (mainExists)
        writeFile(QStringLiteral("DISTRIBUTOR"), "k=main\n");
    CIniFile ini(CPath(m_Temp->filePath(QStringLiteral("DISTRIBUTOR"))), true, false, false);
    // The main file wins if it exists and the -tmp file is then just deleted; otherwise the -tmp
    // file takes its place. Either way only the main name is left afterwards.
    QCOMPARE(ini.value(QStringLiteral("k")), mainExists ? QStringLiteral("main") : QStringLiteral("tmp"));
    QVERIFY(!QFile::exists(m_Temp->filePath(QStringLiteral("DISTRIBUTOR-tmp"))));
    QVERIFY(QFile::exists(m_Temp->filePath(QStringLiteral("DISTRIBUTOR"))));
}

void CIniFileTest::readFailures()
{
    const CPath missing(m_Temp->filePath(QStringLiteral("missing.ini")));
    // The first flag of this constructor makes it read the file at once. A failure throws nothing:
    // the object stays empty and both read and the constructor log it.
    CIniFile absent(missing, true, false, false);
    QVERIFY(absent.isEmpty());
    QVERIFY(m_Log->contains(QStringLiteral("[Critical] CIniFile::read Failed to open \"%1\"").arg(missing.toString())));
    QVERIFY(m_Log->contains(QStringLiteral("[Critical] CIniFile::CIniFile Unable to read \"%1\"").arg(missing.toString())));

    const CPath empty = writeFile(QStringLiteral("empty.ini"), QByteArray());
    // Built without reading, so a value can be set before the explicit read fails on the empty
    // file.
    CIniFile emptyFile(empty, false, false, false);
    emptyFile.setValue(QStringLiteral("kept"), QStringLiteral("1"));
    QVERIFY(!emptyFile.read());
    QVERIFY(m_Log->contains(QStringLiteral("Failed to read (or is empty) \"%1\"").arg(empty.toString())));
    // A failed read loses nothing already held.
    QCOMPARE(emptyFile.value(QStringLiteral("kept")), QStringLiteral("1"));
}

void CIniFileTest::encryptedRoundTripAndPlainFallback()
{
    CIniFile written(Example, CPath(), true, false);
    const QByteArray encrypted = written.getBytes();
    QVERIFY(!encrypted.isEmpty());
    QVERIFY(!encrypted.contains("d=4"));
    const CPath path = writeFile(QStringLiteral("list.ini"), encrypted);
    CIniFile read(path, true, true, false);
    QCOMPARE(read.value(QStringLiteral("T/d")), QStringLiteral("4"));
    // Must come before the plain file is read, as that one adds a warning to the same log.
    QVERIFY(m_Log->lines().isEmpty());

    const CPath plain = writeFile(QStringLiteral("plain.ini"), Example);
    // Content that cannot be decrypted is parsed as plain text, so a plain file still loads
    // through an object set to encrypted, with only a warning.
    CIniFile fallback(plain, true, true, false);
    QCOMPARE(fallback.value(QStringLiteral("S/b")), QStringLiteral("2"));
    QVERIFY(m_Log->contains(QStringLiteral("[Warning] CIniFile::read Failed to decrypt (reading as plain text) \"%1\"")
                                .arg(plain.toString())));
}

void CIniFileTest::signatureStates_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("entries");

    const QByteArray data = "code=abc\r\nlog-level-ro=warning";
    CTestSigner signer;
    QByteArray tampered = m_Signer->sign(data);
    // Index 7 is the "c" of "abc", so the text still parses into two entries but no longer matches
    // its signature.
    tampered[7] = 'd';

    QTest::newRow("good, CRLF") << m_Signer->sign(data) << int(CIniFile::eSignatureValid) << 2;
    QTest::newRow("good, LF") << m_Signer->sign("code=abc\nx=1", "\n") << int(CIniFile::eSignatureValid) << 2;
    QTest::newRow("tampered") << tampered << int(CIniFile::eSignatureInvalid) << 2;
    // Signed correctly, but by a key pair whose public half was never installed.
    QTest::newRow("another key") << signer.sign(data) << int(CIniFile::eSignatureInvalid) << 2;
    QTest::newRow("no blank line") << data << int(CIniFile::eSignatureNotVerified) << 2;
    // A signature of the wrong length is no signature; its line is then read
    // as a key without value.
    QTest::newRow("short signature") << data + "\r\n\r\n" + QByteArray(100, 'x').toBase64()
                                     << int(CIniFile::eSignatureNotVerified) << 3;
}

void CIniFileTest::signatureStates()
{
    QFETCH(QByteArray, content);
    QFETCH(int, state);
    QFETCH(int, entries);
    const CPath path = writeFile(QStringLiteral("DISTRIBUTOR"), content);
    CIniFile ini(path, true, false, true);
    QCOMPARE(ini.getSignatureState(), state);
    QCOMPARE(ini.getEntries().size(), entries);
    // An unsigned object never checks.
    CIniFile unsigned_(content, path, false, false);
    QCOMPARE(unsigned_.getSignatureState(), int(CIniFile::eSignatureNotVerified));
}

// The test class is defined in this source file, so its moc output has to be included below for
// the meta-object to exist.
ZQ_TEST_MAIN(CIniFileTest)
#include "CIniFileTest.moc"
