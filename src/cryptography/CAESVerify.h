#pragma once

#include "cryptography/CAESCrypter.h"

// Decodes a blob file without writing anything, to prove that a stored blob
// is intact and decrypts with the key before it is uploaded.
class CAESVerify : public CAESCrypter
{
public:
    qint64 write(const char *buffer, qint64 length, int &errorOut) override;

    bool verifyBlob(const QByteArray &key, const QString &path);
};
