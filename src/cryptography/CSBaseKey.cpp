#include "cryptography/CSBaseKey.h"

#include <cstring>

#include "cryptography/CSAESBuffer.h"
#include "cryptography/CSBase64.h"

CSBaseKey::~CSBaseKey() = default;

bool CSBaseKey::findValue(const CSVarbin &text, const char *name, CSVarchar &value)
{
    const int nameLength = static_cast<int>(strlen(name));
    int position = 0;
    for (;;) {
        position = text.indexOf(name, position);
        if (position < 0)
            return false;
        const bool lineStart = position == 0 || text.data()[position - 1] == '\n';
        if (lineStart && position + nameLength < text.length() && text.data()[position + nameLength] == '=')
            break;
        ++position;
    }
    const int start = position + nameLength + 1;
    int end = text.indexOf("\r\n", start);
    if (end < 0)
        end = text.length();
    return value.assign(text.data() + start, end - start);
}

CSVarbin CSBaseKey::passPhraseKey(const char *passPhrase)
{
    return CSVarbin::md5OfText(passPhrase);
}

void CSBaseKey::dropToFirstEmptyLine(CSVarbin &text)
{
    if (text.length() >= 2 && text.data()[0] == '\r' && text.data()[1] == '\n') {
        CSVarbin rest(text.data() + 2, text.length() - 2);
        text.takeOver(rest);
        return;
    }
    text.stripHeader();
}

bool CSBaseKey::requireValue(const CSVarbin &text, const char *name, CSVarchar &value)
{
    if (!findValue(text, name, value) || value.isEmpty()) {
        m_Error.set(CSError::eKeyInfo, "Cannot extract key information, check password");
        return false;
    }
    return true;
}

CSVarchar CSBaseKey::base64(const CSVarbin &bytes, int lineLength)
{
    m_Base64Error.clear();
    CSVarchar text = toBase64(bytes.data(), bytes.length(), lineLength, m_Base64Error);
    if (m_Base64Error.isError())
        m_Error = m_Base64Error;
    return text;
}

CSVarbin CSBaseKey::unbase64(const CSVarbin &text)
{
    m_Base64Error.clear();
    CSVarbin bytes = fromBase64(text.data(), text.length(), m_Base64Error);
    if (m_Base64Error.isError())
        m_Error = m_Base64Error;
    return bytes;
}

bool CSBaseKey::aesEncrypt(const CSVarbin &key, const CSVarbin &data, int version, CSVarbin &out)
{
    CSVarbin message;
    if (!message.resize(data.length() + CSAES::MessageOverhead)) {
        m_Error.setOutOfMemory();
        return false;
    }
    CSAESBuffer context(data.data(), data.length(), message.data(), message.length());
    if (!aesEncode(context, key.bytes(), key.length(), version)) {
        m_Error.set(context.getResultCode(), "%s", context.getErrorText());
        return false;
    }
    out.takeOver(message);
    return true;
}

bool CSBaseKey::aesDecrypt(const CSVarbin &key, const CSVarbin &message, CSVarbin &out)
{
    CSVarbin plain;
    if (!plain.resize(qMax(message.length() - CSAES::MessageOverhead, 0))) {
        m_Error.setOutOfMemory();
        return false;
    }
    CSAESBuffer context(message.data(), message.length(), plain.data(), plain.length());
    if (!aesDecode(context, key.bytes(), key.length())) {
        m_Error.set(context.getResultCode(), "%s", context.getErrorText());
        return false;
    }
    plain.resize(static_cast<int>(context.getOutputLength()));
    out.takeOver(plain);
    return true;
}
