/*
 * Keeps one process-wide pointer; release and acquire let readers see everything written before it
 * was installed.
 */
#include "kernel/ICurrentLogin.h"

#include <atomic>

namespace {
std::atomic<ICurrentLogin *> s_Current { nullptr };
}

ICurrentLogin *ICurrentLogin::current()
{
    return s_Current.load(std::memory_order_acquire);
}

void ICurrentLogin::install(ICurrentLogin *login)
{
    s_Current.store(login, std::memory_order_release);
}
