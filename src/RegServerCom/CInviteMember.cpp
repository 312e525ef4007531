/*
 * Holds the details of one invitee and decides when two entries mean the same person.
 */
#include "RegServerCom/CInviteMember.h"

CInviteMember::CInviteMember(const QString &regName, const QString &email, const QString &regServerName,
                             quint32 addressFlags, quint32 rights)
    : m_RegName(regName)
    , m_Email(email)
    , m_RegServerName(regServerName)
    , m_AddressFlags(addressFlags)
    , m_Rights(rights)
{
}

bool CInviteMember::operator==(const CInviteMember &other) const
{
    // Server, flags and rights do not count, so QList::contains finds an entry whose rights
    // differ.
    return m_RegName.compare(other.m_RegName, Qt::CaseInsensitive) == 0
        && m_Email.compare(other.m_Email, Qt::CaseInsensitive) == 0;
}
