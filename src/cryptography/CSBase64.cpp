#include "cryptography/CSBase64.h"

#include "cryptography/CSError.h"

namespace {

const char s_Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int ChunkChars = 2080;

int valueOf(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return 0;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

} // namespace

CSVarchar toBase64(const void *bytes, int length, int lineLength, CSError &error)
{
    CSVarchar result;
    if (!bytes || length <= 0)
        return result;
    const int line = lineLength > 0 ? (lineLength + 3) / 4 * 4 : ChunkChars;
    const int characters = (length + 2) / 3 * 4;
    const int breaks = (characters - 1) / line;
    if (!result.resize(characters + 2 * breaks)) {
        error.setOutOfMemory();
        return CSVarchar();
    }
    const auto *in = static_cast<const unsigned char *>(bytes);
    char *out = result.data();
    int column = 0;
    auto put = [&](char c) {
        if (column == line) {
            *out++ = '\r';
            *out++ = '\n';
            column = 0;
        }
        *out++ = c;
        ++column;
    };
    for (int i = 0; i < length; i += 3) {
        const int remaining = length - i;
        const unsigned value = (unsigned(in[i]) << 16) | (remaining > 1 ? unsigned(in[i + 1]) << 8 : 0u)
            | (remaining > 2 ? unsigned(in[i + 2]) : 0u);
        put(s_Alphabet[(value >> 18) & 63]);
        put(s_Alphabet[(value >> 12) & 63]);
        put(remaining > 1 ? s_Alphabet[(value >> 6) & 63] : '=');
        put(remaining > 2 ? s_Alphabet[value & 63] : '=');
    }
    return result;
}

CSVarbin fromBase64(const char *text, int length, CSError &error)
{
    CSVarbin result;
    if (!text || length <= 0)
        return result;
    // Significant characters, without white space and trailing padding.
    int significant = 0;
    int end = length;
    while (end > 0 && (isSpace(text[end - 1]) || text[end - 1] == '='))
        --end;
    for (int i = 0; i < end; ++i) {
        if (!isSpace(text[i]))
            ++significant;
    }
    const int bytes = significant * 6 / 8;
    if (bytes == 0)
        return result;
    if (!result.resize(bytes)) {
        error.setOutOfMemory();
        return CSVarbin();
    }
    auto *out = reinterpret_cast<unsigned char *>(result.data());
    unsigned accumulator = 0;
    int bits = 0;
    int written = 0;
    for (int i = 0; i < end && written < bytes; ++i) {
        if (isSpace(text[i]))
            continue;
        accumulator = (accumulator << 6) | unsigned(valueOf(text[i]));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out[written++] = static_cast<unsigned char>((accumulator >> bits) & 0xFF);
        }
    }
    return result;
}
