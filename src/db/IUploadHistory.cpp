/*
 * Keeps the process-wide pointer to the upload history, without owning it; current returns null
 * until install has run.
 */
#include "db/IUploadHistory.h"

#include <atomic>

namespace {

std::atomic<IUploadHistory *> s_History { nullptr };

} // namespace

IUploadHistory *IUploadHistory::current()
{
    return s_History.load(std::memory_order_acquire);
}

// Release makes everything written to the history before this call visible to a thread that gets
// the pointer from current.
void IUploadHistory::install(IUploadHistory *history)
{
    s_History.store(history, std::memory_order_release);
}
