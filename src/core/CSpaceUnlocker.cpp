/*
 * Unlocks a Space at scope end, in the destructor body, before m_Space drops its reference; null
 * is skipped.
 */
#include "core/CSpaceUnlocker.h"

#include "core/CSpace.h"

CSpaceUnlocker::CSpaceUnlocker(const QSharedPointer<CSpace> &space)
    : m_Space(space)
    , m_Unlock(space.data())
{
}

CSpaceUnlocker::CSpaceUnlocker(const CSpace *space)
    : m_Unlock(space)
{
}

CSpaceUnlocker::~CSpaceUnlocker()
{
    if (m_Unlock)
        m_Unlock->unlock();
}
