/*
 * Writes start-up progress texts to the info log and leaves the backup import to a CBackup that
 * lives for that call.
 */
#include "core/CDBStartHooks.h"

#include "core/CBackup.h"
#include "threading/logging/CLogStream.h"

void CDBStartHooks::showStartupMessage(const QString &message)
{
    ZQ_INFO << message;
}

bool CDBStartHooks::importLastBackup()
{
    CBackup backup;
    return backup.importPreviousBackup();
}
