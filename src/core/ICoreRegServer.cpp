#include "core/ICoreRegServer.h"

#include <atomic>

namespace {
std::atomic<ICoreRegServer *> s_RegServer { nullptr };
}

ICoreRegServer *ICoreRegServer::current()
{
    return s_RegServer.load(std::memory_order_acquire);
}

void ICoreRegServer::install(ICoreRegServer *regServer)
{
    s_RegServer.store(regServer, std::memory_order_release);
}
