#include <QFile>
#include <QTemporaryDir>
#include <openssl/bn.h>

#include "CCryptoTestHelpers.h"
#include "CTestEnvironment.h"
#include "cryptography/CCryptoSecrets.h"
#include "cryptography/CSAsymKey.h"
#include "cryptography/CSBase64.h"

using namespace CryptoTest;

namespace {

const char s_BlockPass[] = "block pass phrase";

QByteArray password()
{
    return CCryptoSecrets::keyStorePassword();
}

CSVarbin bytes(const QByteArray &data)
{
    return CSVarbin(data.constData(), data.size());
}

// A Diffie-Hellman key text from its values (as a peer could send it).
QByteArray dhText(const QByteArray &prime, const QByteArray &generator, const QByteArray &publicValue)
{
    return "dh-prime-number=" + prime.toBase64() + "\r\ndh-generator=" + generator + "\r\ndh-public-key="
        + publicValue.toBase64() + "\r\n";
}

// A public key text on a modulus of that many bits: a generated 256-bit
// one, or the 1024-bit group of RFC 2409.
QByteArray dhTextOfSize(int bits)
{
    CSDH dh;
    if (bits == 256) {
        if (!dh.generateParameters(32))
            return QByteArray();
    } else {
        BIGNUM *prime = BN_get_rfc2409_prime_1024(nullptr);
        QByteArray primeBytes(BN_num_bytes(prime), '\0');
        BN_bn2bin(prime, reinterpret_cast<unsigned char *>(primeBytes.data()));
        BN_free(prime);
        if (!dh.setModulus(bytes(primeBytes)) || !dh.setGenerator(2))
            return QByteArray();
    }
    if (!dh.generateKey())
        return QByteArray();
    return dhText(dh.modulus().toByteArray(), QByteArray::number(quint64(dh.generator())),
                  dh.publicValue().toByteArray());
}

// The inner text of a message block (its Base64 body decoded).
QByteArray messageInner(const CSVarchar &block)
{
    CSVarchar body(block);
    body.stripHeader();
    body.cutAtEnd();
    CSError error;
    return fromBase64(body.data(), body.length(), error).toByteArray();
}

} // namespace

class CSAsymKeyTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dhTypeTexts_data();
    void dhTypeTexts();
    void dhBlocksCarryMessages();
    void dhFailures();
    void dhRefusesForgedParameters_data();
    void dhRefusesForgedParameters();
    void dhRejectsPeerValuesOutOfRange_data();
    void dhRejectsPeerValuesOutOfRange();
    void rsaKeyTextsAndPayload();
    void rsaPayloadAgreesWithOpenssl();
    void rsaFailures();
    void blockVersions_data();
    void blockVersions();
    void foldsSecrets();

private:
    QTemporaryDir m_Dir;
    CSAsymKey m_Rsa;
    CSAsymKey m_Dh;
};

void CSAsymKeyTest::initTestCase()
{
    QVERIFY2(m_Rsa.create("2#", true, 3072, "device"), m_Rsa.error().text());
    QVERIFY2(m_Dh.create("1#", false, 256, "device"), m_Dh.error().text());
    QCOMPARE(QByteArray(m_Dh.typeText().text()), QByteArray("1.0/DH-256/AES-256"));
    QCOMPARE(QByteArray(m_Rsa.typeText().text()), QByteArray("1.0/RSA/PEM"));
    QCOMPARE(QByteArray(m_Dh.name().text()), QByteArray("Korvalink Key 1#"));
}

void CSAsymKeyTest::dhTypeTexts_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("aesLength");
    QTest::addColumn<QString>("error");
    QTest::newRow("short key") << QByteArray("1.0/DH-256/AES-256") << 1 << 32 << QString();
    QTest::newRow("version 2, AES-128") << QByteArray("2.0/DH-1024/AES-128") << 2 << 16 << QString();
    QTest::newRow("trailing text") << QByteArray("1.0/DH-256/AES-256x") << 0 << 0
                                   << "Incompatible version '1.0/DH-256/AES-256x', upgrade required";
    QTest::newRow("huge modulus number") << QByteArray("1.0/DH-99999999999999999999/AES-256") << 0 << 0
                                         << "Incompatible version '1.0/DH-99999999999999999999/AES-256', upgrade required";
    QTest::newRow("version 3") << QByteArray("3.0/DH-1024/AES-128") << 0 << 0
                               << "Incompatible version '3.0/DH-1024/AES-128', upgrade required";
    QTest::newRow("modulus below AES") << QByteArray("1.0/DH-100/AES-128") << 0 << 0 << "Unsupported DH key length";
    QTest::newRow("modulus too long") << QByteArray("1.0/DH-5128/AES-256") << 0 << 0 << "Unsupported DH key length";
    QTest::newRow("not whole bytes") << QByteArray("1.0/DH-1028/AES-128") << 0 << 0
                                     << "Key length must be divisible by 8";
    QTest::newRow("AES-512") << QByteArray("1.0/DH-1024/AES-512") << 0 << 0 << "AES key length must be 128 or 256 bits";
}

void CSAsymKeyTest::dhTypeTexts()
{
    QFETCH(QByteArray, type);
    QFETCH(int, version);
    QFETCH(int, aesLength);
    QFETCH(QString, error);
    // A key text whose modulus has the size the type text states.
    const QByteArray text = dhTextOfSize(type.contains("DH-1024") ? 1024 : 256);
    QVERIFY(!text.isEmpty());
    WOLQKey key;
    key.setTypeText(type.constData());
    const bool ok = key.importText(bytes(text), true);
    QCOMPARE(ok, error.isEmpty());
    if (ok) {
        QCOMPARE(key.version(), version);
        QCOMPARE(key.aesKeyLength(), aesLength);
    } else {
        QCOMPARE(key.error().code(), -29736);
        QCOMPARE(key.error().toString(), error);
    }
}

void CSAsymKeyTest::dhBlocksCarryMessages()
{
    const CSVarchar publicBlock = m_Dh.exportPublicBlock(s_BlockPass);
    const CSVarchar privateBlock = m_Dh.exportPrivateBlock(s_BlockPass);
    QVERIFY(publicBlock.toByteArray().startsWith("-----BEGIN WOLQ PUBLIC KEY BLOCK-----\r\nVersion: 1.0\r\n\r\n"));
    QVERIFY(publicBlock.toByteArray().endsWith("\r\n-----END WOLQ PUBLIC KEY BLOCK-----"));
    QVERIFY(privateBlock.toByteArray().startsWith("-----BEGIN WOLQ PRIVATE KEY BLOCK-----\r\n"));

    CSAsymKey sender;
    QVERIFY2(sender.importBlock(publicBlock, s_BlockPass, nullptr, true), sender.error().text());
    QCOMPARE(QByteArray(sender.deviceName().text()), QByteArray("device"));
    const QByteArray data = pattern(300);
    const CSVarchar message = sender.encryptMessage(data.constData(), data.size());
    const QByteArray text = message.toByteArray();
    QVERIFY(text.startsWith("-----BEGIN WOLQ MESSAGE-----\r\nVersion: 1.0\r\nKey-Code: 1#\r\n\r\n"));
    QVERIFY(text.endsWith("-----END WOLQ MESSAGE-----\r\n"));
    const QByteArray inner = messageInner(message);
    QVERIFY(inner.startsWith("version=1.0/DH-256/AES-256\r\nkey-code=1#\r\npublic-key="));

    CSAsymKey owner;
    QVERIFY2(owner.importBlock(privateBlock, s_BlockPass, password().constData(), false), owner.error().text());
    QCOMPARE(owner.decryptMessage(message).toByteArray(), data);

    // Each public reading makes a fresh key pair of its own.
    CSAsymKey otherSender;
    QVERIFY(otherSender.importBlock(publicBlock, s_BlockPass, nullptr, true));
    const CSVarchar otherMessage = otherSender.encryptMessage("x", 1);
    QVERIFY(messageInner(otherMessage).mid(0, 120) != inner.mid(0, 120));
    QCOMPARE(owner.decryptMessage(otherMessage).toByteArray(), QByteArray("x"));
}

void CSAsymKeyTest::dhFailures()
{
    const CSVarchar privateBlock = m_Dh.exportPrivateBlock(s_BlockPass);
    CSAsymKey key;
    QVERIFY(!key.importBlock(privateBlock, "another pass phrase", password().constData(), false));
    QCOMPARE(key.error().code(), -4);

    // A wrong key pass phrase leaves the private value locked.
    QVERIFY(!key.importBlock(privateBlock, s_BlockPass, "wrong", false));
    QCOMPARE(key.error().toString(), QStringLiteral("AES decode error- curruption detected"));
    QVERIFY(key.decryptMessage(m_Dh.exportPublicBlock(s_BlockPass)).isEmpty());
    QCOMPARE(key.error().toString(), QStringLiteral("Private key must be decrypted"));
    QVERIFY(!key.unlock(nullptr));
    QCOMPARE(key.error().toString(), QStringLiteral("Pass phrase required"));

    CSAsymKey publicOnly;
    QVERIFY(publicOnly.importBlock(privateBlock, s_BlockPass, nullptr, true));
    QVERIFY(publicOnly.exportPrivateBlock(s_BlockPass).isEmpty());
    QCOMPARE(publicOnly.error().toString(), QStringLiteral("Private key required"));

    WOLQKey empty;
    QVERIFY(empty.encryptFor("x", 1).isEmpty());
    QCOMPARE(empty.error().toString(), QStringLiteral("Public key required"));

    CSAsymKey bad;
    QVERIFY(!bad.create("9#", false, 250, "device"));
    QCOMPARE(bad.error().toString(), QStringLiteral("Unsupported DH key length"));
    QVERIFY(!bad.create("9#", false, 260, "device"));
    QCOMPARE(bad.error().toString(), QStringLiteral("Key length must be divisible by 8"));

    WOLQKey missing;
    missing.setTypeText("1.0/DH-256/AES-256");
    QVERIFY(!missing.importText(CSVarchar("dh-generator=5\r\n"), true));
    QCOMPARE(missing.error().code(), -29730);
}

// Parameters of a peer's key block are checked before any arithmetic: a
// modulus far beyond its stated size would otherwise cost minutes per use.
void CSAsymKeyTest::dhRefusesForgedParameters_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("code");

    const QByteArray valid = dhTextOfSize(256);
    const auto value = [&valid](const QByteArray &name) -> QByteArray {
        const int start = valid.indexOf(name + '=') + name.size() + 1;
        return valid.mid(start, valid.indexOf("\r\n", start) - start);
    };
    const QByteArray prime = QByteArray::fromBase64(value("dh-prime-number"));
    const QByteArray generator = value("dh-generator");
    const QByteArray publicValue = QByteArray::fromBase64(value("dh-public-key"));
    const auto largeModulus = [](int bits) -> QByteArray { return QByteArray(1, '\x80') + pattern(bits / 8 - 1, 9); };
    QByteArray primeMinusOne = prime;
    primeMinusOne[primeMinusOne.size() - 1] = static_cast<char>(primeMinusOne.at(primeMinusOne.size() - 1) - 1);
    QByteArray shortPrime = prime;
    shortPrime[0] = static_cast<char>(shortPrime.at(0) & 0x7f);
    const QByteArray type256("1.0/DH-256/AES-256");

    QTest::newRow("valid") << type256 << valid << 0;
    QTest::newRow("stated 256, 32768-bit modulus")
        << type256 << dhText(largeModulus(32768), "2", publicValue) << -29736;
    QTest::newRow("stated 5120, 65536-bit modulus")
        << QByteArray("1.0/DH-5120/AES-256") << dhText(largeModulus(65536), "2", publicValue) << -29736;
    QTest::newRow("stated 1024, 256-bit modulus")
        << QByteArray("1.0/DH-1024/AES-256") << dhText(prime, generator, publicValue) << -29736;
    QTest::newRow("stated 256, 255-bit modulus") << type256 << dhText(shortPrime, generator, publicValue) << -29736;
    QTest::newRow("g = 0") << type256 << dhText(prime, "0", publicValue) << -10;
    QTest::newRow("g = 1") << type256 << dhText(prime, "1", publicValue) << -10;
    QTest::newRow("g beyond 64 bits") << type256 << dhText(prime, "18446744073709551617", publicValue) << -10;
    QTest::newRow("g negative") << type256 << dhText(prime, "-2", publicValue) << -10;
    QTest::newRow("g not a number") << type256 << dhText(prime, "two", publicValue) << -10;
    QTest::newRow("public value 1") << type256 << dhText(prime, generator, QByteArray(1, '\1')) << -10;
    QTest::newRow("public value p-1") << type256 << dhText(prime, generator, primeMinusOne) << -10;
    QTest::newRow("public value p") << type256 << dhText(prime, generator, prime) << -10;
}

void CSAsymKeyTest::dhRefusesForgedParameters()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, text);
    QFETCH(int, code);
    for (const bool publicOnly : { true, false }) {
        WOLQKey key;
        key.setTypeText(type.constData());
        QCOMPARE(key.importText(bytes(text), publicOnly), code == 0);
        QCOMPARE(key.error().code(), code);
    }
}

void CSAsymKeyTest::dhRejectsPeerValuesOutOfRange_data()
{
    QTest::addColumn<int>("offset");
    QTest::newRow("zero") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("p - 1") << -1;
    QTest::newRow("p") << -2;
}

void CSAsymKeyTest::dhRejectsPeerValuesOutOfRange()
{
    QFETCH(int, offset);
    CSDH dh;
    QVERIFY(dh.generateParameters(32));
    QVERIFY(dh.generateKey());
    QByteArray value = dh.modulus().toByteArray();
    if (offset >= 0) {
        value = QByteArray(value.size() - 1, '\0') + char(offset);
    } else if (offset == -1) {
        value[value.size() - 1] = static_cast<char>(value.at(value.size() - 1) - 1); // p is odd
    }
    QVERIFY(dh.computeSecret(bytes(value)).isEmpty());
    QCOMPARE(dh.error().code(), -10);

    CSDH other;
    QVERIFY(other.setModulus(dh.modulus()) && other.setGenerator(dh.generator()) && other.generateKey());
    const CSVarbin secret = dh.computeSecret(other.publicValue());
    QCOMPARE(secret.length(), 32);
    QCOMPARE(secret.toByteArray(), other.computeSecret(dh.publicValue()).toByteArray());
}

void CSAsymKeyTest::rsaKeyTextsAndPayload()
{
    const QByteArray privateText = m_Rsa.exportPrivateText().toByteArray();
    QVERIFY(privateText.startsWith("pkey-enc=true\r\n\r\n-----BEGIN ENCRYPTED PRIVATE KEY-----"));
    QVERIFY(m_Rsa.exportPublicText().toByteArray().startsWith("\r\n-----BEGIN PUBLIC KEY-----"));

    const CSVarchar publicBlock = m_Rsa.exportPublicBlock(s_BlockPass);
    const CSVarchar privateBlock = m_Rsa.exportPrivateBlock(s_BlockPass);
    CSAsymKey sender;
    QVERIFY2(sender.importBlock(publicBlock, s_BlockPass, nullptr, true), sender.error().text());
    const QByteArray data = pattern(1000); // several pieces
    const CSVarchar message = sender.encryptMessage(data.constData(), data.size());
    QVERIFY(messageInner(message).startsWith("version=1.0/RSA/PEM\r\nkey-code=2#\r\n\r\n"));

    CSAsymKey owner;
    QVERIFY2(owner.importBlock(privateBlock, s_BlockPass, password().constData(), false), owner.error().text());
    QCOMPARE(owner.decryptMessage(message).toByteArray(), data);

    // Tampered payload: the digest (or OAEP) catches it.
    CSVarchar inner(bytes(messageInner(message)));
    inner.data()[inner.length() - 5] ^= 0x40;
    QVERIFY(owner.CSPemKey::decrypt(inner).isEmpty());
    QVERIFY(owner.error().isError());
}

void CSAsymKeyTest::rsaPayloadAgreesWithOpenssl()
{
    if (opensslPath().isEmpty())
        QSKIP("openssl not installed");
    QByteArray pem = m_Rsa.exportPrivateText().toByteArray();
    pem = pem.mid(pem.indexOf("-----BEGIN"));
    const QString keyPath = m_Dir.filePath(QStringLiteral("key.pem"));
    QFile file(keyPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(pem);
    file.close();

    const QByteArray data("short data");
    const QByteArray payload = m_Rsa.CSPemKey::encrypt(data.constData(), data.size()).toByteArray();
    QVERIFY(payload.startsWith("\r\n"));
    const int length = uchar(payload.at(2)) | (uchar(payload.at(3)) << 8);
    QCOMPARE(length, 384);
    QCOMPARE(payload.size(), 2 + 2 + 384);
    QByteArray plain;
    QVERIFY(runOpenssl({ "pkeyutl", "-decrypt", "-inkey", keyPath, "-passin",
                         QStringLiteral("pass:") + QString::fromLatin1(password()), "-pkeyopt", "rsa_padding_mode:oaep" },
                       payload.mid(4), plain));
    QCOMPARE(plain.size(), data.size() + 32);
    QCOMPARE(plain.left(data.size()), data);
}

void CSAsymKeyTest::rsaFailures()
{
    const CSVarchar privateText = m_Rsa.exportPrivateText();
    CSPemKey key;
    key.setTypeText("1.0/RSA/PEM");
    QVERIFY(!key.importText(privateText, "wrong password"));
    QVERIFY(key.error().isError());

    CSPemKey incompatible;
    incompatible.setTypeText("2.0/RSA/PEM");
    QVERIFY(!incompatible.importText(privateText, password().constData()));
    QCOMPARE(incompatible.error().toString(), QStringLiteral("Incompatible version '2.0/RSA/PEM', upgrade required"));

    CSPemKey none;
    none.setTypeText("1.0/RSA/PEM");
    QVERIFY(!none.importText(CSVarchar("pkey-enc=true\r\n\r\nnothing"), "x"));
    QCOMPARE(none.error().toString(), QStringLiteral("PEM Private/Public key not found"));
    QVERIFY(none.encrypt("x", 1).isEmpty());
    QCOMPARE(none.error().toString(), QStringLiteral("PEM: Key not initialized"));

    // Older stores hold private keys in the clear ("pkey-enc=false"); they
    // are still read.
    if (!opensslPath().isEmpty()) {
        QByteArray plainPem;
        QVERIFY(runOpenssl({ "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024" }, QByteArray(),
                           plainPem));
        CSPemKey legacy;
        legacy.setTypeText("1.0/RSA/PEM");
        QVERIFY2(legacy.importText(bytes("pkey-enc=false\r\n\r\n" + plainPem), nullptr), legacy.error().text());
        const CSVarchar payload = legacy.encrypt("abc", 3);
        QCOMPARE(legacy.decrypt(payload).toByteArray(), QByteArray("abc"));
    }
}

void CSAsymKeyTest::blockVersions_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("version");
    QTest::newRow("1.0") << QByteArray("-----BEGIN\r\nVersion: 1.0\r\n\r\n") << 1000;
    QTest::newRow("2.0") << QByteArray("Version: 2.0\r\n") << 2000;
    QTest::newRow("none") << QByteArray("no version line") << 1000;
    QTest::newRow("1.5") << QByteArray("Version: 1.5") << 1500;
}

void CSAsymKeyTest::blockVersions()
{
    QFETCH(QByteArray, text);
    QFETCH(int, version);
    QCOMPARE(CSAsymKey::blockVersion(text.constData()), version);
    QCOMPARE(CSAsymKey::blockVersion(m_Dh.exportPublicBlock(s_BlockPass).text()), 1000);
    QCOMPARE(CSAsymKey::blockVersion(m_Rsa.exportPublicBlock(s_BlockPass).text()), 2000);
}

void CSAsymKeyTest::foldsSecrets()
{
    QByteArray secret = pattern(40);
    QByteArray expected = secret.left(32);
    for (int i = 32; i < 40; ++i)
        expected[i - 32] = static_cast<char>(expected.at(i - 32) ^ secret.at(i));
    QCOMPARE(WOLQKey::foldKey(bytes(secret), 32).toByteArray(), expected);
    QCOMPARE(WOLQKey::foldKey(bytes(secret.left(16)), 16).toByteArray(), secret.left(16));
}

ZQ_TEST_MAIN(CSAsymKeyTest)
#include "CSAsymKeyTest.moc"
