#pragma once

class QNetworkAccessManager;

// The network access managers of the process, one per thread: requests of a
// thread share its manager (and so its connections and credentials cache),
// and threads never share one. Only the registry's mutex is shared.
class CNetworkManagerRegistry
{
public:
    // The calling thread's manager, made on first use. It lives in that
    // thread and is deleted when the thread finishes or at shutdown.
    static QNetworkAccessManager *forCurrentThread();
    // Shutdown: schedules every manager for deletion and empties the registry.
    static void deleteAll();
    static int count();
};
