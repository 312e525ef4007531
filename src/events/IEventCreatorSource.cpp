/*
 * Keeps one process-wide source pointer, stored with release and loaded with acquire, so a reader
 * sees the source's earlier setup.
 */
#include "events/IEventCreatorSource.h"

#include <atomic>

namespace {
std::atomic<IEventCreatorSource *> s_Source { nullptr };
}

IEventCreatorSource *sEventCreatorSource()
{
    return s_Source.load(std::memory_order_acquire);
}

void setEventCreatorSource(IEventCreatorSource *source)
{
    s_Source.store(source, std::memory_order_release);
}
