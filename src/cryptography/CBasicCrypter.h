#pragma once

#include "cryptography/IEncryption.h"

// encrypt writes AES messages of version 2 with getKey(false); decrypt takes
// those and the IV form (with getKey(true)).
class CBasicCrypter : public IEncryption
{
public:
    bool encrypt(const QByteArray &in, QByteArray &out) override;
    bool decrypt(const QByteArray &in, QByteArray &out) override;
    // Writes the older IV form (AES-CBC, random IV) with getKey(true).
    virtual bool encryptWithIV(const QByteArray &in, QByteArray &out);
};
