#pragma once

#include "cryptography/CSError.h"
#include "cryptography/CSVarbin.h"

typedef struct bignum_st BIGNUM;
typedef struct bignum_ctx BN_CTX;

// Diffie-Hellman over OpenSSL's big numbers: modulus p, generator g, the own
// public and private values. Written on BIGNUM because the key store's
// protocol uses moduli (256 bits) that OpenSSL's DH interface refuses.
class CSDH
{
public:
    enum ECode {
        eOutOfMemory = -6,
        eNewFailed = -7,
        eBnNewFailed = -8,
        eSetWordFailed = -9,
        eOutOfRange = -10,
        eParametersFailed = -11,
        eToBinaryFailed = -12,
        eNotInitialized = -13,
        eKeyFailed = -14,
        eFromBinaryFailed = -15,
        eComputeFailed = -16
    };

    CSDH();
    virtual ~CSDH();
    CSDH(const CSDH &) = delete;
    CSDH &operator=(const CSDH &) = delete;

    bool setGenerator(unsigned long generator);
    // A fresh modulus of length bytes (2 to 50000): a safe prime; the
    // generator is the one set, else 5 or 2 at random.
    bool generateParameters(int length);
    // A fresh private value and its public value.
    bool generateKey();

    CSVarbin modulus();
    CSVarbin publicValue();
    CSVarbin privateValue();
    unsigned long generator() const;
    int modulusBits() const;
    bool setModulus(const CSVarbin &value);
    bool setPublicValue(const CSVarbin &value);
    bool setPrivateValue(const CSVarbin &value);

    // Checks of values read from outside, each against the modulus set:
    // 1 < g < p-1, and 1 < value < p-1 (a value outside gives a shared
    // secret an attacker knows). Code -10 when they fail.
    bool checkGenerator();
    bool checkValue(const CSVarbin &value);

    // The shared secret with the peer's public value: as many bytes as the
    // modulus, the value followed by zero bytes. A peer value outside
    // 1 < y < p-1 is refused.
    CSVarbin computeSecret(const CSVarbin &peerValue);

    const CSError &error() const { return m_Error; }

private:
    bool fail(int code);
    CSVarbin toBytes(const BIGNUM *value);
    bool fromBytes(const CSVarbin &value, BIGNUM *&target);

    BIGNUM *m_P = nullptr;
    BIGNUM *m_G = nullptr;
    BIGNUM *m_Public = nullptr;
    BIGNUM *m_Private = nullptr;
    CSError m_Error;
};
