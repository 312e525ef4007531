#pragma once

#include <QObject>
#include <atomic>

#include "core/CTask.h"

// Completes a sync-now: scheduled right after CRegServer::syncNow (and when
// a registration server answers 503), it is taken from the ASAP queue after
// the tasks queued before it and announces doSyncNowDone() through the hub.
class CSyncNowComplete : public QObject, public CTask
{
    Q_OBJECT

public:
    CSyncNowComplete();
    ~CSyncNowComplete() override;

    void performTask() override;

    int runCount() const { return m_RunCount.load(); }

signals:
    void doSyncNowDone();

private:
    std::atomic<int> m_RunCount { 0 };
};
