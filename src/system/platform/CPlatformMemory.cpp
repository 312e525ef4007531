#include "system/platform/CPlatformMemory.h"

#include <QtGlobal>

#include <atomic>

// Under AddressSanitizer or ThreadSanitizer the sanitizer's allocator serves
// every allocation: glibc's arenas are never set up, and trimming them can
// fault on their uninitialised state. There is nothing of ours to give back.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define KL_GLIBC_HEAP 1
#include <malloc.h>
#else
#define KL_GLIBC_HEAP 0
#endif

namespace {

// freeBelowTops right after the last release.
std::atomic<qint64> s_FreeAfterRelease { 0 };

} // namespace

void CPlatformMemory::releaseFreeMemory()
{
#if KL_GLIBC_HEAP
    ::malloc_trim(0);
    s_FreeAfterRelease.store(freeBelowTops());
#endif
}

qint64 CPlatformMemory::freeBelowTops()
{
#if KL_GLIBC_HEAP
    const struct mallinfo2 info = ::mallinfo2();
    return qint64(info.fordblks) - qint64(info.keepcost);
#else
    return 0;
#endif
}

qint64 CPlatformMemory::freedSinceRelease()
{
    // Free memory taken again since (by new blocks, or given back from a
    // top) lowers the mark, so that what is freed later counts in full.
    const qint64 now = freeBelowTops();
    qint64 mark = s_FreeAfterRelease.load();
    while (now < mark && !s_FreeAfterRelease.compare_exchange_weak(mark, now)) {
    }
    return qMax<qint64>(0, now - mark);
}

void CPlatformMemory::limitArenas(int count)
{
#if KL_GLIBC_HEAP
    ::mallopt(M_ARENA_MAX, count);
#else
    Q_UNUSED(count);
#endif
}

void CPlatformMemory::keepFreedTop(int bytes)
{
#if KL_GLIBC_HEAP
    ::mallopt(M_TRIM_THRESHOLD, bytes);
#else
    Q_UNUSED(bytes);
#endif
}
