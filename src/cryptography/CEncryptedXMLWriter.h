#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QXmlStreamWriter>

#include "misc/CPath.h"

class IEncryption;

// Builds an XML document with the ordinary stream-writer calls and encrypts
// the finished text into a file (a serialised byte array holding the
// crypter's output) or into a byte array (the crypter's output alone).
class CEncryptedXMLWriter : public QXmlStreamWriter
{
public:
    // crypter: the default crypter, may be null, not owned.
    explicit CEncryptedXMLWriter(IEncryption *crypter = nullptr);
    virtual ~CEncryptedXMLWriter();

    // A text element holding the decimal value.
    void writeNumberElement(const QString &name, qint64 value);

    // Encrypts what has been written and replaces the file at path with it
    // (written to a temporary file first, then renamed into place), readable
    // and writable by the owner only. A path that is a symbolic link is
    // refused. A null crypter means the default one.
    bool writeFileEncrypted(IEncryption *crypter, const CPath &path);
    // Encrypts what has been written into *out.
    bool writeEncrypted(IEncryption *crypter, QByteArray *out);

private:
    // The crypter to use (the argument, else the default); null and a log
    // line when there is none or nothing has been written.
    IEncryption *writeCrypter(IEncryption *crypter);
    bool encryptText(IEncryption *crypter);

    IEncryption *m_Crypter;
    QByteArray m_XmlText;
    QBuffer m_XmlBuffer;
    QByteArray m_Encrypted;
};
