#pragma once

#include <QByteArray>

class CSError;

// Byte buffer of the key classes and the key store: a block from the C heap,
// always one byte longer than its length and zero-terminated. The buffer owns
// its block: copies are deep, moves and takeOver() hand the block on, and the
// block is wiped before it is freed, since it often holds key material.
// Operations that cannot allocate return false (or an empty buffer) and leave
// the contents as they were.
class CSVarbin
{
public:
    CSVarbin() = default;
    CSVarbin(const void *bytes, int length);
    CSVarbin(const CSVarbin &other);
    CSVarbin(CSVarbin &&other) noexcept;
    CSVarbin &operator=(const CSVarbin &other);
    CSVarbin &operator=(CSVarbin &&other) noexcept;
    virtual ~CSVarbin();

    const char *data() const { return m_Data; }
    char *data() { return m_Data; }
    const unsigned char *bytes() const { return reinterpret_cast<const unsigned char *>(m_Data); }
    int length() const { return m_Length; }
    bool isEmpty() const { return m_Length == 0; }
    QByteArray toByteArray() const { return QByteArray(m_Data, m_Length); }
    // A zero-terminated text ("" when empty).
    const char *text() const { return m_Data ? m_Data : ""; }

    bool resize(int length);
    void clear();
    bool assign(const void *bytes, int length);
    bool assign(const char *text);
    bool append(const void *bytes, int length);
    bool append(const CSVarbin &other) { return append(other.m_Data, other.m_Length); }
    bool appendText(const char *text);
    bool appendNumber(int number);
    bool appendLine(const char *text);
    bool appendField(const char *prefix, const char *value, const char *suffix);
    // Armour lines: "-----BEGIN WOLQ <kind> KEY BLOCK-----\r\n" and
    // "-----END WOLQ <kind> KEY BLOCK-----" (no line end), kind "PUBLIC" or
    // "PRIVATE"; the message lines carry MESSAGE instead, and both end in
    // "\r\n".
    bool appendBlockBegin(const char *kind);
    bool appendBlockEnd(const char *kind);
    bool appendMessageBegin();
    bool appendMessageEnd();
    // Copies the bytes to offset, growing the buffer when needed; code -6 on
    // failure.
    bool writeAt(int offset, const void *bytes, int length, CSError &error);
    // Frees the own block and takes the other's; the other becomes empty.
    void takeOver(CSVarbin &other);
    // Removes everything up to and including the first "\r\n\r\n"; a text
    // without a blank line becomes empty.
    void stripHeader();
    // Cuts at the first "-----END"; unchanged when there is none.
    void cutAtEnd();

    // Position of text at or after from, or -1.
    int indexOf(const char *text, int from = 0) const;

    // The 16 MD5 bytes of a zero-terminated text.
    static CSVarbin md5OfText(const char *text);

private:
    char *m_Data = nullptr;
    int m_Length = 0;
};

// A CSVarbin whose bytes are text (key blocks, key texts).
class CSVarchar : public CSVarbin
{
public:
    using CSVarbin::CSVarbin;
    CSVarchar() = default;
    CSVarchar(const CSVarbin &other) : CSVarbin(other) {}
    CSVarchar(CSVarbin &&other) noexcept : CSVarbin(std::move(other)) {}
    explicit CSVarchar(const char *text) { assign(text); }
};
