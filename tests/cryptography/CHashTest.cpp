#include <QFile>
#include <QTemporaryDir>

#include "CCryptoTestHelpers.h"
#include "CTestEnvironment.h"
#include "cryptography/CHash.h"
#include "cryptography/CSecureRandom.h"

using namespace CryptoTest;

class CHashTest : public QObject
{
    Q_OBJECT

private slots:
    void digests_data();
    void digests();
    void textDigestsUseUtf8();
    void hashFileMatchesMd5sum_data();
    void hashFileMatchesMd5sum();
    void hashFileFailures();
    void hashFileStopsWhenFileIsShorterThanItsSize();
    void randomKeysAndSeeding();

private:
    QTemporaryDir m_Dir;
};

void CHashTest::digests_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("md5");
    QTest::addColumn<QByteArray>("sha256");
    QTest::newRow("empty") << QByteArray() << QByteArray("d41d8cd98f00b204e9800998ecf8427e")
                           << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    QTest::newRow("abc") << QByteArray("abc") << QByteArray("900150983cd24fb0d6963f7d28e17f72")
                         << QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

void CHashTest::digests()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, md5);
    QFETCH(QByteArray, sha256);
    QCOMPARE(CHash::md5(data).toHex(), md5);
    QCOMPARE(CHash::sha256(data).toHex(), sha256);
}

void CHashTest::textDigestsUseUtf8()
{
    const QString text = QString::fromUtf8("Gr\xc3\xbc\xc3\x9f\x65 \xe2\x82\xac");
    QCOMPARE(CHash::md5(text), CHash::md5(text.toUtf8()));
    QCOMPARE(CHash::sha256(text), CHash::sha256(text.toUtf8()));
}

void CHashTest::hashFileMatchesMd5sum_data()
{
    QTest::addColumn<qint64>("size");
    QTest::newRow("empty") << qint64(0);
    QTest::newRow("small") << qint64(1000);
    QTest::newRow("one block") << CHash::HashFileBlockSize;
    QTest::newRow("two blocks") << CHash::HashFileBlockSize + 1;
    QTest::newRow("several blocks") << 3 * CHash::HashFileBlockSize + 12345;
}

void CHashTest::hashFileMatchesMd5sum()
{
    QFETCH(qint64, size);
    const QString path = m_Dir.filePath(QStringLiteral("file-%1").arg(size));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(pattern(static_cast<int>(size), 3));
    file.close();

    QByteArray md5;
    QVERIFY(CHash::hashFile(path, md5));
    QProcess md5sum;
    md5sum.start(QStringLiteral("md5sum"), { path });
    QVERIFY(md5sum.waitForFinished(30000));
    QCOMPARE(md5.toHex(), md5sum.readAllStandardOutput().left(32));
}

void CHashTest::hashFileFailures()
{
    QByteArray md5("unchanged");
    expectLog(QtCriticalMsg, QStringLiteral("File does not exist:"));
    QVERIFY(!CHash::hashFile(m_Dir.filePath(QStringLiteral("missing")), md5));
    QCOMPARE(md5, QByteArray("unchanged"));
}

void CHashTest::hashFileStopsWhenFileIsShorterThanItsSize()
{
    // sysfs attributes report a size of a page but deliver far fewer bytes:
    // the same as a file that shrinks while it is read.
    const QString path = QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled");
    QFileInfo info(path);
    QFile probe(path);
    if (!info.exists() || info.size() == 0 || !probe.open(QIODevice::ReadOnly) || probe.readAll().size() >= info.size())
        QSKIP("no file whose content is shorter than its size");
    QByteArray md5("unchanged");
    expectLog(QtCriticalMsg, QStringLiteral("failed to read file:"));
    QVERIFY(!CHash::hashFile(path, md5));
    QCOMPARE(md5, QByteArray("unchanged"));
}

void CHashTest::randomKeysAndSeeding()
{
    seedSecureRandom(42);
    QVERIFY(isSecureRandomSeeded());
    seedSecureRandom(7); // a second seed is ignored
    const QByteArray a = CHash::generateRandomKey();
    const QByteArray b = CHash::generateRandomKey();
    QCOMPARE(a.size(), 32);
    QVERIFY(a != b);
    QSet<quint32> values;
    for (int i = 0; i < 16; ++i)
        values.insert(secureRandomUInt32());
    QVERIFY(values.size() > 1);
}

ZQ_TEST_MAIN(CHashTest)
#include "CHashTest.moc"
