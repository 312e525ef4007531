/*
 * Forwards locking to CFSLockPrivate, whose handle is the only record of whether a lock is held.
 */
#include "fs/CFSLock.h"

#include "fs/CFSLockPrivate.h"

CFSLock::CFSLock()
    : CFSLock(CPath())
{
}

CFSLock::CFSLock(const CPath &path)
    : m_LockPrivate(new CFSLockPrivate(this, path))
{
}

CFSLock::~CFSLock()
{
    // Unlocking without a held lock would just return false; the test skips that call.
    if (isLocked())
        m_LockPrivate->unlock();
}

bool CFSLock::lockExclusive()
{
    return m_LockPrivate->lockExclusive();
}

bool CFSLock::lockForWrite()
{
    return m_LockPrivate->lockForWrite();
}

bool CFSLock::unlock()
{
    return m_LockPrivate->unlock();
}

bool CFSLock::canLockExclusive()
{
    return m_LockPrivate->canLockExclusive();
}

bool CFSLock::isLocked() const
{
    return m_LockPrivate->m_Handle != CFSLockPrivate::INVALID_HANDLE_VALUE;
}

CPath CFSLock::getLockPath() const
{
    return m_LockPrivate->m_FileName;
}

// Changes only the path for the next lock; a handle already held stays on the file it was opened
// for.
void CFSLock::setLockPath(const CPath &path)
{
    m_LockPrivate->m_FileName = path;
}
