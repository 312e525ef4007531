/*
 * Splits signed data into content and signature, then checks the signature with an RSA public key.
 * Both checkSignature overloads go through checkSplit, which returns eNoSignature before any key
 * is loaded when the split finds nothing usable. Otherwise verify or verifyWithPEM loads the key
 * and verifyWithKey decides the result.
 */
#include "cryptography/CSignature.h"

#include <QFile>
#include <functional>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "cryptography/CCryptoSecrets.h"
#include "cryptography/CHash.h"
#include "threading/logging/CLogStream.h"

namespace {

// Lengths are in decoded bytes: 256 belongs to a 2048-bit RSA key.
bool isSignatureLength(int length)
{
    return length == 128 || length == 256 || length == 512 || length == 1024 || length == 2048 || length == 4096;
}

// Takes ownership of key and frees it on each path, so callers pass a freshly loaded key and must
// not use it afterwards. A null key gives eInvalid.
int verifyWithKey(EVP_PKEY *key, const QString &keyName, const QByteArray &data, const QByteArray &signature)
{
    if (!key) {
        ZQ_CRITICAL << "publicFromPEM failed";
        return CSignature::eInvalid;
    }
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        // A key that cannot check the signature is a failure, not "unsigned".
        ZQ_CRITICAL << "unable to open" << keyName;
        EVP_PKEY_free(key);
        return CSignature::eInvalid;
    }
    const QByteArray digest = CHash::sha256(data);
    int result = -1;
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new(key, nullptr);
    if (context && EVP_PKEY_verify_init(context) == 1 && EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1
        && EVP_PKEY_CTX_set_signature_md(context, EVP_sha256()) == 1) {
        // EVP_PKEY_verify expects the digest, not the data, which is why the SHA-256 is computed
        // first. It returns 1 for a match; 0, a negative error and the initial -1 of a failed
        // setup all become eInvalid.
        result = EVP_PKEY_verify(context, reinterpret_cast<const unsigned char *>(signature.constData()),
                                 static_cast<size_t>(signature.size()),
                                 reinterpret_cast<const unsigned char *>(digest.constData()),
                                 static_cast<size_t>(digest.size()));
    }
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(key);
    if (result != 1) {
        ZQ_CRITICAL << "EVP_PKEY_verify failed" << result;
        return CSignature::eInvalid;
    }
    return CSignature::eValid;
}

int checkSplit(const QByteArray &signedData, const std::function<int(const QByteArray &, const QByteArray &)> &check)
{
    const QPair<QByteArray, QByteArray> parts = CSignature::splitDataFromSignature(signedData);
    if (parts.second.isEmpty())
        return CSignature::eNoSignature;
    return check(parts.first, parts.second);
}

} // namespace

int CSignature::checkSignature(const QByteArray &signedData)
{
    return checkSplit(signedData, [](const QByteArray &data, const QByteArray &signature) {
        return verifyWithPEM(CCryptoSecrets::distributorPublicKey(), QStringLiteral("(distributor key)"), data,
                             signature);
    });
}

int CSignature::checkSignature(const QByteArray &signedData, const QString &keyPath)
{
    return checkSplit(signedData, [&keyPath](const QByteArray &data, const QByteArray &signature) {
        return verify(keyPath, data, signature);
    });
}

QPair<QByteArray, QByteArray> CSignature::splitDataFromSignature(const QByteArray &signedData)
{
    // The later separator wins, so blank lines inside the data do no harm, but one after the
    // signature would hide it. In "a\n\n\nsig" the last "\n\n" is at 2, so the data is "a\n".
    const int position = qMax(signedData.lastIndexOf("\r\n\r\n"), signedData.lastIndexOf("\n\n"));
    if (position < 0)
        return qMakePair(signedData, QByteArray());

    QByteArray data;
    QByteArray rest;
    if (position == 0) {
        rest = signedData;
    } else if (position < signedData.size() - 1) {
        data = signedData.left(position);
        // The rest still begins with the separator, which trimmed() removes together with a line
        // end after the signature.
        rest = signedData.mid(position);
    } else {
        data = signedData;
    }
    const QByteArray signature = QByteArray::fromBase64(rest.trimmed());
    // fromBase64 skips invalid characters instead of failing, so ordinary text after a blank line
    // also decodes to something. The length test is what rejects it as a signature.
    if (!isSignatureLength(signature.size())) {
        ZQ_WARNING << "invalid signature found" << signature.size();
        return qMakePair(signedData, QByteArray());
    }
    return qMakePair(data, signature);
}

int CSignature::verify(const QString &keyPath, const QByteArray &data, const QByteArray &signature)
{
    return verifyWithKey(publicFromPEM(keyPath), keyPath, data, signature);
}

int CSignature::verifyWithPEM(const QByteArray &pem, const QString &keyName, const QByteArray &data,
                              const QByteArray &signature)
{
    return verifyWithKey(publicFromPEMText(pem), keyName, data, signature);
}

EVP_PKEY *publicFromPEM(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ZQ_CRITICAL << "unable to open" << path;
        return nullptr;
    }
    return publicFromPEMText(file.readAll());
}

EVP_PKEY *publicFromPEMText(const QByteArray &pem)
{
    if (pem.isEmpty())
        return nullptr;
    // The BIO reads the array in place without copying, so pem must stay alive until BIO_free. The
    // key returned does not depend on it.
    BIO *bio = BIO_new_mem_buf(pem.constData(), pem.size());
    if (!bio)
        return nullptr;
    EVP_PKEY *key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return key;
}
