/*
 * Implements the buffer by replacing its heap block instead of extending it in place. resize,
 * assign and append build a complete new block through reallocate, wipe and free the old one
 * through release, and update m_Data and m_Length last. The text, field and armour appenders all
 * end in append. A pointer obtained from data() or text() is stale once a call has replaced the
 * block.
 */
#include "cryptography/CSVarbin.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <openssl/crypto.h>

#include "cryptography/CHash.h"
#include "cryptography/CSError.h"

namespace {

// A new zero-terminated block holding the first keep bytes of old.
char *reallocate(const char *old, int keep, int length)
{
    // The old block stays with the caller, who still holds it intact when null is returned.
    // INT_MAX is refused because the terminator needs one byte more.
    if (length < 0 || length == INT_MAX)
        return nullptr;
    auto *block = static_cast<char *>(malloc(static_cast<size_t>(length) + 1));
    if (!block)
        return nullptr;
    // Bytes past the kept ones are uninitialised here, so callers must fill them before the block
    // is used.
    if (old && keep > 0)
        memcpy(block, old, static_cast<size_t>(qMin(keep, length)));
    block[length] = '\0';
    return block;
}

void release(char *block, int length)
{
    if (!block)
        return;
    // A plain memset just before free may be dropped by the compiler; OPENSSL_cleanse is not.
    OPENSSL_cleanse(block, static_cast<size_t>(length));
    free(block);
}

} // namespace

CSVarbin::CSVarbin(const void *bytes, int length)
{
    assign(bytes, length);
}

CSVarbin::CSVarbin(const CSVarbin &other)
{
    assign(other.m_Data, other.m_Length);
}

CSVarbin::CSVarbin(CSVarbin &&other) noexcept : m_Data(other.m_Data), m_Length(other.m_Length)
{
    other.m_Data = nullptr;
    other.m_Length = 0;
}

CSVarbin &CSVarbin::operator=(const CSVarbin &other)
{
    if (this != &other)
        assign(other.m_Data, other.m_Length);
    return *this;
}

CSVarbin &CSVarbin::operator=(CSVarbin &&other) noexcept
{
    if (this != &other)
        takeOver(other);
    return *this;
}

CSVarbin::~CSVarbin()
{
    release(m_Data, m_Length);
}

bool CSVarbin::resize(int length)
{
    char *block = reallocate(m_Data, m_Length, length);
    if (!block)
        return false;
    // Growing from 3 to 8 zeroes bytes 3 to 7. Resizing to 0 still leaves a one-byte block holding
    // the terminator.
    if (length > m_Length)
        memset(block + m_Length, 0, static_cast<size_t>(length - m_Length));
    release(m_Data, m_Length);
    m_Data = block;
    m_Length = length;
    return true;
}

void CSVarbin::clear()
{
    release(m_Data, m_Length);
    m_Data = nullptr;
    m_Length = 0;
}

bool CSVarbin::assign(const void *bytes, int length)
{
    if (length <= 0 || !bytes) {
        clear();
        return true;
    }
    // The copy is made before the old block is released, so bytes may point into this buffer.
    char *block = reallocate(static_cast<const char *>(bytes), length, length);
    if (!block)
        return false;
    release(m_Data, m_Length);
    m_Data = block;
    m_Length = length;
    return true;
}

bool CSVarbin::assign(const char *text)
{
    return assign(text, text ? static_cast<int>(strlen(text)) : 0);
}

bool CSVarbin::append(const void *bytes, int length)
{
    if (length <= 0 || !bytes)
        return true;
    // The sum is tested by subtraction so that it cannot overflow, and it stays below INT_MAX to
    // leave room for the terminator.
    if (m_Length > INT_MAX - 1 - length)
        return false;
    char *block = reallocate(m_Data, m_Length, m_Length + length);
    if (!block)
        return false;
    // The old block is still alive here, which lets a buffer be appended to itself.
    memcpy(block + m_Length, bytes, static_cast<size_t>(length));
    release(m_Data, m_Length);
    m_Data = block;
    m_Length += length;
    return true;
}

bool CSVarbin::appendText(const char *text)
{
    return append(text, text ? static_cast<int>(strlen(text)) : 0);
}

bool CSVarbin::appendNumber(int number)
{
    // The longest int, "-2147483648", takes 11 characters and a terminator.
    char text[16];
    snprintf(text, sizeof(text), "%d", number);
    return appendText(text);
}

bool CSVarbin::appendLine(const char *text)
{
    return appendField("", text, "\r\n");
}

bool CSVarbin::appendField(const char *prefix, const char *value, const char *suffix)
{
    // The parts are joined in a copy, so a failure at the second or third part leaves this buffer
    // without a half-written field.
    CSVarbin joined(*this);
    if (!joined.appendText(prefix) || !joined.appendText(value) || !joined.appendText(suffix))
        return false;
    takeOver(joined);
    return true;
}

bool CSVarbin::appendBlockBegin(const char *kind)
{
    return appendField("-----BEGIN WOLQ ", kind, " KEY BLOCK-----\r\n");
}

bool CSVarbin::appendBlockEnd(const char *kind)
{
    return appendField("-----END WOLQ ", kind, " KEY BLOCK-----");
}

bool CSVarbin::appendMessageBegin()
{
    return appendText("-----BEGIN WOLQ MESSAGE-----\r\n");
}

bool CSVarbin::appendMessageEnd()
{
    return appendText("-----END WOLQ MESSAGE-----\r\n");
}

bool CSVarbin::writeAt(int offset, const void *bytes, int length, CSError &error)
{
    if (offset < 0 || length < 0 || offset > INT_MAX - 1 - length) {
        error.setOutOfMemory();
        return false;
    }
    // Writing 4 bytes at offset 10 of a 6-byte buffer resizes it to 14 and leaves bytes 6 to 9
    // zero. The source must lie outside this buffer, since resize frees the old block before the
    // copy.
    if (offset + length > m_Length && !resize(offset + length)) {
        error.setOutOfMemory();
        return false;
    }
    if (length > 0)
        memcpy(m_Data + offset, bytes, static_cast<size_t>(length));
    return true;
}

void CSVarbin::takeOver(CSVarbin &other)
{
    if (this == &other)
        return;
    release(m_Data, m_Length);
    m_Data = other.m_Data;
    m_Length = other.m_Length;
    other.m_Data = nullptr;
    other.m_Length = 0;
}

int CSVarbin::indexOf(const char *text, int from) const
{
    const int length = static_cast<int>(strlen(text));
    if (!m_Data || length == 0)
        return -1;
    // Compares raw bytes, so zero bytes in the contents do not end the search. A negative from
    // counts as 0.
    for (int i = qMax(from, 0); i + length <= m_Length; ++i) {
        if (memcmp(m_Data + i, text, static_cast<size_t>(length)) == 0)
            return i;
    }
    return -1;
}

void CSVarbin::stripHeader()
{
    const int position = indexOf("\r\n\r\n");
    if (position < 0) {
        clear();
        return;
    }
    // For "A\r\n\r\nBC" the position is 1 and the length 7, so the rest starts at byte 5 and has 2
    // bytes.
    CSVarbin rest(m_Data + position + 4, m_Length - position - 4);
    takeOver(rest);
}

void CSVarbin::cutAtEnd()
{
    const int position = indexOf("-----END");
    if (position >= 0)
        resize(position);
}

CSVarbin CSVarbin::md5OfText(const char *text)
{
    const QByteArray digest = CHash::md5(QByteArray(text ? text : ""));
    return CSVarbin(digest.constData(), digest.size());
}
