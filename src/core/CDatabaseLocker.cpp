/*
 * Takes the global database lock on construction and releases it once, at unlock() or destruction,
 * whichever comes first.
 */
#include "core/CDatabaseLocker.h"

#include "db/CLocking.h"

CDatabaseLocker::CDatabaseLocker()
{
    CLocking::lockDatabase();
    m_Locked = true;
}

CDatabaseLocker::~CDatabaseLocker()
{
    unlock();
}

void CDatabaseLocker::unlock()
{
    if (!m_Locked)
        return;
    m_Locked = false;
    CLocking::unlockDatabase();
}
