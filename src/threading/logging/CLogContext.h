#pragma once

#include <QString>
#include <QtGlobal>

// Where a log line comes from: tag, source file, function, line, and the
// calling thread's name and activity. A log statement writes the context as a
// marker in front of its text; the log's handler rebuilds it from there.
class CLogContext
{
public:
    CLogContext();
    CLogContext(const char *file, const char *function, int line, const QString &tag);
    CLogContext(const QString &file, const QString &function, const QString &line, const QString &tag);
    virtual ~CLogContext() = default;

    // "<@[tag|file|function|line]@>"
    QString toString() const;
    QString getPrefix(bool perThread) const;

    // Rebuilds the context of a message and removes the marker from text.
    static CLogContext fromMessage(QString &text, QtMsgType type);
    static QString getTagForType(QtMsgType type);
    static QString getCurrentThreadName();
    static QString getCurrentThreadActivity();

    QString getThreadName() const { return m_ThreadName; }
    QString getActivity() const { return m_Activity; }
    QString getFile() const { return m_File; }
    QString getFunction() const { return m_Function; }
    QString getLine() const { return m_Line; }
    QString getTag() const { return m_Tag; }

private:
    QString m_ThreadName;
    QString m_Activity;
    QString m_File;
    QString m_Function;
    QString m_Line;
    QString m_Tag;
};
