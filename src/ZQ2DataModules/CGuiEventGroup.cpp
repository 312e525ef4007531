/*
 * Destroying a group unlocks the paths locked under its global ID.
 */
#include "ZQ2DataModules/CGuiEventGroup.h"

#include "core/CGlobal.h"
#include "kernel/CSpacePathLockManager.h"

CGuiEventGroup::~CGuiEventGroup()
{
    sSpacePathLockManager()->unlockPaths(getEventGroupGlobalID());
}
