/*
 * Encrypts and decrypts byte arrays in two formats. The message format runs through aesEncode and
 * aesDecode over a CSAESBuffer laid on the caller's output array, which is sized beforehand and
 * trimmed to the written length afterwards. The IV form takes one OpenSSL CBC pass and is
 * serialised with QDataStream. decryptWithKey tells the two apart by their first bytes. On the
 * message path a failure also logs the codec's code and text.
 */
#include "cryptography/CSAESWrapper.h"

#include <QDataStream>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "cryptography/CHash.h"
#include "cryptography/CSAESBuffer.h"
#include "cryptography/CSecureRandom.h"
#include "threading/logging/CLogStream.h"

namespace {

// The length is explicit because the literal starts with zero bytes, where a plain C string would
// end. The bytes are the big-endian length, 16, that QDataStream writes before the IV; a message
// opens with 1 or 2, so it cannot match.
const QByteArray s_IVFormMarker = QByteArray("\x00\x00\x00\x10", 4);

constexpr int IVLength = 16;

const EVP_CIPHER *cbcForKey(int keyLength)
{
    switch (keyLength) {
    case 16:
        return EVP_aes_128_cbc();
    case 24:
        return EVP_aes_192_cbc();
    case 32:
        return EVP_aes_256_cbc();
    default:
        return nullptr;
    }
}

// One CBC pass with PKCS #7 padding; false on any failure.
bool runCbc(bool encrypt, const QByteArray &key, const QByteArray &iv, const QByteArray &in, QByteArray &out)
{
    const EVP_CIPHER *cipher = cbcForKey(key.size());
    if (!cipher || iv.size() != IVLength)
        return false;
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    if (!context)
        return false;
    bool ok = EVP_CipherInit_ex(context, cipher, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                                reinterpret_cast<const unsigned char *>(iv.constData()), encrypt ? 1 : 0) == 1;
    QByteArray buffer;
    int produced = 0;
    int finished = 0;
    if (ok) {
        EVP_CIPHER_CTX_set_padding(context, 1);
        // Padding adds 1 to 16 bytes, so two spare blocks are enough: 20 bytes of input become 32
        // in a buffer of 52. Empty input skips the update and still yields one 16-byte padding
        // block.
        buffer.resize(in.size() + 2 * IVLength);
        if (!in.isEmpty())
            ok = EVP_CipherUpdate(context, reinterpret_cast<unsigned char *>(buffer.data()), &produced,
                                  reinterpret_cast<const unsigned char *>(in.constData()), in.size()) == 1;
    }
    if (ok)
        ok = EVP_CipherFinal_ex(context, reinterpret_cast<unsigned char *>(buffer.data()) + produced, &finished) == 1;
    EVP_CIPHER_CTX_free(context);
    if (ok) {
        buffer.resize(produced + finished);
        out = buffer;
    } else {
        // A failed decryption may have left plaintext here; out stays untouched.
        OPENSSL_cleanse(buffer.data(), static_cast<size_t>(buffer.size()));
    }
    return ok;
}

} // namespace

const QByteArray &CSAESWrapper::ivFormMarker()
{
    return s_IVFormMarker;
}

bool CSAESWrapper::isIVForm(const QByteArray &data)
{
    return data.startsWith(s_IVFormMarker);
}

bool CSAESWrapper::encryptWithKey(const QByteArray &in, QByteArray &out, int version, const QByteArray &key)
{
    // in must not be the same object as out, which is emptied before in is read.
    out.clear();
    const bool known = version == 1 || version == 2;
    // The codec writes through a raw pointer into out, so the full size must exist first: 10 bytes
    // of plaintext need 32.
    out.resize(known ? in.size() + CSAES::MessageOverhead : 0);
    CSAESBuffer context(in.constData(), in.size(), out.data(), out.size());
    if (!aesEncode(context, reinterpret_cast<const unsigned char *>(key.constData()), key.size(), version)) {
        ZQ_CRITICAL << context.getResultCode() << context.getErrorText();
        out.clear();
        return false;
    }
    out.resize(static_cast<int>(context.getOutputLength()));
    return true;
}

bool CSAESWrapper::decryptWithKey(const QByteArray &in, const QByteArray &key, QByteArray &out)
{
    if (isIVForm(in))
        return decryptIVForm(in, key, out);

    out.clear();
    const bool known = !in.isEmpty() && (in.at(0) == 1 || in.at(0) == 2);
    // A message shorter than the overhead would give a negative size, hence the floor at 0.
    out.resize(known ? qMax(in.size() - CSAES::MessageOverhead, 0) : 0);
    CSAESBuffer context(in.constData(), in.size(), out.data(), out.size());
    if (!aesDecode(context, reinterpret_cast<const unsigned char *>(key.constData()), key.size())) {
        ZQ_CRITICAL << context.getResultCode() << context.getErrorText();
        OPENSSL_cleanse(out.data(), static_cast<size_t>(out.size()));
        out.clear();
        return false;
    }
    out.resize(static_cast<int>(context.getOutputLength()));
    return true;
}

bool CSAESWrapper::encryptWithPassword(const QString &password, const QByteArray &in, QByteArray &out)
{
    return encryptWithKey(in, out, 1, CHash::md5(password));
}

bool CSAESWrapper::decryptWithPassword(const QString &password, const QByteArray &in, QByteArray &out)
{
    return decryptWithKey(in, CHash::md5(password), out);
}

bool CSAESWrapper::encryptIVForm(const QByteArray &in, const QByteArray &key, QByteArray &out)
{
    out.clear();
    QByteArray iv(IVLength, '\0');
    QByteArray cipherText;
    // The random fill comes first; if it fails, nothing is encrypted with the zero-filled IV.
    if (!secureRandomBytes(reinterpret_cast<unsigned char *>(iv.data()), IVLength)
        || !runCbc(true, key, iv, in, cipherText))
        return false;
    QDataStream stream(&out, QIODevice::WriteOnly);
    // Each array follows its own 4-byte length: 5 bytes of input give 4 + 16 + 4 + 16 = 40.
    stream << iv << cipherText;
    return true;
}

bool CSAESWrapper::decryptIVForm(const QByteArray &in, const QByteArray &key, QByteArray &out)
{
    out.clear();
    QByteArray iv;
    QByteArray cipherText;
    QDataStream stream(in);
    stream >> iv >> cipherText;
    if (stream.status() != QDataStream::Ok || iv.size() != IVLength || cipherText.isEmpty()
        || cipherText.size() % IVLength != 0)
        return false;
    return runCbc(false, key, iv, cipherText, out);
}
