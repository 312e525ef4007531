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

    // The place is the caller's, named when the lock order is broken.
    void lock(const char *file = __builtin_FILE(), int line = __builtin_LINE());
    void unlock();
    // For reading: the owner only counts up, every other thread takes the
    // read side. Released with unlock().
    void lockForRead(const char *file = __builtin_FILE(), int line = __builtin_LINE());

    bool isOwnedByCurrentThread() const;
    // Whether another thread is blocked in lock() or lockForRead() now,
    // waiting for the holder (a long holder may end its hold early for it).
    bool hasWaiters() const { return m_Waiters.load(std::memory_order_relaxed) > 0; }

    // Locks that come after the database lock (a published Space's) held by
    // the calling thread. Taking the database lock under one, without
    // holding it already, waits for a writer that may be waiting for that
    // hold: logged as an assertion.
    static void enterInnerHold();
    static void leaveInnerHold();

    // The process-wide global database lock.
    static CLocking &global();
    static void lockDatabase(const char *file = __builtin_FILE(), int line = __builtin_LINE());
    static void unlockDatabase();

private:
    QReadWriteLock m_Lock;
    std::atomic<QThread *> m_Owner { nullptr };
    int m_LockCount = 0;
    std::atomic<int> m_Waiters { 0 };
};
