#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>

#include "core/CUserAddress.h"
#include "core/CUserProfile.h"
#include "kernel/CKernel.h"

// The people the current registration knows: the local user, the members of
// his Spaces and the people he invited by e-mail. Keeps the address book
// (one CUserAddress per person, mirrored in tbl_addressbook) and turns
// registration names and e-mail addresses into the names the program shows.
// Created by sUserManager(); used from the GUI thread and task threads.
class CUserManager : public QObject, public CKernel
{
    Q_OBJECT

public:
    // How a write treats the entry's visibility.
    enum AddressMode {
        AM_SetVisible = 0,      // visible, new or rewritten
        AM_SetInvisible = 1,    // invisible, new or rewritten
        AM_KeepOrVisible = 2,   // flags kept; a new entry is visible
        AM_KeepOrInvisible = 3, // flags kept; a new entry is invisible
    };
    Q_ENUM(AddressMode)

    CUserManager();
    ~CUserManager() override;

    // Reads the entries of the current registration (after login) and adds
    // the local user when no entry is his.
    void loadAddressBook();
    bool addSelf();

    // Finds the entry by name, or a name-less one by e-mail, and rewrites it
    // with the given texts (empty ones keep the entry's values) when any of
    // them differs; otherwise adds an entry. False without name and e-mail or
    // when the row cannot be written (the address book is then unchanged).
    bool addOrUpdateAddress(const QString &userRegName, const QString &regServerName, const QString &regEmail,
                            AddressMode mode, quint32 &addressID, bool &changed, bool backup);
    bool addAddressOnOwnRegServer(const QString &userRegName, const QString &regEmail);

    // With a name, the entry of exactly that name; without, the first
    // name-less entry of that e-mail (letter case ignored). 0 when none.
    quint32 findAddressID(const QString &userRegName, const QString &regEmail) const;
    // Default entries (id 0) when none is found.
    CUserAddress getAddress(quint32 addressID) const;
    CUserAddress findAddressByName(const QString &userRegName) const;
    CUserAddress findAddressByEmail(const QString &regEmail) const;
    // Ascending address id.
    QList<CUserAddress> getAddressList() const;
    QList<CUserAddress> getVisibleAddressList() const;

    // Announces the entry with doAddressUpdated whatever the write gave.
    bool setAddressFlags(quint32 addressID, int flags);
    void backupAddressBook();

    QString getDisplayName(const QString &userRegName, const QString &regEmail) const;
    QStringList getDisplayNames(const QStringList &userRegNames) const;
    // Appends the full names the person uses in the Spaces (each once), in
    // the order of the Space registry.
    void collectFullNames(quint32 addressID, QStringList &names) const;
    // The person's profiles of all Spaces merged into one.
    CUserProfile getUserProfile(quint32 addressID) const;
    // A member of some Space, not gone from it, in a Space where the local
    // user may read the member list.
    bool isAddressInUse(quint32 addressID) const;

signals:
    void doShowLeaveMessage(quint32, QString, QString);
    void doSelfKickedByUser(quint32 spaceID, QString userName, QString spaceName);
    void doUserAdded(quint32 spaceID, quint32 userID);
    void doUserRemoved(quint32 spaceID, quint32 userID);
    void doAddressAdded(quint32 address_id);
    void doAddressUpdated(quint32 address_id);

private:
    // A member row of a Space, as far as the address book asks for it.
    struct MemberRow
    {
        quint32 userID = 0;
        quint32 addressID = 0;
        int status = -1;
        quint32 rights = 0;
    };

    void connectToHub();
    quint32 findAddressIDLocked(const QString &userRegName, const QString &regEmail) const;
    // Calls visit(member, local user's member row or null) for each Space of
    // the registry, in its order, in which the address is a member; the
    // Space is held in the lock mode while the rows are read.
    template <typename Visitor>
    void forEachMembership(quint32 addressID, int lockMode, Visitor visit) const;
    static QList<MemberRow> readMembers(quint32 spaceID);
    static QMap<QString, QString> readMemberMeta(quint32 userID);
    static CUserProfile profileOf(const QMap<QString, QString> &meta);
    static quint32 currentRegistrationID();

    // Guards m_Addresses only: never held across database work or a signal.
    mutable QReadWriteLock m_AddressLock;
    QMap<quint32, CUserAddress> m_Addresses;
};
