#include "sync/SyncServices.h"

#include "sync/CSyncServices.h"

void installSyncServices()
{
    static CSyncServices services;
    ISyncServices::install(&services);
}

// The sync library's link interface names this symbol as undefined, so every
// program linking the library links this file, and the services are there
// before main() in tests and tools as in the program.
extern "C" {
extern const bool klSyncServicesInstalled;
const bool klSyncServicesInstalled = (installSyncServices(), true);
}
