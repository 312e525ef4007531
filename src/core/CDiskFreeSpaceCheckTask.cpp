/*
 * Runs the check and then schedules itself again, so each completed run arranges the next. When
 * canContinue() refuses, it returns without scheduling.
 */
#include "core/CDiskFreeSpaceCheckTask.h"

#include "core/CDiskFreeSpaceCheck.h"
#include "threading/logging/CLogStream.h"

CDiskFreeSpaceCheckTask::CDiskFreeSpaceCheckTask(CDiskFreeSpaceCheck *checker)
    : CTask(QStringLiteral("CDiskFreeSpaceCheckTask"), TT_DiskFreeSpaceCheck, QString(), -1)
    , m_Checker(checker)
{
}

CDiskFreeSpaceCheckTask::~CDiskFreeSpaceCheckTask()
{
    // Withdrawn here, before the base class destructor runs and performTask() of this class is
    // gone.
    withdraw();
}

void CDiskFreeSpaceCheckTask::performTask()
{
    ZQ_ASSERT(m_Checker);
    if (!m_Checker)
        return;
    if (!canContinue(false, true))
        return;
    bool hasWarnings = false;
    const bool ok = m_Checker->check(&hasWarnings);
    // Failure outranks warnings: the 2-minute retry applies even if hasWarnings is set.
    if (!ok)
        schedule(CDiskFreeSpaceCheck::RetryIntervalMs);
    else
        schedule(hasWarnings ? CDiskFreeSpaceCheck::WarningIntervalMs : CDiskFreeSpaceCheck::IntervalMs);
}
