// Throughput of the AES message format (encode and decode, both versions)
// beside raw EVP AES-256-CBC on the same buffers. Run by hand:
//   crypto_bench [seconds per case]
#include <QByteArray>
#include <QElapsedTimer>
#include <QStringList>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <openssl/evp.h>

#include "support/CBenchArguments.h"
#include "cryptography/CSAESWrapper.h"
#include "cryptography/CSecureRandom.h"

namespace {

// Compares the speed of encoding and decoding messages with that of a bare OpenSSL cipher call.
// For each buffer size, main measures the raw cipher first and then both message versions, passing
// each operation to measure() as a callable that is repeated for the given time. The callables
// capture main's buffers by reference, so an encode has to run before the decode that reads its
// output. The program stops with status 1 when the last decoded buffer differs from the plain one.
double measure(qint64 bytesPerRun, double seconds, const std::function<bool()> &run)
{
    // One warm-up run, then as many as fit into the time.
    if (!run())
        return -1;
    QElapsedTimer timer;
    timer.start();
    qint64 runs = 0;
    while (timer.nsecsElapsed() < static_cast<qint64>(seconds * 1e9)) {
        if (!run())
            return -1;
        ++runs;
    }
    // Divides by the time really spent, because a run begun just before the limit still finishes.
    // The unit is 1024 * 1024 bytes: 1000 runs of 4096 bytes in 0.5 s give about 7.8.
    return double(bytesPerRun) * runs / (timer.nsecsElapsed() / 1e9) / (1024.0 * 1024.0);
}

// in and out must be different objects, because out is resized before in is read.
bool rawCbc(bool encrypt, const QByteArray &key, const QByteArray &iv, const QByteArray &in, QByteArray &out)
{
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    // CBC padding can add a whole 16-byte block: 4096 plain bytes encrypt to 4112. The resize at
    // the end cuts out to the bytes really written.
    out.resize(in.size() + 16);
    int length = 0;
    int final = 0;
    bool ok = EVP_CipherInit_ex(context, EVP_aes_256_cbc(), nullptr,
                                reinterpret_cast<const unsigned char *>(key.constData()),
                                reinterpret_cast<const unsigned char *>(iv.constData()), encrypt ? 1 : 0)
            == 1
        && EVP_CipherUpdate(context, reinterpret_cast<unsigned char *>(out.data()), &length,
                            reinterpret_cast<const unsigned char *>(in.constData()), in.size())
            == 1
        && EVP_CipherFinal_ex(context, reinterpret_cast<unsigned char *>(out.data()) + length, &final) == 1;
    EVP_CIPHER_CTX_free(context);
    out.resize(length + final);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList commandLine;
    for (int i = 0; i < argc; ++i)
        commandLine << QString::fromLocal8Bit(argv[i]);
    CBenchArguments arguments(QStringLiteral(
        "Throughput of the AES message format (encode and decode, both versions)\n"
        "beside raw EVP AES-256-CBC on the same buffers of 4 KiB and 4 MiB."));
    arguments.value(QStringLiteral("seconds"), QStringLiteral("seconds per case (default 1)"));
    arguments.parse(commandLine);
    const double seconds = arguments.valueReal(0, 1.0);
    seedSecureRandom(0);
    QByteArray key(32, '\0');
    QByteArray iv(16, '\0');
    secureRandomBytes(reinterpret_cast<unsigned char *>(key.data()), key.size());
    secureRandomBytes(reinterpret_cast<unsigned char *>(iv.data()), iv.size());

    printf("%-10s %-22s %12s %12s %8s\n", "size", "case", "MB/s", "raw MB/s", "ratio");
    for (int size : { 4 * 1024, 4 * 1024 * 1024 }) {
        QByteArray plain(size, '\0');
        secureRandomBytes(reinterpret_cast<unsigned char *>(plain.data()), size);
        QByteArray rawCipher, rawPlain;
        rawCbc(true, key, iv, plain, rawCipher);
        // Key, IV and plain text stay fixed, so each run writes the same cipher text, and the raw
        // decode below can read what the last one left.
        const double rawEncode = measure(size, seconds, [&] { return rawCbc(true, key, iv, plain, rawCipher); });
        const double rawDecode = measure(size, seconds, [&] { return rawCbc(false, key, iv, rawCipher, rawPlain); });
        for (int version : { 1, 2 }) {
            QByteArray message, decoded;
            CSAESWrapper::encryptWithKey(plain, message, version, key);
            const double encode = measure(size, seconds,
                                          [&] { return CSAESWrapper::encryptWithKey(plain, message, version, key); });
            const double decode = measure(size, seconds,
                                          [&] { return CSAESWrapper::decryptWithKey(message, key, decoded); });
            // decoded starts empty for each version, so a decode that wrote nothing cannot pass as
            // a match. Only the result of the last run is compared.
            if (decoded != plain) {
                fprintf(stderr, "round trip failed for version %d\n", version);
                return 1;
            }
            const QString sizeText = size >= 1024 * 1024 ? QStringLiteral("%1 MiB").arg(size / (1024 * 1024))
                                                         : QStringLiteral("%1 KiB").arg(size / 1024);
            // The ratio is the message rate as a percentage of the raw rate: 600 beside 800 prints
            // 75%.
            printf("%-10s %-22s %12.1f %12.1f %7.0f%%\n", qPrintable(sizeText),
                   qPrintable(QStringLiteral("v%1 encode").arg(version)), encode, rawEncode, 100.0 * encode / rawEncode);
            printf("%-10s %-22s %12.1f %12.1f %7.0f%%\n", qPrintable(sizeText),
                   qPrintable(QStringLiteral("v%1 decode").arg(version)), decode, rawDecode, 100.0 * decode / rawDecode);
        }
    }
    return 0;
}
