#pragma once

#include <QString>

#include "cryptography/CBasicCrypter.h"

// Keyed by the SHA-256 of the UTF-8 password.
class CStaticPasswordCrypter : public CBasicCrypter
{
public:
    explicit CStaticPasswordCrypter(const QString &password);
    QByteArray getKey(bool newFormat) override;

private:
    QString m_Password;
};
