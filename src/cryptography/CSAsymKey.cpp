/*
 * Wraps RSA and Diffie-Hellman keys, and messages for them, in armoured text blocks. m_Kind, set
 * by creating or importing a key, picks the RSA or the Diffie-Hellman routines for later calls. A
 * key block holds identity lines and key text, encrypted together under a block pass phrase and
 * then base64-encoded; a message block holds an encrypted payload behind identity lines that are
 * only encoded. armourBody undoes the armour of both. The block operations clear m_Error first and
 * signal failure by an empty result or false.
 */
#include "cryptography/CSAsymKey.h"

#include <cctype>
#include <cstring>
#include <string>

#include "cryptography/CCryptoSecrets.h"

namespace {

const char s_ShortDhType[] = "1.0/DH-256/AES-256";

} // namespace

CSAsymKey::~CSAsymKey() = default;

// Turns the version into a number comparable across lengths: dots are dropped and short values
// scaled up, so 1.0 gives 10 and then 1000, 2.0 gives 2000, and 1.0.3 gives 103 and then 1030.
// Null text, or text without the header, counts as 1000.
int CSAsymKey::blockVersion(const char *text)
{
    const char *found = text ? strstr(text, "Version:") : nullptr;
    if (!found)
        return 1000;
    const char *p = found + strlen("Version:");
    while (*p == ' ' || *p == '\t')
        ++p;
    long long number = 0;
    int digits = 0;
    for (; *p && digits < 20; ++p) {
        if (*p == '.')
            continue;
        if (!isdigit(static_cast<unsigned char>(*p)))
            break;
        // Growth stops at twelve digits at most, so the multiplication cannot overflow; later
        // digits are read and ignored.
        if (number < 100000000000LL)
            number = number * 10 + (*p - '0');
        ++digits;
    }
    if (number < 100)
        number *= 100;
    if (number < 1000)
        number *= 10;
    return static_cast<int>(qMin<long long>(number, 0x7FFFFFFF));
}

bool CSAsymKey::create(const char *keyCode, bool isRSA, int bits, const char *deviceName)
{
    m_Error.clear();
    if (!setKeyCode(keyCode) || !m_Comment.assign("This key was created by your Korvalink software")
        || !m_DeviceName.assign(deviceName)) {
        m_Error.setOutOfMemory("ASYM");
        return false;
    }
    // The range and divisibility checks below apply to Diffie-Hellman only; an RSA size goes to
    // CSPemKey::generate as given.
    if (isRSA) {
        m_Kind = eRSA;
        return CSPemKey::generate(bits);
    }
    m_Kind = eDiffieHellman;
    if (bits < 256 || bits > 5120) {
        m_Error.set(CSError::eIncompatible, "Unsupported DH key length");
        return false;
    }
    if (bits % 8 != 0) {
        m_Error.set(CSError::eIncompatible, "Key length must be divisible by 8");
        return false;
    }
    return WOLQKey::generate(bits);
}

bool CSAsymKey::setKeyCode(const char *keyCode)
{
    const std::string name = std::string("Korvalink Key ") + (keyCode ? keyCode : "");
    if (m_KeyCode.assign(keyCode ? keyCode : "") && m_Name.assign(name.c_str()))
        return true;
    m_Error.setOutOfMemory("ASYM");
    return false;
}

CSVarchar CSAsymKey::exportBlock(const char *kind, const CSVarchar &keyText, const char *blockPassPhrase)
{
    // m_Error keeps whatever the step that produced the key text recorded.
    if (keyText.isEmpty())
        return CSVarchar();
    CSVarchar inner;
    bool ok = inner.appendField("version=", m_Type.text(), "\r\n")
        && inner.appendField("key-code=", m_KeyCode.text(), "\r\n") && inner.appendField("name=", m_Name.text(), "\r\n")
        && inner.appendField("comment=", m_Comment.text(), "\r\n")
        && inner.appendField("devicename=", m_DeviceName.text(), "\r\n") && inner.append(keyText);
    if (!ok) {
        m_Error.setOutOfMemory("ASYM");
        return CSVarchar();
    }
    CSVarbin encrypted;
    if (!aesEncrypt(passPhraseKey(blockPassPhrase), inner, 1, encrypted))
        return CSVarchar();
    const CSVarchar body = base64(encrypted, 76);
    CSVarchar block;
    // Only the exact short Diffie-Hellman type is labelled 1.0; every other type string gets 2.0.
    ok = !body.isEmpty() && block.appendBlockBegin(kind)
        && block.appendLine(strcmp(m_Type.text(), s_ShortDhType) == 0 ? "Version: 1.0" : "Version: 2.0")
        && block.appendText("\r\n") && block.appendLine(body.text()) && block.appendBlockEnd(kind);
    if (!ok) {
        m_Error.setOutOfMemory("ASYM");
        return CSVarchar();
    }
    return block;
}

CSVarchar CSAsymKey::exportPublicBlock(const char *blockPassPhrase)
{
    m_Error.clear();
    return exportBlock("PUBLIC", m_Kind == eRSA ? exportPublicText() : exportText(nullptr), blockPassPhrase);
}

CSVarchar CSAsymKey::exportPrivateBlock(const char *blockPassPhrase)
{
    m_Error.clear();
    if (m_Kind == eRSA)
        return exportBlock("PRIVATE", exportPrivateText(), blockPassPhrase);
    const QByteArray password = CCryptoSecrets::keyStorePassword();
    return exportBlock("PRIVATE", exportText(password.constData()), blockPassPhrase);
}

CSVarbin CSAsymKey::armourBody(const CSVarbin &block)
{
    // Works on a copy because stripping and cutting change the array in place, and block belongs
    // to the caller.
    CSVarbin body(block);
    body.stripHeader();
    body.cutAtEnd();
    return unbase64(body);
}

bool CSAsymKey::importBlock(const CSVarbin &block, const char *blockPassPhrase, const char *keyPassPhrase,
                            bool publicOnly)
{
    m_Error.clear();
    CSVarbin inner;
    if (!aesDecrypt(passPhraseKey(blockPassPhrase), armourBody(block), inner))
        return false;
    CSVarchar type;
    if (!requireValue(inner, "version", type) || !requireValue(inner, "key-code", m_KeyCode)
        || !requireValue(inner, "name", m_Name) || !requireValue(inner, "comment", m_Comment))
        return false;
    // The device name line must be there; an empty name is refused by the
    // store when the key is installed.
    if (!findValue(inner, "devicename", m_DeviceName)) {
        m_Error.set(CSError::eKeyInfo, "Cannot extract key information, check password");
        return false;
    }
    if (!m_Type.assign(type.data(), type.length())) {
        m_Error.setOutOfMemory("ASYM");
        return false;
    }
    // The type text alone decides the kind. publicOnly has no effect on an RSA block; for
    // Diffie-Hellman it skips unlock, so keyPassPhrase is then unused.
    if (strstr(m_Type.text(), "PEM")) {
        m_Kind = eRSA;
        return CSPemKey::importText(inner, keyPassPhrase);
    }
    m_Kind = eDiffieHellman;
    if (!WOLQKey::importText(inner, publicOnly))
        return false;
    return publicOnly || unlock(keyPassPhrase);
}

CSVarchar CSAsymKey::encryptMessage(const void *data, int length)
{
    m_Error.clear();
    const CSVarchar payload = m_Kind == eRSA ? CSPemKey::encrypt(data, length) : encryptFor(data, length);
    if (payload.isEmpty())
        return CSVarchar();
    CSVarchar inner;
    bool ok = inner.appendField("version=", m_Type.text(), "\r\n")
        && inner.appendField("key-code=", m_KeyCode.text(), "\r\n") && inner.append(payload);
    const CSVarchar body = ok ? base64(inner, 76) : CSVarchar();
    CSVarchar block;
    // The key code is repeated in the outer header, where it can be read without decoding the
    // body.
    ok = !body.isEmpty() && block.appendMessageBegin() && block.appendLine("Version: 1.0")
        && block.appendField("Key-Code: ", m_KeyCode.text(), "\r\n") && block.appendText("\r\n")
        && block.appendLine(body.text()) && block.appendMessageEnd();
    if (!ok) {
        // An error already recorded by an earlier step is kept rather than overwritten.
        if (!m_Error.isError())
            m_Error.setOutOfMemory("ASYM");
        return CSVarchar();
    }
    return block;
}

CSVarbin CSAsymKey::decryptMessage(const CSVarbin &block)
{
    m_Error.clear();
    const CSVarbin inner = armourBody(block);
    if (inner.isEmpty()) {
        m_Error.set(CSError::eKeyInfo, "Cannot extract key information, check password");
        return CSVarbin();
    }
    return m_Kind == eRSA ? CSPemKey::decrypt(inner) : WOLQKey::decrypt(inner);
}

CSVarbin CSAsymKey::decryptMessageHead(const CSVarbin &block)
{
    m_Error.clear();
    if (m_Kind != eRSA) {
        m_Error.set(CSError::eFailed, "Only RSA message heads can be read");
        return CSVarbin();
    }
    const CSVarbin inner = armourBody(block);
    if (inner.isEmpty()) {
        m_Error.set(CSError::eKeyInfo, "Cannot extract key information, check password");
        return CSVarbin();
    }
    return CSPemKey::decryptHead(inner);
}

// Decrypts the end of a message without needing its middle. head is the start of the block and
// supplies the layout; tail is the text from character tailOffset of the same block. The tail is
// aligned to a whole body line, decoded, and handed to decryptStretch with its position.
CSVarbin CSAsymKey::decryptMessageTail(const QByteArray &head, const QByteArray &tail, qint64 tailOffset)
{
    m_Error.clear();
    if (m_Kind != eRSA) {
        m_Error.set(CSError::eFailed, "Only RSA message tails can be read");
        return CSVarbin();
    }
    const int headerEnd = head.indexOf("\r\n\r\n");
    const qint64 bodyStart = headerEnd + 4;
    const int firstLineEnd = headerEnd < 0 ? -1 : head.indexOf("\r\n", int(bodyStart));
    const qint64 width = firstLineEnd - bodyStart;
    // The width must divide by 4 so that each line decodes to whole bytes on its own. A missing
    // blank line leaves firstLineEnd at -1 and also stops here.
    if (firstLineEnd < 0 || width <= 0 || width % 4 != 0 || tailOffset < bodyStart) {
        m_Error.set(CSError::eKeyInfo, "The message head holds no body line");
        return CSVarbin();
    }
    // The payload's pieces follow the inner header lines and a blank line.
    const int headLinesEnd = head.lastIndexOf("\r\n");
    // Cutting at the last line break drops an incomplete last line; fromBase64 skips the breaks
    // between lines.
    const QByteArray inner = QByteArray::fromBase64(head.mid(int(bodyStart), headLinesEnd - int(bodyStart)));
    const int innerHeaderEnd = inner.indexOf("\r\n\r\n");
    if (innerHeaderEnd < 0) {
        m_Error.set(CSError::eKeyInfo, "Cannot extract key information, check password");
        return CSVarbin();
    }
    // The first whole line of the tail, and the payload offset it decodes
    // to.
    const qint64 stride = width + 2;
    // Rounds up to the next line start. With bodyStart 100, width 76 and tailOffset 300, line is
    // 277 / 78 = 3 and skip is 334 - 300 = 34, and the stretch starts at decoded byte 3 * 57 =
    // 171.
    const qint64 line = (tailOffset - bodyStart + stride - 1) / stride;
    const qint64 skip = bodyStart + line * stride - tailOffset;
    QByteArray text = tail.mid(int(qMin<qint64>(skip, tail.size())));
    // The footer has to go before decoding, since its letters are valid base64 characters.
    const int end = text.indexOf("-----END");
    if (end >= 0)
        text.truncate(end);
    text.replace("\r\n", QByteArray());
    const QByteArray stretch = QByteArray::fromBase64(text);
    // The offset counts from the start of the decoded body, inner header included, so the
    // payload's own start is passed along with it.
    return CSPemKey::decryptStretch(CSVarbin(stretch.constData(), stretch.size()), line * width / 4 * 3,
                                    innerHeaderEnd + 4);
}
