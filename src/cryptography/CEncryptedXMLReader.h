#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QMap>
#include <QString>

#include "misc/CPath.h"

class IEncryption;
class QIODevice;

// Reads an XML document encrypted with a data crypter (a file holding a
// serialised byte array, bare crypter output, or a byte array) and answers
// lookups by tag name. Plain XML beginning "<?xml version=" is accepted too,
// unless the reader is told to require the encrypted form.
class CEncryptedXMLReader
{
public:
    // crypter: the default crypter, may be null, not owned.
    explicit CEncryptedXMLReader(IEncryption *crypter = nullptr);
    virtual ~CEncryptedXMLReader();

    // Refuse plain XML (for documents that must only ever be stored
    // encrypted, such as the login record and the server lists).
    void setRequireEncrypted(bool require) { m_RequireEncrypted = require; }

    // A null crypter means the default one.
    bool readFileEncrypted(const CPath &path, IEncryption *crypter = nullptr);
    bool readEncrypted(QIODevice *device, IEncryption *crypter = nullptr);
    bool readEncrypted(const QByteArray &data, IEncryption *crypter = nullptr);
    bool loadInUnencryptedXMLByString(const QString &xml);

    // The text of the first element with that tag name anywhere.
    bool getValue(const QString &tagName, QString &value);
    QString getStringValue(const QString &tagName, const QString &defaultValue = QString());
    uint getUIntValue(const QString &tagName, uint defaultValue = 0);
    int getIntValue(const QString &tagName, int defaultValue = 0);
    qint64 getLongLongValue(const QString &tagName, int defaultValue = 0);
    quint64 getULongLongValue(const QString &tagName, int defaultValue = 0);
    // Adds the attributes of the first element with that tag name.
    bool getAttributes(const QString &tagName, QMap<QString, QString> &attributes);
    bool getDocument(QDomDocument &document);

    bool isLoaded() const { return m_Loaded; }
    // The file of the last successful readFileEncrypted.
    CPath getPath() const { return m_Path; }

private:
    void reset();
    // The crypter to use (the argument, else the default) after a reset; null
    // and a log line when there is none.
    IEncryption *beginRead(IEncryption *crypter);
    bool decryptAndParse(IEncryption *crypter);
    bool findElement(const QString &tagName, QDomElement &element);

    IEncryption *m_Crypter;
    bool m_RequireEncrypted = false;
    QByteArray m_Decrypted;
    QByteArray m_Raw;
    QDomDocument m_Document;
    bool m_Loaded = false;
    CPath m_Path;
};
