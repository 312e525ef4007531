/*
 * Holds one side of a Diffie-Hellman exchange and derives from the shared secret the AES key that
 * protects a message. The contents come from generate or importText. An import either keeps the
 * private part encrypted until unlock, or stores the owner's public value in m_PeerPublic and
 * makes an own pair. That field decides the direction: encryptFor needs it filled, while
 * exportText and decrypt refuse a key that has it. Both directions pass the secret through foldKey
 * with m_AesKeyLength, so sender and owner must agree on that length.
 */
#include "cryptography/WOLQKey.h"

#include <climits>
#include <cstdio>
#include <cstring>

WOLQKey::~WOLQKey() = default;

// Returns false in every case, so that bool methods can end with it; methods that return text or
// bytes call it for the error alone and then return an empty value.
bool WOLQKey::dhFailed()
{
    m_Error = m_DH.error();
    return false;
}

CSVarbin WOLQKey::foldKey(const CSVarbin &secret, int length)
{
    CSVarbin key;
    // A secret shorter than the key, an empty one included, gives an empty key, since the loop
    // below only mixes in bytes beyond length and could not fill a gap.
    if (length <= 0 || secret.length() < length || !key.assign(secret.data(), length))
        return CSVarbin();
    // With a 128-byte secret and length 32, byte 32 lands on position 0 and byte 127 on position
    // 31, so four secret bytes go into each key byte.
    for (int i = length; i < secret.length(); ++i)
        key.data()[i % length] = static_cast<char>(key.data()[i % length] ^ secret.data()[i]);
    return key;
}

namespace {

// Reads up to 6 decimal digits at text; -1 when there are none or more.
int readSmallNumber(const char *&text)
{
    int number = 0;
    int digits = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        // Six digits reach at most 999999, so the int cannot overflow. The caller's pointer moves
        // along and stops at the first character not consumed, where splitDhType goes on
        // comparing.
        if (++digits > 6)
            return -1;
        number = number * 10 + (*text - '0');
    }
    return digits > 0 ? number : -1;
}

// "V.x/DH-n/AES-m" (x: anything without "/"); false when the form differs.
bool splitDhType(const char *text, int &version, int &modulus, int &aes)
{
    // "1.0/DH-2048/AES-256" gives 1, 2048 and 256. The outputs may be partly written when the form
    // differs, so parseDhType passes locals.
    version = readSmallNumber(text);
    if (version < 0 || *text != '.')
        return false;
    text = strchr(text, '/');
    if (!text || strncmp(text, "/DH-", 4) != 0)
        return false;
    text += 4;
    modulus = readSmallNumber(text);
    if (modulus < 0 || strncmp(text, "/AES-", 5) != 0)
        return false;
    text += 5;
    aes = readSmallNumber(text);
    return aes >= 0 && *text == '\0';
}

// A generator in decimal: digits only, within an unsigned long.
bool parseGenerator(const CSVarchar &text, unsigned long &generator)
{
    generator = 0;
    const char *p = text.text();
    if (!*p)
        return false;
    for (; *p; ++p) {
        // The limit leaves room for times ten plus a digit. With a 32-bit unsigned long it is
        // 429496728, so the largest number accepted is 4294967289.
        if (*p < '0' || *p > '9' || generator > (ULONG_MAX - 9) / 10)
            return false;
        generator = generator * 10 + static_cast<unsigned long>(*p - '0');
    }
    return true;
}

} // namespace

bool WOLQKey::parseDhType(int *modulusBits)
{
    int version = 0, modulus = 0, aes = 0;
    const char *type = m_Type.text();
    if (!splitDhType(type, version, modulus, aes) || (version != 1 && version != 2)) {
        m_Error.set(CSError::eIncompatible, "Incompatible version '%s', upgrade required", type);
        return false;
    }
    if (aes != 128 && aes != 256) {
        m_Error.set(CSError::eIncompatible, "AES key length must be 128 or 256 bits");
        return false;
    }
    // foldKey needs a secret at least as long as the AES key, so the modulus may not have fewer
    // bits than that key.
    if (modulus < aes || modulus > MaxModulusBits) {
        m_Error.set(CSError::eIncompatible, "Unsupported DH key length");
        return false;
    }
    if (modulus % 8 != 0) {
        m_Error.set(CSError::eIncompatible, "Key length must be divisible by 8");
        return false;
    }
    // The members change only after every check has passed, so a refused type text leaves the
    // earlier version and key length in place.
    m_Version = version;
    m_AesKeyLength = aes / 8;
    if (modulusBits)
        *modulusBits = modulus;
    return true;
}

bool WOLQKey::generate(int bits)
{
    m_Version = 1;
    m_AesKeyLength = 32;
    if (!m_DH.generateParameters(bits / 8) || !m_DH.generateKey())
        return dhFailed();
    // With both fields empty the key counts as unlocked and as the owner's, which decrypt and
    // exportText require.
    m_EncryptedPrivate.clear();
    m_PeerPublic.clear();
    char type[64];
    // The type text takes the size from m_DH, because importText refuses a modulus whose bit count
    // differs from the stated one.
    snprintf(type, sizeof(type), "%d.0/DH-%d/AES-%d", m_Version, m_DH.modulusBits(), m_AesKeyLength * 8);
    setTypeText(type);
    return true;
}

CSVarchar WOLQKey::exportText(const char *passPhrase)
{
    // With a peer value, m_DH holds the own pair made by importText, so an export would carry that
    // pair's public value and not the owner's.
    if (holdsPeerValue()) {
        m_Error.set(CSError::ePrivateKey, "Private key required");
        return CSVarchar();
    }
    const CSVarbin modulus = m_DH.modulus();
    const CSVarbin publicValue = m_DH.publicValue();
    if (modulus.isEmpty() || publicValue.isEmpty()) {
        dhFailed();
        return CSVarchar();
    }
    char generator[32];
    snprintf(generator, sizeof(generator), "%lu", m_DH.generator());
    CSVarchar text;
    bool ok = text.appendField("dh-prime-number=", base64(modulus, 0).text(), "\r\n")
        && text.appendField("dh-generator=", generator, "\r\n")
        && text.appendField("dh-public-key=", base64(publicValue, 0).text(), "\r\n");
    if (ok && passPhrase) {
        // A key that is still locked has no plain private value at hand, so its stored encrypted
        // form is written unchanged and the pass phrase is not used.
        CSVarbin encrypted = m_EncryptedPrivate;
        if (encrypted.isEmpty()) {
            const CSVarbin privateValue = m_DH.privateValue();
            if (privateValue.isEmpty()) {
                dhFailed();
                return CSVarchar();
            }
            if (!aesEncrypt(passPhraseKey(passPhrase), privateValue, 1, encrypted))
                return CSVarchar();
        }
        ok = text.appendField("dh-private-key=", base64(encrypted, 0).text(), "\r\n");
    }
    if (!ok) {
        m_Error.setOutOfMemory("WOLQ");
        return CSVarchar();
    }
    return text;
}

bool WOLQKey::importText(const CSVarbin &text, bool publicOnly)
{
    CSVarchar prime, generator, publicValue, privateValue;
    if (!requireValue(text, "dh-prime-number", prime) || !requireValue(text, "dh-generator", generator)
        || !requireValue(text, "dh-public-key", publicValue))
        return false;
    // Parameters come from whoever sent the key block: they are checked
    // against the stated size before any arithmetic on them, so that a
    // forged block cannot make every later operation cost minutes.
    int modulusBits = 0;
    if (!parseDhType(&modulusBits))
        return false;
    unsigned long g = 0;
    const CSVarbin primeBytes = unbase64(prime);
    // One byte beyond the stated size is let through, so 2048 bits allow 257 bytes; the comparison
    // of modulusBits below then demands the exact size.
    if (primeBytes.length() > modulusBits / 8 + 1) {
        m_Error.set(CSError::eIncompatible, "Unsupported DH key length");
        return false;
    }
    if (!m_DH.setModulus(primeBytes))
        return dhFailed();
    if (m_DH.modulusBits() != modulusBits) {
        m_Error.set(CSError::eIncompatible, "Unsupported DH key length");
        return false;
    }
    // A text that is no number within range stands for no generator (0),
    // which the range check refuses.
    if (!parseGenerator(generator, g))
        g = 0;
    if (!m_DH.setGenerator(g) || !m_DH.checkGenerator())
        return dhFailed();
    const CSVarbin publicBytes = unbase64(publicValue);
    if (!m_DH.checkValue(publicBytes))
        return dhFailed();
    // Remains of an earlier key must go before the branch below: an old peer value would make
    // decrypt refuse a key that has its private part.
    m_EncryptedPrivate.clear();
    m_PeerPublic.clear();
    if (!publicOnly && findValue(text, "dh-private-key", privateValue) && !privateValue.isEmpty()) {
        if (!m_DH.setPublicValue(publicBytes))
            return dhFailed();
        m_EncryptedPrivate = unbase64(privateValue);
        return true;
    }
    // Public only: a fresh own pair on the owner's parameters, to encrypt for
    // the owner's public value.
    if (publicBytes.isEmpty()) {
        // An empty peer value would leave holdsPeerValue() false, and the key would pass for one
        // with a private part.
        m_Error.set(CSError::eKeyInfo, "Cannot extract key information, check password");
        return false;
    }
    if (!m_DH.generateKey())
        return dhFailed();
    m_PeerPublic = publicBytes;
    return true;
}

bool WOLQKey::unlock(const char *passPhrase)
{
    // A peer key or one already unlocked succeeds without a look at the pass phrase.
    if (holdsPeerValue() || m_EncryptedPrivate.isEmpty())
        return true;
    if (!passPhrase || !*passPhrase) {
        m_Error.set(CSError::ePrivateKey, "Pass phrase required");
        return false;
    }
    CSVarbin privateValue;
    if (!aesDecrypt(passPhraseKey(passPhrase), m_EncryptedPrivate, privateValue))
        return false;
    if (!m_DH.setPrivateValue(privateValue))
        return dhFailed();
    // Cleared only once the private value is set, so a failed attempt can be repeated. From here
    // on exportText encrypts the plain value anew with the pass phrase it is given.
    m_EncryptedPrivate.clear();
    return true;
}

CSVarchar WOLQKey::encryptFor(const void *data, int length)
{
    if (!holdsPeerValue()) {
        m_Error.set(CSError::ePublicKeyRequired, "Public key required");
        return CSVarchar();
    }
    const CSVarbin secret = m_DH.computeSecret(m_PeerPublic);
    const CSVarbin ownPublic = m_DH.publicValue();
    if (secret.isEmpty() || ownPublic.isEmpty()) {
        dhFailed();
        return CSVarchar();
    }
    CSVarbin message;
    if (!aesEncrypt(foldKey(secret, m_AesKeyLength), CSVarbin(data, length), m_Version, message))
        return CSVarchar();
    CSVarchar payload;
    // The own public value travels unencrypted, since the owner needs it to compute the same
    // secret. The blank line after it is where decrypt cuts the message off.
    if (!payload.appendField("public-key=", base64(ownPublic, 0).text(), "\r\n\r\n") || !payload.append(message)) {
        m_Error.setOutOfMemory("WOLQ");
        return CSVarchar();
    }
    return payload;
}

CSVarbin WOLQKey::decrypt(const CSVarbin &payload)
{
    if (holdsPeerValue()) {
        m_Error.set(CSError::ePrivateKey, "Private key required");
        return CSVarbin();
    }
    if (!m_EncryptedPrivate.isEmpty()) {
        m_Error.set(CSError::ePrivateKey, "Private key must be decrypted");
        return CSVarbin();
    }
    CSVarchar senderValue;
    if (!requireValue(payload, "public-key", senderValue))
        return CSVarbin();
    const CSVarbin secret = m_DH.computeSecret(unbase64(senderValue));
    if (secret.isEmpty()) {
        dhFailed();
        return CSVarbin();
    }
    // The payload is const and the header is cut off in place, so this works on a copy.
    CSVarbin message(payload);
    dropToFirstEmptyLine(message);
    CSVarbin plain;
    if (!aesDecrypt(foldKey(secret, m_AesKeyLength), message, plain))
        return CSVarbin();
    return plain;
}
