#pragma once

#include <atomic>

#include "core/CTask.h"

// The task that completes a sync-now of the registration-server client; a
// registration server that answers 503 schedules it. Its work is added with
// the client object's login state.
class CSyncNowComplete : public CTask
{
public:
    CSyncNowComplete();
    ~CSyncNowComplete() override;

    void performTask() override;

    int runCount() const { return m_RunCount.load(); }

private:
    std::atomic<int> m_RunCount { 0 };
};
