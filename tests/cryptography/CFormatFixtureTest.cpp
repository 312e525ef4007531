#include <QFile>
#include <QTemporaryDir>

#include "CCryptoTestHelpers.h"
#include "CTestEnvironment.h"
#include "cryptography/CAESCrypter.h"
#include "cryptography/CCryptoSecrets.h"
#include "cryptography/CSAESWrapper.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "cryptography/CUserDataCrypter.h"
#include "cryptography/WOLQCache.h"

// Files written by an earlier build must stay readable: messages, data
// encrypted with the built-in key material, blob headers and a key store.
class CFormatFixtureTest : public QObject
{
    Q_OBJECT

private slots:
    void storedMessagesDecode_data();
    void storedMessagesDecode();
    void builtInKeyMaterialIsUnchanged();
    void blobHeadersAreUnchanged();
    void storedKeyStoreOpens();

private:
    static QByteArray fixture(const QString &name);
};

QByteArray CFormatFixtureTest::fixture(const QString &name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("../data/crypto/") + name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void CFormatFixtureTest::storedMessagesDecode_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("message");
    const QList<QByteArray> lines = fixture(QStringLiteral("messages.txt")).split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 4)
            continue;
        const QByteArray message = QByteArray::fromHex(fields.at(3));
        QTest::newRow(qPrintable(QStringLiteral("v%1 key %2 length %3")
                                     .arg(QString::fromLatin1(fields.at(0)))
                                     .arg(fields.at(1).size() / 2)
                                     .arg(fields.at(2).size() / 2)))
            << QByteArray::fromHex(fields.at(1)) << QByteArray::fromHex(fields.at(2)) << message;
    }
    QVERIFY(lines.size() > 10);
}

void CFormatFixtureTest::storedMessagesDecode()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, message);
    QByteArray decoded;
    QVERIFY(CSAESWrapper::decryptWithKey(message, key, decoded));
    QCOMPARE(decoded, plain);
}

void CFormatFixtureTest::builtInKeyMaterialIsUnchanged()
{
    QCOMPARE(CCryptoSecrets::masterKeyMaterial().size(), 32);
    QCOMPARE(CCryptoSecrets::cachePassPhrase().size(), 26);
    QCOMPARE(CCryptoSecrets::keyStorePassword().size(), 20);
    QCOMPARE(CCryptoSecrets::rsaPayloadDigestText().size(), 24);
    QByteArray out;
    CStaticMasterCrypter master;
    QVERIFY(master.decrypt(fixture(QStringLiteral("master.bin")), out));
    QCOMPARE(out, QByteArray("fixed key material fixture"));
    CUserDataCrypter alice(QStringLiteral("Alice"));
    QVERIFY(alice.decrypt(fixture(QStringLiteral("userdata-alice.bin")), out));
    QCOMPARE(out, QByteArray("user data fixture"));
    CUserDataCrypter lowerCase(QStringLiteral("alice"));
    QVERIFY(lowerCase.decrypt(fixture(QStringLiteral("userdata-alice-iv.bin")), out));
    QCOMPARE(out, QByteArray("user data IV fixture"));
}

void CFormatFixtureTest::blobHeadersAreUnchanged()
{
    QCOMPARE(CAESCrypter::blobHeader(1).toHex(), QByteArray("823e4c6b"));
    QCOMPARE(CAESCrypter::blobHeader(2).toHex(), QByteArray("73424c6b92d47031"));
    QCOMPARE(CAESCrypter::blobVersionFromWord(0x6B4C3E82u), 1u);
}

void CFormatFixtureTest::storedKeyStoreOpens()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("WOLQ.Keys"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(fixture(QStringLiteral("store.keys")));
    file.close();

    WOLQCache cache;
    cache.setPath(path);
    CSError error;
    QVERIFY(cache.init(error));
    QCOMPARE(cache.entryCount(), 2);
    const QByteArray message = fixture(QStringLiteral("store-message.txt"));
    QCOMPARE(cache.decryptMessage(CSVarchar(message.constData()), CCryptoSecrets::keyStorePassword().constData(), error)
                 .toByteArray(),
             QByteArray("rsa fixture"));
    CSVarchar newest, shortKey;
    QVERIFY2(cache.exportPublicKeys(QStringLiteral("fixture::eu1"), newest, shortKey, error), error.text());
    QVERIFY(!newest.isEmpty());
    QVERIFY(!shortKey.isEmpty());
}

ZQ_TEST_MAIN(CFormatFixtureTest)
#include "CFormatFixtureTest.moc"
