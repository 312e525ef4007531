#include "cryptography/CUserDataCrypter.h"

#include "cryptography/CCryptoSecrets.h"
#include "cryptography/CHash.h"

CUserDataCrypter::CUserDataCrypter(const QString &identity) : m_Identity(identity) {}

QByteArray CUserDataCrypter::getKey(bool newFormat)
{
    const QString material = CCryptoSecrets::masterKeyMaterial();
    if (!newFormat) {
        // The identity keeps its letter case; the key material enters as text,
        // so its non-ASCII letters take two UTF-8 bytes each here.
        return CHash::sha256((m_Identity + QLatin1Char('#') + material).toUtf8());
    }
    const QByteArray a = CHash::sha256(m_Identity.toLower().toUtf8());
    const QByteArray b = CHash::sha256(material.toLatin1());
    QByteArray interleaved(64, '\0');
    for (int i = 0; i < 32; ++i) {
        interleaved[2 * i] = a.at(i);
        interleaved[2 * i + 1] = b.at(i);
    }
    return CHash::sha256(interleaved);
}
