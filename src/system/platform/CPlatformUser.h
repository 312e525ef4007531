#pragma once

#include <QString>

// The account this process runs for, as the system knows it: never taken from
// the environment, which a caller can set at will and which su, sudo and
// services pass on or leave out.
class CPlatformUser
{
public:
    // The login name of the real user id; the decimal id when the account
    // has no entry in the user database.
    static QString realUserName();
    // The user id that owns what this process creates.
    static quint32 effectiveUserId();
};
