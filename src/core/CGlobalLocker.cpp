/*
 * Takes the global database lock on construction and releases it once, in unlock() or the
 * destructor.
 */
#include "core/CGlobalLocker.h"

#include "db/CLocking.h"

CGlobalLocker::CGlobalLocker()
{
    CLocking::lockDatabase();
    m_Locked = true;
}

CGlobalLocker::~CGlobalLocker()
{
    unlock();
}

void CGlobalLocker::unlock()
{
    if (!m_Locked)
        return;
    m_Locked = false;
    CLocking::unlockDatabase();
}
