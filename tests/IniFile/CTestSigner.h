#pragma once

#include <QByteArray>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "core/CGlobal.h"
#include "kernel/CSettings.h"

// A key pair made at test time that signs files as the distributor does: the
// data, a blank line and the Base64 RSA signature over its SHA-256. install()
// makes its public key the one the program verifies with.
class CTestSigner
{
public:
    CTestSigner() { m_Key = EVP_RSA_gen(2048); }
    ~CTestSigner() { EVP_PKEY_free(m_Key); }
    CTestSigner(const CTestSigner &) = delete;
    CTestSigner &operator=(const CTestSigner &) = delete;

    bool isValid() const { return m_Key != nullptr; }

    QByteArray publicKeyPem() const
    {
        BIO *bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, m_Key);
        char *data = nullptr;
        const long length = BIO_get_mem_data(bio, &data);
        const QByteArray pem(data, int(length));
        BIO_free(bio);
        return pem;
    }

    // Testing builds take the key from the command line only.
    void install() const
    {
        sSettings()->setFromArgs({ QStringLiteral("--distributor-public-key=") + QString::fromLatin1(publicKeyPem()) });
    }

    QByteArray signature(const QByteArray &data) const
    {
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        size_t length = 0;
        QByteArray signature;
        if (EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, m_Key) == 1
            && EVP_DigestSign(context, nullptr, &length,
                              reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size())) == 1) {
            signature.resize(int(length));
            EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                           reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()));
            signature.resize(int(length));
        }
        EVP_MD_CTX_free(context);
        return signature;
    }

    // data, a blank line and the Base64 signature of data, with the given
    // line end (data itself ends without one).
    QByteArray sign(const QByteArray &data, const QByteArray &lineEnd = "\r\n") const
    {
        return data + lineEnd + lineEnd + signature(data).toBase64() + lineEnd;
    }

private:
    EVP_PKEY *m_Key = nullptr;
};
