/*
 * getKey returns the constructor's key for both values of newFormat.
 */
#include "cryptography/CStaticKeyCrypter.h"

CStaticKeyCrypter::CStaticKeyCrypter(const QByteArray &key) : m_Key(key) {}

QByteArray CStaticKeyCrypter::getKey(bool newFormat)
{
    Q_UNUSED(newFormat)
    return m_Key;
}
