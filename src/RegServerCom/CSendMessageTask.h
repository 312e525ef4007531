#pragma once

#include "core/CTask.h"

class CRegServer;

// Sends the queued notification e-mails (tbl_notificationmessage) through
// the registration server. Held by value by the client object; CSendMessage
// wakes it for every queued message.
class CSendMessageTask : public CTask
{
public:
    explicit CSendMessageTask(CRegServer *owner);
    ~CSendMessageTask() override;

    void performTask() override;

private:
    CRegServer *const m_Owner;
};
