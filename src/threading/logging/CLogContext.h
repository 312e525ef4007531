#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

// Where a log line comes from: tag, source file, function, line, and the
// calling thread's name and activity. A log statement writes the context as a
// marker in front of its text; the log's handler rebuilds it from there.
class CLogContext
{
public:
    // The text of a message as a view of it: the part after the marker,
    // whose consecutive text items are joined when it is appended.
    struct CText
    {
        QStringView view;
        bool joinItems = false;

        void appendTo(QString &line) const;
        qsizetype size() const { return view.size(); }
    };

    CLogContext();
    CLogContext(const char *file, const char *function, int line, const QString &tag);
    CLogContext(const QString &file, const QString &function, const QString &line, const QString &tag);
    virtual ~CLogContext() = default;

    // "<@[tag|file|function|line]@>"
    QString toString() const;
    QString getPrefix(bool perThread) const;
    void appendPrefix(QString &line, bool perThread) const;

    // Rebuilds the context of a message and removes the marker from text.
    static CLogContext fromMessage(QString &text, QtMsgType type);
    // The same for a message already trimmed, whose text is written to text.
    static CLogContext fromMessage(QStringView message, QString &text, QtMsgType type);
    // The same without copying the text: text views message, which must
    // outlive it.
    static CLogContext fromMessage(QStringView message, CText &text, QtMsgType type);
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
    // The four fields of the marker at the front of a message and what
    // follows it (trimmed, the outer pair of quotes dropped); false when the
    // message has no marker of four fields.
    static bool splitMarked(QStringView message, QStringView (&parts)[4], QStringView &rest);
    // Appends the text with every double quote, blank, double quote
    // replaced by a blank (consecutive text items joined), left to right.
    static void appendJoinedItems(QString &line, QStringView rest);

    QString m_ThreadName;
    QString m_Activity;
    QString m_File;
    QString m_Function;
    QString m_Line;
    QString m_Tag;
};
