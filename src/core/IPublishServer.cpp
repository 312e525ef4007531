/*
 * Shares the installed server between threads: install()'s release store pairs with the acquire
 * load in current().
 */
#include "core/IPublishServer.h"

#include <atomic>

namespace {
std::atomic<IPublishServer *> s_Server { nullptr };
}

IPublishServer *IPublishServer::current()
{
    return s_Server.load(std::memory_order_acquire);
}

void IPublishServer::install(IPublishServer *server)
{
    s_Server.store(server, std::memory_order_release);
}
