/*
 * Takes and releases path locks through CPlatformFileLock, keeping the result in m_Handle. The
 * three lock calls go through openHandle, which allows one lock at a time, and each decides for
 * itself what to log. A lock must be released before the same object can take another.
 */
#include "fs/CFSLockPrivate.h"

#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformFile.h"
#include "threading/logging/CLogStream.h"

CFSLockPrivate::CFSLockPrivate(CFSLock *owner, const CPath &path)
    : m_Owner(owner)
    , m_FileName(path)
{
}

CFSLockPrivate::~CFSLockPrivate()
{
    // Releases a lock still held when the object goes, so the handle is not leaked.
    if (m_Handle != INVALID_HANDLE_VALUE)
        unlock();
}

bool CFSLockPrivate::openHandle(bool exclusive, bool regularFileOnly, const CPath &root,
                                CPlatformFileSystem::EntryTimes *status)
{
    if (m_Handle != INVALID_HANDLE_VALUE) {
        ZQ_ASSERT((m_Handle == INVALID_HANDLE_VALUE));
        return false;
    }
    const CPath &fileName = m_FileName;
    if (fileName.isEmpty()) {
        ZQ_ASSERT(!fileName.isEmpty());
        return false;
    }
    // The root and status arguments count only for the regular-file variant; the plain lock
    // ignores them.
    m_Handle = regularFileOnly
        ? CPlatformFileLock::lockRegularFile(fileName.toString(), exclusive, root.toString(), status)
        : CPlatformFileLock::lock(fileName.toString(), exclusive);
    return m_Handle != INVALID_HANDLE_VALUE;
}

bool CFSLockPrivate::lockExclusive()
{
    // Noted before openHandle to tell a failed system call from a refused one (lock already held,
    // or empty path). A refusal makes no system call, so the last error text would describe
    // something else.
    const bool wasUnlocked = m_Handle == INVALID_HANDLE_VALUE && !m_FileName.isEmpty();
    if (openHandle(true))
        return true;
    if (wasUnlocked) {
        ZQ_CRITICAL << CPlatformError::lastText() << m_FileName.toString();
    }
    return false;
}

bool CFSLockPrivate::lockForWrite()
{
    const bool wasUnlocked = m_Handle == INVALID_HANDLE_VALUE && !m_FileName.isEmpty();
    if (openHandle(false))
        return true;
    if (wasUnlocked) {
        ZQ_CRITICAL << CPlatformError::lastText() << m_FileName.toString();
    }
    return false;
}

bool CFSLockPrivate::lockRegularFileForWrite(const CPath &root, CPlatformFileSystem::EntryTimes *status)
{
    const bool wasUnlocked = m_Handle == INVALID_HANDLE_VALUE && !m_FileName.isEmpty();
    if (openHandle(false, true, root, status))
        return true;
    // A path that is no regular file is an expected outcome left to the caller; other system
    // errors are logged.
    if (wasUnlocked && !CPlatformFile::isNotRegularFile(CPlatformError::last()))
        ZQ_CRITICAL << CPlatformError::lastText() << m_FileName.toString();
    return false;
}

bool CFSLockPrivate::unlock()
{
    if (m_Handle == INVALID_HANDLE_VALUE)
        return false;
    const int handle = m_Handle;
    // Forgotten before the release, so even when that fails the object counts as unlocked and the
    // same handle is never released twice.
    m_Handle = INVALID_HANDLE_VALUE;
    if (!CPlatformFileLock::unlock(handle)) {
        ZQ_CRITICAL << CPlatformError::lastText();
        return false;
    }
    return true;
}

// Needs an object without a lock: with one held, lockExclusive asserts and the answer is false.
bool CFSLockPrivate::canLockExclusive()
{
    if (!lockExclusive())
        return false;
    // The lock keeps out other lockers; whether anyone merely has the file
    // open is asked separately.
    const CPlatformFileLock::OpenElsewhere open = CPlatformFileLock::probeOpenElsewhere(m_Handle);
    // Only a definite "open elsewhere" refuses; any other answer of the probe counts as lockable.
    if (open == CPlatformFileLock::IsOpenElsewhere) {
        // Logged before unlock(), whose own system calls could replace the last error.
        ZQ_CRITICAL << CPlatformError::lastText() << "(open elsewhere)" << m_FileName.toString();
        unlock();
        return false;
    }
    return unlock();
}
