/*
 * Encrypts and decrypts byte arrays through CSAESWrapper, choosing the key by message form:
 * decrypt asks isIVForm first because getKey needs that answer to return the matching key.
 */
#include "cryptography/CBasicCrypter.h"

#include "cryptography/CSAESWrapper.h"

bool CBasicCrypter::encrypt(const QByteArray &in, QByteArray &out)
{
    return CSAESWrapper::encryptWithKey(in, out, 2, getKey(false));
}

bool CBasicCrypter::decrypt(const QByteArray &in, QByteArray &out)
{
    const bool newFormat = CSAESWrapper::isIVForm(in);
    return CSAESWrapper::decryptWithKey(in, getKey(newFormat), out);
}

bool CBasicCrypter::encryptWithIV(const QByteArray &in, QByteArray &out)
{
    return CSAESWrapper::encryptIVForm(in, getKey(true), out);
}
