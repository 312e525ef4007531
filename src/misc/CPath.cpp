#include "misc/CPath.h"

#include <QDebug>
#include <QDebugStateSaver>
#include <QDir>
#include <QHash>

#include <algorithm>
#include <utility>
#include <vector>

#include "threading/logging/CLogStream.h"

namespace {

const QChar s_Slash = QLatin1Char('/');
const QChar s_Backslash = QLatin1Char('\\');

// Windows path limits: a folder text (with its trailing separator) may hold
// 246 characters, a file text 258.
const int s_MaxDirectoryLength = 246;
const int s_MaxFileLength = 258;

bool isAsciiLetter(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// The text is a drive designator followed by nothing or by a separator.
bool beginsWithDriveRoot(const QString &text)
{
    if (text.length() < 2 || !isAsciiLetter(text.at(0)) || text.at(1) != QLatin1Char(':'))
        return false;
    return text.length() == 2 || text.at(2) == s_Slash;
}

QString toNativeSeparators(QString text)
{
    text.replace(s_Slash, s_Backslash);
    return text;
}

bool hasDotComponent(const QStringList &components)
{
    for (const QString &component : components) {
        if (CPath::isDotOrDotDot(component))
            return true;
    }
    return false;
}

bool isAliasCharacter(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

// A Windows 8.3 short alias (case-sensitive): six upper-case letters, digits
// or '_', '~' and a digit, optionally a dot and up to three such characters.
bool isShortAlias(const QString &name)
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

bool isReservedDeviceName(const QString &name)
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
    const QStringRef stem = name.leftRef(3);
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

[[maybe_unused]] const int s_MetaTypesRegistered = (CPath::registerMetaTypes(), 0);

} // namespace

CPath::CPath() = default;

CPath::CPath(const QString &text)
{
    parse(text);
}

CPath::CPath(const char *text)
{
    parse(QString::fromUtf8(text));
}

CPath::CPath(QLatin1String text)
{
    parse(QString(text));
}

CPath::CPath(const QUrl &url)
{
    if (!url.isLocalFile()) {
        ZQ_ASSERT(url.isLocalFile());
        return;
    }
    QString local = url.toLocalFile();
    // On Linux QUrl keeps the slash in front of a drive ("file:///C:/a" gives
    // "/C:/a"); drop it so that drive paths survive toUrl() and back.
    if (local.startsWith(s_Slash) && beginsWithDriveRoot(local.mid(1)))
        local.remove(0, 1);
    *this = fromNativePath(local);
}

CPath::CPath(const QStringList &elements)
{
    fromElements(elements);
}

CPath::~CPath() = default;

CPath CPath::fromNativePath(const QString &text)
{
    static const QString devicePrefix = QStringLiteral("\\\\.\\");
    static const QString longUncPrefix = QStringLiteral("\\\\?\\UNC\\");
    static const QString longPrefix = QStringLiteral("\\\\?\\");
    if (text.startsWith(devicePrefix))
        return CPath(text.mid(devicePrefix.length()));
    if (text.startsWith(longUncPrefix))
        return CPath(QStringLiteral("\\\\") + text.midRef(longUncPrefix.length()));
    if (text.startsWith(longPrefix))
        return CPath(text.mid(longPrefix.length()));
    return CPath(text);
}

bool CPath::parse(const QString &text)
{
    if (text.isEmpty())
        return true;
    QString converted = text;
    converted.replace(s_Backslash, s_Slash);
    QStringList components = converted.split(s_Slash, Qt::SkipEmptyParts);
    QString root = m_Root;
    if (isUNC(converted)) {
        if (components.isEmpty()) {
            ZQ_ASSERT(!components.isEmpty());
            return false;
        }
        root = QStringLiteral("//") + components.takeFirst().toUpper();
    } else if (converted.startsWith(s_Slash)) {
        root = QString(s_Slash);
    } else if (beginsWithDriveRoot(converted)) {
        if (components.isEmpty()) {
            ZQ_ASSERT(!components.isEmpty());
            return false;
        }
        if (!isDiskDesignator(components.first())) {
            ZQ_ASSERT(isDiskDesignator(components.first()));
            return false;
        }
        root = components.takeFirst().toUpper();
    }
    m_Root = root;
    m_Components = components;
    normalize();
    return true;
}

void CPath::normalize()
{
    if (!m_Root.isEmpty()) {
        while (!m_Components.isEmpty() && isDotOrDotDot(m_Components.first()))
            m_Components.removeFirst();
    }
    // Only "." and ".." components give the clean-path operation work: the
    // components themselves never hold separators or are empty.
    if (m_Components.isEmpty() || !hasDotComponent(m_Components))
        return;
    QString text = m_Components.join(s_Slash);
    for (;;) {
        const QString cleaned = QDir::cleanPath(text);
        if (cleaned == text)
            break;
        text = cleaned;
    }
    m_Components = text.split(s_Slash, Qt::SkipEmptyParts);
    // Cleaning folds a/.. to "."; below a root that is the root itself.
    if (!m_Root.isEmpty() && m_Components.size() == 1 && m_Components.first() == QLatin1String("."))
        m_Components.clear();
}

bool CPath::fromElements(const QStringList &elements)
{
    if (elements.isEmpty()) {
        *this = CPath();
        return true;
    }
    QString baseText = elements.first();
    baseText.replace(s_Backslash, s_Slash);
    CPath base;
    CPath rest;
    if (!base.parse(baseText) || !rest.parse(elements.mid(1).join(s_Slash)))
        return false;
    if (rest.isEmpty())
        *this = base;
    else if (rest.hasDriveOrUncRoot())
        *this = rest;
    else
        *this = base += rest;
    return true;
}

bool CPath::hasDriveOrUncRoot() const
{
    return hasDriveLetter() || isUNC();
}

// Text forms -----------------------------------------------------------------

QString CPath::toString(bool native, bool trailingSeparator) const
{
    if (isEmpty())
        return QString();
    QString text;
    if (!m_Root.isEmpty()) {
        text = m_Root;
        if (!text.endsWith(s_Slash))
            text += s_Slash;
    }
    text += m_Components.join(s_Slash);
    if (trailingSeparator && !text.endsWith(s_Slash))
        text += s_Slash;
    return native ? toNativeSeparators(text) : text;
}

QString CPath::toNativeString() const
{
    return toString(true, false);
}

QString CPath::getRootString(bool trailingSeparator, bool native) const
{
    if (m_Root.isEmpty())
        return QString();
    QString text = m_Root;
    if (trailingSeparator && !text.endsWith(s_Slash))
        text += s_Slash;
    return native ? toNativeSeparators(text) : text;
}

QString CPath::getComponentsString(bool trailingSeparator) const
{
    if (m_Components.isEmpty())
        return QString();
    QString text = m_Components.join(s_Slash);
    if (trailingSeparator)
        text += s_Slash;
    return text;
}

QString CPath::toFolderText() const
{
    if (m_Root.isEmpty() && !m_Components.isEmpty())
        return s_Slash + getComponentsString(true);
    return toString(false, true);
}

QString CPath::getFolderText() const
{
    if (isEmpty())
        return QString();
    if (m_Root.isEmpty())
        return s_Slash + getParentText();
    if (m_Root == QLatin1String("/") && m_Components.isEmpty())
        return QString();
    return getParentText();
}

QString CPath::getParentString(bool trailingSeparator, bool native) const
{
    if (isRootOnly())
        return getRootString(true, native);
    if (hasParent())
        return getParent().toString(native, trailingSeparator);
    return QString();
}

QString CPath::getParentText() const
{
    return getParentString(true, false);
}

QUrl CPath::toUrl() const
{
    return QUrl::fromLocalFile(toString());
}

// Parts ----------------------------------------------------------------------

bool CPath::isEmpty() const
{
    return m_Root.isEmpty() && m_Components.isEmpty();
}

bool CPath::isRootOnly() const
{
    return !m_Root.isEmpty() && m_Components.isEmpty();
}

bool CPath::isRelative() const
{
    return m_Root.isEmpty() && !m_Components.isEmpty();
}

bool CPath::hasDriveLetter() const
{
    return isDiskDesignator(m_Root);
}

bool CPath::isUNC() const
{
    return m_Root.length() > 2 && m_Root.startsWith(QLatin1String("//"));
}

int CPath::size() const
{
    return m_Components.size() + (m_Root.isEmpty() ? 0 : 1);
}

QString CPath::getName() const
{
    return m_Components.isEmpty() ? QString() : m_Components.last();
}

QString CPath::getLastElement() const
{
    return m_Components.isEmpty() ? m_Root : m_Components.last();
}

QString CPath::getFirstElement() const
{
    if (!m_Root.isEmpty())
        return m_Root;
    return m_Components.isEmpty() ? QString() : m_Components.first();
}

QString CPath::getNameOrRoot() const
{
    if (m_Components.isEmpty() && m_Root == QLatin1String("/"))
        return m_Root;
    return getName();
}

QString CPath::getBaseName() const
{
    const QString name = getName();
    if (isDotOrDotDot(name))
        return name;
    const int dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString CPath::getCompleteSuffix() const
{
    const QString name = getName();
    if (isDotOrDotDot(name))
        return QString();
    const int dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QStringList CPath::getElements(bool componentsOnly) const
{
    if (componentsOnly || m_Root.isEmpty())
        return m_Components;
    QStringList elements;
    elements.reserve(m_Components.size() + 1);
    elements.append(m_Root);
    elements.append(m_Components);
    return elements;
}

QList<QPair<QString, QString>> CPath::getNameFolderPairs() const
{
    QList<QPair<QString, QString>> pairs;
    CPath path = *this;
    while (!path.m_Components.isEmpty()) {
        pairs.append(qMakePair(path.getNameOrRoot(), path.getFolderText()));
        path.m_Components.removeLast();
    }
    return pairs;
}

// Navigation and change ---------------------------------------------------------

bool CPath::hasParent() const
{
    return size() > 1;
}

CPath CPath::getParent() const
{
    CPath parent = *this;
    if (hasParent())
        parent.removeLast();
    return parent;
}

void CPath::removeAt(int index)
{
    ZQ_ASSERT(((index >= 0) && (index < size())));
    if (index < 0 || index >= size())
        return;
    if (m_Root.isEmpty())
        m_Components.removeAt(index);
    else if (index == 0)
        m_Root.clear();
    else
        m_Components.removeAt(index - 1);
}

void CPath::removeLast()
{
    if (!isEmpty())
        removeAt(size() - 1);
}

QString CPath::takeAt(int index)
{
    ZQ_ASSERT(((index >= 0) && (index < size())));
    if (index < 0 || index >= size())
        return QString();
    const QString element = getElements().at(index);
    removeAt(index);
    return element;
}

void CPath::setName(const QString &str)
{
    replaceElement(qMax(size() - 1, 0), str);
}

void CPath::setFirstElement(const QString &str)
{
    replaceElement(0, str);
}

void CPath::replaceElement(int index, const QString &str)
{
    ZQ_ASSERT(!str.isEmpty());
    if (str.isEmpty())
        return;
    if (isEmpty()) {
        parse(str);
        return;
    }
    // Rebuilt from the element list, so a text with separators or "." and
    // ".." is split and normalised.
    QStringList elements = getElements();
    elements[index] = str;
    fromElements(elements);
}

void CPath::appendToName(const QString &text)
{
    if (text.isEmpty())
        return;
    if (isEmpty()) {
        parse(text);
        return;
    }
    if (isRootOnly()) {
        // A UNC root takes the text into its server name (//SERVER + X gives
        // //SERVERX); a drive gets its separator first.
        const QString rootText = hasDriveLetter() ? m_Root + s_Slash : m_Root;
        CPath appended;
        if (appended.parse(rootText + text))
            *this = appended;
        return;
    }
    setName(getLastElement() + text);
}

CPath &CPath::operator+=(const CPath &other)
{
    if (isEmpty()) {
        *this = other;
        return *this;
    }
    if (other.hasDriveOrUncRoot() || other.m_Components.isEmpty())
        return *this;
    m_Components.append(other.m_Components);
    normalize();
    return *this;
}

CPath operator+(const CPath &left, const CPath &right)
{
    CPath result = left;
    result += right;
    return result;
}

CPath CPath::resolve(const CPath &other) const
{
    if (other.hasDriveOrUncRoot() && !isRootOnly())
        return other;
    if (m_Root.isEmpty())
        return other;
    // The other's root is dropped, its components appended as they are.
    CPath result = *this;
    if (!other.m_Components.isEmpty()) {
        result.m_Components.append(other.m_Components);
        result.normalize();
    }
    return result;
}

CPath CPath::getRelativePath(const CPath &base) const
{
    if (isEmpty())
        return base;
    if (base.isEmpty())
        return *this;
    if (m_Root.isEmpty() != base.m_Root.isEmpty())
        return base;
    if (isUNC() != base.isUNC())
        return base;

    QString targetText = toString();
    QString baseText = base.toString();
    if (hasDriveLetter() || base.hasDriveLetter()) {
        const QString targetDrive = beginsWithDriveRoot(targetText) ? targetText.left(2) : QString();
        const QString ownBaseDrive = beginsWithDriveRoot(baseText) ? baseText.left(2) : QString();
        const QString baseDrive = ownBaseDrive.isEmpty() ? targetDrive : ownBaseDrive;
        if (targetDrive != baseDrive)
            return base;
        targetText.remove(0, targetDrive.length());
        baseText.remove(0, ownBaseDrive.length());
    }

    // Relative texts need no leading '/' here: splitting drops empty pieces.
    const QStringList targetPieces = targetText.split(s_Slash, Qt::SkipEmptyParts);
    const QStringList basePieces = baseText.split(s_Slash, Qt::SkipEmptyParts);
    const int shorter = qMin(targetPieces.size(), basePieces.size());
    int common = 0;
    while (common < shorter && targetPieces.at(common) == basePieces.at(common))
        ++common;

    QString text;
    for (int i = common; i < basePieces.size(); ++i)
        text += QLatin1String("../");
    text += targetPieces.mid(common).join(s_Slash);
    if (text.isEmpty())
        text = QStringLiteral(".");
    return CPath(text);
}

// Comparisons ------------------------------------------------------------------

bool CPath::operator==(const CPath &other) const
{
    return m_Root == other.m_Root && m_Components == other.m_Components;
}

bool CPath::operator!=(const CPath &other) const
{
    return !(*this == other);
}

bool CPath::operator<(const CPath &other) const
{
    return toString() < other.toString();
}

bool CPath::equalsCaseInsensitive(const CPath &other) const
{
    return toString().compare(other.toString(), Qt::CaseInsensitive) == 0;
}

bool CPath::endsWith(const CPath &other) const
{
    return toString().endsWith(other.toString(), Qt::CaseInsensitive);
}

bool CPath::isSubPath(const CPath &parent, Qt::CaseSensitivity caseSensitivity) const
{
    if (m_Root.isEmpty() != parent.m_Root.isEmpty())
        return false;
    if (m_Root.compare(parent.m_Root, caseSensitivity) != 0)
        return false;
    const int count = parent.m_Components.size();
    if (m_Components.size() < count)
        return false;
    for (int i = 0; i < count; ++i) {
        if (m_Components.at(i).compare(parent.m_Components.at(i), caseSensitivity) != 0)
            return false;
    }
    return true;
}

// Windows limits ------------------------------------------------------------------

bool CPath::isTooLong(bool isDirectory) const
{
    if (isEmpty())
        return false;
    // Linux absolute paths are held to the same limits as drive paths, so
    // that what is accepted here can be synced to a Windows member.
    if (m_Root != QLatin1String("/") && !hasDriveOrUncRoot()) {
        ZQ_ASSERT((hasDriveLetter() || isUNC()));
        return false;
    }
    const QString text = toString(false, isDirectory);
    if (isDirectory)
        return text.length() > s_MaxDirectoryLength;
    return getParentText().length() > s_MaxDirectoryLength || text.length() > s_MaxFileLength;
}

bool CPath::isFileNameInvalid(const QString &fileName, bool checkNormalForm)
{
    if (fileName.isEmpty()) {
        ZQ_ASSERT(!fileName.isEmpty());
        return true;
    }
    if (checkNormalForm && fileName != fileName.normalized(QString::NormalizationForm_C))
        return true;
    if (isShortAlias(fileName) || isReservedDeviceName(fileName))
        return true;
    const QChar last = fileName.at(fileName.length() - 1);
    if (last.isSpace() || last == QLatin1Char('.'))
        return true;
    return std::any_of(fileName.cbegin(), fileName.cend(), isForbiddenNameCharacter);
}

bool CPath::hasInvalidFileName() const
{
    for (const QString &component : m_Components) {
        if (isFileNameInvalid(component, false))
            return true;
    }
    return false;
}

bool CPath::isDiskDesignator(const QString &text)
{
    return text.length() == 2 && isAsciiLetter(text.at(0)) && text.at(1) == QLatin1Char(':');
}

bool CPath::isUNC(const QString &text)
{
    if (text.length() <= 2)
        return false;
    const auto isSeparator = [](QChar c) { return c == s_Slash || c == s_Backslash; };
    return isSeparator(text.at(0)) && isSeparator(text.at(1)) && text.at(2) != QLatin1Char('.');
}

bool CPath::isDotDot(const QString &text)
{
    return text == QLatin1String("..");
}

bool CPath::isDotOrDotDot(const QString &text)
{
    return text == QLatin1String(".") || text == QLatin1String("..");
}

// Lists -------------------------------------------------------------------------

CPathList CPath::toPathList(const QStringList &texts)
{
    CPathList paths;
    paths.reserve(texts.size());
    for (const QString &text : texts)
        paths.append(CPath(text));
    return paths;
}

CPathList CPath::fromNativePathList(const QStringList &texts)
{
    CPathList paths;
    paths.reserve(texts.size());
    for (const QString &text : texts)
        paths.append(fromNativePath(text));
    return paths;
}

void CPath::sortPaths(CPathList &paths)
{
    // Build each slash text once instead of twice per comparison.
    std::vector<std::pair<QString, CPath>> keyed;
    keyed.reserve(static_cast<size_t>(paths.size()));
    for (const CPath &path : qAsConst(paths))
        keyed.emplace_back(path.toString(), path);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    paths.clear();
    for (auto &entry : keyed)
        paths.append(std::move(entry.second));
}

void CPath::registerMetaTypes()
{
    qRegisterMetaType<CPath>("CPath");
    qRegisterMetaType<CPathList>("CPathList");
}

uint qHash(const CPath &path, uint seed)
{
    return qHash(path.toString(), seed);
}

QDebug operator<<(QDebug debug, const CPath &path)
{
    QDebugStateSaver saver(debug);
    debug.nospace().noquote() << '"' << path.toString() << '"';
    return debug;
}
