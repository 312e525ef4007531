#include <QCryptographicHash>
#include <QDataStream>
#include <memory>

#include "CCryptoTestHelpers.h"
#include "CTestEnvironment.h"
#include "cryptography/CCryptoSecrets.h"
#include "cryptography/CSAESWrapper.h"
#include "cryptography/CStaticKeyCrypter.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "cryptography/CStaticPasswordCrypter.h"
#include "cryptography/CUserDataCrypter.h"

using namespace CryptoTest;

namespace {

QByteArray sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

std::unique_ptr<CBasicCrypter> makeCrypter(const QString &kind, const QString &argument)
{
    if (kind == QLatin1String("master"))
        return std::make_unique<CStaticMasterCrypter>();
    if (kind == QLatin1String("key"))
        return std::make_unique<CStaticKeyCrypter>(argument.toLatin1());
    if (kind == QLatin1String("password"))
        return std::make_unique<CStaticPasswordCrypter>(argument);
    return std::make_unique<CUserDataCrypter>(argument);
}

} // namespace

class CCrypterTest : public QObject
{
    Q_OBJECT

private slots:
    void keyDerivation_data();
    void keyDerivation();
    void crypterRoundTrips();
    void ivFormAgreesWithOpenssl();
    void userDataIdentityCase();
    void malformedIVForm_data();
    void malformedIVForm();
    void wrapperFailures();
    void passwordOperations();
};

void CCrypterTest::keyDerivation_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QByteArray>("oldKey");
    QTest::addColumn<QByteArray>("newKey");

    const QString material = CCryptoSecrets::masterKeyMaterial();
    QCOMPARE(material.size(), 32);
    const QByteArray master = sha256(material.toLatin1());
    QTest::newRow("master") << "master" << QString() << master << master;
    const QByteArray raw("0123456789abcdef0123456789ABCDEF");
    QTest::newRow("static key") << "key" << QString::fromLatin1(raw) << raw << raw;
    const QString password = QString::fromUtf8("p\xc3\xa4ssword");
    QTest::newRow("password") << "password" << password << sha256(password.toUtf8()) << sha256(password.toUtf8());

    const QString identity = QStringLiteral("Alice.Example");
    const QByteArray a = sha256(identity.toLower().toUtf8());
    QByteArray interleaved;
    for (int i = 0; i < 32; ++i)
        interleaved.append(a.at(i)).append(master.at(i));
    QTest::newRow("user data") << "user" << identity
                               << sha256((identity + QLatin1Char('#') + material).toUtf8()) << sha256(interleaved);
}

void CCrypterTest::keyDerivation()
{
    QFETCH(QString, kind);
    QFETCH(QString, argument);
    QFETCH(QByteArray, oldKey);
    QFETCH(QByteArray, newKey);
    auto crypter = makeCrypter(kind, argument);
    QCOMPARE(crypter->getKey(false), oldKey);
    QCOMPARE(crypter->getKey(true), newKey);
}

void CCrypterTest::crypterRoundTrips()
{
    CUserDataCrypter crypter(QStringLiteral("bob"));
    for (const QByteArray &plain : { QByteArray(), QByteArray("x"), pattern(1000) }) {
        QByteArray message;
        QVERIFY(crypter.encrypt(plain, message));
        QCOMPARE(message.size(), plain.size() + 22);
        QCOMPARE(int(message.at(0)), 2);
        QByteArray decrypted("stale");
        QVERIFY(crypter.decrypt(message, decrypted));
        QCOMPARE(decrypted, plain);

        QByteArray ivForm;
        QVERIFY(crypter.encryptWithIV(plain, ivForm));
        QVERIFY(ivForm.startsWith(CSAESWrapper::ivFormMarker()));
        QVERIFY(crypter.decrypt(ivForm, decrypted));
        QCOMPARE(decrypted, plain);
    }
}

void CCrypterTest::ivFormAgreesWithOpenssl()
{
    if (opensslPath().isEmpty())
        QSKIP("openssl not installed");
    CUserDataCrypter crypter(QStringLiteral("carol"));
    const QString key = QString::fromLatin1(crypter.getKey(true).toHex());
    const QByteArray plain = pattern(37);

    QByteArray ivForm;
    QVERIFY(crypter.encryptWithIV(plain, ivForm));
    QByteArray iv, cipherText;
    QDataStream in(ivForm);
    in >> iv >> cipherText;
    QByteArray output;
    QVERIFY(runOpenssl({ "enc", "-d", "-aes-256-cbc", "-K", key, "-iv", QString::fromLatin1(iv.toHex()) }, cipherText,
                       output));
    QCOMPARE(output, plain);

    const QByteArray otherIv = pattern(16, 8);
    QVERIFY(runOpenssl({ "enc", "-e", "-aes-256-cbc", "-K", key, "-iv", QString::fromLatin1(otherIv.toHex()) }, plain,
                       cipherText));
    QByteArray built;
    QDataStream out(&built, QIODevice::WriteOnly);
    out << otherIv << cipherText;
    QByteArray decrypted;
    QVERIFY(crypter.decrypt(built, decrypted));
    QCOMPARE(decrypted, plain);
}

void CCrypterTest::userDataIdentityCase()
{
    CUserDataCrypter lower(QStringLiteral("dave"));
    CUserDataCrypter upper(QStringLiteral("DAVE"));
    QByteArray ivForm, message, out;
    QVERIFY(lower.encryptWithIV("shared", ivForm));
    QVERIFY(upper.decrypt(ivForm, out));
    QCOMPARE(out, QByteArray("shared"));
    QVERIFY(lower.encrypt("private", message));
    expectLog(QtCriticalMsg, QStringLiteral("curruption detected"));
    QVERIFY(!upper.decrypt(message, out));
    QVERIFY(out.isEmpty());
}

void CCrypterTest::malformedIVForm_data()
{
    QTest::addColumn<QByteArray>("input");
    const QByteArray marker = CSAESWrapper::ivFormMarker();
    QTest::newRow("marker only") << marker;
    QTest::newRow("short iv") << marker + pattern(10);
    QTest::newRow("no ciphertext") << marker + pattern(16) + QByteArray("\0\0\0\0", 4);
    QTest::newRow("ciphertext cut short") << marker + pattern(16) + QByteArray("\0\0\0\x20", 4) + pattern(20);
    QTest::newRow("ciphertext not whole blocks") << marker + pattern(16) + QByteArray("\0\0\0\x11", 4) + pattern(17);
    QTest::newRow("wrong key or damaged") << marker + pattern(16) + QByteArray("\0\0\0\x10", 4) + pattern(16);
}

void CCrypterTest::malformedIVForm()
{
    QFETCH(QByteArray, input);
    CStaticMasterCrypter crypter;
    QByteArray out("stale");
    QVERIFY(!crypter.decrypt(input, out));
    QVERIFY(out.isEmpty());
}

void CCrypterTest::wrapperFailures()
{
    const QByteArray key = pattern(32);
    QByteArray out("stale");
    expectLog(QtCriticalMsg, QStringLiteral("minimum encrypted message length is 18 bytes"));
    QVERIFY(!CSAESWrapper::decryptWithKey(QByteArray(), key, out));
    QVERIFY(out.isEmpty());
    expectLog(QtCriticalMsg, QStringLiteral("AES encode error- unknown encryption version"));
    QVERIFY(!CSAESWrapper::encryptWithKey("data", out, 3, key));
    QVERIFY(out.isEmpty());
}

void CCrypterTest::passwordOperations()
{
    QByteArray message, plain;
    QVERIFY(CSAESWrapper::encryptWithPassword(QStringLiteral("secret"), "ping document", message));
    QCOMPARE(int(message.at(0)), 1);
    QVERIFY(CSAESWrapper::decryptWithPassword(QStringLiteral("secret"), message, plain));
    QCOMPARE(plain, QByteArray("ping document"));
    expectLog(QtCriticalMsg, QStringLiteral("-4"));
    QVERIFY(!CSAESWrapper::decryptWithPassword(QStringLiteral("Secret"), message, plain));

    // A server may answer in the IV form under the 16-byte password key.
    QByteArray ivForm;
    QVERIFY(CSAESWrapper::encryptIVForm("reply", QCryptographicHash::hash("secret", QCryptographicHash::Md5), ivForm));
    QVERIFY(CSAESWrapper::decryptWithPassword(QStringLiteral("secret"), ivForm, plain));
    QCOMPARE(plain, QByteArray("reply"));
}

ZQ_TEST_MAIN(CCrypterTest)
#include "CCrypterTest.moc"
