#pragma once

#include <memory>

#include "misc/CPath.h"

class CFSLockPrivate;

// A lock on one path held as an open handle: exclusive, or "for write"
// (others may still read). The destructor releases a held lock.
class CFSLock
{
public:
    CFSLock();
    explicit CFSLock(const CPath &path);
    virtual ~CFSLock();
    CFSLock(const CFSLock &) = delete;
    CFSLock &operator=(const CFSLock &) = delete;

    bool lockExclusive();
    bool lockForWrite();
    // False when no lock was held or releasing it failed; afterwards none is held.
    bool unlock();
    // True when the path could be locked exclusively and nobody else has it
    // open; holds no lock afterwards.
    bool canLockExclusive();
    bool isLocked() const;

    CPath getLockPath() const;

protected:
    void setLockPath(const CPath &path);

private:
    friend class CFSLockPrivate;
    std::unique_ptr<CFSLockPrivate> m_LockPrivate;
};
