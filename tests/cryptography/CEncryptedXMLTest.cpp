#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "CCryptoTestHelpers.h"
#include "CTestEnvironment.h"
#include "cryptography/CEncryptedXMLReader.h"
#include "cryptography/CEncryptedXMLWriter.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "cryptography/CUserDataCrypter.h"
#include "misc/CXMLReader.h"

using namespace CryptoTest;

namespace {

void writeDocument(CEncryptedXMLWriter &writer)
{
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("document"));
    writer.writeTextElement(QStringLiteral("name"), QString::fromUtf8("J\xc3\xbcrgen"));
    writer.writeNumberElement(QStringLiteral("size"), 1234567890123LL);
    writer.writeTextElement(QStringLiteral("bad"), QStringLiteral("abc"));
    writer.writeStartElement(QStringLiteral("server"));
    writer.writeAttribute(QStringLiteral("port"), QStringLiteral("37655"));
    writer.writeEndElement();
    writer.writeEmptyElement(QStringLiteral("plain"));
    writer.writeEndElement();
    writer.writeEndDocument();
}

void writeRaw(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

} // namespace

class CEncryptedXMLTest : public QObject
{
    Q_OBJECT

private slots:
    void fileRoundTrip();
    void lookups();
    void acceptedForms();
    void plainXmlCanBeRequiredEncrypted();
    void readFailures();
    void writerFailures();
    void outsideXmlIsBounded();

private:
    QString path(const QString &name) const { return m_Dir.filePath(name); }
    QTemporaryDir m_Dir;
    CUserDataCrypter m_Crypter { QStringLiteral("erin") };
};

void CEncryptedXMLTest::fileRoundTrip()
{
    CEncryptedXMLWriter writer(&m_Crypter);
    writeDocument(writer);
    // Owner-only whatever the umask, also where a readable file stood.
    writeRaw(path("doc.xml"), "old");
    QVERIFY(QFile::setPermissions(path("doc.xml"), QFile::Permissions(0x6666)));
    const mode_t oldMask = ::umask(0);
    const bool written = writer.writeFileEncrypted(nullptr, path("doc.xml"));
    ::umask(oldMask);
    QVERIFY(written);
    QCOMPARE(QFile::permissions(path("doc.xml")),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QByteArray bytes;
    QVERIFY(writer.writeEncrypted(nullptr, &bytes));
    QCOMPARE(QFileInfo(path("doc.xml")).size(), qint64(bytes.size()) + 4);

    CEncryptedXMLReader reader;
    QVERIFY(reader.readFileEncrypted(path("doc.xml"), &m_Crypter));
    QCOMPARE(reader.getStringValue(QStringLiteral("name")), QString::fromUtf8("J\xc3\xbcrgen"));
    QCOMPARE(reader.getPath().toString(), path("doc.xml"));

    CEncryptedXMLReader other(&m_Crypter);
    QVERIFY(other.readEncrypted(bytes));
    QCOMPARE(other.getLongLongValue(QStringLiteral("size")), 1234567890123LL);
}

void CEncryptedXMLTest::lookups()
{
    CEncryptedXMLWriter writer(&m_Crypter);
    writeDocument(writer);
    QByteArray bytes;
    QVERIFY(writer.writeEncrypted(nullptr, &bytes));
    CEncryptedXMLReader reader(&m_Crypter);

    expectLog(QtCriticalMsg, QStringLiteral("no data supplied ..."));
    QCOMPARE(reader.getStringValue(QStringLiteral("name"), QStringLiteral("none")), QStringLiteral("none"));

    QVERIFY(reader.readEncrypted(bytes));
    QCOMPARE(reader.getUIntValue(QStringLiteral("missing"), 77u), 77u);
    QCOMPARE(reader.getUIntValue(QStringLiteral("bad"), 77u), 0u);
    QCOMPARE(reader.getULongLongValue(QStringLiteral("missing"), -1), ~quint64(0));
    QCOMPARE(reader.getIntValue(QStringLiteral("size"), 5), 0);

    QMap<QString, QString> attributes { { QStringLiteral("kept"), QStringLiteral("1") } };
    QVERIFY(reader.getAttributes(QStringLiteral("plain"), attributes));
    QCOMPARE(attributes.size(), 1);
    QVERIFY(reader.getAttributes(QStringLiteral("server"), attributes));
    QCOMPARE(attributes.value(QStringLiteral("port")), QStringLiteral("37655"));
    expectLog(QtCriticalMsg, QStringLiteral("not found ..."));
    QVERIFY(!reader.getAttributes(QStringLiteral("missing"), attributes));

    QDomDocument document;
    QVERIFY(reader.getDocument(document));
    QCOMPARE(document.documentElement().tagName(), QStringLiteral("document"));
}

void CEncryptedXMLTest::acceptedForms()
{
    const QByteArray plain("<?xml version=\"1.0\"?><document><name>plain</name></document>");
    writeRaw(path("plain.xml"), plain);
    CEncryptedXMLReader reader(&m_Crypter);
    expectLog(QtCriticalMsg, QStringLiteral("found non encrypted xml data ..."));
    QVERIFY(reader.readFileEncrypted(path("plain.xml")));
    QCOMPARE(reader.getStringValue(QStringLiteral("name")), QStringLiteral("plain"));

    // Bare crypter output, without the length field.
    QByteArray bare;
    QVERIFY(m_Crypter.encrypt("<document><name>bare</name></document>", bare));
    writeRaw(path("bare.xml"), bare);
    QVERIFY(reader.readFileEncrypted(path("bare.xml")));
    QCOMPARE(reader.getStringValue(QStringLiteral("name")), QStringLiteral("bare"));

    QBuffer device;
    device.setData(bare);
    QVERIFY(reader.readEncrypted(&device));
    QCOMPARE(reader.getStringValue(QStringLiteral("name")), QStringLiteral("bare"));
    QVERIFY(!device.isOpen());

    QVERIFY(reader.loadInUnencryptedXMLByString(QStringLiteral("<a><b>text</b></a>")));
    QCOMPARE(reader.getStringValue(QStringLiteral("b")), QStringLiteral("text"));
}

void CEncryptedXMLTest::plainXmlCanBeRequiredEncrypted()
{
    CEncryptedXMLReader reader(&m_Crypter);
    reader.setRequireEncrypted(true);
    expectLog(QtCriticalMsg, QStringLiteral("non encrypted xml data refused"));
    QVERIFY(!reader.readEncrypted(QByteArray("<?xml version=\"1.0\"?><document/>")));
    QVERIFY(!reader.isLoaded());
}

void CEncryptedXMLTest::readFailures()
{
    CEncryptedXMLReader reader(&m_Crypter);
    QVERIFY(reader.loadInUnencryptedXMLByString(QStringLiteral("<a/>")));

    writeRaw(path("empty"), QByteArray());
    expectLog(QtCriticalMsg, QStringLiteral("empty file:"));
    QVERIFY(!reader.readFileEncrypted(path("empty")));
    QVERIFY(!reader.isLoaded());

    writeRaw(path("zeros"), QByteArray(100, '\0'));
    expectLog(QtCriticalMsg, QStringLiteral("file only contains 100 null values: %1").arg(path("zeros")));
    QVERIFY(!reader.readFileEncrypted(path("zeros")));

    expectLog(QtCriticalMsg, QStringLiteral("failed to open"));
    QVERIFY(!reader.readFileEncrypted(path("missing")));

    QByteArray notXml;
    QVERIFY(m_Crypter.encrypt("this is not xml", notXml));
    expectLog(QtCriticalMsg, QStringLiteral("failed to read in xml data"));
    QVERIFY(!reader.readEncrypted(notXml));

    CStaticMasterCrypter otherKey;
    expectLog(QtCriticalMsg, QStringLiteral("curruption detected"));
    expectLog(QtCriticalMsg, QStringLiteral("failed to decrypt ..."));
    QVERIFY(!reader.readEncrypted(notXml, &otherKey));

    CEncryptedXMLReader noCrypter;
    expectLog(QtCriticalMsg, QStringLiteral("no encryption specified ..."));
    QVERIFY(!noCrypter.readEncrypted(notXml));
    expectLog(QtCriticalMsg, QStringLiteral("failed to open device ..."));
    QVERIFY(!reader.readEncrypted(static_cast<QIODevice *>(nullptr)));
    expectLog(QtCriticalMsg, QStringLiteral("Failed to parse the file into a DOM tree."));
    QVERIFY(!reader.loadInUnencryptedXMLByString(QStringLiteral("<a>")));
}

void CEncryptedXMLTest::writerFailures()
{
    CEncryptedXMLWriter empty(&m_Crypter);
    QByteArray out;
    expectLog(QtCriticalMsg, QStringLiteral("nothing to encrypt ..."));
    QVERIFY(!empty.writeEncrypted(nullptr, &out));

    CEncryptedXMLWriter writer;
    writeDocument(writer);
    expectLog(QtCriticalMsg, QStringLiteral("no encryption specified ..."));
    QVERIFY(!writer.writeFileEncrypted(nullptr, path("none.xml")));
    expectLog(QtCriticalMsg, QStringLiteral("no array specified ..."));
    QVERIFY(!writer.writeEncrypted(&m_Crypter, nullptr));
    expectLog(QtCriticalMsg, QStringLiteral("failed to open/create"));
    QVERIFY(!writer.writeFileEncrypted(&m_Crypter, path("no/such/folder/doc.xml")));
    QVERIFY(!QFile::exists(path("none.xml")));
}

ZQ_TEST_MAIN(CEncryptedXMLTest)
#include "CEncryptedXMLTest.moc"

// Received documents nested deeper or larger than the XML limits are refused
// before they are parsed.
void CEncryptedXMLTest::outsideXmlIsBounded()
{
    const QByteArray deep = QByteArray("<a>").repeated(30000) + QByteArray("</a>").repeated(30000);
    QByteArray encrypted;
    QVERIFY(m_Crypter.encrypt(deep, encrypted));
    CEncryptedXMLReader reader(&m_Crypter);
    expectLog(QtCriticalMsg, QStringLiteral("nested deeper than 256 levels"));
    expectLog(QtCriticalMsg, QStringLiteral("failed to read in xml data"));
    QVERIFY(!reader.readEncrypted(encrypted));
    QVERIFY(!reader.isLoaded());

    expectLog(QtCriticalMsg, QStringLiteral("larger than"));
    expectLog(QtCriticalMsg, QStringLiteral("Failed to parse the file into a DOM tree."));
    QVERIFY(!reader.loadInUnencryptedXMLByString(QString(CXMLReader::MaxSize + 1, QLatin1Char(' '))));
}
