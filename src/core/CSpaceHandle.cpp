/*
 * Builds the unlocker only for a real Space; null gets none.
 */
#include "core/CSpaceHandle.h"

#include "core/CSpace.h"

CSpaceHandle::CSpaceHandle(const QSharedPointer<CSpace> &space)
    : m_Space(space)
    , m_Unlocker(space ? new CSpaceUnlocker(space) : nullptr)
{
}
