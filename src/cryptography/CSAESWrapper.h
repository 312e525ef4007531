#pragma once

#include <QByteArray>
#include <QString>

// Byte-array face of the AES message codec. Decrypting also takes the older
// IV form: a serialised 16-byte IV (it starts with 00 00 00 10) followed by
// a serialised AES-CBC ciphertext with PKCS #7 padding.
class CSAESWrapper
{
public:
    // AES message of the given version (1 or 2); the key length (16, 24, 32)
    // selects AES-128, -192 or -256. out is cleared on failure.
    static bool encryptWithKey(const QByteArray &in, QByteArray &out, int version, const QByteArray &key);
    // An AES message of either version, or the IV form. out is cleared on
    // failure.
    static bool decryptWithKey(const QByteArray &in, const QByteArray &key, QByteArray &out);

    // Key: MD5 of the UTF-8 password (AES-128); messages of version 1.
    static bool encryptWithPassword(const QString &password, const QByteArray &in, QByteArray &out);
    static bool decryptWithPassword(const QString &password, const QByteArray &in, QByteArray &out);

    // The four bytes that open the IV form.
    static const QByteArray &ivFormMarker();
    static bool isIVForm(const QByteArray &data);

    // The IV form: encrypt with a fresh random IV, and decrypt. The IV must be
    // exactly 16 bytes and the ciphertext a positive multiple of 16 bytes.
    static bool encryptIVForm(const QByteArray &in, const QByteArray &key, QByteArray &out);
    static bool decryptIVForm(const QByteArray &in, const QByteArray &key, QByteArray &out);
};
