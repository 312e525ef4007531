#pragma once

#include <QByteArray>

// A data crypter: a key policy in front of the AES message format. Callers
// encrypt and decrypt without knowing where the key comes from.
class IEncryption
{
public:
    virtual ~IEncryption() = default;
    // The AES key; newFormat selects the key of the IV form.
    virtual QByteArray getKey(bool newFormat) = 0;
    virtual bool encrypt(const QByteArray &in, QByteArray &out) = 0;
    virtual bool decrypt(const QByteArray &in, QByteArray &out) = 0;
};
