/*
 * Turns a list of server ids into loaded servers, fetched one at a time from the manager.
 */
#include "core/CServerIterator.h"

#include "core/CServer.h"
#include "core/CSpaceManager.h"

CServerIterator::CServerIterator(CSpaceManager *manager, const QList<quint32> &serverIDs)
    : m_Manager(manager)
    , m_ServerIDs(serverIDs)
{
}

bool CServerIterator::next(QSharedPointer<CServer> &server)
{
    // Cleared first, so the caller is left with null when next returns false.
    server.reset();
    while (++m_Position < m_ServerIDs.size()) {
        server = m_Manager->getServer(m_ServerIDs.at(m_Position), __FILE__, __LINE__);
        if (server)
            return true;
    }
    return false;
}
