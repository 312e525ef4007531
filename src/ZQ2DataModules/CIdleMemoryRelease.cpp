#include "ZQ2DataModules/CIdleMemoryRelease.h"

#include "db/CDBConnection.h"
#include "system/platform/CPlatformMemory.h"

CIdleMemoryRelease::CIdleMemoryRelease(QObject *parent)
    : QObject(parent)
{
    m_Timer.setSingleShot(true);
    m_Timer.setInterval(DelayMs);
    connect(&m_Timer, &QTimer::timeout, this, &CIdleMemoryRelease::onQuiet);
}

void CIdleMemoryRelease::noteWork()
{
    m_Timer.start();
}

void CIdleMemoryRelease::onQuiet()
{
    // From the event loop: no query of this thread is alive.
    CDBConnection::releaseIdleMemory();
    CPlatformMemory::releaseFreeMemory();
    ++m_Releases;
}
