#pragma once

#include <QObject>
#include <QString>

#include "RegServerCom/CInviteMember.h"
#include "core/CTask.h"
#include "kernel/CKernel.h"

class CRegServer;

// Works through the lookup queue of the registration-server client, one
// phrase after the other, and delivers each result to the GUI through the
// hub. A phrase whose lookup failed for want of a valid answer waits in the
// retry list and is tried again, at most CRegServer::MaxLookupAttempts
// times in all.
class CInviteUserLookupTask : public QObject, public CTask, public CKernel
{
    Q_OBJECT

public:
    explicit CInviteUserLookupTask(CRegServer *owner);
    ~CInviteUserLookupTask() override;

    void performTask() override;

    // A lookup that failed in one of these ways is tried again.
    static bool isTransientFailure(int status);

signals:
    void doInviteUserSearchDone(QString phrase, QString error, CInviteMemberList users);

protected:
    // One lookup on the registration servers: the client status code, the
    // users found and the user text of a failure.
    virtual int lookupPhrase(const QString &phrase, CInviteMemberList &users, QString &error);

private:
    CRegServer *m_Owner;
};
