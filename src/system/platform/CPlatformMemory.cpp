#include "system/platform/CPlatformMemory.h"

#include <QtGlobal>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void CPlatformMemory::releaseFreeMemory()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

void CPlatformMemory::limitArenas(int count)
{
#if defined(__GLIBC__)
    ::mallopt(M_ARENA_MAX, count);
#else
    Q_UNUSED(count);
#endif
}
