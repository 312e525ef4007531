#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "misc/CPath.h"

// A small key=value text with bracketed sections, held in memory. The whole
// content may be encrypted with the static master crypter, and may carry a
// detached signature after its last blank line. Keys are qualified as
// "group/key"; keys outside any section as "/key".
//
// The object writes no file: its owner writes getBytes() (through a "-tmp"
// copy and a rename). read() repairs such a replacement left half done.
class CIniFile
{
public:
    enum SignatureState { eSignatureInvalid = 0, eSignatureValid = 1, eSignatureNotVerified = 2 };

    struct Entry
    {
        QString group;
        QString key;
        QString value;
    };

    // Faulty lines reported one by one per parse; the rest are counted.
    static constexpr int MaxLineWarnings = 20;

    CIniFile(const CPath &path, bool read, bool encrypted, bool isSigned);
    // Parses content without decrypting it.
    CIniFile(const QByteArray &content, const CPath &path, bool encrypted, bool isSigned);
    virtual ~CIniFile();

    bool read();
    QByteArray getBytes() const;

    void setGroup(const QString &group);
    QString value(const QString &key, const QString &defaultValue = QString()) const;
    void setValue(const QString &key, const QString &value);
    void remove(const QString &key);
    QStringList getGroups() const;
    // A null group gives the entries of every group; the empty (non-null)
    // group the keys outside any section.
    QList<Entry> getEntries(const QString &group = QString()) const;
    bool isEmpty() const { return m_Entries.isEmpty(); }
    int getSignatureState() const { return m_SignatureState; }
    CPath getPath() const { return m_Path; }

private:
    QString qualify(const QString &key) const;
    void parse(const QByteArray &content);
    void repairInterruptedReplacement() const;

    CPath m_Path;
    bool m_Encrypted;
    bool m_Signed;
    int m_SignatureState = eSignatureNotVerified;
    QString m_Group;
    QMap<QString, QString> m_Entries;
};
