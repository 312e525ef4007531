#pragma once

#include <QString>

// Error record of the key classes and the key store: a code (0 = no error)
// and a text of at most 255 characters. Callers read it and log it.
class CSError
{
public:
    static constexpr int TextSize = 256;

    enum ECode {
        eNone = 0,
        eFileNotFound = 2,
        eFailed = -1,
        eOutOfMemory = -6,
        eRsa = -29000,
        eKeyInfo = -29730,
        ePublicKeyRequired = -29731,
        ePrivateKey = -29732,
        eKeyExists = -29733,
        eKeyNotFound = -29734,
        eIncompatible = -29736,
        eNotInitialized = -29737
    };

    CSError() { clear(); }

    int code() const { return m_Code; }
    const char *text() const { return m_Text; }
    QString toString() const { return QString::fromUtf8(m_Text); }
    bool isError() const { return m_Code != 0; }

    void clear();
    // printf-style text, cut at 255 characters.
    void set(int code, const char *format, ...) __attribute__((format(printf, 3, 4)));
    void setOutOfMemory(const char *component = nullptr);
    void setKeyExists(const char *name, int version);
    // Code 2 with the system's text for "file not found".
    void setFileNotFound();
    void copyFrom(const CSError &other) { *this = other; }

private:
    int m_Code;
    char m_Text[TextSize];
};
