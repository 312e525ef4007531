/*
 * Ties a server's unlock to the end of a scope; null is accepted.
 */
#include "core/CServerUnlocker.h"

#include "core/CServer.h"

CServerUnlocker::CServerUnlocker(const QSharedPointer<CServer> &server)
    : m_Server(server)
{
}

CServerUnlocker::~CServerUnlocker()
{
    if (m_Server)
        m_Server->unlock();
}
