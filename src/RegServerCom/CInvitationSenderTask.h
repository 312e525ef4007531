#pragma once

#include <QObject>

#include "core/CTask.h"
#include "kernel/CKernel.h"

class CRegServer;
class CRegServerMessage;

// Sends the queued member messages of the current login one at a time, in
// the order they were queued, while the registration server is reachable.
class CInvitationSenderTask : public QObject, public CTask, public CKernel
{
    Q_OBJECT

public:
    static constexpr qint64 NoOwnerDelayMSecs = 30000;
    static constexpr qint64 OfflineDelayMSecs = 10000;
    static constexpr qint64 FailedSendDelayMSecs = 300000;
    // A job the server keeps refusing is tried this often, the pause
    // doubling from FailedSendDelayMSecs, and then dropped.
    static constexpr int MaxFailedTries = 6;

    explicit CInvitationSenderTask(CRegServer *owner);
    ~CInvitationSenderTask() override;

    void performTask() override;

protected:
    // The network state's view of the registration server.
    virtual bool isRegServerReachable() const;

private:
    // Counts a refused send; false when the job is dropped.
    bool countRefusal(CRegServerMessage &job);

    CRegServer *m_Owner;
};
