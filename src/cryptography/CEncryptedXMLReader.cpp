/*
 * Turns encrypted bytes into a DOM document and answers lookups on it. Each encrypted read runs
 * beginRead, which picks the crypter and resets the state, then fills m_Raw from a file, device or
 * array and ends in decryptAndParse, which decrypts into m_Decrypted, parses and sets m_Loaded.
 * The value and attribute getters and getDocument depend on m_Loaded and find nothing before a
 * successful load. A failed read leaves no document behind, except when it fails for want of a
 * crypter, because that is tested before the reset.
 */
#include "cryptography/CEncryptedXMLReader.h"

#include <QDataStream>
#include <QIODevice>
#include <openssl/crypto.h>

#include "cryptography/IEncryption.h"
#include "fs/CFile.h"
#include "misc/CXMLReader.h"
#include "threading/logging/CLogStream.h"

namespace {

const QByteArray s_PlainXmlStart("<?xml version=");

// One serialised byte array from the device; when that yields nothing (plain
// XML or bare crypter output, whose first four bytes read as a length beyond
// the end), the whole content. The device is open when called and closed
// after.
QByteArray readContainer(QIODevice *device)
{
    QByteArray raw;
    {
        QDataStream stream(device);
        stream >> raw;
        // A length beyond the end sets the status to ReadPastEnd. Plain XML starts with "<?xm",
        // bytes 3C 3F 78 6D, which read as a length of 1010792557.
        if (stream.status() != QDataStream::Ok)
            raw.clear();
    }
    device->close();
    // Closing and opening again returns to the first byte, as the stream has already consumed part
    // of the content.
    if (raw.isEmpty() && device->open(QIODevice::ReadOnly)) {
        raw = device->readAll();
        device->close();
    }
    return raw;
}

} // namespace

CEncryptedXMLReader::CEncryptedXMLReader(IEncryption *crypter) : m_Crypter(crypter) {}

CEncryptedXMLReader::~CEncryptedXMLReader()
{
    OPENSSL_cleanse(m_Decrypted.data(), static_cast<size_t>(m_Decrypted.size()));
}

void CEncryptedXMLReader::reset()
{
    m_Loaded = false;
    m_Path = CPath();
    m_Raw.clear();
    // The wipe must come before clear(), which gives up the buffer and sets the size to 0.
    OPENSSL_cleanse(m_Decrypted.data(), static_cast<size_t>(m_Decrypted.size()));
    m_Decrypted.clear();
    m_Document.clear();
}

bool CEncryptedXMLReader::decryptAndParse(IEncryption *crypter)
{
    const QByteArray *text = &m_Decrypted;
    // Empty input takes this branch too: the crypter is not called, and the parse below fails
    // because an empty text is no XML document.
    if (m_Raw.isEmpty() || m_Raw.startsWith(s_PlainXmlStart)) {
        if (m_RequireEncrypted) {
            ZQ_CRITICAL << "non encrypted xml data refused ...";
            return false;
        }
        ZQ_CRITICAL << "found non encrypted xml data ...";
        text = &m_Raw;
    } else if (!crypter->decrypt(m_Raw, m_Decrypted)) {
        ZQ_CRITICAL << "failed to decrypt ...";
        return false;
    }
    if (!CXMLReader::withinLimits(*text) || !m_Document.setContent(*text)) {
        ZQ_CRITICAL << "failed to read in xml data";
        m_Document.clear();
        return false;
    }
    m_Loaded = true;
    return true;
}

IEncryption *CEncryptedXMLReader::beginRead(IEncryption *crypter)
{
    if (!crypter)
        crypter = m_Crypter;
    if (!crypter) {
        ZQ_CRITICAL << "no encryption specified ...";
        return nullptr;
    }
    reset();
    return crypter;
}

bool CEncryptedXMLReader::readFileEncrypted(const CPath &path, IEncryption *crypter)
{
    crypter = beginRead(crypter);
    if (!crypter)
        return false;

    CFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ZQ_CRITICAL << "failed to open" << path.toString() << file.errorString();
        return false;
    }
    m_Raw = readContainer(&file);
    if (m_Raw.isEmpty()) {
        ZQ_CRITICAL << "empty file:" << path.toString();
        return false;
    }
    // Such a file reads as a serialised array of length 0, so readContainer returned its whole
    // content: for 4096 zero bytes the count is 4096 of 4096. An empty file would match as well,
    // which is why it is reported first.
    if (m_Raw.count('\0') == m_Raw.size()) {
        ZQ_CRITICAL << QStringLiteral("file only contains %1 null values: %2").arg(m_Raw.size()).arg(path.toString());
        return false;
    }
    if (!decryptAndParse(crypter))
        return false;
    // Set last: reset emptied the path, so it stays empty when a later step fails.
    m_Path = path;
    return true;
}

bool CEncryptedXMLReader::readEncrypted(QIODevice *device, IEncryption *crypter)
{
    crypter = beginRead(crypter);
    if (!crypter)
        return false;
    // The device must be closed on entry, since it is opened here; readContainer closes it again.
    if (!device || !device->open(QIODevice::ReadOnly)) {
        ZQ_CRITICAL << "failed to open device ...";
        return false;
    }
    m_Raw = readContainer(device);
    return decryptAndParse(crypter);
}

bool CEncryptedXMLReader::readEncrypted(const QByteArray &data, IEncryption *crypter)
{
    crypter = beginRead(crypter);
    if (!crypter)
        return false;
    m_Raw = data;
    return decryptAndParse(crypter);
}

bool CEncryptedXMLReader::loadInUnencryptedXMLByString(const QString &xml)
{
    reset();
    if (!CXMLReader::withinLimits(xml) || !m_Document.setContent(xml)) {
        ZQ_CRITICAL << "Failed to parse the file into a DOM tree.";
        m_Document.clear();
        return false;
    }
    m_Loaded = true;
    return true;
}

bool CEncryptedXMLReader::findElement(const QString &tagName, QDomElement &element)
{
    // Without a match, item(0) is a null node and toElement gives a null element.
    element = m_Document.elementsByTagName(tagName).item(0).toElement();
    return !element.isNull();
}

bool CEncryptedXMLReader::getValue(const QString &tagName, QString &value)
{
    if (!m_Loaded) {
        ZQ_CRITICAL << "no data supplied ...";
        return false;
    }
    QDomElement element;
    if (!findElement(tagName, element))
        return false;
    value = element.text();
    return true;
}

QString CEncryptedXMLReader::getStringValue(const QString &tagName, const QString &defaultValue)
{
    QString value;
    return getValue(tagName, value) ? value : defaultValue;
}

uint CEncryptedXMLReader::getUIntValue(const QString &tagName, uint defaultValue)
{
    QString value;
    // The default covers only a missing tag or a missing document. Text that is not a number gives
    // 0: "abc" with default 5 returns 0.
    return getValue(tagName, value) ? value.toUInt() : defaultValue;
}

int CEncryptedXMLReader::getIntValue(const QString &tagName, int defaultValue)
{
    QString value;
    return getValue(tagName, value) ? value.toInt() : defaultValue;
}

qint64 CEncryptedXMLReader::getLongLongValue(const QString &tagName, int defaultValue)
{
    QString value;
    return getValue(tagName, value) ? value.toLongLong() : static_cast<qint64>(defaultValue);
}

quint64 CEncryptedXMLReader::getULongLongValue(const QString &tagName, int defaultValue)
{
    QString value;
    return getValue(tagName, value) ? value.toULongLong() : static_cast<quint64>(static_cast<qint64>(defaultValue));
}

bool CEncryptedXMLReader::getAttributes(const QString &tagName, QMap<QString, QString> &attributes)
{
    if (!m_Loaded) {
        ZQ_CRITICAL << "no data supplied ...";
        return false;
    }
    QDomElement element;
    if (!findElement(tagName, element)) {
        ZQ_CRITICAL << "tag" << tagName << "not found ...";
        return false;
    }
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i) {
        const QDomAttr attribute = map.item(i).toAttr();
        // Replaces an entry of the same name; other entries the caller had stay.
        attributes.insert(attribute.name(), attribute.value());
    }
    return true;
}

bool CEncryptedXMLReader::getDocument(QDomDocument &document)
{
    if (!m_Loaded) {
        ZQ_CRITICAL << "no data supplied ...";
        return false;
    }
    // QDomDocument copies share their nodes, so changes the caller makes show in later lookups
    // here.
    document = m_Document;
    return true;
}
