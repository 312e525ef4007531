/*
 * Feeds the bytes the output accepted into an MD5 context while the base class encrypts. The
 * context is initialised only in the constructor, so bytes hashed by a failed run stay in it.
 */
#include "cryptography/CAESMd5Crypter.h"

#include <openssl/evp.h>

#include "cryptography/CHash.h"

CAESMd5Crypter::CAESMd5Crypter() : m_Md5(EVP_MD_CTX_new())
{
    if (m_Md5)
        EVP_DigestInit_ex(m_Md5, EVP_md5(), nullptr);
}

CAESMd5Crypter::~CAESMd5Crypter()
{
    EVP_MD_CTX_free(m_Md5);
}

bool CAESMd5Crypter::writeDevice(QIODevice *device, const char *buffer, qint64 length)
{
    if (!CAESCrypter::writeDevice(device, buffer, length))
        return false;
    if (m_Md5)
        EVP_DigestUpdate(m_Md5, buffer, static_cast<size_t>(length));
    return true;
}

bool CAESMd5Crypter::encryptStream(const QByteArray &key, QIODevice *in, QIODevice *out, QByteArray &md5,
                                   const char *prefix, int prefixLength)
{
    if (!m_Md5)
        return false;
    // The caller wrote these bytes past writeDevice(), so they are hashed here, ahead of the first
    // encrypted byte.
    if (prefix && prefixLength > 0)
        EVP_DigestUpdate(m_Md5, prefix, static_cast<size_t>(prefixLength));
    if (!CAESCrypter::encryptStream(key, in, out))
        return false;
    md5 = CHash::md5Final(m_Md5);
    return true;
}
