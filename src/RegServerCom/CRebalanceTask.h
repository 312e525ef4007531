#pragma once

#include "core/CTask.h"

class CRegServer;

// Refreshes the list of registration servers and the server to use. Held by
// value by the client object, which schedules it while logged in.
class CRebalanceTask : public CTask
{
public:
    explicit CRebalanceTask(CRegServer *owner);
    ~CRebalanceTask() override;

    void performTask() override;

private:
    CRegServer *const m_Owner;
};
