/*
 * Hashes the stored password anew for each key request; both formats get the same key.
 */
#include "cryptography/CStaticPasswordCrypter.h"

#include "cryptography/CHash.h"

CStaticPasswordCrypter::CStaticPasswordCrypter(const QString &password) : m_Password(password) {}

QByteArray CStaticPasswordCrypter::getKey(bool newFormat)
{
    Q_UNUSED(newFormat)
    return CHash::sha256(m_Password.toUtf8());
}
