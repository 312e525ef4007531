#pragma once

#include <QSharedPointer>

class CServer;

// Releases one lock level of a server that the registry handed out locked,
// when it goes; keeps the server alive until then. A null handle is fine.
class CServerUnlocker
{
public:
    explicit CServerUnlocker(const QSharedPointer<CServer> &server);
    ~CServerUnlocker();
    CServerUnlocker(const CServerUnlocker &) = delete;
    CServerUnlocker &operator=(const CServerUnlocker &) = delete;

private:
    QSharedPointer<CServer> m_Server;
};
