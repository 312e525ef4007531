/*
 * Keeps the entries of an INI file in one sorted map under keys of the form "group/name". Text
 * comes in from a file through read(), which decrypts it, or as bytes through the second
 * constructor; both end in parse(), which replaces the whole map. The accessors complete a plain
 * name with the group last set, while getBytes() turns the map back into text and encrypts it if
 * asked. Keys are split at their first slash, so a group name must not contain one, but a name
 * may.
 */
#include "IniFile/CIniFile.h"

#include "cryptography/CSignature.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "fs/CFile.h"
#include "threading/logging/CLogStream.h"

CIniFile::CIniFile(const CPath &path, bool read, bool encrypted, bool isSigned)
    : m_Path(path)
    , m_Encrypted(encrypted)
    , m_Signed(isSigned)
{
    // The parameter hides the method of the same name, hence this->. A failure is only logged and
    // leaves an object without entries.
    if (read && !this->read()) {
        ZQ_CRITICAL << "Unable to read" << m_Path.toString();
    }
}

// The content has to be plain text already: here the encrypted flag matters only for getBytes().
CIniFile::CIniFile(const QByteArray &content, const CPath &path, bool encrypted, bool isSigned)
    : m_Path(path)
    , m_Encrypted(encrypted)
    , m_Signed(isSigned)
{
    parse(content);
}

CIniFile::~CIniFile() = default;

// Settles what a replacement cut short left behind. If the file itself exists it wins and the
// temporary one is deleted; if only the temporary one exists it takes the file's name. Although
// const, this changes the disk.
void CIniFile::repairInterruptedReplacement() const
{
    CPath temporary = m_Path;
    temporary.appendToName(QStringLiteral("-tmp"));
    if (!CFile::exists(temporary))
        return;
    if (CFile::exists(m_Path))
        CFile::remove(temporary);
    else
        CFile::rename(temporary, m_Path);
}

bool CIniFile::read()
{
    // Must run before the file is opened, or a file that exists only under its temporary name
    // would count as missing.
    repairInterruptedReplacement();

    CFile file(m_Path);
    if (!file.open(QIODevice::ReadOnly)) {
        ZQ_CRITICAL << "Failed to open" << m_Path.toString();
        return false;
    }
    QByteArray content = file.readAll();
    file.close();
    // An empty file counts as a failure, and entries loaded earlier stay as they were because
    // parse() is not reached.
    if (content.isEmpty()) {
        ZQ_WARNING << "Failed to read (or is empty)" << m_Path.toString();
        return false;
    }
    if (m_Encrypted) {
        QByteArray plain;
        CStaticMasterCrypter crypter;
        // The result goes into a separate buffer, so after a failed decryption the content is
        // still intact and is read as plain text.
        if (crypter.decrypt(content, plain)) {
            content = plain;
        } else {
            ZQ_WARNING << "Failed to decrypt (reading as plain text)" << m_Path.toString();
        }
    }
    parse(content);
    return true;
}

void CIniFile::parse(const QByteArray &content)
{
    QByteArray data = content;
    if (m_Signed) {
        // The check needs the content with its signature, so it comes before the split. Its result
        // is only stored: entries are loaded whatever it says, and callers have to look at the
        // state.
        m_SignatureState = CSignature::checkSignature(content);
        data = CSignature::splitDataFromSignature(content).first;
    }

    const int nul = data.indexOf('\0');
    if (nul >= 0) {
        ZQ_WARNING << "Ignoring everything after a NUL byte at offset" << nul << "in" << m_Path.toString();
        data.truncate(nul);
    }
    const QString text = QString::fromUtf8(data);
    m_Entries.clear();

    // One pass over the text: each line is looked at once, so the time grows
    // with the size of the file, not with its square.
    QString section;
    int lineNumber = 0;
    int warnings = 0;
    // Logs the first MaxLineWarnings faults, then one closing notice, then nothing, so a badly
    // damaged file cannot flood the log.
    const auto warnAbout = [&](const char *problem) {
        if (++warnings <= MaxLineWarnings) {
            ZQ_WARNING << "Line" << lineNumber << "of" << m_Path.toString() << problem;
        } else if (warnings == MaxLineWarnings + 1) {
            ZQ_WARNING << "Further faulty lines of" << m_Path.toString() << "are not reported";
        }
    };
    for (int start = 0; start < text.size();) {
        int end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        // Trimming also removes the "\r" of Windows line ends.
        const QStringRef line = text.midRef(start, end - start).trimmed();
        start = end + 1;
        ++lineNumber;

        // Only "#" starts a comment; a line ";a=1" becomes an entry with the key ";a".
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // "[Main]" has its bracket at 5, so mid(1, 4) gives "Main"; an unclosed "[Main" gives
            // the same. Text after the bracket is ignored.
            const int close = line.indexOf(QLatin1Char(']'));
            section = (close < 0 ? line.mid(1) : line.mid(1, close - 1)).toString();
            continue;
        }
        // Only the first "=" separates, so "url = a=b" gives the key "url" and the value "a=b".
        const int separator = line.indexOf(QLatin1Char('='));
        QString key;
        QString value;
        if (separator < 0) {
            // Taken as a key without value; the line number tells where.
            warnAbout("has no \"=\"");
            key = line.toString();
        } else {
            key = line.left(separator).trimmed().toString();
            value = line.mid(separator + 1).trimmed().toString();
            if (key.isEmpty())
                warnAbout("has an empty key");
        }
        // A repeated key keeps its last value, and a section that appears twice is merged. Entries
        // before the first section get an empty group, as in "/key".
        m_Entries.insert(section + QLatin1Char('/') + key, value);
    }
}

// Writes the entries in key order, so comments and the order of the file read are not kept. "/a" =
// 1 and "Net/b" = 2 become "a=1", an empty line, "[Net]" and "b=2".
QByteArray CIniFile::getBytes() const
{
    QByteArray text;
    QString previousGroup;
    bool first = true;
    for (auto it = m_Entries.constBegin(); it != m_Entries.constEnd(); ++it) {
        const int slash = it.key().indexOf(QLatin1Char('/'));
        const QString group = it.key().left(slash);
        const QString name = it.key().mid(slash + 1);
        if (first || group != previousGroup) {
            if (!first)
                text += "\r\n";
            if (!group.isEmpty())
                text += '[' + group.toUtf8() + "]\r\n";
        }
        QByteArray value = it.value().toUtf8();
        const int nul = value.indexOf('\0');
        // parse() drops everything after a NUL, so one inside a value would cost all later entries
        // on the next read.
        if (nul >= 0)
            value.truncate(nul);
        text += name.toLatin1() + '=' + value + "\r\n";
        previousGroup = group;
        first = false;
    }

    if (!m_Encrypted)
        return text;
    QByteArray encrypted;
    CStaticMasterCrypter crypter;
    if (!crypter.encrypt(text, encrypted)) {
        ZQ_CRITICAL << "Failed to encrypt" << m_Path.toString();
        // The empty result stands for failure and must not be written over an existing file.
        return QByteArray();
    }
    return encrypted;
}

// With the group "Net", "b" becomes "Net/b", while a key that has a slash ignores the group.
// Without a group it becomes "/b", the form parse() gives entries outside a section.
QString CIniFile::qualify(const QString &key) const
{
    if (key.contains(QLatin1Char('/')))
        return key;
    return m_Group + QLatin1Char('/') + key;
}

void CIniFile::setGroup(const QString &group)
{
    m_Group = group;
}

// The default applies only to a missing key; a key with an empty value returns the empty text.
QString CIniFile::value(const QString &key, const QString &defaultValue) const
{
    return m_Entries.value(qualify(key), defaultValue);
}

void CIniFile::setValue(const QString &key, const QString &value)
{
    m_Entries.insert(qualify(key), value);
}

void CIniFile::remove(const QString &key)
{
    m_Entries.remove(qualify(key));
}

QStringList CIniFile::getGroups() const
{
    // The keys are sorted, so the entries of a group stand together.
    QStringList groups;
    for (auto it = m_Entries.constBegin(); it != m_Entries.constEnd(); ++it) {
        const QString group = it.key().left(it.key().indexOf(QLatin1Char('/')));
        if (groups.isEmpty() || groups.constLast() != group)
            groups.append(group);
    }
    return groups;
}

// A null group returns all entries, while an empty but non-null one returns only those outside a
// section.
QList<CIniFile::Entry> CIniFile::getEntries(const QString &group) const
{
    QList<Entry> entries;
    for (auto it = m_Entries.constBegin(); it != m_Entries.constEnd(); ++it) {
        const int slash = it.key().indexOf(QLatin1Char('/'));
        Entry entry { it.key().left(slash), it.key().mid(slash + 1), it.value() };
        if (group.isNull() || entry.group == group)
            entries.append(entry);
    }
    return entries;
}
