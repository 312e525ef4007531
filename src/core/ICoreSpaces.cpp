/*
 * Holds the installed Space manager in one atomic pointer, null until install() stores one.
 */
#include "core/ICoreSpaces.h"

#include <atomic>

namespace {
std::atomic<ICoreSpaces *> s_Spaces { nullptr };
}

ICoreSpaces *ICoreSpaces::current()
{
    return s_Spaces.load(std::memory_order_acquire);
}

void ICoreSpaces::install(ICoreSpaces *spaces)
{
    s_Spaces.store(spaces, std::memory_order_release);
}
