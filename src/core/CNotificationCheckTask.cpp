/*
 * Runs the center's check() as a task that schedules itself again after each run and is withdrawn
 * by its destructor.
 */
#include "core/CNotificationCheckTask.h"

#include "core/CNotificationCenter.h"

CNotificationCheckTask::CNotificationCheckTask(CNotificationCenter *center)
    : CTask(QStringLiteral("CNotificationCheck"), TT_NotificationCheck, QString(), -1)
    , m_Center(center)
{
}

CNotificationCheckTask::~CNotificationCheckTask()
{
    withdraw();
}

void CNotificationCheckTask::performTask()
{
    m_Center->check();
    schedule(IntervalMs);
}
