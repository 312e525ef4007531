#pragma once

#include "cryptography/CSError.h"
#include "cryptography/CSVarbin.h"

// Base of the key classes: the key's type text and its error record. Every
// operation reports failure by its result and the error record.
class CSBaseKey
{
public:
    CSBaseKey() = default;
    virtual ~CSBaseKey();
    CSBaseKey(const CSBaseKey &) = delete;
    CSBaseKey &operator=(const CSBaseKey &) = delete;

    const CSError &error() const { return m_Error; }
    const CSVarchar &typeText() const { return m_Type; }
    void setTypeText(const char *type) { m_Type.assign(type); }

    // The value of a "name=value" line (the name at the start of a line; the
    // value runs to the next "\r\n" or the end). False when there is none.
    static bool findValue(const CSVarbin &text, const char *name, CSVarchar &value);
    // The 16-byte AES key of a pass phrase: its MD5.
    static CSVarbin passPhraseKey(const char *passPhrase);
    // Removes the header lines up to and including the first empty line (a
    // text that starts with a line end starts with an empty line).
    static void dropToFirstEmptyLine(CSVarbin &text);

protected:
    // A required value: missing or empty sets -29730.
    bool requireValue(const CSVarbin &text, const char *name, CSVarchar &value);
    CSVarchar base64(const CSVarbin &bytes, int lineLength);
    CSVarbin unbase64(const CSVarbin &text);
    // AES message of the data under key; codec failures land in the record.
    bool aesEncrypt(const CSVarbin &key, const CSVarbin &data, int version, CSVarbin &out);
    bool aesDecrypt(const CSVarbin &key, const CSVarbin &message, CSVarbin &out);

    CSVarchar m_Type;
    CSError m_Error;
    CSError m_Base64Error;
};
