/*
 * Keeps one process-wide pointer; a later install() replaces the earlier object without deleting
 * it, and null uninstalls.
 */
#include "core/ISpaceServerDeletion.h"

#include <atomic>

namespace {
std::atomic<ISpaceServerDeletion *> s_Deletion { nullptr };
}

ISpaceServerDeletion *ISpaceServerDeletion::current()
{
    return s_Deletion.load(std::memory_order_acquire);
}

void ISpaceServerDeletion::install(ISpaceServerDeletion *deletion)
{
    s_Deletion.store(deletion, std::memory_order_release);
}
