/*
 * Checks the byte and text buffers, the Base64 coding, the key block armour, the error record and
 * the key name builders against fixed expected values. Each test builds its own objects, so the
 * tests share no state. base64Lines() takes its cases from the rows of base64Lines_data(), encodes
 * a pattern, checks the line layout and decodes the text back to the same bytes.
 */
#include "CCryptoTestHelpers.h"
#include "CTestEnvironment.h"
#include "cryptography/CSBase64.h"
#include "cryptography/CSError.h"
#include "cryptography/CSKeyNames.h"
#include "cryptography/CSVarbin.h"

using namespace CryptoTest;

class CSVarbinTest : public QObject
{
    Q_OBJECT

private slots:
    void base64Lines_data();
    void base64Lines();
    void base64DecodingIsLenient();
    void buffersOwnTheirBlocks();
    void textBuilding();
    void armourHelpers();
    void errorRecord();
    void keyNames();
};

void CSVarbinTest::base64Lines_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("lineLength");
    QTest::addColumn<QList<int>>("lines");
    QTest::newRow("57 bytes, one line") << 57 << 76 << QList<int> { 76 };
    QTest::newRow("58 bytes, two lines") << 58 << 76 << QList<int> { 76, 4 };
    // The encoder rounds the line length up to a multiple of 4 so that no Base64 group is split:
    // 10 becomes 12, and the 40 characters for 30 bytes fill three lines of 12 and one of 4.
    QTest::newRow("line length rounded up") << 30 << 10 << QList<int> { 12, 12, 12, 4 };
    // Without a line length the lines still break, at 2080: 3200 bytes make 1067 groups, 4268
    // characters, which is 2080 + 2080 + 108.
    QTest::newRow("no line length") << 3200 << 0 << QList<int> { 2080, 2080, 108 };
    QTest::newRow("one byte") << 1 << 76 << QList<int> { 4 };
}

void CSVarbinTest::base64Lines()
{
    QFETCH(int, length);
    QFETCH(int, lineLength);
    QFETCH(QList<int>, lines);
    const QByteArray data = pattern(length);
    CSError error;
    const CSVarchar text = toBase64(data.constData(), data.size(), lineLength, error);
    QVERIFY(!error.isError());
    const QList<QByteArray> parts = text.toByteArray().split('\n');
    QCOMPARE(parts.size(), lines.size());
    QByteArray joined;
    for (int i = 0; i < parts.size(); ++i) {
        QByteArray line = parts.at(i);
        // The break is CR LF and stands only between lines. Splitting at LF leaves the CR on every
        // part but the last, which must end without a break.
        if (i + 1 < parts.size()) {
            QVERIFY(line.endsWith('\r'));
            line.chop(1);
        }
        QCOMPARE(line.size(), lines.at(i));
        joined += line;
    }
    QCOMPARE(joined, data.toBase64());
    const CSVarbin decoded = fromBase64(text.data(), text.length(), error);
    QCOMPARE(decoded.toByteArray(), data);
}

void CSVarbinTest::base64DecodingIsLenient()
{
    CSError error;
    // The blanks and both kinds of line break are skipped; the groups QUJD, REVG and R0g= give 3 +
    // 3 + 2 bytes.
    const QByteArray spaced("  QUJD\r\nREVG\n R0g= \r\n");
    QCOMPARE(fromBase64(spaced.constData(), spaced.size(), error).toByteArray(), QByteArray("ABCDEFGH"));
    // Characters outside the alphabet count as zero bits.
    QCOMPARE(fromBase64("!!!!", 4, error).toByteArray(), QByteArray(3, '\0'));
    QVERIFY(fromBase64("", 0, error).isEmpty());
    QVERIFY(fromBase64("====", 4, error).isEmpty());
    QVERIFY(!error.isError());
}

void CSVarbinTest::buffersOwnTheirBlocks()
{
    CSVarbin a("abc", 3);
    CSVarbin copy(a);
    copy.data()[0] = 'x';
    QCOMPARE(a.toByteArray(), QByteArray("abc"));
    // A zero byte follows the three bytes held, so the block can also be read as C text.
    QCOMPARE(int(a.data()[3]), 0);

    CSVarbin taker;
    taker.takeOver(copy);
    QVERIFY(copy.isEmpty());
    QCOMPARE(taker.toByteArray(), QByteArray("xbc"));

    CSError error;
    // Writing past the end grows the buffer and zeroes the gap: with 3 bytes held, offset 5 leaves
    // bytes 3 and 4 zero and gives a length of 7.
    QVERIFY(taker.writeAt(5, "yz", 2, error));
    QCOMPARE(taker.toByteArray(), QByteArray("xbc\0\0yz", 7));
    QVERIFY(!taker.writeAt(-1, "a", 1, error));
    QCOMPARE(error.code(), -6);

    QVERIFY(taker.resize(2));
    QCOMPARE(taker.toByteArray(), QByteArray("xb"));
    taker.clear();
    QVERIFY(taker.isEmpty());
    QCOMPARE(QByteArray(taker.text()), QByteArray());

    QCOMPARE(CSVarbin::md5OfText("pass").toByteArray().toHex(), QByteArray("1a1dc91c907325c69271ddf0c944bc72"));
}

void CSVarbinTest::textBuilding()
{
    CSVarchar text;
    QVERIFY(text.appendField("dh-generator=", "5", "\r\n"));
    QVERIFY(text.appendLine("line"));
    QVERIFY(text.appendText("n="));
    QVERIFY(text.appendNumber(-42));
    QCOMPARE(text.toByteArray(), QByteArray("dh-generator=5\r\nline\r\nn=-42"));
}

void CSVarbinTest::armourHelpers()
{
    CSVarchar block;
    QVERIFY(block.appendBlockBegin("PUBLIC"));
    QVERIFY(block.appendLine("Version: 1.0"));
    // The leading CR LF, after the complete Version line, makes the blank line between header and
    // body that stripHeader() looks for.
    QVERIFY(block.appendText("\r\nQUJD\r\n"));
    QVERIFY(block.appendBlockEnd("PUBLIC"));
    QCOMPARE(block.toByteArray(), QByteArray("-----BEGIN WOLQ PUBLIC KEY BLOCK-----\r\nVersion: 1.0\r\n\r\nQUJD\r\n"
                                             "-----END WOLQ PUBLIC KEY BLOCK-----"));
    CSVarchar body(block);
    body.stripHeader();
    body.cutAtEnd();
    QCOMPARE(body.toByteArray(), QByteArray("QUJD\r\n"));

    // Without a blank line the whole text counts as header and nothing remains, whereas cutAtEnd()
    // leaves a text with no closing line as it is.
    CSVarchar noBlank("no blank line\r\nhere");
    noBlank.stripHeader();
    QVERIFY(noBlank.isEmpty());
    CSVarchar noEnd("text without closing line");
    noEnd.cutAtEnd();
    QCOMPARE(noEnd.toByteArray(), QByteArray("text without closing line"));
}

void CSVarbinTest::errorRecord()
{
    CSError error;
    error.set(-1, "%s", QByteArray(400, 'x').constData());
    // A message too long for the record is cut: of 400 characters 255 remain.
    QCOMPARE(int(strlen(error.text())), 255);
    error.setKeyExists("dev", 1000);
    QCOMPARE(error.code(), -29733);
    QCOMPARE(error.toString(), QStringLiteral("Key 'dev', version 1000, already exists"));
    error.setOutOfMemory("WOLQ");
    QCOMPARE(error.toString(), QStringLiteral("WOLQ: Out of memory"));
    error.setFileNotFound();
    QCOMPARE(error.code(), 2);
    QCOMPARE(error.toString(), QStringLiteral("No such file or directory"));
}

void CSVarbinTest::keyNames()
{
    QCOMPARE(regServerKeyName(QStringLiteral("eu1")), QStringLiteral("regserver::eu1"));
    QVERIFY(regServerKeyName(QString()).isEmpty());
    QCOMPARE(userKeyName(17, QStringLiteral("eu1")), QStringLiteral("17::eu1"));
}

ZQ_TEST_MAIN(CSVarbinTest)
#include "CSVarbinTest.moc"
