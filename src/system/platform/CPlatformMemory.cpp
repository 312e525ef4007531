#include "system/platform/CPlatformMemory.h"

#include <QtGlobal>

// Under AddressSanitizer or ThreadSanitizer the sanitizer's allocator serves
// every allocation: glibc's arenas are never set up, and trimming them can
// fault on their uninitialised state. There is nothing of ours to give back.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define KL_GLIBC_HEAP 1
#include <malloc.h>
#else
#define KL_GLIBC_HEAP 0
#endif

void CPlatformMemory::releaseFreeMemory()
{
#if KL_GLIBC_HEAP
    ::malloc_trim(0);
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
