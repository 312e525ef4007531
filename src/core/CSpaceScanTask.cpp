/*
 * Routes a scan task's immediate runs to the task manager's scan queue; schedule sends a zero
 * delay there and leaves other delays to CTask.
 */
#include "core/CSpaceScanTask.h"

#include "core/CTaskManager.h"
#include "threading/logging/CLogStream.h"

CSpaceScanTask::CSpaceScanTask(quint32 spaceId, const QString &typeName, const QString &description)
    : CSpaceTask(spaceId, TT_Scanner, typeName, description, -1)
{
}

void CSpaceScanTask::schedule(qint64 delay)
{
    if (delay == 0)
        CSpaceScanTask::scheduleAsap(0, false);
    else
        CTask::schedule(delay);
}

void CSpaceScanTask::scheduleAsap(int priority, bool front)
{
    ZQ_ASSERT((priority >= 0));
    // A withdrawn task takes no new requests.
    if (priority < 0 || isWithdrawn())
        return;
    addRequest(CTaskInfo(sTaskManager()->getScanQueue(), 0, priority), front);
}
