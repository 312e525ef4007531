/*
 * Derives the key as SHA-256 of the Latin-1 key material, whichever format is asked for.
 */
#include "cryptography/CStaticMasterCrypter.h"

#include "cryptography/CCryptoSecrets.h"
#include "cryptography/CHash.h"

QByteArray CStaticMasterCrypter::getKey(bool newFormat)
{
    Q_UNUSED(newFormat)
    return CHash::sha256(CCryptoSecrets::masterKeyMaterial().toLatin1());
}
