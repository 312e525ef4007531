#include "fs/CFSFilter.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QVector>

#include "core/CGlobal.h"
#include "fs/CFSFilterFile.h"
#include "threading/logging/CContext.h"
#include "threading/logging/CLogStream.h"

ZQ_DEFINE_ACCESSOR(CFSFilter, sFSFilter)

namespace {

const char *const RegExpPrefix = "**:";

std::atomic<quint64> s_NextInstanceID { 1 };

// A wildcard pattern of "*" and "?" only (letter case ignored) is matched by
// a plain glob walk over the lowered text, which answers as QRegExp's
// wildcard syntax does at a fraction of its cost; patterns with a "[" set,
// and regular expressions, keep their QRegExp.
struct CCompiledPattern
{
    QString glob;  // lowered; empty when the QRegExp matches
    QRegExp regExp;
    // The literal end of the glob (after its last "*" or "?"): a text that
    // does not end with it cannot match, which rejects most paths at once.
    QString tail;
};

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
        QStringLiteral("**:((^(.*)/([A-Z_0-9]{6})((~[0-9]){1})(((\\.{1})([A-Z_0-9]{0,3})){0,1})/(.*)$)|(^(.*)/"
                       "[A-Z_0-9]{6})((~[0-9]){1})(((\\.{1})([A-Z_0-9]{0,3})){0,1})$)"),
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
            if (isPlainGlob(pattern)) {
                const QString glob = lowerUnits(pattern.pattern());
                mine.patterns.append({ glob, QRegExp(), literalTail(glob) });
            } else {
                mine.patterns.append({ QString(), pattern, QString() });
            }
        }
        mine.generation = m_Generation.load(std::memory_order_relaxed);
    }
    const QString lowered = lowerUnits(text);
    for (CCompiledPattern &pattern : mine.patterns) {
        if (pattern.glob.isEmpty()) {
            if (pattern.regExp.exactMatch(text))
                return true;
        } else if (lowered.endsWith(pattern.tail) && globMatch(pattern.glob, lowered)) {
            return true;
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
