#pragma once

#include <QByteArray>

#include "cryptography/WOLQKey.h"

// The unit the key store keeps: an RSA or Diffie-Hellman key with its key
// code ("<number>#"), name, comment and device name. Written as an armoured
// key block (the description and key text, AES-encrypted with the MD5 of a
// block pass phrase, in Base64), and able to encrypt data for the key into an
// armoured message block or decrypt one with its private part.
class CSAsymKey : public WOLQKey
{
public:
    enum EKind { eDiffieHellman = 0, eRSA = 1 };

    CSAsymKey() = default;
    ~CSAsymKey() override;

    bool create(const char *keyCode, bool isRSA, int bits, const char *deviceName);
    // Gives a created key another code (and the name that goes with it)
    // before its blocks are exported.
    bool setKeyCode(const char *keyCode);
    CSVarchar exportPublicBlock(const char *blockPassPhrase);
    CSVarchar exportPrivateBlock(const char *blockPassPhrase);
    bool importBlock(const CSVarbin &block, const char *blockPassPhrase, const char *keyPassPhrase, bool publicOnly);
    CSVarchar encryptMessage(const void *data, int length);
    CSVarbin decryptMessage(const CSVarbin &block);
    // The plain text at the start of a message block cut short after some
    // whole lines of its body, unchecked; RSA keys only.
    CSVarbin decryptMessageHead(const CSVarbin &block);
    // The plain text of the last part of a message block whose middle is
    // not at hand: head holds its first whole lines, tail its last bytes,
    // which stand at tailOffset in the block. Its body lines are read as
    // the armour writes them, all of the first line's width. Unchecked;
    // RSA keys only.
    CSVarbin decryptMessageTail(const QByteArray &head, const QByteArray &tail, qint64 tailOffset);

    int kind() const { return m_Kind; }
    const CSVarchar &keyCode() const { return m_KeyCode; }
    const CSVarchar &name() const { return m_Name; }
    const CSVarchar &comment() const { return m_Comment; }
    const CSVarchar &deviceName() const { return m_DeviceName; }

    // The number of the "Version:" line: "Version: 1.0" 1000, "Version: 2.0"
    // 2000; a text without one 1000.
    static int blockVersion(const char *text);

private:
    CSVarchar exportBlock(const char *kind, const CSVarchar &keyText, const char *blockPassPhrase);
    // The Base64 body between the armour header and the closing line.
    CSVarbin armourBody(const CSVarbin &block);

    int m_Kind = eDiffieHellman;
    CSVarchar m_KeyCode;
    CSVarchar m_Name;
    CSVarchar m_Comment;
    CSVarchar m_DeviceName;
};
