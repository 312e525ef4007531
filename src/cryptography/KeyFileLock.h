#pragma once

#include <QReadWriteLock>

#include "cryptography/CSRWLock.h"

// The process-wide lock of the key store's list of keys and its file. It is
// recursive for writing: a thread holding it for writing may take it for
// writing again (it must not ask for reading then).
class KeyFileLock : public CSRWLock
{
public:
    KeyFileLock();

    void lockForRead() override;
    void lockForWrite() override;
    void unlock() override;

    static KeyFileLock &instance();

private:
    QReadWriteLock m_Lock;
};

// Scoped write lock on a CSRWLock.
class CSWriteLocker
{
public:
    explicit CSWriteLocker(CSRWLock &lock) : m_Lock(lock) { m_Lock.lockForWrite(); }
    ~CSWriteLocker() { m_Lock.unlock(); }
    CSWriteLocker(const CSWriteLocker &) = delete;
    CSWriteLocker &operator=(const CSWriteLocker &) = delete;

private:
    CSRWLock &m_Lock;
};
