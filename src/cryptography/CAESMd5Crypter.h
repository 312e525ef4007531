#pragma once

#include "cryptography/CAESCrypter.h"

typedef struct evp_md_ctx_st EVP_MD_CTX;

// Encrypts a blob and computes, in the same pass, the MD5 of the whole blob
// file (header prefix and every byte written): the upload's checksum.
class CAESMd5Crypter : public CAESCrypter
{
public:
    CAESMd5Crypter();
    ~CAESMd5Crypter() override;

    bool writeDevice(QIODevice *device, const char *buffer, qint64 length) override;

    // prefix: the blob header the caller has already written to out. On
    // success md5 receives the 16 digest bytes; on failure it is untouched.
    bool encryptStream(const QByteArray &key, QIODevice *in, QIODevice *out, QByteArray &md5, const char *prefix,
                       int prefixLength);

private:
    EVP_MD_CTX *m_Md5;
};
