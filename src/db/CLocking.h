#pragma once

#include <QReadWriteLock>
#include <QThread>
#include <atomic>

// The re-entrant exclusive lock with shared readers that serialises SQLite
// writers across all connections. The owner (the thread holding it for
// writing) re-enters by counting, also for reading.
class CLocking
{
public:
    CLocking();

    void lock();
    void unlock();
    // For reading: the owner only counts up, every other thread takes the
    // read side. Released with unlock().
    void lockForRead();

    bool isOwnedByCurrentThread() const;

    // The process-wide global database lock.
    static CLocking &global();
    static void lockDatabase();
    static void unlockDatabase();

private:
    QReadWriteLock m_Lock;
    std::atomic<QThread *> m_Owner { nullptr };
    int m_LockCount = 0;
};
