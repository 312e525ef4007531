#include "threading/logging/CLogStream.h"

#include <QHash>
#include <atomic>

#include "threading/logging/CLog.h"
#include "threading/logging/CLogContext.h"

namespace {

std::atomic<ZqAssertHook> s_AssertHook { nullptr };

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

namespace {

// The marker of a statement depends only on where the statement stands:
// each thread keeps the markers it built, by function and line.
struct CMarkerKey
{
    const char *file;
    const char *function;
    int line;
    bool operator==(const CMarkerKey &other) const
    {
        return file == other.file && function == other.function && line == other.line;
    }
};

uint qHash(const CMarkerKey &key, uint seed = 0)
{
    return ::qHash(quintptr(key.function), seed) ^ ::qHash(quintptr(key.file)) ^ uint(key.line);
}

struct CMarker
{
    QString tag;
    QString quotedMarker;
};

const QString &statementMarker(const char *file, const char *function, int line, const QString &tag)
{
    thread_local QHash<CMarkerKey, CMarker> markers;
    CMarker &marker = markers[CMarkerKey { file, function, line }];
    if (marker.quotedMarker.isEmpty() || marker.tag != tag) {
        const CLogContext context(file, zqQualifiedFunctionName(function).toUtf8().constData(), line, tag);
        marker.tag = tag;
        marker.quotedMarker = quoted(context.toString());
    }
    return marker.quotedMarker;
}

} // namespace

namespace {

// The text buffer of the thread's last statement, kept for the next: a
// statement with an event's text would otherwise allocate and grow a
// buffer of a few kilobytes each time. A statement made while another one
// of the thread is built (in one of its items) finds it taken and makes
// its own.
thread_local QString t_SpareBuffer;
constexpr int MaxKeptBufferCapacity = 65536;

} // namespace

CLogStream::CLogStream(const char *file, const char *function, int line, QtMsgType type, const QString &tag)
    : m_Type(type)
{
    m_Buffer.swap(t_SpareBuffer);
    m_Buffer.truncate(0);
    const QString &marker = statementMarker(file, function, line, tag);
    // Reserved, so that truncating it keeps the capacity.
    m_Buffer.reserve(qMax(m_Buffer.capacity(), marker.size() + 128));
    appendItem(marker);
}

CLogStream::~CLogStream()
{
    CLog::dispatch(m_Type, m_Buffer);
    m_Debug.reset();
    if (m_Buffer.capacity() <= MaxKeptBufferCapacity)
        t_SpareBuffer.swap(m_Buffer);
}

QDebug &CLogStream::debug()
{
    if (!m_Debug)
        m_Debug.emplace(&m_Buffer);
    return *m_Debug;
}

void CLogStream::appendItem(const QString &text)
{
    m_Buffer += text;
    m_Buffer += QLatin1Char(' ');
}

CLogStream &CLogStream::operator<<(const QString &text)
{
    m_Buffer += QLatin1Char('"');
    m_Buffer += text;
    m_Buffer += QLatin1String("\" ");
    return *this;
}

CLogStream &CLogStream::operator<<(const QByteArray &bytes)
{
    return *this << QString::fromLatin1(bytes);
}

CLogStream &CLogStream::operator<<(const char *text)
{
    appendItem(QString::fromUtf8(text));
    return *this;
}

CLogStream &CLogStream::operator<<(QLatin1String text)
{
    appendItem(QString::fromUtf8(text.data()));
    return *this;
}

bool isLogEnabled(QtMsgType type)
{
    const int level = CLog::activeLevel();
    return level < 0 || CLog::levelAdmits(level, type);
}

QString zqQualifiedFunctionName(const char *prettyFunction)
{
    QString signature = QString::fromUtf8(prettyFunction ? prettyFunction : "");
    const int with = signature.indexOf(QStringLiteral(" [with "));
    if (with >= 0)
        signature.truncate(with);

    // The parameter list is the last parenthesised group at template depth 0.
    int end = signature.lastIndexOf(QLatin1Char(')'));
    int open = -1;
    for (int i = end, depth = 0; i >= 0; --i) {
        const QChar c = signature.at(i);
        if (c == QLatin1Char(')'))
            ++depth;
        else if (c == QLatin1Char('(') && --depth == 0) {
            open = i;
            break;
        }
    }
    QString head = open >= 0 ? signature.left(open) : signature;

    // The name is the last blank-separated token outside template brackets.
    int start = 0;
    for (int i = head.size() - 1, depth = 0; i >= 0; --i) {
        const QChar c = head.at(i);
        if (c == QLatin1Char('>'))
            ++depth;
        else if (c == QLatin1Char('<'))
            --depth;
        else if (c == QLatin1Char(' ') && depth <= 0) {
            start = i + 1;
            break;
        }
    }
    head = head.mid(start);
    head.remove(QStringLiteral("{anonymous}::"));
    head.remove(QStringLiteral("(anonymous namespace)::"));
    while (head.startsWith(QLatin1Char('*')) || head.startsWith(QLatin1Char('&')))
        head.remove(0, 1);
    return head;
}

void zqSetAssertHook(ZqAssertHook hook)
{
    s_AssertHook.store(hook);
}

void zqPrintAssert(const char *expression, const char *file, int line)
{
    if (ZqAssertHook hook = s_AssertHook.load())
        hook(expression, file, line);
    const int level = CLog::activeLevel();
    if (level >= 0 && level < CLog::eLevelCritical)
        return;
    const QString fileName = QString::fromUtf8(file ? file : "");
    // Concatenated, not formatted: the expression may hold "%1" itself.
    const QString text = QStringLiteral("ASSERT: \"") + QString::fromUtf8(expression ? expression : "")
        + QStringLiteral("\" in file ") + fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1)
        + QStringLiteral(", line ") + QString::number(line);
    CLogStream(__FILE__, "zqPrintAssert", __LINE__, QtCriticalMsg, QStringLiteral("[Assert]")) << text;
}
