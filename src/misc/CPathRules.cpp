#include "misc/CPath.h"

#include <QByteArray>
#include <QStringRef>

#include <algorithm>

#include "threading/logging/CLogStream.h"

// The rules a path and its names must meet to be synced to every member: the
// Windows length limits and the names Windows refuses.

namespace {

const QChar s_RulesSeparator = QLatin1Char('/');

// Windows path limits: a folder text (with its trailing separator) may hold
// 246 characters, a file text 258.
const int s_MaxDirectoryLength = 246;
const int s_MaxFileLength = 258;
const int s_MaxComponentBytes = 255;

bool isAliasCharacter(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

// A Windows 8.3 short alias (case-sensitive): six upper-case letters, digits
// or '_', '~' and a digit, optionally a dot and up to three such characters.
bool isShortAlias(const QStringRef &name)
{
    const int length = name.length();
    if (length < 8 || length > 12)
        return false;
    for (int i = 0; i < 6; ++i) {
        if (!isAliasCharacter(name.at(i)))
            return false;
    }
    const ushort digit = name.at(7).unicode();
    if (name.at(6) != QLatin1Char('~') || digit < '0' || digit > '9')
        return false;
    if (length == 8)
        return true;
    if (name.at(8) != QLatin1Char('.'))
        return false;
    for (int i = 9; i < length; ++i) {
        if (!isAliasCharacter(name.at(i)))
            return false;
    }
    return true;
}

bool isReservedDeviceName(const QStringRef &name)
{
    static const char *const fixed[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
    for (const char *device : fixed) {
        if (name.compare(QLatin1String(device), Qt::CaseInsensitive) == 0)
            return true;
    }
    if (name.length() != 4)
        return false;
    const ushort digit = name.at(3).unicode();
    if (digit < '1' || digit > '9')
        return false;
    const QStringRef stem = name.left(3);
    return stem.compare(QLatin1String("COM"), Qt::CaseInsensitive) == 0
        || stem.compare(QLatin1String("LPT"), Qt::CaseInsensitive) == 0;
}

bool isForbiddenNameCharacter(QChar c)
{
    switch (c.unicode()) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '\\':
    case '/':
    case '|':
    case '*':
    case '?':
        return true;
    default:
        return c.unicode() <= 0x1F;
    }
}

bool isNameInvalid(const QStringRef &name)
{
    if (isShortAlias(name) || isReservedDeviceName(name))
        return true;
    const QChar last = name.at(name.length() - 1);
    if (last.isSpace() || last == QLatin1Char('.'))
        return true;
    return std::any_of(name.cbegin(), name.cend(), isForbiddenNameCharacter);
}

} // namespace

bool CPath::isTooLong(bool isDirectory) const
{
    if (isEmpty())
        return false;
    // Linux absolute paths are held to the same limits as drive paths, so
    // that what is accepted here can be synced to a Windows member.
    if (m_RootLength != 1 && !hasDriveOrUncRoot()) {
        ZQ_ASSERT((hasDriveLetter() || isUNC()));
        return false;
    }
    // No Linux file system holds a name longer than 255 bytes.
    if (hasComponentLongerThan(s_MaxComponentBytes))
        return true;
    const int length = m_Text.length() + (isDirectory && !m_Text.endsWith(s_RulesSeparator) ? 1 : 0);
    if (isDirectory)
        return length > s_MaxDirectoryLength;
    return getParentText().length() > s_MaxDirectoryLength || length > s_MaxFileLength;
}

bool CPath::hasComponentLongerThan(int maxBytes) const
{
    const int length = m_Text.length();
    int start = componentsStart();
    for (int i = start; i <= length; ++i) {
        if (i < length && m_Text.at(i) != s_RulesSeparator)
            continue;
        // UTF-8 takes at least one byte per UTF-16 unit: only longer texts
        // need encoding.
        if (i - start > maxBytes / 3 && m_Text.midRef(start, i - start).toUtf8().size() > maxBytes)
            return true;
        start = i + 1;
    }
    return false;
}

bool CPath::isFileNameInvalid(const QString &fileName, bool checkNormalForm)
{
    if (fileName.isEmpty()) {
        ZQ_ASSERT(!fileName.isEmpty());
        return true;
    }
    if (checkNormalForm && fileName != fileName.normalized(QString::NormalizationForm_C))
        return true;
    return isNameInvalid(QStringRef(&fileName));
}

bool CPath::hasInvalidFileName() const
{
    const int length = m_Text.length();
    int start = componentsStart();
    for (int i = start; i < length; ++i) {
        if (m_Text.at(i) != s_RulesSeparator)
            continue;
        if (isNameInvalid(m_Text.midRef(start, i - start)))
            return true;
        start = i + 1;
    }
    return start < length && isNameInvalid(m_Text.midRef(start));
}
