#include "system/platform/CPlatformMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void CPlatformMemory::releaseFreeMemory()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}
