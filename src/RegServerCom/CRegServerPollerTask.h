#pragma once

#include "core/CTask.h"

class CRegServer;

// The background task through which the client hears from its registration
// server: it polls the device's message box. Held by value by the client
// object, which schedules it while the login is complete or disabled.
class CRegServerPollerTask : public CTask
{
public:
    explicit CRegServerPollerTask(CRegServer *owner);
    ~CRegServerPollerTask() override;

    void performTask() override;

    // Loads the received invitations stored for the login; called once when
    // the background tasks of a login start.
    void loadInvitations();

private:
    CRegServer *const m_Owner;
};
