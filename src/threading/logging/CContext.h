#pragma once

#include <QByteArray>
#include <QStringList>

// A scope label on the calling thread's context stack. While it lives, the
// label follows " Stack: " in every log line of the thread. The label is not
// copied: it must outlive the object (string literals do).
//
//   ZQ_CONTEXT();   // labels the scope "path/file.cpp:Class::method:line"
class CContext
{
public:
    explicit CContext(const char *label);
    virtual ~CContext();
    CContext(const CContext &) = delete;
    CContext &operator=(const CContext &) = delete;

    // The calling thread's labels, oldest first, each without its folders.
    static QStringList getStack();
    // " Stack: " and the calling thread's labels joined by ";", or nothing
    // when it has none.
    static void appendStack(QString &line);

private:
    const char *m_Label;
};

// "file:Class::method:line", built once per place.
QByteArray zqContextLabel(const char *file, const char *prettyFunction, int line);

#define ZQ_CONTEXT()                                                                               \
    static const QByteArray zq_context_label = zqContextLabel(__FILE__, __PRETTY_FUNCTION__, __LINE__); \
    CContext zq_context(zq_context_label.constData())
