/*
 * Collects stream-writer output in memory and encrypts it on request. The base class writes
 * through m_XmlBuffer into m_XmlText; both write methods then pick a crypter with writeCrypter,
 * encrypt into m_Encrypted with encryptText, and deliver that to a file or an array. The caller
 * must finish the document before calling either, since the text is taken as it stands.
 */
#include "cryptography/CEncryptedXMLWriter.h"

#include <QDataStream>

#include "cryptography/CAtomicFile.h"

#include "cryptography/IEncryption.h"
#include "threading/logging/CLogStream.h"

CEncryptedXMLWriter::CEncryptedXMLWriter(IEncryption *crypter) : m_Crypter(crypter), m_XmlBuffer(&m_XmlText)
{
    // The stream writer needs an open device before the first write, hence the order.
    m_XmlBuffer.open(QIODevice::WriteOnly);
    setDevice(&m_XmlBuffer);
}

CEncryptedXMLWriter::~CEncryptedXMLWriter() = default;

void CEncryptedXMLWriter::writeNumberElement(const QString &name, qint64 value)
{
    writeTextElement(name, QString::number(value));
}

IEncryption *CEncryptedXMLWriter::writeCrypter(IEncryption *crypter)
{
    if (m_XmlText.isEmpty()) {
        ZQ_CRITICAL << "nothing to encrypt ...";
        return nullptr;
    }
    if (!crypter)
        crypter = m_Crypter;
    if (!crypter) {
        ZQ_CRITICAL << "no encryption specified ...";
    }
    return crypter;
}

bool CEncryptedXMLWriter::encryptText(IEncryption *crypter)
{
    m_Encrypted.clear();
    if (!crypter->encrypt(m_XmlText, m_Encrypted)) {
        ZQ_CRITICAL << "failed to encrypt ...";
        return false;
    }
    return true;
}

bool CEncryptedXMLWriter::writeFileEncrypted(IEncryption *crypter, const CPath &path)
{
    crypter = writeCrypter(crypter);
    if (!crypter)
        return false;
    if (!encryptText(crypter))
        return false;

    QByteArray container;
    QDataStream stream(&container, QIODevice::WriteOnly);
    // Puts a four-byte length before the ciphertext, the container that
    // CEncryptedXMLReader::readFileEncrypted tries first.
    stream << m_Encrypted;
    QString errorText;
    // Owner-only whatever the umask: the documents hold account data.
    if (!CAtomicFile::write(path, container, QFileDevice::ReadOwner | QFileDevice::WriteOwner, &errorText)) {
        ZQ_CRITICAL << "failed to open/create" << path.toString() << errorText;
        return false;
    }
    return true;
}

bool CEncryptedXMLWriter::writeEncrypted(IEncryption *crypter, QByteArray *out)
{
    crypter = writeCrypter(crypter);
    if (!crypter)
        return false;
    if (!out) {
        ZQ_CRITICAL << "no array specified ...";
        return false;
    }
    // Cleared before encrypting, so a failure from here on leaves the array empty.
    out->clear();
    if (!encryptText(crypter))
        return false;
    *out = m_Encrypted;
    return true;
}
