#pragma once

#include "core/CTask.h"

class CRegServer;

// Looks up the users typed into the member-invite wizard, one queued
// phrase at a time. Held by value by the client object, woken by its
// lookup queue.
class CInviteUserLookupTask : public CTask
{
public:
    explicit CInviteUserLookupTask(CRegServer *owner);
    ~CInviteUserLookupTask() override;

    void performTask() override;

private:
    CRegServer *const m_Owner;
};
