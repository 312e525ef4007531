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

// A wildcard pattern of "*" and "?" only (letter case ignored) is matched by
// a plain glob walk over the lowered text, and the built-in short-name
// expression by a scan for its "~"; both answer as QRegExp does at a
// fraction of its cost. Patterns with a "[" set, and other regular
// expressions, keep their QRegExp.
struct CCompiledPattern
{
    enum Kind { Glob, ShortName, RegExp };
    Kind kind = RegExp;
    QString glob; // lowered
    QRegExp regExp;
    // The literal end of the glob (after its last "*" or "?"): a text that
    // does not end with it cannot match, which rejects most paths at once.
    QString tail;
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
    for (const QChar unit : text)
        *out++ = unit.toLower();
    return lowered;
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
    QVector<CCompiledPattern> patterns;
};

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
    if (mine.generation != generation || mine.patterns.isEmpty()) {
        QReadLocker locker(&m_Lock);
        mine.patterns.clear();
        for (const QRegExp &pattern : m_Patterns) {
            CCompiledPattern compiled;
            if (isPlainGlob(pattern)) {
                compiled.kind = CCompiledPattern::Glob;
                compiled.glob = lowerUnits(pattern.pattern());
                compiled.tail = literalTail(compiled.glob);
            } else if (isShortNameExpression(pattern)) {
                compiled.kind = CCompiledPattern::ShortName;
            } else {
                compiled.regExp = pattern;
            }
            mine.patterns.append(compiled);
        }
        mine.generation = m_Generation.load(std::memory_order_relaxed);
    }
    const QString lowered = lowerUnits(text);
    for (CCompiledPattern &pattern : mine.patterns) {
        switch (pattern.kind) {
        case CCompiledPattern::Glob:
            if (lowered.endsWith(pattern.tail) && globMatch(pattern.glob, lowered))
                return true;
            break;
        case CCompiledPattern::ShortName:
            if (containsShortName(text))
                return true;
            break;
        case CCompiledPattern::RegExp:
            if (pattern.regExp.exactMatch(text))
                return true;
            break;
        }
    }
    return false;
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
