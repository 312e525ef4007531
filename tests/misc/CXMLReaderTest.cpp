/*
 * Checks CXMLReader by loading XML from text, bytes or a file and querying the resulting DOM tree
 * by tag name. Each test builds its own reader and compares the answers, the load state and often
 * the log lines recorded in m_Log. Qt Test calls init before each test function or data row and
 * cleanup after it, so log counts start from zero each time. Files are written to a QTemporaryDir,
 * which deletes them when it goes out of scope.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "misc/CXMLReader.h"

// The DOM reader queried by tag name.
class CXMLReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_Log = std::make_unique<CRecordingLog>(); m_Log->start(); }
    void cleanup() { m_Log.reset(); }

    void firstElementOfATagAnswers_data();
    void firstElementOfATagAnswers();
    void bytesFollowTheirDeclaredEncoding();
    void malformedXmlIsLoggedByPositionNotContent();
    void fileIsLoadedOnFirstQuery();
    void missingFileAndMissingPath();
    void nestingIsLimited_data();
    void nestingIsLimited();
    void oversizedFileIsRefusedUnread();

private:
    std::unique_ptr<CRecordingLog> m_Log;
};

namespace {
// The tag b occurs twice, directly under the root and again inside c, so a query shows which one
// is picked.
const QString Document = QStringLiteral("<a><b>x</b><c><b>y</b></c><e></e></a>");
}

void CXMLReaderTest::firstElementOfATagAnswers_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("value");
    QTest::newRow("first b") << "b" << "x";
    // The value of an element joins the text of its descendants: "x" from the first b and "y" from
    // the second give "xy".
    QTest::newRow("root holds every text") << "a" << "xy";
    QTest::newRow("nested container") << "c" << "y";
    QTest::newRow("empty element") << "e" << "";
    QTest::newRow("missing element") << "z" << "";
}

void CXMLReaderTest::firstElementOfATagAnswers()
{
    QFETCH(QString, tag);
    QFETCH(QString, value);
    CXMLReader reader;
    QVERIFY(reader.loadInXMLByString(Document));
    QVERIFY(reader.isLoaded());
    QCOMPARE(reader.getValue(tag), value);
    // An empty element and a missing one both have the value "", so only a null node tells them
    // apart.
    QCOMPARE(reader.getNode(tag).isNull(), tag == QLatin1String("z"));
    QVERIFY(m_Log->lines().isEmpty());
}

void CXMLReaderTest::bytesFollowTheirDeclaredEncoding()
{
    CXMLReader reader;
    // Byte E4 is U+00E4 in ISO-8859-1. The next load has no declaration, so C3 A4 is read as UTF-8
    // and gives the same character, in a tree that replaces the first.
    QVERIFY(reader.loadInXMLByByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><n>\xe4</n></r>"));
    QCOMPARE(reader.getValue(QStringLiteral("n")), QStringLiteral("\u00e4"));
    QVERIFY(reader.loadInXMLByByteArray("<r><n>\xc3\xa4</n></r>"));
    QCOMPARE(reader.getValue(QStringLiteral("n")), QStringLiteral("\u00e4"));
    QCOMPARE(reader.toString(), QStringLiteral("<r>\n <n>\u00e4</n>\n</r>\n"));
}

void CXMLReaderTest::malformedXmlIsLoggedByPositionNotContent()
{
    CXMLReader reader;
    QVERIFY(!reader.loadInXMLByString(QStringLiteral("<reply><authcode>SECRET123</authcode><broken></reply>")));
    QVERIFY(!reader.loadInXMLByByteArray("<reply><key>KEYMATERIAL</reply>"));
    QVERIFY(!reader.isLoaded());
    // One critical entry for each of the two failed loads.
    QCOMPARE(m_Log->count(QStringLiteral("[Critical] CXMLReader::")), 2);
    QVERIFY(m_Log->contains(QStringLiteral("Failed to parse the file into a DOM tree. Error:")));
    QVERIFY(m_Log->contains(QStringLiteral("line 1 column")));
    // The log may give the position of an error but must not quote the document, since a reply can
    // hold keys or codes.
    for (const QString &line : m_Log->lines()) {
        QVERIFY2(!line.contains(QLatin1String("SECRET123")), qPrintable(line));
        QVERIFY2(!line.contains(QLatin1String("KEYMATERIAL")), qPrintable(line));
    }
}

void CXMLReaderTest::fileIsLoadedOnFirstQuery()
{
    QTemporaryDir temp;
    QFile file(temp.filePath(QStringLiteral("reply.xml")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\"?>\r\n<update><number>400</number></update>\r\n");
    // Closing flushes the buffered text to disk before the reader opens the file.
    file.close();

    CXMLReader reader;
    // Setting the path reads nothing; the first getValue loads the file, as the two isLoaded
    // checks show.
    reader.m_FilePath = file.fileName();
    QVERIFY(!reader.isLoaded());
    QCOMPARE(reader.getValue(QStringLiteral("number")), QStringLiteral("400"));
    QVERIFY(reader.isLoaded());
}

void CXMLReaderTest::missingFileAndMissingPath()
{
    CXMLReader reader;
    reader.m_FilePath = QStringLiteral("/nonexistent/reply.xml");
    QCOMPARE(reader.getValue(QStringLiteral("a")), QString());
    QVERIFY(m_Log->contains(QStringLiteral("Failed to open file for reading.")));
    // Each query tries again.
    QCOMPARE(reader.getValue(QStringLiteral("a")), QString());
    QCOMPARE(m_Log->count(QStringLiteral("Failed to open file for reading.")), 2);

    CXMLReader empty;
    // The spy has to exist before the query so that it can record the failed assertion. The query
    // still returns an empty string.
    CAssertSpy spy;
    QCOMPARE(empty.getValue(QStringLiteral("a")), QString());
    QVERIFY(spy.contains(QStringLiteral("m_FilePath.length() > 0")));
}

namespace {
QString nested(int depth)
{
    // nested(2) gives "<e><e>x</e></e>".
    return QStringLiteral("<e>").repeated(depth) + QStringLiteral("x") + QStringLiteral("</e>").repeated(depth);
}
} // namespace

void CXMLReaderTest::nestingIsLimited_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("loads");
    for (const QString &source : { QStringLiteral("text"), QStringLiteral("bytes"), QStringLiteral("file") }) {
        // The limit is inclusive: MaxDepth levels load and one more is refused, whichever way the
        // XML comes in.
        QTest::addRow("%s at the limit", qPrintable(source)) << CXMLReader::MaxDepth << source << true;
        QTest::addRow("%s one deeper", qPrintable(source)) << CXMLReader::MaxDepth + 1 << source << false;
        // Overflowed the DOM parser's stack.
        QTest::addRow("%s 25000 levels", qPrintable(source)) << 25000 << source << false;
    }
}

void CXMLReaderTest::nestingIsLimited()
{
    QFETCH(int, depth);
    QFETCH(QString, source);
    QFETCH(bool, loads);
    const QString xml = nested(depth);
    CXMLReader reader;
    QTemporaryDir temp;
    bool loaded = false;
    if (source == QLatin1String("text")) {
        loaded = reader.loadInXMLByString(xml);
    } else if (source == QLatin1String("bytes")) {
        loaded = reader.loadInXMLByByteArray(xml.toUtf8());
    } else {
        QFile file(temp.filePath(QStringLiteral("deep.xml")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(xml.toUtf8());
        file.close();
        reader.m_FilePath = file.fileName();
        loaded = reader.loadInXML();
    }
    QCOMPARE(loaded, loads);
    QCOMPARE(reader.isLoaded(), loads);
    if (loads) {
        // The outermost e is found first, and its text is the x from the innermost level.
        QCOMPARE(reader.getValue(QStringLiteral("e")), QStringLiteral("x"));
        QVERIFY(m_Log->lines().isEmpty());
    } else {
        // Logged once, with the position where the limit was passed.
        const QString position = QStringLiteral("line 1 column %1").arg(3 * (CXMLReader::MaxDepth + 1));
        // Each "<e>" takes three columns, so the tag that passes a limit of 256 ends at column 3 *
        // 257 = 771. The 25000-level rows expect the same column, which shows that reading stops
        // there.
        QCOMPARE(m_Log->count(QStringLiteral("nested deeper than 256 levels")), 1);
        QVERIFY2(m_Log->contains(position), qPrintable(m_Log->lines().join(QLatin1Char('\n'))));
    }
}

void CXMLReaderTest::oversizedFileIsRefusedUnread()
{
    QTemporaryDir temp;
    QFile file(temp.filePath(QStringLiteral("large.xml")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // One byte over the limit is the smallest refused size. The cast makes the addition 64-bit.
    QVERIFY(file.resize(qint64(CXMLReader::MaxSize) + 1)); // sparse: nothing to read in time
    file.close();
    CXMLReader reader;
    reader.m_FilePath = file.fileName();
    QVERIFY(!reader.loadInXML());
    // A file of zero bytes would fail to parse as well, so the message is what proves that the
    // size caused the refusal.
    QVERIFY(m_Log->contains(QStringLiteral("larger than")));
}

ZQ_TEST_MAIN(CXMLReaderTest)
#include "CXMLReaderTest.moc"
