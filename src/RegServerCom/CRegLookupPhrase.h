#pragma once

#include <QObject>
#include <QString>

#include "RegServerCom/CInviteMember.h"
#include "kernel/CKernel.h"

class CXMLReader;

// One user lookup at the login's own registration server: the users the
// server finds for a name or an e-mail address.
class CRegLookupPhrase : public QObject, public CKernel
{
    Q_OBJECT

public:
    // 0, or the status of the failed search (error receives its text).
    int lookupPhrase(bool lookupByEmail, const QString &phrase, CInviteMemberList &result, QString &error);
    // The number of users in the answer's "userlist".
    static int addEndUsers(const QString &regServerName, CXMLReader &reader, CInviteMemberList &result);
};
