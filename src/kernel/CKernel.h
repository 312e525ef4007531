#pragma once

#include "core/CGlobal.h"

// Empty mix-in bases that give core classes (CKernel), GUI classes
// (CGuiKernel) and GUI widgets (CGeneral) short member accessors to the
// process-wide services.
class CKernel
{
public:
    static CSettings *settings() { return sSettings(); }
    static CLog *log() { return sLog(); }
    static CUserManager *userManager() { return sUserManager(); }
    static CArchiveManager *archiveManager() { return sArchiveManager(); }
    static CAppDataManager *appDataManager() { return sAppDataManager(); }
    static CDiskFreeSpaceCheck *diskFreeSpaceCheck() { return sDiskFreeSpaceCheck(); }
    static CSpaceFileCacheManager *spaceFileCacheManager() { return sSpaceFileCacheManager(); }
    static CFSFilter *fsFilter() { return sFSFilter(); }
    static CSpaceManager *spaceManager() { return sSpaceManager(); }
    static CRegServer *regServer() { return sRegServer(); }
    static CHistory *history() { return sHistory(); }
    static CTaskManager *taskManager() { return sTaskManager(); }
    static CSpacePathLockManager *spacePathLockManager() { return sSpacePathLockManager(); }
};

class CGuiKernel : public CKernel
{
};

class CGeneral : public CKernel
{
};
