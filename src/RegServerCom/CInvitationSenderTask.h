#pragma once

#include "core/CTask.h"

class CRegServer;

// Sends the queued member messages (tbl_regservermessage) one at a time.
// Held by value by the client object.
class CInvitationSenderTask : public CTask
{
public:
    explicit CInvitationSenderTask(CRegServer *owner);
    ~CInvitationSenderTask() override;

    void performTask() override;

private:
    CRegServer *const m_Owner;
};
