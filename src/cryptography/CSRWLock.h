#pragma once

// Read/write lock of the key library.
class CSRWLock
{
public:
    virtual ~CSRWLock() = default;
    virtual void lockForRead() = 0;
    virtual void lockForWrite() = 0;
    virtual void unlock() = 0;
};
