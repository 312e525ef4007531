/*
 * Stores raw return addresses on capture and looks up their modules only when the text is made, so
 * capture() must come before toString(); without it the text has no frame lines.
 */
#include "system/CCallStack.h"

#include <QStringList>

#include "system/CModuleMap.h"
#include "system/platform/CPlatformCrash.h"
#include "threading/logging/CLogContext.h"
#include "threading/logging/CLogStream.h"
#include "threading/threads/CBasicThread.h"

CCallStack::CCallStack() : m_Addresses {}
{
}

void CCallStack::capture()
{
    m_Count = quint16(CPlatformCrash::captureBackTrace(m_Addresses, MaxFrames));
}

QString CCallStack::toString() const
{
    const CModuleMap *map = CModuleMap::instance();
    QStringList lines;
    for (int i = 0; i < m_Count; ++i)
        lines << map->formatFrame(i, m_Addresses[i]);
    // This is the thread that formats the text, not necessarily the one captured; 0 stands for a
    // thread without a CBasicThread.
    const CBasicThread *thread = CBasicThread::currentBasicThread();
    return QStringLiteral("Callstack for \"%1\"(%2):\n%3")
        .arg(CLogContext::getCurrentThreadName())
        .arg(thread ? thread->getNumber() : 0)
        .arg(lines.join(QLatin1Char('\n')));
}

CLogStream &operator<<(CLogStream &stream, const CCallStack &callStack)
{
    return stream << callStack.toString();
}
