#pragma once

#include <QSharedPointer>

class CServer;

// Releases one lock level of a server that the registry handed out locked;
// keeps the server alive until then.
class CServerUnlocker
{
public:
    explicit CServerUnlocker(const QSharedPointer<CServer> &server);
    virtual ~CServerUnlocker();
    CServerUnlocker(const CServerUnlocker &) = delete;
    CServerUnlocker &operator=(const CServerUnlocker &) = delete;

private:
    QSharedPointer<CServer> m_Server;
};
