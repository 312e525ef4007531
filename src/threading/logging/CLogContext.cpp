/*
 * Splits a raw log message into its context and the text to print, and writes the context out as a
 * line's prefix. A statement's message opens with a quoted marker holding tag, file, function and
 * line; splitMarked cuts it off, and a small cache for each thread supplies its fields as strings.
 * A message without a well-formed marker keeps its whole text and takes a tag from its Qt type.
 * The text stays a view into the message until appendTo copies it, so the message must outlive the
 * CText.
 */
#include "threading/logging/CLogContext.h"

#include <cstring>

#include "threading/threads/CBasicThread.h"

namespace {

// The index of the first unit c (ASCII) of text at or after from, or -1.
// memchr finds the candidates: a unit holding the byte of c in either
// half; units that are not c are passed over.
qsizetype nextUnit(QStringView text, qsizetype from, char c)
{
    const char *begin = reinterpret_cast<const char *>(text.utf16());
    const char *end = begin + text.size() * 2;
    for (const char *at = begin + from * 2; at < end;) {
        const auto *hit = static_cast<const char *>(std::memchr(at, c, size_t(end - at)));
        if (!hit)
            return -1;
        // Halving the byte offset rounds down to the unit's index. U+2203 holds 0x22 in one half,
        // so it is a hit when a quote is sought, and the compare below rejects it.
        const qsizetype unit = (hit - begin) / 2;
        if (text.at(unit) == QLatin1Char(c))
            return unit;
        at = begin + (unit + 1) * 2;
    }
    return -1;
}

qsizetype nextQuote(QStringView text, qsizetype from)
{
    return nextUnit(text, from, '"');
}

// The index of the first occurrence of marker (which starts with an ASCII
// character) in text, or -1.
qsizetype indexOfMarker(QStringView text, QStringView marker)
{
    const char first = char(marker.front().unicode());
    for (qsizetype at = nextUnit(text, 0, first); at >= 0; at = nextUnit(text, at + 1, first)) {
        if (text.mid(at).startsWith(marker))
            return at;
    }
    return -1;
}

// The fields of the markers a thread met last, as texts: a statement's
// marker is the same each time it runs, so its line takes the texts made
// before instead of four new ones.
struct CMarkerTexts
{
    // The whole marker content with its bars, used as the key. A marker has at least three bars,
    // so an unused slot, whose key is empty, never matches.
    QString fields;
    QString parts[4];
};
constexpr int KeptMarkers = 8;
thread_local CMarkerTexts t_Markers[KeptMarkers];
thread_local int t_NextMarker = 0;

// The slots are refilled in turn, so the reference holds only until the thread has met eight more
// new markers; the caller copies the strings at once.
const CMarkerTexts &markerTexts(const QStringView (&parts)[4])
{
    // Valid only because the four parts are views into one buffer: the span from the first part's
    // start to the last one's end takes in the bars between them.
    const QStringView fields(parts[0].data(), parts[3].data() + parts[3].size() - parts[0].data());
    for (const CMarkerTexts &kept : t_Markers) {
        if (kept.fields == fields)
            return kept;
    }
    CMarkerTexts &made = t_Markers[t_NextMarker];
    t_NextMarker = (t_NextMarker + 1) % KeptMarkers;
    made.fields = fields.toString();
    for (int i = 0; i < 4; ++i)
        made.parts[i] = parts[i].toString();
    return made;
}

const QString s_MarkerOpen = QStringLiteral("\"<@[");
const QString s_MarkerClose = QStringLiteral("]@>\"");

QString fileNameOnly(const char *file)
{
    const QString path = QString::fromUtf8(file ? file : "");
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

} // namespace

CLogContext::CLogContext()
    : m_ThreadName(getCurrentThreadName())
    , m_Activity(getCurrentThreadActivity())
{
}

CLogContext::CLogContext(const char *file, const char *function, int line, const QString &tag)
    : m_ThreadName(getCurrentThreadName())
    , m_Activity(getCurrentThreadActivity())
    , m_File(fileNameOnly(file))
    , m_Function(QString::fromUtf8(function ? function : ""))
    , m_Line(QString::number(line))
    , m_Tag(tag)
{
}

CLogContext::CLogContext(const QString &file, const QString &function, const QString &line, const QString &tag)
    : m_ThreadName(getCurrentThreadName())
    , m_Activity(getCurrentThreadActivity())
    , m_File(file)
    , m_Function(function)
    , m_Line(line)
    , m_Tag(tag)
{
}

// Field order must match what splitMarked reads. The quotes that splitMarked expects around the
// marker are not added here; QDebug puts them there when it streams a QString.
QString CLogContext::toString() const
{
    return QStringLiteral("<@[") + m_Tag + QLatin1Char('|') + m_File + QLatin1Char('|') + m_Function
        + QLatin1Char('|') + m_Line + QStringLiteral("]@>");
}

QString CLogContext::getPrefix(bool perThread) const
{
    QString prefix;
    appendPrefix(prefix, perThread);
    return prefix;
}

// With tag [I], activity sync, thread Worker and a location, a shared file gets "[I] sync:Worker
// a.cpp:run(12)" and a per-thread file "[I] sync a.cpp:run(12)". Without a location the prefix
// ends in a blank.
void CLogContext::appendPrefix(QString &line, bool perThread) const
{
    const QChar blank(QLatin1Char(' '));
    line += m_Tag;
    line += blank;
    if (!m_Activity.isEmpty()) {
        line += m_Activity;
        if (!perThread)
            line += QLatin1Char(':');
    }
    if (!perThread) {
        line += m_ThreadName;
        line += blank;
    } else if (!m_Activity.isEmpty())
        line += blank;
    if (!m_File.isEmpty() || !m_Function.isEmpty() || !m_Line.isEmpty()) {
        line += m_File;
        line += QLatin1Char(':');
        line += m_Function;
        line += QLatin1Char('(');
        line += m_Line;
        line += QLatin1Char(')');
    }
}

CLogContext CLogContext::fromMessage(QString &text, QtMsgType type)
{
    // The view passed on points into text, so text may be replaced only after the result is
    // complete.
    QString rest;
    const CLogContext context = fromMessage(QStringView(text), rest, type);
    text = rest;
    return context;
}

CLogContext CLogContext::fromMessage(QStringView message, QString &text, QtMsgType type)
{
    CText view;
    const CLogContext context = fromMessage(message, view, type);
    QString joined;
    // An upper bound: joining items only shortens the text.
    joined.reserve(int(view.size()));
    view.appendTo(joined);
    text = joined;
    return context;
}

CLogContext CLogContext::fromMessage(QStringView message, CText &text, QtMsgType type)
{
    text = CText();
    // An empty message gets an empty tag, not the one for its type.
    if (message.isEmpty())
        return CLogContext();
    QStringView parts[4];
    QStringView rest;
    if (splitMarked(message, parts, rest)) {
        text.view = rest;
        // Only marked messages have their quoted items joined; a plain Qt message keeps its quotes
        // as they are.
        text.joinItems = true;
        const CMarkerTexts &texts = markerTexts(parts);
        return CLogContext(texts.parts[1], texts.parts[2], texts.parts[3],
                           parts[0].isEmpty() ? getTagForType(type) : texts.parts[0]);
    }
    text.view = message;
    return CLogContext(QString(), QString(), QString(), getTagForType(type));
}

void CLogContext::CText::appendTo(QString &line) const
{
    if (joinItems)
        appendJoinedItems(line, view);
    else
        line.append(view.data(), int(view.size()));
}

bool CLogContext::splitMarked(QStringView message, QStringView (&parts)[4], QStringView &rest)
{
    const QStringView open(s_MarkerOpen);
    const QStringView close(s_MarkerClose);
    if (!message.startsWith(open))
        return false;
    const qsizetype end = indexOfMarker(message, close);
    // The opening is four units long and has no bracket that could start the closing, so this
    // catches just the -1 of a missing closing.
    if (end < open.size())
        return false;
    const QStringView fields = message.mid(open.size(), end - open.size());
    qsizetype from = 0;
    for (int i = 0; i < 4; ++i) {
        // Three fields end at a bar and the fourth at the end. In "[D]|a.cpp|run|12" the fields
        // start at 0, 4, 10 and 14.
        const qsizetype bar = i < 3 ? fields.indexOf(QLatin1Char('|'), from) : fields.size();
        if (bar < 0)
            return false;
        parts[i] = fields.mid(from, bar - from);
        from = bar + 1;
    }
    // A fifth field, as from a function named operator|, makes the caller treat the whole message
    // as plain text. By then parts is already filled, so it means nothing after false.
    if (parts[3].contains(QLatin1Char('|')))
        return false;
    rest = message.mid(end + close.size()).trimmed();
    // The size test keeps a lone quote, which both starts and ends the text, from being cut to a
    // negative length.
    if (rest.size() >= 2 && rest.startsWith(QLatin1Char('"')) && rest.endsWith(QLatin1Char('"')))
        rest = rest.mid(1, rest.size() - 2);
    return true;
}

// Expects the outer quotes to be gone already. In saved" "42 the quote at 5 is followed by a blank
// and a quote, so units 0 to 4 are copied, a blank is added and copying resumes at 8, giving
// "saved 42". An empty item between two others leaves two blanks.
void CLogContext::appendJoinedItems(QString &text, QStringView rest)
{
    qsizetype from = 0;
    for (qsizetype quote = nextQuote(rest, 0); quote >= 0 && quote + 2 < rest.size();
         quote = nextQuote(rest, quote + 1)) {
        if (rest.at(quote + 1) != QLatin1Char(' ') || rest.at(quote + 2) != QLatin1Char('"'))
            continue;
        text.append(rest.data() + from, int(quote - from));
        text += QLatin1Char(' ');
        from = quote + 3;
        quote += 2;
    }
    text.append(rest.data() + from, int(rest.size() - from));
}

QString CLogContext::getTagForType(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("[QDebug]");
    case QtWarningMsg:
        return QStringLiteral("[QWarning]");
    case QtCriticalMsg:
        return QStringLiteral("[QCritical]");
    case QtFatalMsg:
        return QStringLiteral("[QFatal]");
    // Info messages end up here too.
    default:
        return QStringLiteral("[Qt]");
    }
}

QString CLogContext::getCurrentThreadName()
{
    if (CBasicThread *thread = CBasicThread::currentBasicThread())
        return thread->getName();
    // Any thread that has no CBasicThread gets this name, not just the main one.
    return QStringLiteral("MainThread");
}

QString CLogContext::getCurrentThreadActivity()
{
    if (CBasicThread *thread = CBasicThread::currentBasicThread())
        return thread->getActivity();
    return QString();
}
