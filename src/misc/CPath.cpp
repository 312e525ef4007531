/*
 * Parses path texts into one normalised slash text plus a root length, and answers everything else
 * by looking into that text. Building runs through parse(), fromLocalPath() or assign();
 * normalize() then folds "." and ".." components where there are any. Texts already in final form
 * take a short cut through canonicalRootLength() and keep their storage. Editing methods either
 * cut or extend the text directly or split it into elements, change the list and assemble it again
 * with assign(). m_Text and m_RootLength must always change together, since componentsStart()
 * derives the start of the components from the root length alone.
 */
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

// Limited to ASCII so that only A to Z and a to z can form a drive designator; QChar's own letter
// test would also accept other alphabets.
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

// Works on raw characters, so that scanning a path needs no string for each component.
bool isDotPiece(const QChar *piece, int length)
{
    return (length == 1 && piece[0] == QLatin1Char('.'))
        || (length == 2 && piece[0] == QLatin1Char('.') && piece[1] == QLatin1Char('.'));
}

// The loop runs one step past the last character so that the final piece is tested too. For "a/.."
// it tests "a" at i = 1, sets start to 2, and tests ".." at i = 4.
bool hasDotComponent(const QStringRef &components)
{
    const QChar *data = components.constData();
    const int length = components.length();
    int start = 0;
    for (int i = 0; i <= length; ++i) {
        if (i == length || data[i] == s_Slash) {
            if (isDotPiece(data + start, i - start))
                return true;
            start = i + 1;
        }
    }
    return false;
}

bool hasDotComponent(const QStringList &components)
{
    for (const QString &component : components) {
        if (CPath::isDotOrDotDot(component))
            return true;
    }
    return false;
}

// The root length of a text that is already in the form toString() gives
// (separators '/', none doubled or trailing, no "." or ".." components, the
// root upper case), else -1. Such a text is kept as it is, storage shared.
int canonicalRootLength(const QString &text)
{
    const QChar *data = text.constData();
    const int length = text.length();
    int rootLength = 0;
    int start = 0;
    if (length >= 2 && data[0] == s_Slash && data[1] == s_Slash) {
        // A '.' after two slashes is no server name, in agreement with isUNC(). The full parse
        // then reads "//./x" as root "/" with the components "." and "x", which gives "/x".
        if (length == 2 || data[2] == QLatin1Char('.'))
            return -1;
        int end = 2;
        for (; end < length && data[end] != s_Slash; ++end) {
            const ushort u = data[end].unicode();
            // A lower-case letter needs upper-casing, and a non-ASCII one may need it, so both go
            // to the full parse, which calls toUpper(). Only a server name that is certainly
            // unchanged passes here.
            if (u == '\\' || u >= 0x80 || (u >= 'a' && u <= 'z'))
                return -1;
        }
        if (end == 2 || end == length)
            return -1; // no server, or a bare UNC root (which reads "//SERVER/")
        // For "//SERVER/a" the scan stops at 8, so the root is the first 8 characters and the
        // components start at 9.
        rootLength = end;
        start = end + 1;
    } else if (length >= 1 && data[0] == s_Slash) {
        rootLength = 1;
        start = 1;
    } else if (length >= 2 && isAsciiLetter(data[0]) && data[1] == QLatin1Char(':')) {
        if (length == 2)
            return -1; // a bare drive reads "C:/"
        // Without a separator after the colon, as in "C:x", there is no drive root: rootLength and
        // start stay 0 and the text is checked as a relative path.
        if (data[2] == s_Slash) {
            if (data[0].unicode() >= 'a')
                return -1;
            rootLength = 2;
            start = 3;
        }
    } else if (length == 0) {
        return -1;
    }
    // Only a root and its separator are left, as in "/" (1), "C:/" (2) or "//SERVER/" (8). This
    // must come before the loop, which would take the empty rest for a doubled separator and
    // refuse it.
    if (start == length)
        return rootLength > 0 ? rootLength : -1;
    int pieceStart = start;
    // Going up to i == length checks the last piece as well. A trailing slash shows up there as a
    // piece of length 0, just as "a//b" does in the middle, and both are refused.
    for (int i = start; i <= length; ++i) {
        if (i == length || data[i] == s_Slash) {
            const int pieceLength = i - pieceStart;
            if (pieceLength == 0 || isDotPiece(data + pieceStart, pieceLength))
                return -1;
            pieceStart = i + 1;
        } else if (data[i] == s_Backslash) {
            // A backslash counts as a separator in parse(), so the text would have to be split
            // there. fromLocalPath() gets the same -1 but keeps the character in its slow branch,
            // which splits at '/' only.
            return -1;
        }
    }
    return rootLength;
}

// folder, a separator unless folder ends in one, then name; sized exactly.
QString joined(const QString &folder, const QStringRef &name)
{
    // A bare root such as "/" or "C:/" already ends in a slash; a second one would put an empty
    // component into the text.
    const bool separator = !folder.endsWith(s_Slash);
    QString text;
    text.reserve(folder.length() + (separator ? 1 : 0) + name.length());
    text.append(folder);
    if (separator)
        text.append(s_Slash);
    text.append(name);
    return text;
}

// The comma expression runs the registration while statics are initialised and yields 0 for the
// constant, whose value is not used.
[[maybe_unused]] const int s_MetaTypesRegistered = (CPath::registerMetaTypes(), 0);

} // namespace

CPath::CPath() = default;

// A malformed text leaves the path empty, because parse() changes nothing when it fails and its
// result is not passed on.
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
    // This test has to come before the shorter "\\?\" one, which matches the same texts:
    // "\\?\UNC\srv\a" would otherwise lose only 4 characters and become the relative path
    // "UNC/srv/a". Putting two backslashes in front gives "\\srv\a", which parses to "//SRV/a".
    if (text.startsWith(longUncPrefix))
        return CPath(QStringLiteral("\\\\") + text.midRef(longUncPrefix.length()));
    if (text.startsWith(longPrefix))
        return CPath(text.mid(longPrefix.length()));
    return CPath(text);
}

CPath CPath::fromLocalPath(const QString &text)
{
    CPath path;
    if (text.isEmpty())
        return path;
    const bool rooted = text.startsWith(s_Slash);
    const int rootLength = canonicalRootLength(text);
    // The short cut counts only if the root found is one a local text can have: "/" or none.
    // "C:/a" yields 2 where 0 is expected, so it goes on to the split and becomes a relative path
    // with the components "C:" and "a".
    if (rootLength == (rooted ? 1 : 0)) {
        path.m_Text = text;
        path.m_RootLength = rootLength;
        return path;
    }
    path.assign(rooted ? QString(s_Slash) : QString(), text.split(s_Slash, Qt::SkipEmptyParts));
    path.normalize();
    return path;
}

CPath CPath::childPath(const QString &name) const
{
    // Refusing these names here is what allows the child to be built without normalize(): the
    // joined text can gain no dot component, no empty component and no extra separator. A name
    // with '\' is accepted and stays one component.
    if (isEmpty() || name.isEmpty() || isDotOrDotDot(name) || name.contains(s_Slash))
        return CPath();
    CPath child;
    child.m_RootLength = m_RootLength;
    child.m_Text = joined(m_Text, QStringRef(&name));
    return child;
}

// An empty text counts as success and changes nothing. Otherwise the text is kept whole if it is
// in final form, or split, given a root and normalised. The members are assigned only after the
// checks, so a failure leaves the old value.
bool CPath::parse(const QString &text)
{
    if (text.isEmpty())
        return true;
    // The short cut replaces both members, root included. It is therefore limited to an empty
    // path, as the slow way keeps the present root when the text brings none.
    const int rootLength = isEmpty() ? canonicalRootLength(text) : -1;
    if (rootLength >= 0) {
        m_Text = text;
        m_RootLength = rootLength;
        return true;
    }
    QString converted = text;
    converted.replace(s_Backslash, s_Slash);
    QStringList components = converted.split(s_Slash, Qt::SkipEmptyParts);
    QString root = rootText();
    if (isUNC(converted)) {
        // Reached by a text of separators alone, such as "///": it passes the isUNC() test but
        // holds no server name.
        if (components.isEmpty()) {
            ZQ_ASSERT(!components.isEmpty());
            return false;
        }
        // The server name moves out of the components into the root: "\\srv\a" gives the root
        // "//SRV" and the single component "a". Upper-casing makes paths that differ only in the
        // case of the server compare equal.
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
    assign(root, components);
    normalize();
    return true;
}

// Sets both members at once. Root "C:" with a and b gives "C:/a/b"; without components it gives
// "C:/", so a path with a root always has a separator after it, which componentsStart() relies on.
// Names are not examined, so callers run normalize() where "." or ".." may occur.
void CPath::assign(const QString &root, const QStringList &components)
{
    m_RootLength = root.length();
    if (root.isEmpty()) {
        m_Text = components.join(s_Slash);
        return;
    }
    // An upper bound for a single allocation: "C:" with a and b reserves 2 + 1 + 2 + 2 = 7
    // characters for the 6 of "C:/a/b".
    int length = root.length() + 1;
    for (const QString &component : components)
        length += component.length() + 1;
    QString text;
    text.reserve(length);
    text += root;
    if (!root.endsWith(s_Slash))
        text += s_Slash;
    for (int i = 0; i < components.size(); ++i) {
        if (i > 0)
            text += s_Slash;
        text += components.at(i);
    }
    m_Text = text;
}

void CPath::normalize()
{
    // Only "." and ".." components give normalising work: the components
    // themselves never hold separators or are empty.
    if (!hasDotComponent(componentsRef()))
        return;
    // Root and components are copied out first, because assign() at the end rewrites the text they
    // come from. Only the components pass through cleanPath(), so it never sees the root.
    const QString root = rootText();
    QStringList components = getElements(true);
    // Leading dot components directly below a root have nothing to climb to and are dropped:
    // "C:/../a" becomes "C:/a". In a relative path they carry meaning, so "../a" keeps its "..".
    if (!root.isEmpty()) {
        while (!components.isEmpty() && isDotOrDotDot(components.first()))
            components.removeFirst();
    }
    if (!components.isEmpty() && hasDotComponent(components)) {
        QString text = components.join(s_Slash);
        // Cleaning is repeated until the text stops changing, so the result is one that
        // cleanPath() leaves alone.
        for (;;) {
            const QString cleaned = QDir::cleanPath(text);
            if (cleaned == text)
                break;
            text = cleaned;
        }
        components = text.split(s_Slash, Qt::SkipEmptyParts);
        // Cleaning folds a/.. to "."; below a root that is the root itself.
        if (!root.isEmpty() && components.size() == 1 && components.first() == QLatin1String("."))
            components.clear();
    }
    assign(root, components);
}

// The first element supplies the root and the others are parsed as one joined text: "C:", "a", "b"
// gives "C:/" and "a/b", together "C:/a/b". If the rest has a drive or UNC root of its own, it
// replaces the first element. Both parses finish before this path is assigned, so a malformed
// element changes nothing.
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

// The root "/" has length 1 and is left out on purpose: a path such as "/b" may still be appended
// to another one, while a drive or UNC root may not.
bool CPath::hasDriveOrUncRoot() const
{
    return m_RootLength >= 2;
}

// The root "/" is its own separator, so components start at 1; after "C:" or "//SERVER" one
// separator has to be skipped. "C:/a" gives 3, a relative path 0.
int CPath::componentsStart() const
{
    return m_RootLength <= 1 ? m_RootLength : m_RootLength + 1;
}

// A view into m_Text without a copy; it must not be used as the old components once m_Text has
// changed.
QStringRef CPath::componentsRef() const
{
    return m_Text.midRef(componentsStart());
}

QString CPath::rootText() const
{
    return m_Text.left(m_RootLength);
}

// Components are never empty, so n separators mean n + 1 components: "C:/a/b" holds one between
// its components and counts 2.
int CPath::componentCount() const
{
    const QStringRef components = componentsRef();
    return components.isEmpty() ? 0 : components.count(s_Slash) + 1;
}

// Text forms -----------------------------------------------------------------

QString CPath::toString(bool native, bool trailingSeparator) const
{
    // Returns the stored text itself when nothing has to be added or converted. An empty path
    // stays empty even with trailingSeparator, since a lone "/" would mean the root.
    if (!native && (!trailingSeparator || m_Text.isEmpty() || m_Text.endsWith(s_Slash)))
        return m_Text;
    QString text = m_Text;
    if (trailingSeparator && !text.isEmpty() && !text.endsWith(s_Slash))
        text += s_Slash;
    return native ? toNativeSeparators(text) : text;
}

QString CPath::toNativeString() const
{
    return toString(true, false);
}

QString CPath::getRootString(bool trailingSeparator, bool native) const
{
    if (m_RootLength == 0)
        return QString();
    QString text = rootText();
    if (trailingSeparator && !text.endsWith(s_Slash))
        text += s_Slash;
    return native ? toNativeSeparators(text) : text;
}

QString CPath::getComponentsString(bool trailingSeparator) const
{
    const QStringRef components = componentsRef();
    if (components.isEmpty())
        return QString();
    QString text = components.toString();
    if (trailingSeparator)
        text += s_Slash;
    return text;
}

// Relative paths get a leading slash, so "a/b" reads "/a/b/", while "C:/a" reads "C:/a/". The
// empty path is not relative and gives an empty text.
QString CPath::toFolderText() const
{
    if (isRelative())
        return s_Slash + getComponentsString(true);
    return toString(false, true);
}

QString CPath::getFolderText() const
{
    if (isEmpty())
        return QString();
    if (m_RootLength == 0)
        return s_Slash + getParentText();
    // Only the bare "/" is singled out; a bare "C:/" goes on to getParentText() and gives "C:/".
    if (m_RootLength == 1 && isRootOnly())
        return QString();
    return getParentText();
}

// A bare root answers with itself and always with its separator, whatever trailingSeparator says.
// A single relative component has no parent and gives an empty text.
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
    return m_Text.isEmpty();
}

bool CPath::isRootOnly() const
{
    return m_RootLength > 0 && componentsStart() >= m_Text.length();
}

bool CPath::isRelative() const
{
    return m_RootLength == 0 && !m_Text.isEmpty();
}

// The root length doubles as the kind of root: a drive takes exactly 2 characters, and a UNC root
// at least 3, as it is "//" plus a server name that is not empty.
bool CPath::hasDriveLetter() const
{
    return m_RootLength == 2;
}

bool CPath::isUNC() const
{
    return m_RootLength > 2;
}

int CPath::size() const
{
    return componentCount() + (m_RootLength > 0 ? 1 : 0);
}

QString CPath::getName() const
{
    const int start = componentsStart();
    if (start >= m_Text.length())
        return QString();
    const int slash = m_Text.lastIndexOf(s_Slash);
    // A last slash in front of the components belongs to the root: in "C:/x" it is at 2 and start
    // is 3, so the name runs from start. For a lone "x" the search gives -1, which falls under the
    // same case.
    return slash < start ? m_Text.mid(start) : m_Text.mid(slash + 1);
}

QString CPath::getLastElement() const
{
    return isRootOnly() ? rootText() : getName();
}

QString CPath::getFirstElement() const
{
    if (m_RootLength > 0)
        return rootText();
    const int slash = m_Text.indexOf(s_Slash);
    return slash < 0 ? m_Text : m_Text.left(slash);
}

QString CPath::getNameOrRoot() const
{
    if (m_RootLength == 1 && isRootOnly())
        return rootText();
    return getName();
}

// Cuts at the first dot, and getCompleteSuffix() takes what follows it: "a.tar.gz" splits into "a"
// and "tar.gz", ".conf" into an empty base name and "conf".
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

// A root is element 0 and shifts the components by one. removeAt(), takeAt() and replaceElement()
// count their index in this list.
QStringList CPath::getElements(bool componentsOnly) const
{
    QStringList elements;
    if (!componentsOnly && m_RootLength > 0)
        elements.append(rootText());
    const QStringRef components = componentsRef();
    if (components.isEmpty())
        return elements;
    const QVector<QStringRef> pieces = components.split(s_Slash);
    elements.reserve(elements.size() + pieces.size());
    for (const QStringRef &piece : pieces)
        elements.append(piece.toString());
    return elements;
}

QList<QPair<QString, QString>> CPath::getNameFolderPairs() const
{
    QList<QPair<QString, QString>> pairs;
    CPath path = *this;
    // Each round drops one component, so the loop ends at the bare root or the empty path.
    // "C:/a/x.txt" gives ("x.txt", "C:/a/") and then ("a", "C:/").
    while (path.componentsStart() < path.m_Text.length()) {
        pairs.append(qMakePair(path.getNameOrRoot(), path.getFolderText()));
        path.dropLastComponent();
    }
    return pairs;
}

// Navigation and change ---------------------------------------------------------

void CPath::dropLastComponent()
{
    const int start = componentsStart();
    if (start >= m_Text.length())
        return;
    const int slash = m_Text.lastIndexOf(s_Slash);
    // Cutting at start keeps the separator of the root: "C:/a" becomes "C:/", whereas "C:/a/b" is
    // cut at its last slash and becomes "C:/a".
    m_Text = m_Text.left(slash < start ? start : slash);
}

bool CPath::hasParent() const
{
    return size() > 1;
}

// Without a parent the path itself comes back, so a loop that climbs upwards has to test
// hasParent() or it will not end.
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
    const int count = size();
    if (index < 0 || index >= count)
        return;
    // The last component can be cut off the text without splitting it. The second condition keeps
    // out a bare root, where index 0 is the root and not a component.
    if (index == count - 1 && (m_RootLength == 0 || index > 0)) {
        dropLastComponent();
        return;
    }
    QStringList components = getElements(true);
    if (m_RootLength == 0) {
        components.removeAt(index);
        assign(QString(), components);
    } else if (index == 0) {
        // Taking the root away leaves a relative path: "C:/a/b" becomes "a/b".
        assign(QString(), components);
    } else {
        components.removeAt(index - 1);
        assign(rootText(), components);
    }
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
    // The element has to be read before removeAt() changes the list.
    const QString element = getElements().at(index);
    removeAt(index);
    return element;
}

void CPath::setName(const QString &str)
{
    // On an empty path size() - 1 is -1, so it is raised to 0. On a bare root index 0 is the root
    // itself, so setName("x") turns "C:/" into "x".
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
    // Only the new text is parsed, so a text with separators or "." and ".."
    // is split and normalised; the other elements stay as they are (a name
    // read from disk may hold '\').
    const QStringList elements = getElements();
    // Wraps existing names in a relative path through assign(), so that += can append them without
    // parsing them.
    const auto components = [](const QStringList &names) {
        CPath path;
        path.assign(QString(), names);
        return path;
    };
    QString converted = str;
    converted.replace(s_Backslash, s_Slash);
    CPath replaced;
    // The new text decides about the root: in "C:/a", "D:" gives "D:/a" and "x" gives the relative
    // "x/a".
    if (index == 0) {
        if (!replaced.parse(converted))
            return;
    } else {
        CPath inserted;
        if (index == 1 && !inserted.parse(converted))
            return;
        if (index == 1 && inserted.hasDriveOrUncRoot()) {
            // The rest of the list begins with a root of its own: it wins.
            replaced = inserted;
        } else {
            const int first = m_RootLength > 0 ? 1 : 0;
            if (first == 1)
                replaced.assign(rootText(), QStringList());
            // The path is put together from the front, so dots in the new text fold into what
            // precedes them: replacing element 2 of "C:/a/b" by ".." appends ".." to "C:/a" and
            // gives "C:/".
            replaced += components(elements.mid(first, index - first));
            replaced += components(converted.split(s_Slash, Qt::SkipEmptyParts));
        }
    }
    replaced += components(elements.mid(index + 1));
    *this = replaced;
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
        const QString rootString = hasDriveLetter() ? rootText() + s_Slash : rootText();
        // Parsed into a separate path so that a malformed result leaves this one as it was.
        CPath appended;
        if (appended.parse(rootString + text))
            *this = appended;
        return;
    }
    if (!text.contains(s_Slash) && !text.contains(s_Backslash)) {
        // The name stays one component, whatever it holds.
        QString longer;
        longer.reserve(m_Text.length() + text.length());
        longer.append(m_Text).append(text);
        m_Text = longer;
        normalize();
        return;
    }
    // With a separator in the text the name has to be split again: "C:/a/b" plus "x/y" sets the
    // name "bx/y" and gives "C:/a/bx/y".
    setName(getLastElement() + text);
}

// An empty left side takes over the right side with its root. Otherwise only the components are
// appended and a root "/" is dropped: "C:/a" += "/b" gives "C:/a/b".
CPath &CPath::operator+=(const CPath &other)
{
    if (isEmpty()) {
        *this = other;
        return *this;
    }
    if (other.hasDriveOrUncRoot())
        return *this;
    const QStringRef components = other.componentsRef();
    if (components.isEmpty())
        return *this;
    m_Text = joined(m_Text, components);
    // Dot components on the right can fold into the left side: "a" += "../b" is first "a/../b" and
    // then "b".
    if (hasDotComponent(components))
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
    // A bare root on this side does not give way: "C:/" resolving "D:/x" goes on below and gives
    // "C:/x", while "C:/a" returns "D:/x" unchanged.
    if (other.hasDriveOrUncRoot() && !isRootOnly())
        return other;
    if (m_RootLength == 0)
        return other;
    // The other's root is dropped, its components appended as they are.
    CPath result = *this;
    CPath components;
    components.m_Text = other.getComponentsString();
    result += components;
    return result;
}

// Strips the pieces both paths share, then climbs out of the rest of base and down to this path.
// "C:/a/b/c" seen from "C:/a/x" shares "a" and gives "../b/c".
CPath CPath::getRelativePath(const CPath &base) const
{
    if (isEmpty())
        return base;
    if (base.isEmpty())
        return *this;
    if ((m_RootLength == 0) != (base.m_RootLength == 0))
        return base;
    if (isUNC() != base.isUNC())
        return base;

    QString targetText = m_Text;
    QString baseText = base.m_Text;
    if (hasDriveLetter() || base.hasDriveLetter()) {
        const QString targetDrive = beginsWithDriveRoot(targetText) ? targetText.left(2) : QString();
        const QString ownBaseDrive = beginsWithDriveRoot(baseText) ? baseText.left(2) : QString();
        // A base without a drive is taken to lie on the drive of this path, so "C:/a" can be
        // related to "/b". The reverse does not hold: "/a" against "C:/b" compares an empty drive
        // with "C:" and returns base.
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

    // Built from the pieces, never parsed again: a name may hold '\'.
    QStringList pieces;
    // One ".." for each piece of base beyond the common part.
    for (int i = common; i < basePieces.size(); ++i)
        pieces.append(QStringLiteral(".."));
    pieces.append(targetPieces.mid(common));
    // Equal paths leave no pieces; "." keeps the result from being the empty path.
    if (pieces.isEmpty())
        pieces.append(QStringLiteral("."));
    CPath result;
    result.assign(QString(), pieces);
    result.normalize();
    return result;
}

// Comparisons ------------------------------------------------------------------

bool CPath::operator==(const CPath &other) const
{
    // The text alone is not enough: "C:/a" parsed as a drive path and "C:/a" taken as a local
    // relative path have the same text but root lengths 2 and 0.
    return m_RootLength == other.m_RootLength && m_Text == other.m_Text;
}

bool CPath::operator!=(const CPath &other) const
{
    return !(*this == other);
}

bool CPath::operator<(const CPath &other) const
{
    return m_Text < other.m_Text;
}

bool CPath::equalsCaseInsensitive(const CPath &other) const
{
    return m_Text.compare(other.m_Text, Qt::CaseInsensitive) == 0;
}

bool CPath::endsWith(const CPath &other) const
{
    // A plain text suffix test, not one by components: "C:/xa" ends with "a", and every path ends
    // with the empty path.
    return m_Text.endsWith(other.m_Text, Qt::CaseInsensitive);
}

bool CPath::isSubPath(const CPath &parent, Qt::CaseSensitivity caseSensitivity) const
{
    if ((m_RootLength == 0) != (parent.m_RootLength == 0))
        return false;
    // Roots are compared separately, so that the prefix test below deals with components only.
    if (m_Text.leftRef(m_RootLength).compare(parent.m_Text.leftRef(parent.m_RootLength), caseSensitivity) != 0)
        return false;
    // Components never hold '/': a prefix that ends at a separator is a
    // prefix component by component.
    const QStringRef own = componentsRef();
    const QStringRef prefix = parent.componentsRef();
    if (prefix.isEmpty())
        return true;
    if (!own.startsWith(prefix, caseSensitivity))
        return false;
    // The prefix must end where a component ends: "a/bc" starts with "a/b" but has 'c' at position
    // 3, so it is not below it; "a/b/c" has '/' there.
    return own.length() == prefix.length() || own.at(prefix.length()) == s_Slash;
}

// Element texts ---------------------------------------------------------------

bool CPath::isDiskDesignator(const QString &text)
{
    return text.length() == 2 && isAsciiLetter(text.at(0)) && text.at(1) == QLatin1Char(':');
}

// Accepts either separator in both places, so mixed texts count as well. The length test comes
// first because the third character is read; a '.' there marks the device form "\\.\", not a
// server.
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
    // Each text yields one entry, a malformed one an empty path, so positions match those in
    // texts.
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
    // Stable, so that entries with equal text keep their order.
    std::stable_sort(paths.begin(), paths.end());
}

void CPath::registerMetaTypes()
{
    qRegisterMetaType<CPath>("CPath");
    qRegisterMetaType<CPathList>("CPathList");
}

uint qHash(const CPath &path, uint seed)
{
    // Equal paths have equal texts and so equal hashes, as QHash and QSet require. Leaving out the
    // root length can only cause a collision, which operator== settles.
    return qHash(path.toString(), seed);
}

QDebug operator<<(QDebug debug, const CPath &path)
{
    // Puts the caller's stream settings back on return, as nospace() and noquote() would otherwise
    // affect later output on the same stream.
    QDebugStateSaver saver(debug);
    debug.nospace().noquote() << '"' << path.toString() << '"';
    return debug;
}
