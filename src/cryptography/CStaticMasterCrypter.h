#pragma once

#include "cryptography/CBasicCrypter.h"

// Keyed by the program's fixed key material; any installation reads back what another wrote.
class CStaticMasterCrypter : public CBasicCrypter
{
public:
    CStaticMasterCrypter() = default;
    QByteArray getKey(bool newFormat) override;
};
