#pragma once

#include <QString>

#include "cryptography/CBasicCrypter.h"

// Keyed by the user's identity combined with the fixed key material.
class CUserDataCrypter : public CBasicCrypter
{
public:
    explicit CUserDataCrypter(const QString &identity);
    QByteArray getKey(bool newFormat) override;

private:
    QString m_Identity;
};
