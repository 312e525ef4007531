#pragma once

#include <QObject>

#include "core/CTask.h"

class CRegServer;

// Tells the user's other devices about a pending change of the registration
// e-mail address, until one notice per pending address went through. Held
// by value by the client object; the pending address and its notified flag
// live in the login record.
class CChangeRegEmailTask : public QObject, public CTask
{
    Q_OBJECT

public:
    static constexpr qint64 RetryMSecs = 60000;

    explicit CChangeRegEmailTask(CRegServer *owner);
    ~CChangeRegEmailTask() override;

    void performTask() override;

private:
    CRegServer *const m_Owner;
};
