#pragma once

#include <QByteArray>
#include <QPair>
#include <QString>

typedef struct evp_pkey_st EVP_PKEY;

// Detached signatures of data files (the distributor file above all): the
// data, a blank line, then the Base64 RSA signature (PKCS #1 v1.5 over the
// SHA-256 of the data).
//
// Results: 1 the signature verifies; 0 it does not, or the key cannot be
// loaded or is no RSA key; 2 there is no usable signature. A file that must
// be signed treats 2 as a failure.
class CSignature
{
public:
    enum EResult { eInvalid = 0, eValid = 1, eNoSignature = 2 };

    // Checks against the program's distributor public key.
    static int checkSignature(const QByteArray &signedData);
    // Checks against the PEM public key in the file at keyPath.
    static int checkSignature(const QByteArray &signedData, const QString &keyPath);

    // (data part, decoded signature): split at the later of the last
    // "\r\n\r\n" and the last "\n\n". Without a usable signature the pair is
    // (whole input, empty).
    static QPair<QByteArray, QByteArray> splitDataFromSignature(const QByteArray &signedData);

    static int verify(const QString &keyPath, const QByteArray &data, const QByteArray &signature);
    // The same with the key given as PEM text; keyName names it in log lines.
    static int verifyWithPEM(const QByteArray &pem, const QString &keyName, const QByteArray &data,
                             const QByteArray &signature);
};

// Reads a PEM public key (SubjectPublicKeyInfo) from a file or resource path;
// the caller frees it with EVP_PKEY_free. Null when the file cannot be read or
// holds no key.
EVP_PKEY *publicFromPEM(const QString &path);
// The same from PEM text.
EVP_PKEY *publicFromPEMText(const QByteArray &pem);
