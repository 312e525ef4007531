/*
 * Forwards the CSRWLock calls to a recursive QReadWriteLock; the shared instance is built on first
 * use.
 */
#include "cryptography/KeyFileLock.h"

KeyFileLock::KeyFileLock() : m_Lock(QReadWriteLock::Recursive) {}

void KeyFileLock::lockForRead()
{
    m_Lock.lockForRead();
}

void KeyFileLock::lockForWrite()
{
    m_Lock.lockForWrite();
}

void KeyFileLock::unlock()
{
    m_Lock.unlock();
}

KeyFileLock &KeyFileLock::instance()
{
    static KeyFileLock lock;
    return lock;
}
