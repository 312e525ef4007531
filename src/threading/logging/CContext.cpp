/*
 * Keeps one stack of scope labels per thread number, in a single hash behind a single mutex. The
 * constructor pushes a label, the destructor pops one, and CLog::formatLine calls appendStack to
 * end a log line with the stack of the thread that logs. Only pointers are stored; conversion and
 * cutting off the folders wait until a stack is read.
 */
#include "threading/logging/CContext.h"

#include <QHash>
#include <QMutex>
#include <QVector>

#include "threading/logging/CLogStream.h"
#include "threading/threads/CBasicThread.h"

namespace {

// Threads that are not CBasicThreads share stack 0, as does the first
// CBasicThread created.
int currentThreadNumber()
{
    CBasicThread *thread = CBasicThread::currentBasicThread();
    return thread ? thread->getNumber() : 0;
}

struct ContextStacks
{
    // Not recursive, so nothing may be logged while it is held: the log line would come back
    // through appendStack and lock it again.
    QMutex mutex;
    QHash<int, QVector<const char *>> stacks;
};

ContextStacks &contextStacks()
{
    // Never deleted, so a CContext that ends during program exit still finds it.
    static ContextStacks *stacks = new ContextStacks;
    return *stacks;
}

bool isEmptyLabel(const char *label)
{
    return !label || !*label;
}

} // namespace

CContext::CContext(const char *label)
    : m_Label(label)
{
    if (isEmptyLabel(m_Label))
        return;
    ContextStacks &all = contextStacks();
    QMutexLocker locker(&all.mutex);
    all.stacks[currentThreadNumber()].append(m_Label);
}

CContext::~CContext()
{
    // The same test as in the constructor: a label that was not pushed must not pop another one.
    if (isEmptyLabel(m_Label))
        return;
    ContextStacks &all = contextStacks();
    QMutexLocker locker(&all.mutex);
    QVector<const char *> &stack = all.stacks[currentThreadNumber()];
    // Removes the newest label without comparing it, so the objects of a stack must end in reverse
    // order of their creation.
    if (!stack.isEmpty())
        stack.removeLast();
}

void CContext::appendStack(QString &line)
{
    ContextStacks &all = contextStacks();
    QMutexLocker locker(&all.mutex);
    const auto it = all.stacks.constFind(currentThreadNumber());
    if (it == all.stacks.constEnd())
        return;
    bool first = true;
    for (const char *label : it.value()) {
        if (isEmptyLabel(label))
            continue;
        line += first ? QStringLiteral(" Stack: ") : QStringLiteral(";");
        first = false;
        const QString text = QString::fromUtf8(label);
        // "src/a/B.cpp:C::d:12" becomes "B.cpp:C::d:12"; without a slash lastIndexOf gives -1 and
        // the text stays whole.
        line += QStringView(text).mid(text.lastIndexOf(QLatin1Char('/')) + 1);
    }
}

QStringList CContext::getStack()
{
    ContextStacks &all = contextStacks();
    QMutexLocker locker(&all.mutex);
    QStringList labels;
    const auto it = all.stacks.constFind(currentThreadNumber());
    if (it == all.stacks.constEnd())
        return labels;
    for (const char *label : it.value()) {
        if (isEmptyLabel(label))
            continue;
        const QString text = QString::fromUtf8(label);
        labels.append(text.mid(text.lastIndexOf(QLatin1Char('/')) + 1));
    }
    return labels;
}

QByteArray zqContextLabel(const char *file, const char *prettyFunction, int line)
{
    return QByteArray(file) + ':' + zqQualifiedFunctionName(prettyFunction).toUtf8() + ':'
        + QByteArray::number(line);
}
