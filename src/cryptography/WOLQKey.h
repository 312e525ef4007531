#pragma once

#include "cryptography/CSDH.h"
#include "cryptography/CSPemKey.h"

// A Diffie-Hellman key of the key store ("V.0/DH-<bits>/AES-<bits>"). Read
// without its private part, it holds the owner's public value as the peer
// value and a fresh key pair of its own, and encrypts data for the owner;
// read with its private part and unlocked, it decrypts what was encrypted
// for it. Payload: "public-key=" the sender's fresh public value, a blank
// line, then an AES message keyed by the folded shared secret.
class WOLQKey : public CSPemKey
{
public:
    // The largest modulus accepted, in bits.
    static constexpr int MaxModulusBits = 5120;

    WOLQKey() = default;
    ~WOLQKey() override;

    // Version 1, AES-256, fresh parameters with a modulus of that many bits
    // and a key pair.
    bool generate(int bits);
    // The key text; with a pass phrase also the encrypted private line.
    CSVarchar exportText(const char *passPhrase);
    // Needs the type text set first (the key block sets it). The modulus
    // must have exactly the size the type text states, the generator and
    // the public value must lie between 1 and p-1 (exclusive); otherwise the
    // key is refused before any use.
    bool importText(const CSVarbin &text, bool publicOnly);
    bool unlock(const char *passPhrase);
    CSVarchar encryptFor(const void *data, int length);
    CSVarbin decrypt(const CSVarbin &payload);

    int version() const { return m_Version; }
    int aesKeyLength() const { return m_AesKeyLength; }
    bool holdsPeerValue() const { return !m_PeerPublic.isEmpty(); }

    // Folds a secret into an AES key of length bytes: the first bytes, then
    // every further byte xor-ed into position i mod length.
    static CSVarbin foldKey(const CSVarbin &secret, int length);

protected:
    // Checks a Diffie-Hellman type text and takes version and AES length;
    // modulusBits receives the stated size of the modulus.
    bool parseDhType(int *modulusBits = nullptr);
    bool dhFailed();

    int m_Version = 1;
    int m_AesKeyLength = 32;
    CSDH m_DH;
    CSVarbin m_EncryptedPrivate;
    CSVarbin m_PeerPublic;
};
