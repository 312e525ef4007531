#include "RegServerCom/CSyncNowComplete.h"

#include "threading/logging/CLogStream.h"

CSyncNowComplete::CSyncNowComplete()
    : CTask(QStringLiteral("SyncNowComplete"), TT_SyncNowComplete, QStringLiteral("Completes a sync-now"), 0)
{
}

CSyncNowComplete::~CSyncNowComplete()
{
    withdraw();
}

void CSyncNowComplete::performTask()
{
    ++m_RunCount;
    ZQ_TRACE << "sync-now complete";
}
