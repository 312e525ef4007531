#pragma once

#include "core/CTask.h"

class CRegServer;

// Tells the user's other devices about a pending change of the registration
// e-mail address. Held by value by the client object.
class CChangeRegEmailTask : public CTask
{
public:
    explicit CChangeRegEmailTask(CRegServer *owner);
    ~CChangeRegEmailTask() override;

    void performTask() override;

private:
    CRegServer *const m_Owner;
};
