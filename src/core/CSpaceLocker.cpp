/*
 * Takes the lock while the base class argument is evaluated, so the unlocker gets null when
 * nothing was locked.
 */
#include "core/CSpaceLocker.h"

#include "core/CSpace.h"

CSpaceLocker::CSpaceLocker(const CSpace *space, int mode, int line)
    : CSpaceUnlocker(locked(space, mode, line))
{
}

const CSpace *CSpaceLocker::locked(const CSpace *space, int mode, int line)
{
    if (!space || mode == 0)
        return nullptr;
    space->lock(mode, "CSpace.cpp", line);
    return space;
}
