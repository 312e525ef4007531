#include "db/CLocking.h"

#include "threading/logging/CLogStream.h"

#include <QHash>

namespace {

// The read holds of the calling thread, per lock: a thread that holds none
// releases nothing.
thread_local QHash<const CLocking *, int> t_ReadHolds;
// The holds of locks that come after the database lock.
thread_local int t_InnerHolds = 0;

void checkLockOrder(const char *file, int line)
{
    if (t_InnerHolds > 0)
        zqPrintAssert("database lock taken inside a Space hold", file, line);
}

} // namespace

CLocking::CLocking()
    : m_Lock(QReadWriteLock::Recursive)
{
}

CLocking &CLocking::global()
{
    static CLocking s_DatabaseLock;
    return s_DatabaseLock;
}

void CLocking::lockDatabase(const char *file, int line)
{
    global().lock(file, line);
}

void CLocking::unlockDatabase()
{
    global().unlock();
}

bool CLocking::isOwnedByCurrentThread() const
{
    return m_Owner.load(std::memory_order_acquire) == QThread::currentThread();
}

void CLocking::enterInnerHold()
{
    ++t_InnerHolds;
}

void CLocking::leaveInnerHold()
{
    --t_InnerHolds;
}

void CLocking::lock(const char *file, int line)
{
    if (isOwnedByCurrentThread()) {
        ++m_LockCount;
        return;
    }
    if (!t_ReadHolds.contains(this))
        checkLockOrder(file, line);
    if (!m_Lock.tryLockForWrite()) {
        m_Waiters.fetch_add(1, std::memory_order_relaxed);
        m_Lock.lockForWrite();
        m_Waiters.fetch_sub(1, std::memory_order_relaxed);
    }
    m_LockCount = 1;
    m_Owner.store(QThread::currentThread(), std::memory_order_release);
}

void CLocking::lockForRead(const char *file, int line)
{
    if (isOwnedByCurrentThread()) {
        ++m_LockCount;
        return;
    }
    int &holds = t_ReadHolds[this];
    if (holds == 0)
        checkLockOrder(file, line);
    if (!m_Lock.tryLockForRead()) {
        m_Waiters.fetch_add(1, std::memory_order_relaxed);
        m_Lock.lockForRead();
        m_Waiters.fetch_sub(1, std::memory_order_relaxed);
    }
    ++holds;
}

void CLocking::unlock()
{
    if (isOwnedByCurrentThread()) {
        // Releasing a lock that is not held is undefined: refuse it.
        if (!(m_LockCount > 0)) {
            ZQ_ASSERT(m_LockCount > 0);
            return;
        }
        if (--m_LockCount > 0)
            return;
        m_Owner.store(nullptr, std::memory_order_release);
        m_Lock.unlock();
        return;
    }
    // Without a read hold of this thread the unlock would end a hold of
    // another thread: refused, as above.
    const auto hold = t_ReadHolds.find(this);
    if (hold == t_ReadHolds.end()) {
        ZQ_WARNING << "database lock released by a thread that does not hold it";
        return;
    }
    if (--hold.value() == 0)
        t_ReadHolds.erase(hold);
    m_Lock.unlock();
}
