#pragma once

#include "core/CSpaceUnlocker.h"

// Locks a Space for the scope of one of its own operations.
class CSpaceLocker : public CSpaceUnlocker
{
public:
    CSpaceLocker(const CSpace *space, int mode, int line);

private:
    static const CSpace *locked(const CSpace *space, int mode, int line);
};
