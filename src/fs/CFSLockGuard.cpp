/*
 * Only releases: the caller takes the lock, which must outlive the guard.
 */
#include "fs/CFSLockGuard.h"

#include "fs/CFSLock.h"

CFSLockGuard::CFSLockGuard(CFSLock *lock)
    : m_Lock(lock)
{
}

CFSLockGuard::~CFSLockGuard()
{
    if (m_Lock)
        m_Lock->unlock();
}
