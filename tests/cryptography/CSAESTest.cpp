#include <QFile>
#include <QTemporaryDir>
#include <openssl/evp.h>
#include <zlib.h>

#include "CCryptoTestHelpers.h"
#include "CTestEnvironment.h"
#include "cryptography/CCrc32.h"
#include "cryptography/CSAES.h"
#include "cryptography/CSAESBuffer.h"

using namespace CryptoTest;

namespace {

QByteArray encode(const QByteArray &plain, const QByteArray &key, int version, int *code = nullptr)
{
    QByteArray out(plain.size() + CSAES::MessageOverhead, '\0');
    CSAESBuffer context(plain.constData(), plain.size(), out.data(), out.size());
    const bool ok = aesEncode(context, reinterpret_cast<const unsigned char *>(key.constData()), key.size(), version);
    if (code)
        *code = context.getResultCode();
    return ok ? out.left(static_cast<int>(context.getOutputLength())) : QByteArray();
}

// Decodes into a buffer of the given capacity (default: exact); the result
// code and text land in the out parameters.
bool decode(const QByteArray &message, const QByteArray &key, QByteArray &plain, int *code = nullptr,
            QString *text = nullptr, int capacity = -1)
{
    plain = QByteArray(capacity >= 0 ? capacity : qMax(message.size() - CSAES::MessageOverhead, 0), '\0');
    CSAESBuffer context(message.constData(), message.size(), plain.data(), plain.size());
    const bool ok = aesDecode(context, reinterpret_cast<const unsigned char *>(key.constData()), key.size());
    plain.resize(static_cast<int>(context.getOutputLength()));
    if (code)
        *code = context.getResultCode();
    if (text)
        *text = QString::fromLatin1(context.getErrorText());
    return ok;
}

// One AES block with the key, straight through EVP, as an oracle.
QByteArray block(const QByteArray &in, const QByteArray &key, bool encrypt)
{
    const EVP_CIPHER *cipher = key.size() == 16 ? EVP_aes_128_ecb() : key.size() == 24 ? EVP_aes_192_ecb()
                                                                                         : EVP_aes_256_ecb();
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(context, cipher, nullptr, reinterpret_cast<const unsigned char *>(key.constData()), nullptr,
                      encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(context, 0);
    QByteArray out(16, '\0');
    int length = 0;
    EVP_CipherUpdate(context, reinterpret_cast<unsigned char *>(out.data()), &length,
                     reinterpret_cast<const unsigned char *>(in.constData()), 16);
    EVP_CIPHER_CTX_free(context);
    return out;
}

QByteArray xorBytes(const QByteArray &a, const QByteArray &b)
{
    QByteArray out(qMin(a.size(), b.size()), '\0');
    for (int i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(a.at(i) ^ b.at(i));
    return out;
}

// The decoder written block by block as the format describes it, to check
// the streaming codec against: returns the payload (plaintext and check).
QByteArray referencePayload(const QByteArray &message, const QByteArray &key)
{
    const int version = message.at(0);
    QByteArray first = block(message.mid(2, 16), key, false);
    const QByteArray rest = message.mid(18);
    const int n = rest.size();
    if (n < 16) {
        QByteArray b = first + rest;
        if (version == 2) {
            b.replace(n, 16, block(b.mid(n, 16), key, false));
            b.replace(16, n, xorBytes(b.mid(16, n), b.left(n)));
        } else {
            b.replace(16, n, xorBytes(b.mid(16, n), b.left(n)));
            b.replace(n, 16, block(b.mid(n, 16), key, false));
        }
        return b.mid(16, n);
    }
    QByteArray payload;
    QByteArray x = first;
    int position = 0;
    while (position < n) {
        const QByteArray k = rest.mid(position, 16);
        const QByteArray z = rest.mid(position + 16, 16);
        const int r = z.size();
        if (r == 0 || r == 16) {
            QByteArray p;
            if (version == 2) {
                p = xorBytes(block(k, key, false), x);
                x = k;
            } else {
                p = block(xorBytes(k, x), key, false);
                x = xorBytes(x, p);
            }
            payload += p;
            position += 16;
            continue;
        }
        const QByteArray t = block(k, key, false);
        if (version == 2) {
            const QByteArray c = z + t.mid(r);
            payload += xorBytes(block(c, key, false), x);
            payload += xorBytes(t.left(r), z);
        } else {
            const QByteArray y = xorBytes(z, x.left(r)) + t.mid(r);
            const QByteArray p = block(y, key, false);
            payload += p;
            payload += xorBytes(xorBytes(t.left(r), p.left(r)), x.left(r));
        }
        break;
    }
    return payload;
}

QByteArray crcBytes(const QByteArray &data)
{
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(data.constData()),
                            static_cast<uInt>(data.size()));
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    return out;
}

// A context whose reads or writes fail with an error code.
class CFailingContext : public CSAESBuffer
{
public:
    using CSAESBuffer::CSAESBuffer;
    bool m_FailRead = false;
    qint64 read(char *buffer, qint64 maxLength, int &errorOut) override
    {
        if (m_FailRead) {
            errorOut = 5;
            return -1;
        }
        return CSAESBuffer::read(buffer, maxLength, errorOut);
    }
    qint64 write(const char *buffer, qint64 length, int &errorOut) override
    {
        if (!m_FailRead) {
            errorOut = 28;
            return -1;
        }
        return CSAESBuffer::write(buffer, length, errorOut);
    }
};

const QByteArray s_Key32 = pattern(32, 1);

} // namespace

class CSAESTest : public QObject
{
    Q_OBJECT

private slots:
    void roundTripsSmallMessages();
    void roundTripsAcrossChunkBoundaries();
    void matchesTheBlockByBlockDecoder();
    void versionTwoCheckIsCrc32();
    void fastCrcMatchesZlib();
    void longFormAgreesWithOpensslCbc();
    void freshRandomBlockPerMessage();
    void tamperingIsDetected();
    void errors_data();
    void errors();
    void streamErrorsCarryTheirCode();
    void heapBufferForms();
};

void CSAESTest::roundTripsSmallMessages()
{
    for (int keyLength : { 16, 24, 32 }) {
        const QByteArray key = pattern(keyLength, keyLength);
        for (int version : { 1, 2 }) {
            for (int length = 0; length <= 60; ++length) {
                const QByteArray plain = pattern(length, length);
                const QByteArray message = encode(plain, key, version);
                QCOMPARE(message.size(), length + 22);
                QCOMPARE(int(message.at(0)), version);
                QCOMPARE(int(message.at(1)), 0);
                QByteArray decoded;
                QVERIFY2(decode(message, key, decoded), qPrintable(QStringLiteral("%1/%2/%3").arg(keyLength).arg(version).arg(length)));
                QCOMPARE(decoded, plain);
            }
        }
    }
}

void CSAESTest::roundTripsAcrossChunkBoundaries()
{
    const int chunk = 64 * 1024;
    for (int length : { chunk - 20, chunk - 4, chunk - 3, chunk + 12, chunk + 13, 2 * chunk + 16, 3 * chunk + 5, 1000003 }) {
        for (int version : { 1, 2 }) {
            const QByteArray plain = pattern(length, version);
            const QByteArray message = encode(plain, s_Key32, version);
            QCOMPARE(message.size(), length + 22);
            QByteArray decoded;
            QVERIFY(decode(message, s_Key32, decoded));
            QVERIFY(decoded == plain);
        }
    }
}

void CSAESTest::matchesTheBlockByBlockDecoder()
{
    for (int version : { 1, 2 }) {
        for (int length : { 0, 5, 11, 12, 13, 27, 28, 29, 44, 45, 100 }) {
            const QByteArray plain = pattern(length, 9);
            const QByteArray message = encode(plain, s_Key32, version);
            const QByteArray payload = referencePayload(message, s_Key32);
            QCOMPARE(payload.left(length), plain);
            if (version == 2) {
                QCOMPARE(payload.mid(length), crcBytes(plain));
            } else {
                const QByteArray random = block(message.mid(2, 16), s_Key32, false);
                QCOMPARE(payload.mid(length), random.left(4));
            }
        }
    }
}

void CSAESTest::versionTwoCheckIsCrc32()
{
    QCOMPARE(referencePayload(encode("123456789", s_Key32, 2), s_Key32).mid(9).toHex(), QByteArray("2639f4cb"));
    QCOMPARE(referencePayload(encode(QByteArray(), s_Key32, 2), s_Key32).toHex(), QByteArray("00000000"));
}

void CSAESTest::fastCrcMatchesZlib()
{
    const QByteArray data = pattern(70000, 11);
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    for (int length : { 0, 1, 15, 16, 63, 64, 65, 79, 80, 127, 128, 129, 1000, 4096, 65536, 69999 }) {
        for (int offset : { 0, 1, 7 }) {
            const uLong expected = crc32(crc32(0L, Z_NULL, 0), bytes + offset, static_cast<uInt>(length));
            QCOMPARE(crc32Update(0, bytes + offset, static_cast<size_t>(length)), quint32(expected));
            // Fed in two pieces.
            const int half = length / 3;
            const quint32 split = crc32Update(crc32Update(0, bytes + offset, half), bytes + offset + half, length - half);
            QCOMPARE(split, quint32(expected));
        }
    }
    QCOMPARE(crc32Update(0, reinterpret_cast<const unsigned char *>("123456789"), 9), 0xCBF43926u);
}

void CSAESTest::longFormAgreesWithOpensslCbc()
{
    if (opensslPath().isEmpty())
        QSKIP("openssl not installed");
    // Version 2 chains like CBC with R as IV; with a payload of whole blocks
    // openssl decrypts it unchanged.
    const QByteArray plain = pattern(44, 4);
    const QByteArray message = encode(plain, s_Key32, 2);
    QByteArray random;
    QVERIFY(runOpenssl({ "enc", "-d", "-aes-256-ecb", "-nopad", "-K", QString::fromLatin1(s_Key32.toHex()) },
                       message.mid(2, 16), random));
    QByteArray payload;
    QVERIFY(runOpenssl({ "enc", "-d", "-aes-256-cbc", "-nopad", "-K", QString::fromLatin1(s_Key32.toHex()), "-iv",
                         QString::fromLatin1(random.toHex()) },
                       message.mid(18), payload));
    QCOMPARE(payload, plain + crcBytes(plain));

    // Version 1, one block: P = D(C xor R), check = R[0..4).
    const QByteArray plain1 = pattern(12, 5);
    const QByteArray message1 = encode(plain1, s_Key32, 1);
    QVERIFY(runOpenssl({ "enc", "-d", "-aes-256-ecb", "-nopad", "-K", QString::fromLatin1(s_Key32.toHex()) },
                       message1.mid(2, 16), random));
    QVERIFY(runOpenssl({ "enc", "-d", "-aes-256-ecb", "-nopad", "-K", QString::fromLatin1(s_Key32.toHex()) },
                       xorBytes(message1.mid(18), random), payload));
    QCOMPARE(payload, plain1 + random.left(4));
}

void CSAESTest::freshRandomBlockPerMessage()
{
    const QByteArray plain("same plaintext, same key");
    QVERIFY(encode(plain, s_Key32, 2) != encode(plain, s_Key32, 2));
    QVERIFY(encode(plain, s_Key32, 1) != encode(plain, s_Key32, 1));
}

void CSAESTest::tamperingIsDetected()
{
    for (int length : { 5, 40 }) {
        const QByteArray message = encode(pattern(length), s_Key32, 2);
        for (int offset = 2; offset < message.size(); ++offset) {
            QByteArray damaged = message;
            damaged[offset] = static_cast<char>(damaged.at(offset) ^ 0x01);
            QByteArray plain;
            int code = 0;
            QString text;
            QVERIFY(!decode(damaged, s_Key32, plain, &code, &text));
            QCOMPARE(code, -4);
            QCOMPARE(text, QStringLiteral("AES decode error- curruption detected"));
        }
        QByteArray reserved = message;
        reserved[1] = 'x';
        QByteArray plain;
        QVERIFY(decode(reserved, s_Key32, plain));
        QCOMPARE(plain, pattern(length));
    }
}

void CSAESTest::errors_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("capacityDelta");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    const QByteArray valid = encode(pattern(30), s_Key32, 2);
    QTest::newRow("17 bytes") << valid.left(17) << s_Key32 << 0 << -2
                              << "AES decode error- minimum encrypted message length is 18 bytes";
    for (int length = 18; length <= 21; ++length)
        QTest::newRow(qPrintable(QStringLiteral("%1 bytes").arg(length)))
            << encode(QByteArray(), s_Key32, 2).left(length) << s_Key32 << 0 << -4
            << "AES decode error- curruption detected";
    QTest::newRow("version 0") << QByteArray(1, '\0') + valid.mid(1) << s_Key32 << 0 << -1
                               << "AES decode error- unknown encryption version";
    QTest::newRow("version 3") << QByteArray(1, '\3') + valid.mid(1) << s_Key32 << 0 << -1
                               << "AES decode error- unknown encryption version";
    QTest::newRow("20-byte key") << valid << pattern(20) << 0 << -5 << "AES decode error- invalid key";
    QTest::newRow("output one byte short") << valid << s_Key32 << -1 << -3
                                           << "AES decode error- too few bytes written on output";
}

void CSAESTest::errors()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, key);
    QFETCH(int, capacityDelta);
    QFETCH(int, code);
    QFETCH(QString, text);
    QByteArray plain;
    int resultCode = 0;
    QString resultText;
    QVERIFY(!decode(message, key, plain, &resultCode, &resultText,
                    qMax(message.size() - CSAES::MessageOverhead, 0) + capacityDelta));
    QCOMPARE(resultCode, code);
    QCOMPARE(resultText, text);
}

void CSAESTest::streamErrorsCarryTheirCode()
{
    int code = 0;
    QVERIFY(encode("data", pattern(20), 2, &code).isEmpty());
    QCOMPARE(code, -5);
    QVERIFY(encode("data", s_Key32, 3, &code).isEmpty());
    QCOMPARE(code, -1);

    const QByteArray message = encode(pattern(40), s_Key32, 1);
    QByteArray out(100, '\0');
    CFailingContext reading(message.constData(), message.size(), out.data(), out.size());
    reading.m_FailRead = true;
    QVERIFY(!aesDecode(reading, reinterpret_cast<const unsigned char *>(s_Key32.constData()), 32));
    QCOMPARE(reading.getResultCode(), 5);
    QCOMPARE(QString::fromLatin1(reading.getErrorText()), QStringLiteral("AES decode error- ") + QString::fromLatin1(strerror(5)));

    CFailingContext writing(message.constData(), message.size(), out.data(), out.size());
    QVERIFY(!aesEncode(writing, reinterpret_cast<const unsigned char *>(s_Key32.constData()), 32, 2));
    QCOMPARE(writing.getResultCode(), 28);
}

void CSAESTest::heapBufferForms()
{
    const QByteArray plain = pattern(50);
    unsigned char *message = nullptr;
    const int length = aesEncodeToBuffer(reinterpret_cast<const unsigned char *>(plain.constData()), plain.size(), 1,
                                         reinterpret_cast<const unsigned char *>(s_Key32.constData()), 32, &message);
    QCOMPARE(length, 72);
    QCOMPARE(int(message[length]), 0);
    unsigned char *decoded = nullptr;
    QCOMPARE(aesDecodeToBuffer(message, length, reinterpret_cast<const unsigned char *>(s_Key32.constData()), 32,
                               &decoded),
             50);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(decoded), 50), plain);
    QCOMPARE(int(decoded[50]), 0);
    free(decoded);

    CSAES error;
    message[0] = 3;
    QCOMPARE(aesDecodeToBuffer(message, length, reinterpret_cast<const unsigned char *>(s_Key32.constData()), 32,
                               &decoded, &error),
             -1);
    QVERIFY(!decoded);
    QCOMPARE(error.getResultCode(), -1);
    free(message);
}

ZQ_TEST_MAIN(CSAESTest)
#include "CSAESTest.moc"
