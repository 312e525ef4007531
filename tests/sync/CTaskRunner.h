#pragma once

#include <QString>

#include "core/CGlobal.h"
#include "core/CSpaceTask.h"
#include "core/CTaskManager.h"
#include "misc/CClock.h"

// Runs a task once on the test's thread, as a worker thread would, and tells
// what it asked for next: "none", "asap", "asap high", "scan", "scan high"
// or "in <ms>". The request is taken back, so no worker ever runs the task.
inline QString runTaskOnce(CSpaceTask &task)
{
    task.start();
    task.prepare();
    task.performTask();
    const CTaskInfo next = task.getNextInfo();
    task.unschedule();
    task.finish();
    if (next.isNull())
        return QStringLiteral("none");
    const QString high = next.isHighPriority() ? QStringLiteral(" high") : QString();
    if (next.getQueue() == sTaskManager()->getAsapQueue())
        return QStringLiteral("asap") + high;
    if (next.getQueue() == sTaskManager()->getScanQueue())
        return QStringLiteral("scan") + high;
    return QStringLiteral("in %1").arg(next.getExecTime() - CClock::nowMSecsSinceEpoch());
}
