#pragma once

#include <QDebug>
#include <QString>
#include <QStringBuilder>
#include <optional>

// A log statement: tests the level first, then streams its items into a
// CLogStream that carries the tag and the source location.
//
//   ZQ_WARNING << "cannot open" << path;
//   ZQ_ASSERT(index < size());
//
// Qt 5's QDebug escapes quoted strings; log statements keep the old form
// (QString items between plain double quotes) through this wrapper, so the
// handler can join consecutive items and the lines stay readable.
class CLogStream
{
public:
    CLogStream(const char *file, const char *function, int line, QtMsgType type, const QString &tag);
    ~CLogStream();
    CLogStream(const CLogStream &) = delete;
    CLogStream &operator=(const CLogStream &) = delete;

    CLogStream &operator<<(const QString &text);
    CLogStream &operator<<(const QByteArray &bytes);
    CLogStream &operator<<(const char *text);
    CLogStream &operator<<(QLatin1String text);
    CLogStream &operator<<(const QStringRef &text) { return *this << text.toString(); }
    template <typename A, typename B>
    CLogStream &operator<<(const QStringBuilder<A, B> &builder)
    {
        return *this << QString(builder);
    }
    template <typename T>
    CLogStream &operator<<(const T &value)
    {
        debug() << value;
        return *this;
    }

private:
    // Items of other types go through a QDebug on the same buffer, made for
    // the first of them; texts are appended as QDebug would write them (each
    // followed by a blank).
    QDebug &debug();
    void appendItem(const QString &text);

    QtMsgType m_Type;
    QString m_Buffer;
    std::optional<QDebug> m_Debug;
};

// True when there is no active log or the active log admits the type.
bool isLogEnabled(QtMsgType type);

// The qualified name "Class::method" of a compiler function signature.
QString zqQualifiedFunctionName(const char *prettyFunction);

// Non-fatal assertion: logs ASSERT: "<expression>" in file <f>, line <n> with the
// tag "[Assert]" and returns.
void zqPrintAssert(const char *expression, const char *file, int line);

// Tests install a hook to see every assertion; nullptr removes it.
using ZqAssertHook = void (*)(const char *expression, const char *file, int line);
void zqSetAssertHook(ZqAssertHook hook);

// A one-pass loop rather than if/else: safe as the body of an unbraced if.
#define ZQ_LOG_STATEMENT(type, tag)                                                        \
    for (bool zq_log_enabled = isLogEnabled(type); zq_log_enabled; zq_log_enabled = false) \
    CLogStream(__FILE__, __PRETTY_FUNCTION__, __LINE__, type, QStringLiteral(tag))

#define ZQ_TRACE ZQ_LOG_STATEMENT(QtDebugMsg, "[Trace]")
#define ZQ_LOG ZQ_LOG_STATEMENT(QtDebugMsg, "[Log]")
#define ZQ_INFO ZQ_LOG_STATEMENT(QtWarningMsg, "[Info]")
#define ZQ_WARNING ZQ_LOG_STATEMENT(QtWarningMsg, "[Warning]")
#define ZQ_ERROR ZQ_LOG_STATEMENT(QtCriticalMsg, "[Error]")
#define ZQ_CRITICAL ZQ_LOG_STATEMENT(QtCriticalMsg, "[Critical]")
#define ZQ_SQLITE ZQ_LOG_STATEMENT(QtWarningMsg, "[SQLite]")

#define ZQ_ASSERT(condition) \
    ((condition) ? static_cast<void>(0) : zqPrintAssert(#condition, __FILE__, __LINE__))
