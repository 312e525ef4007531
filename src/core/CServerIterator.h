#pragma once

#include <QList>
#include <QSharedPointer>

class CServer;
class CSpaceManager;

// Walks the ids of the servers listed when it was made; next hands out the
// next server that still loads, locked. The caller unlocks each server
// before it asks for the next one.
class CServerIterator
{
public:
    CServerIterator(CSpaceManager *manager, const QList<quint32> &serverIDs);
    virtual ~CServerIterator() = default;

    bool next(QSharedPointer<CServer> &server);

private:
    CSpaceManager *m_Manager;
    int m_Position = -1;
    QList<quint32> m_ServerIDs;
};
