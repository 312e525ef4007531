/*
 * Keeps one process-wide pointer to the Space lookup; it is null until install, and a later
 * install replaces it.
 */
#include "db/IScheduleTaskSpace.h"

#include <atomic>

namespace {

std::atomic<IScheduleTaskSpaces *> s_Spaces { nullptr };

} // namespace

// Acquire pairs with the release in install, so a non-null result points to an object whose
// earlier set-up is visible here.
IScheduleTaskSpaces *IScheduleTaskSpaces::current()
{
    return s_Spaces.load(std::memory_order_acquire);
}

void IScheduleTaskSpaces::install(IScheduleTaskSpaces *spaces)
{
    s_Spaces.store(spaces, std::memory_order_release);
}
