#include "core/ISyncServices.h"

#include <atomic>

namespace {
// Constant-initialised: the sync layer installs its services while the
// program's static objects are made.
std::atomic<ISyncServices *> s_Services { nullptr };
}

ISyncServices *ISyncServices::current()
{
    return s_Services.load(std::memory_order_acquire);
}

void ISyncServices::install(ISyncServices *services)
{
    s_Services.store(services, std::memory_order_release);
}
