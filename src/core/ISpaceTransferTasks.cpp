/*
 * Hands out the factory installed last; current() gives null before that, and install() takes no
 * ownership.
 */
#include "core/ISpaceTransferTasks.h"

#include <atomic>

namespace {
std::atomic<ISpaceTransferTasks *> s_Factory { nullptr };
}

ISpaceTransferTasks *ISpaceTransferTasks::current()
{
    return s_Factory.load(std::memory_order_acquire);
}

void ISpaceTransferTasks::install(ISpaceTransferTasks *factory)
{
    s_Factory.store(factory, std::memory_order_release);
}
