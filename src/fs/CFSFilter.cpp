#include "fs/CFSFilter.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QVector>
#include <algorithm>

#include "core/CGlobal.h"
#include "fs/CFSFilterFile.h"
#include "threading/logging/CContext.h"
#include "threading/logging/CLogStream.h"

ZQ_DEFINE_ACCESSOR(CFSFilter, sFSFilter)

namespace {

const char *const RegExpPrefix = "**:";

// 8.3 short names as a component after a "/": six capitals, digits or "_",
// "~" and one digit, then an optional "." with up to three more.
const char *const ShortNameExpression =
    "((^(.*)/([A-Z_0-9]{6})((~[0-9]){1})(((\\.{1})([A-Z_0-9]{0,3})){0,1})/(.*)$)|(^(.*)/"
    "[A-Z_0-9]{6})((~[0-9]){1})(((\\.{1})([A-Z_0-9]{0,3})){0,1})$)";

std::atomic<quint64> s_NextInstanceID { 1 };

// Wildcard patterns of "*" and "?" only (letter case ignored) are matched on
// the lowered text without QRegExp: those whose wildcards are only a leading
// and a trailing "*" by plain comparisons ("*/NAME" and "*/NAME/*" by
// comparing path components), the others by a glob walk; the built-in
// short-name expression by a scan for its "~". All answer as QRegExp does,
// at a fraction of its cost. Patterns with a "[" set, and other regular
// expressions, keep their QRegExp.
struct CCompiledPattern
{
    enum Kind { Equal, Prefix, Suffix, Contains, Glob, ShortName, RegExp };
    Kind kind = RegExp;
    QString text; // lowered: the literal, or the whole glob
    QRegExp regExp;
    // The literal end of a glob (after its last "*" or "?"): a text that
    // does not end with it cannot match, which rejects most paths at once.
    QString tail;
    // The longest literal run of a glob: a text without it cannot match
    // either (for the globs that end in "?").
    QString needle;
};

bool isShortNameUnit(QChar unit)
{
    const ushort code = unit.unicode();
    return (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9') || code == '_';
}

bool isShortNameExpression(const QRegExp &pattern)
{
    return pattern.patternSyntax() == QRegExp::RegExp && pattern.caseSensitivity() == Qt::CaseSensitive
        && pattern.pattern() == QLatin1String(ShortNameExpression);
}

// What ShortNameExpression matches: some "/" followed by a short name that
// ends the text or is followed by another "/". Every "~" is tried as the
// one after the six units; nothing is ambiguous, so no step backtracks.
bool containsShortName(const QString &text)
{
    const QChar *units = text.constData();
    const int size = text.size();
    constexpr int Stem = 6;
    for (int tilde = text.indexOf(QLatin1Char('~'), Stem + 1); tilde >= 0 && tilde + 1 < size;
         tilde = text.indexOf(QLatin1Char('~'), tilde + 1)) {
        if (units[tilde - Stem - 1] != QLatin1Char('/'))
            continue;
        const ushort digit = units[tilde + 1].unicode();
        if (digit < '0' || digit > '9')
            continue;
        bool stem = true;
        for (int i = tilde - Stem; stem && i < tilde; ++i)
            stem = isShortNameUnit(units[i]);
        if (!stem)
            continue;
        int end = tilde + 2;
        if (end < size && units[end] == QLatin1Char('.')) {
            const int extensionEnd = std::min(size, end + 4);
            for (++end; end < extensionEnd && isShortNameUnit(units[end]);)
                ++end;
        }
        if (end == size || units[end] == QLatin1Char('/'))
            return true;
    }
    return false;
}

QString literalTail(const QString &glob)
{
    int start = glob.size();
    while (start > 0 && glob.at(start - 1) != QLatin1Char('*') && glob.at(start - 1) != QLatin1Char('?'))
        --start;
    return glob.mid(start);
}

QString longestLiteral(const QString &glob)
{
    QString longest;
    int start = 0;
    for (int i = 0; i <= glob.size(); ++i) {
        if (i < glob.size() && glob.at(i) != QLatin1Char('*') && glob.at(i) != QLatin1Char('?'))
            continue;
        if (i - start > longest.size())
            longest = glob.mid(start, i - start);
        start = i + 1;
    }
    return longest;
}

// Whether text holds needle (not empty): its first unit is searched for with
// the system's character scan, then the rest compared in place.
bool containsLiteral(const QString &text, const QString &needle)
{
    const QChar first = needle.at(0);
    const QStringView rest = QStringView(needle).mid(1);
    const int last = text.size() - needle.size();
    for (int at = text.indexOf(first); at >= 0 && at <= last; at = text.indexOf(first, at + 1)) {
        if (QStringView(text).mid(at + 1, rest.size()) == rest)
            return true;
    }
    return false;
}

bool isPlainGlob(const QRegExp &pattern)
{
    return pattern.patternSyntax() == QRegExp::Wildcard && pattern.caseSensitivity() == Qt::CaseInsensitive
        && !pattern.pattern().contains(QLatin1Char('[')) && !pattern.pattern().isEmpty();
}

// One unit at a time, as QRegExp folds letter case: the length never changes.
QString lowerUnits(const QString &text)
{
    QString lowered(text.size(), Qt::Uninitialized);
    QChar *out = lowered.data();
    for (const QChar unit : text) {
        const ushort code = unit.unicode();
        if (code < 0x80)
            *out++ = QChar(code >= 'A' && code <= 'Z' ? ushort(code + ('a' - 'A')) : code);
        else
            *out++ = unit.toLower();
    }
    return lowered;
}

bool isWildcard(QChar unit)
{
    return unit == QLatin1Char('*') || unit == QLatin1Char('?');
}

bool globMatch(const QString &glob, const QString &text)
{
    const QChar *p = glob.constData();
    const QChar *t = text.constData();
    const int pn = glob.size();
    const int tn = text.size();
    int pi = 0;
    int ti = 0;
    int star = -1;
    int resume = 0;
    while (ti < tn) {
        if (pi < pn && p[pi] == QLatin1Char('*')) {
            star = pi++;
            resume = ti;
        } else if (pi < pn && (p[pi] == QLatin1Char('?') || p[pi] == t[ti])) {
            ++pi;
            ++ti;
        } else if (star >= 0) {
            pi = star + 1;
            ti = ++resume;
        } else {
            return false;
        }
    }
    while (pi < pn && p[pi] == QLatin1Char('*'))
        ++pi;
    return pi == pn;
}

// This thread's copies of the patterns of each filter it used.
struct CThreadPatterns
{
    quint64 generation = 0;
    bool compiled = false;
    // "*/NAME": the last component is NAME; "*/NAME/*": a component with a
    // "/" on both sides is NAME (NAME without "/" or wildcards, lowered).
    QVector<QString> lastNames;
    QVector<QString> innerNames;
    QVector<CCompiledPattern> patterns;

    void add(const QRegExp &pattern);
    bool matches(const QString &text);
};

void CThreadPatterns::add(const QRegExp &pattern)
{
    CCompiledPattern compiled;
    if (isShortNameExpression(pattern)) {
        compiled.kind = CCompiledPattern::ShortName;
        patterns.append(compiled);
        return;
    }
    if (!isPlainGlob(pattern)) {
        compiled.regExp = pattern;
        patterns.append(compiled);
        return;
    }
    const QString glob = lowerUnits(pattern.pattern());
    // "*" repeated is one "*": the literal between the leading and trailing stars.
    int begin = 0;
    int end = glob.size();
    while (begin < end && glob.at(begin) == QLatin1Char('*'))
        ++begin;
    while (end > begin && glob.at(end - 1) == QLatin1Char('*'))
        --end;
    const QString literal = glob.mid(begin, end - begin);
    if (std::any_of(literal.cbegin(), literal.cend(), isWildcard)) {
        compiled.kind = CCompiledPattern::Glob;
        compiled.text = glob;
        compiled.tail = literalTail(glob);
        compiled.needle = longestLiteral(glob);
        patterns.append(compiled);
        return;
    }
    const bool leading = begin > 0;
    const bool trailing = end < glob.size();
    const int slashes = literal.count(QLatin1Char('/'));
    if (leading && !trailing && slashes == 1 && literal.startsWith(QLatin1Char('/'))) {
        lastNames.append(literal.mid(1));
        return;
    }
    if (leading && trailing && slashes == 2 && literal.size() > 2 && literal.startsWith(QLatin1Char('/'))
        && literal.endsWith(QLatin1Char('/'))) {
        innerNames.append(literal.mid(1, literal.size() - 2));
        return;
    }
    compiled.text = literal;
    compiled.kind = leading ? (trailing ? CCompiledPattern::Contains : CCompiledPattern::Suffix)
                            : (trailing ? CCompiledPattern::Prefix : CCompiledPattern::Equal);
    patterns.append(compiled);
}

bool CThreadPatterns::matches(const QString &text)
{
    const QString lowered = lowerUnits(text);
    const QStringView view(lowered);
    // Components: each "/" starts one, which ends at the next "/" or the end.
    for (int slash = lowered.indexOf(QLatin1Char('/')); slash >= 0;) {
        const int next = lowered.indexOf(QLatin1Char('/'), slash + 1);
        const QStringView component = view.mid(slash + 1, (next < 0 ? lowered.size() : next) - slash - 1);
        for (const QString &name : (next < 0 ? lastNames : innerNames)) {
            if (component == name)
                return true;
        }
        slash = next;
    }
    for (CCompiledPattern &pattern : patterns) {
        bool match = false;
        switch (pattern.kind) {
        case CCompiledPattern::Equal:
            match = lowered == pattern.text;
            break;
        case CCompiledPattern::Prefix:
            match = lowered.startsWith(pattern.text);
            break;
        case CCompiledPattern::Suffix:
            match = lowered.endsWith(pattern.text);
            break;
        case CCompiledPattern::Contains:
            match = pattern.text.isEmpty() || containsLiteral(lowered, pattern.text);
            break;
        case CCompiledPattern::Glob:
            match = lowered.endsWith(pattern.tail)
                && (pattern.needle.isEmpty() || containsLiteral(lowered, pattern.needle))
                && globMatch(pattern.text, lowered);
            break;
        case CCompiledPattern::ShortName:
            match = containsShortName(text);
            break;
        case CCompiledPattern::RegExp:
            match = pattern.regExp.exactMatch(text);
            break;
        }
        if (match)
            return true;
    }
    return false;
}

void logInvalid(const QRegExp &pattern)
{
    ZQ_CONTEXT();
    ZQ_WARNING << QStringLiteral("invalid filter expression: %1 - %2")
                      .arg(pattern.pattern(), pattern.errorString())
                      .toUtf8()
                      .constData();
    ZQ_ASSERT(false);
}

} // namespace

CFSFilter::CFSFilter()
    : m_InstanceID(s_NextInstanceID.fetch_add(1))
{
    for (const QString &pattern : builtInPatterns())
        addFilter(pattern);
}

CFSFilter::~CFSFilter() = default;

QStringList CFSFilter::builtInPatterns()
{
    return {
        QStringLiteral("*/.korvalink"),
        QStringLiteral("*/.korvalink/*"),
        QStringLiteral("*/~"),
        QStringLiteral("*/~/*"),
        QStringLiteral("*/.Trash"),
        QStringLiteral("*/.Trash/*"),
        QStringLiteral("*/.Trashes"),
        QStringLiteral("*/.Trashes/*"),
        QStringLiteral("*/.TemporaryItems"),
        QStringLiteral("*/.TemporaryItems/*"),
        QStringLiteral("*/.AppleDB"),
        QStringLiteral("*/.AppleDB/*"),
        QStringLiteral("*/.AppleDesktop"),
        QStringLiteral("*/.AppleDesktop/*"),
        QStringLiteral("*/.AppleDouble"),
        QStringLiteral("*/.AppleDouble/*"),
        QStringLiteral("*/.dropbox.cache"),
        QStringLiteral("*/.dropbox.cache/*"),
        QStringLiteral("/.tmp$"),
        QStringLiteral("/.tmp$/*"),
        QStringLiteral("*/desktop.ini"),
        QStringLiteral("*/thumbs.db"),
        QStringLiteral("*/ehthumbs.db"),
        QStringLiteral("*/.DS_Store"),
        QStringLiteral("*/.directory"),
        QStringLiteral("*/Icon\r"),
        QStringLiteral("*/.~lock.?*.?*#"),
        QStringLiteral("*/~$*.???"),
        QStringLiteral("*/~$*.????"),
        QStringLiteral("*/ppt*.tmp"),
        QStringLiteral("*/Word Work File *.tmp"),
        QStringLiteral("*/~$$*.~vsd"),
        QStringLiteral("*/~*.idlk"),
        QStringLiteral("*/.dropbox"),
        QStringLiteral("*.lnk"),
        QStringLiteral("*.lock"),
        QStringLiteral("*.korvalink"),
        QStringLiteral("*/._*"),
        QLatin1String(RegExpPrefix) + QString::fromLatin1(ShortNameExpression),
    };
}

QRegExp CFSFilter::makePattern(const QString &text)
{
    const QLatin1String prefix(RegExpPrefix);
    if (text.startsWith(prefix))
        return QRegExp(text.mid(prefix.size()), Qt::CaseSensitive, QRegExp::RegExp);
    return QRegExp(text, Qt::CaseInsensitive, QRegExp::Wildcard);
}

bool CFSFilter::appendLocked(const QRegExp &pattern)
{
    if (!m_Patterns.contains(pattern)) {
        m_Patterns.append(pattern);
        m_Generation.fetch_add(1, std::memory_order_release);
    }
    return true;
}

bool CFSFilter::addFilter(const QString &text)
{
    const QRegExp pattern = makePattern(text);
    if (!pattern.isValid()) {
        logInvalid(pattern);
        return false;
    }
    QWriteLocker locker(&m_Lock);
    return appendLocked(pattern);
}

bool CFSFilter::addFilter(const QList<QRegExp> &patterns)
{
    QWriteLocker locker(&m_Lock);
    for (const QRegExp &pattern : patterns) {
        if (!pattern.isValid()) {
            locker.unlock();
            logInvalid(pattern);
            return false;
        }
        appendLocked(pattern);
    }
    return true;
}

QList<QRegExp> CFSFilter::getPatterns() const
{
    QReadLocker locker(&m_Lock);
    return m_Patterns;
}

bool CFSFilter::isFiltered(const CPath &path) const
{
    return isFilteredText(path.toString());
}

bool CFSFilter::isFilteredText(const QString &text) const
{
    if (!text.startsWith(QLatin1Char('/'))) {
        const QString &pathAndNameString = text;
        ZQ_ASSERT(pathAndNameString.startsWith("/"));
    }
    // A QRegExp keeps its match state inside, so threads cannot share one;
    // each thread matches with its own copies, refreshed when patterns were added.
    thread_local QHash<quint64, CThreadPatterns> perThread;
    CThreadPatterns &mine = perThread[m_InstanceID];
    const quint64 generation = m_Generation.load(std::memory_order_acquire);
    if (mine.generation != generation || !mine.compiled) {
        QReadLocker locker(&m_Lock);
        mine = CThreadPatterns();
        for (const QRegExp &pattern : m_Patterns)
            mine.add(pattern);
        mine.compiled = true;
        mine.generation = m_Generation.load(std::memory_order_relaxed);
    }
    return mine.matches(text);
}

bool CFSFilter::loadFilterFile(const CPath &path)
{
    const QString file = path.toString();
    if (!QFile::exists(file)) {
        const QString folder = path.getParentString();
        if (!folder.isEmpty() && !QDir().mkpath(folder))
            ZQ_WARNING << "cannot create the folder of the filter file:" << folder;
        QFile created(file);
        if (!created.open(QIODevice::WriteOnly))
            ZQ_WARNING << "cannot create the filter file:" << file << created.errorString();
    }
    QList<QRegExp> patterns;
    if (!CFSFilterFile::load(path, patterns))
        return false;
    addFilter(patterns);
    return true;
}
