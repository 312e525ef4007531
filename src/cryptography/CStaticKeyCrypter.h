#pragma once

#include <QString>

#include "cryptography/CBasicCrypter.h"

// Keyed by the caller's key bytes, used unchanged.
class CStaticKeyCrypter : public CBasicCrypter
{
public:
    explicit CStaticKeyCrypter(const QByteArray &key);
    QByteArray getKey(bool newFormat) override;

private:
    QByteArray m_Key;
};
