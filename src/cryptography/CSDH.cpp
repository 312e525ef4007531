#include "cryptography/CSDH.h"

#include <openssl/bn.h>

#include "cryptography/CSecureRandom.h"

namespace {

const char *textFor(int code)
{
    switch (code) {
    case CSDH::eOutOfMemory:
        return "Diffie/Hellmen: out of memory";
    case CSDH::eNewFailed:
        return "Diffie/Hellmen: DH_new call failed";
    case CSDH::eBnNewFailed:
        return "Diffie/Hellmen: BN_new call failed";
    case CSDH::eSetWordFailed:
        return "Diffie/Hellmen: BN_set_word call failed";
    case CSDH::eOutOfRange:
        return "Diffie/Hellmen: input out of range";
    case CSDH::eParametersFailed:
        return "Diffie/Hellmen: DH_generate_parameters call failed";
    case CSDH::eToBinaryFailed:
        return "Diffie/Hellmen: BN_bn2bin call failed";
    case CSDH::eNotInitialized:
        return "Diffie/Hellmen: not correctly initialized";
    case CSDH::eKeyFailed:
        return "Diffie/Hellmen: DH_generate_key call failed";
    case CSDH::eFromBinaryFailed:
        return "Diffie/Hellmen: BN_bin2bn call failed";
    default:
        return "Diffie/Hellmen: DH_compute_key call failed";
    }
}

void replace(BIGNUM *&target, BIGNUM *value)
{
    BN_clear_free(target);
    target = value;
}

} // namespace

CSDH::CSDH() = default;

CSDH::~CSDH()
{
    BN_free(m_P);
    BN_free(m_G);
    BN_free(m_Public);
    BN_clear_free(m_Private);
}

bool CSDH::fail(int code)
{
    m_Error.set(code, "%s", textFor(code));
    return false;
}

bool CSDH::setGenerator(unsigned long generator)
{
    if (!m_G && !(m_G = BN_new()))
        return fail(eBnNewFailed);
    if (BN_set_word(m_G, generator) != 1)
        return fail(eSetWordFailed);
    return true;
}

unsigned long CSDH::generator() const
{
    return m_G ? BN_get_word(m_G) : 0;
}

int CSDH::modulusBits() const
{
    return m_P ? BN_num_bits(m_P) : 0;
}

bool CSDH::generateParameters(int length)
{
    if (length < 2 || length > 50000)
        return fail(eOutOfRange);
    if (!m_G && !setGenerator((secureRandomUInt32() & 1) ? 5 : 2))
        return false;
    const unsigned long g = BN_get_word(m_G);
    // A safe prime p with p mod add == rem, so that g generates a large
    // subgroup (the classic conditions for the generators 2 and 5).
    unsigned long add = 12, rem = 11;
    if (g == 2) {
        add = 24;
        rem = 23;
    } else if (g == 5) {
        add = 60;
        rem = 59;
    }
    BIGNUM *p = BN_new();
    BIGNUM *bnAdd = BN_new();
    BIGNUM *bnRem = BN_new();
    bool ok = p && bnAdd && bnRem && BN_set_word(bnAdd, add) == 1 && BN_set_word(bnRem, rem) == 1
        && BN_generate_prime_ex(p, length * 8, 1, bnAdd, bnRem, nullptr) == 1;
    BN_free(bnAdd);
    BN_free(bnRem);
    if (!ok) {
        BN_free(p);
        return fail(eParametersFailed);
    }
    replace(m_P, p);
    replace(m_Public, nullptr);
    replace(m_Private, nullptr);
    return true;
}

bool CSDH::generateKey()
{
    if (!m_P || !m_G)
        return fail(eNotInitialized);
    BIGNUM *priv = BN_secure_new();
    BIGNUM *pub = BN_new();
    BIGNUM *range = BN_new();
    BN_CTX *context = BN_CTX_new();
    // Private value x in [2, p-2]; public value g^x mod p.
    bool ok = priv && pub && range && context && BN_copy(range, m_P) && BN_sub_word(range, 3) == 1
        && BN_priv_rand_range(priv, range) == 1 && BN_add_word(priv, 2) == 1;
    if (ok) {
        BN_set_flags(priv, BN_FLG_CONSTTIME);
        ok = BN_mod_exp(pub, m_G, priv, m_P, context) == 1;
    }
    BN_free(range);
    BN_CTX_free(context);
    if (!ok) {
        BN_clear_free(priv);
        BN_free(pub);
        return fail(eKeyFailed);
    }
    replace(m_Private, priv);
    replace(m_Public, pub);
    return true;
}

CSVarbin CSDH::toBytes(const BIGNUM *value)
{
    if (!value) {
        fail(eNotInitialized);
        return CSVarbin();
    }
    CSVarbin bytes;
    if (!bytes.resize(BN_num_bytes(value))) {
        fail(eOutOfMemory);
        return CSVarbin();
    }
    if (BN_bn2bin(value, reinterpret_cast<unsigned char *>(bytes.data())) != bytes.length()) {
        fail(eToBinaryFailed);
        return CSVarbin();
    }
    return bytes;
}

bool CSDH::fromBytes(const CSVarbin &value, BIGNUM *&target)
{
    BIGNUM *number = value.isEmpty() ? nullptr : BN_bin2bn(value.bytes(), value.length(), nullptr);
    if (!number)
        return fail(eFromBinaryFailed);
    replace(target, number);
    return true;
}

CSVarbin CSDH::modulus()
{
    return toBytes(m_P);
}

CSVarbin CSDH::publicValue()
{
    return toBytes(m_Public);
}

CSVarbin CSDH::privateValue()
{
    return toBytes(m_Private);
}

bool CSDH::setModulus(const CSVarbin &value)
{
    return fromBytes(value, m_P);
}

bool CSDH::setPublicValue(const CSVarbin &value)
{
    return fromBytes(value, m_Public);
}

bool CSDH::setPrivateValue(const CSVarbin &value)
{
    if (!fromBytes(value, m_Private))
        return false;
    BN_set_flags(m_Private, BN_FLG_CONSTTIME);
    return true;
}

namespace {

// 1 < value < p-1.
bool isInsideModulus(const BIGNUM *value, const BIGNUM *p)
{
    BIGNUM *limit = BN_dup(p);
    const bool inside = limit && BN_sub_word(limit, 1) == 1 && BN_cmp(value, BN_value_one()) > 0
        && BN_cmp(value, limit) < 0;
    BN_free(limit);
    return inside;
}

} // namespace

bool CSDH::checkGenerator()
{
    if (!m_P || !m_G)
        return fail(eNotInitialized);
    return isInsideModulus(m_G, m_P) || fail(eOutOfRange);
}

bool CSDH::checkValue(const CSVarbin &value)
{
    if (!m_P)
        return fail(eNotInitialized);
    BIGNUM *number = value.isEmpty() ? nullptr : BN_bin2bn(value.bytes(), value.length(), nullptr);
    if (!number)
        return fail(eFromBinaryFailed);
    const bool inside = isInsideModulus(number, m_P);
    BN_free(number);
    return inside || fail(eOutOfRange);
}

CSVarbin CSDH::computeSecret(const CSVarbin &peerValue)
{
    if (!m_P || !m_G || !m_Public || !m_Private) {
        fail(eNotInitialized);
        return CSVarbin();
    }
    BIGNUM *peer = peerValue.isEmpty() ? nullptr : BN_bin2bn(peerValue.bytes(), peerValue.length(), nullptr);
    if (!peer) {
        fail(eFromBinaryFailed);
        return CSVarbin();
    }
    BN_CTX *context = BN_CTX_new();
    BIGNUM *limit = BN_dup(m_P);
    BIGNUM *secret = BN_secure_new();
    bool inRange = limit && BN_sub_word(limit, 1) == 1 && BN_cmp(peer, BN_value_one()) > 0 && BN_cmp(peer, limit) < 0;
    bool ok = inRange && context && secret && BN_mod_exp(secret, peer, m_Private, m_P, context) == 1;
    BN_free(peer);
    BN_free(limit);
    BN_CTX_free(context);
    CSVarbin result;
    if (ok) {
        const int size = BN_num_bytes(m_P);
        ok = result.resize(size);
        if (ok)
            ok = BN_bn2bin(secret, reinterpret_cast<unsigned char *>(result.data())) == BN_num_bytes(secret);
    }
    BN_clear_free(secret);
    if (!ok) {
        fail(inRange ? eComputeFailed : eOutOfRange);
        return CSVarbin();
    }
    return result;
}
