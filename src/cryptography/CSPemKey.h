#pragma once

#include "cryptography/CSBaseKey.h"

typedef struct evp_pkey_st EVP_PKEY;

// An RSA key with its key texts ("1.0/RSA/PEM") and its payload format: the
// data and a 32-byte integrity digest, RSA-OAEP encrypted in pieces.
class CSPemKey : public CSBaseKey
{
public:
    CSPemKey() = default;
    ~CSPemKey() override;

    // A new key with public exponent 65537.
    bool generate(int bits);
    bool hasRsaKey() const { return m_Pkey != nullptr; }

    // "\r\n" and the PEM public key.
    CSVarchar exportPublicText();
    // "pkey-enc=true", a blank line and the PKCS #8 PEM private key encrypted
    // with the key-store password. Never written in the clear: a failing
    // encryption fails the export.
    CSVarchar exportPrivateText();
    // Reads a private block (with passPhrase unless "pkey-enc=false") when
    // there is one and a pass phrase or a plain block allows it, else the
    // public block.
    bool importText(const CSVarbin &text, const char *passPhrase);

    // "\r\n", then pieces of a 2-byte length (low byte first) and ciphertext.
    CSVarchar encrypt(const void *data, int length);
    // Skips the header lines up to the first blank line, then decrypts.
    CSVarbin decrypt(const CSVarbin &payload);
    // The leading part of a payload that was cut short: the plain text of
    // its complete pieces, unchecked (the integrity digest ends the whole
    // payload). Empty when not one piece is complete.
    CSVarbin decryptHead(const CSVarbin &payload);

    // The plain text of the complete pieces in a stretch cut from inside a
    // payload's pieces: the stretch begins at byte offset of the pieces,
    // whose first begins at piecesStart; unchecked, as decryptHead.
    CSVarbin decryptStretch(const CSVarbin &stretch, qint64 offset, qint64 piecesStart);

protected:
    // The plain text of the leading complete pieces; complete tells whether
    // they make up the whole payload.
    bool decryptPieces(const CSVarbin &payload, CSVarbin &plain, bool &complete);
    // As decryptPieces for pieces without header lines before them.
    bool decryptRecords(const CSVarbin &pieces, CSVarbin &plain, bool &complete);
    bool setOpenSslError(int fallbackCode, const char *fallbackText);
    static bool isRsaType(const char *type);
    void setKey(EVP_PKEY *key);

    EVP_PKEY *m_Pkey = nullptr;
};
