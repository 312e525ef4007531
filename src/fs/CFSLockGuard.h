#pragma once

class CFSLock;

// Releases a lock when the scope ends; a null lock is allowed.
class CFSLockGuard
{
public:
    explicit CFSLockGuard(CFSLock *lock);
    ~CFSLockGuard();
    CFSLockGuard(const CFSLockGuard &) = delete;
    CFSLockGuard &operator=(const CFSLockGuard &) = delete;

private:
    CFSLock *m_Lock;
};
