#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One user found by the invite-user lookup, or an invitee collected for
// sending.
class CInviteMember
{
public:
    CInviteMember() = default;
    CInviteMember(const QString &regName, const QString &email, const QString &regServerName, quint32 addressFlags = 0,
                  quint32 rights = 0);

    QString getRegName() const { return m_RegName; }
    QString getEmail() const { return m_Email; }
    QString getRegServerName() const { return m_RegServerName; }
    quint32 getAddressFlags() const { return m_AddressFlags; }
    quint32 getRights() const { return m_Rights; }

    // Equal registration names and e-mails, ignoring case.
    bool operator==(const CInviteMember &other) const;

private:
    QString m_RegName;
    QString m_Email;
    QString m_RegServerName;
    quint32 m_AddressFlags = 0;
    quint32 m_Rights = 0;
};

using CInviteMemberList = QList<CInviteMember>;

Q_DECLARE_METATYPE(CInviteMember)
Q_DECLARE_METATYPE(CInviteMemberList)
