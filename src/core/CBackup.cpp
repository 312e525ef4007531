#include "core/CBackup.h"

#include "threading/logging/CLogStream.h"

bool CBackup::backupSpacesAndServers(bool reuseFile)
{
    ZQ_INFO << "Account backup requested, reuse file:" << reuseFile << "- no backup writer in this build";
    return false;
}
