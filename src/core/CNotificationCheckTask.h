#pragma once

#include <QObject>

#include "core/CTask.h"

class CNotificationCenter;

// Wakes the notification center every ten seconds so that batches close
// even when no further event arrives.
class CNotificationCheckTask : public QObject, public CTask
{
    Q_OBJECT

public:
    static const int IntervalMs = 10000;

    explicit CNotificationCheckTask(CNotificationCenter *center);
    ~CNotificationCheckTask() override;

    void performTask() override;

private:
    CNotificationCenter *m_Center;
};
