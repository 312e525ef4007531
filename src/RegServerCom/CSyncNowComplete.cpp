/*
 * Marks the end of a sync-now by its turn in the task queue: a run counts itself atomically and
 * emits a signal whose queued connection reaches the hub.
 */
#include "RegServerCom/CSyncNowComplete.h"

#include "core/CSwitchBoard.h"
#include "threading/logging/CLogStream.h"

CSyncNowComplete::CSyncNowComplete()
    : CTask(QStringLiteral("CSyncNowComplete"), TT_SyncNowComplete, QString(), -1)
{
    if (!connect(this, &CSyncNowComplete::doSyncNowDone, sSwitchBoard(), &CSwitchBoard::doSyncNowDone,
                 Qt::QueuedConnection))
        zqPrintAssert("connect_result", __FILE__, __LINE__);
}

CSyncNowComplete::~CSyncNowComplete()
{
    withdraw();
}

void CSyncNowComplete::performTask()
{
    ++m_RunCount;
    emit doSyncNowDone();
}
