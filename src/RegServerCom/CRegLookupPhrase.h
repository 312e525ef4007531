#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "RegServerCom/CInviteMember.h"
#include "kernel/CKernel.h"

class CXMLReader;

// One user lookup: the users the login's own registration server finds for
// a name or an e-mail address, those of the other registration servers it
// names, and, when nothing is found, the e-mail addresses written inside the
// typed text. Learns changed addresses of known users on the way. Holds no
// state: the result list and the error text belong to the caller.
class CRegLookupPhrase : public QObject, public CKernel
{
    Q_OBJECT

public:
    // 0, or the status of the failed search at the own server (error
    // receives its text). A failure at another server leaves the status 0
    // and sets error. The result list is added to, never cleared.
    int lookupPhrase(bool lookupByEmail, const QString &phrase, CInviteMemberList &result, QString &error);
    // The search at another server: false on a hard failure (error set); a
    // server that refuses access (-1013) is added to refusingServers.
    bool addEndUsersFromServer(bool lookupByEmail, const QString &regServerName, const QString &phrase,
                               QString &error, CInviteMemberList &result, QStringList &refusingServers);
    // The number of users in the answer's "userlist".
    static int addEndUsers(const QString &regServerName, CXMLReader &reader, CInviteMemberList &result);
    // Adds the member to the sorted list (a repeated user is kept once);
    // true when the address book changed.
    static bool addEndUser(CInviteMemberList &result, const CInviteMember &member);
    // The e-mail addresses written inside a phrase, in order, that differ
    // from the phrase and from those already in phrases (letter case
    // ignored), appended to phrases.
    static void appendAddressesInPhrase(const QString &phrase, QStringList &phrases);
    // By e-mail, then by user name, letter case ignored.
    static bool lessThan(const CInviteMember &left, const CInviteMember &right);
};
