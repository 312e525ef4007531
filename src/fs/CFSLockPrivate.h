#pragma once

#include "misc/CPath.h"
#include "system/platform/CPlatformFileLock.h"

class CFSLock;

// The platform side of CFSLock: the handle held and the logged system calls.
class CFSLockPrivate
{
public:
    static constexpr int INVALID_HANDLE_VALUE = CPlatformFileLock::InvalidHandle;

    CFSLockPrivate(CFSLock *owner, const CPath &path);
    virtual ~CFSLockPrivate();

    bool lockExclusive();
    bool lockForWrite();
    // lockForWrite for a regular file only, opened without waiting or
    // following a link; m_Handle is then the descriptor to read it through.
    // A path that is no regular file is not logged here
    // (CPlatformFile::isNotRegularFile of CPlatformError::last()). With a
    // root (the Space's) no link is followed at any step below it. The status
    // of the file opened (its one status read) goes to status when given.
    bool lockRegularFileForWrite(const CPath &root = CPath(), CPlatformFileSystem::EntryTimes *status = nullptr);
    bool unlock();
    bool canLockExclusive();

    CFSLock *const m_Owner;
    CPath m_FileName;
    int m_Handle = INVALID_HANDLE_VALUE;

private:
    // Asserts when a lock is held or the path is empty.
    bool openHandle(bool exclusive, bool regularFileOnly = false, const CPath &root = CPath(),
                    CPlatformFileSystem::EntryTimes *status = nullptr);
};
