#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QReadWriteLock>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include "core/CSpaceHandle.h"
#include "core/CSpaceUser.h"
#include "core/CUserAddress.h"
#include "core/CUserDevice.h"
#include "core/CUserProfile.h"
#include "core/ICoreRegServer.h"
#include "kernel/CKernel.h"

class CEvent;
class CSpace;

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

    // ---- members of a Space (CUserManagerMembers.cpp)
    // Queries hold the Space for reading; an unknown Space or member gives
    // false or an empty result.
    QString getUserName(quint32 spaceID, quint32 userID) const;
    bool lookupUserName(quint32 spaceID, quint32 userID, QString &name) const;
    // Falls back to the address book when the Space has no such member.
    QString getDisplayNameInSpace(quint32 spaceID, const QString &userRegName) const;
    QString getUserNameByDeviceID(quint32 spaceID, quint32 deviceID) const;
    bool getUserRegName(quint32 spaceID, quint32 userID, QString &name) const;
    bool getUserRegNameByDeviceGlobalID(quint32 spaceID, const QString &deviceGlobalID, QString &name) const;
    bool getUserStatus(quint32 spaceID, quint32 userID, CSpaceUser::UStatus &status) const;
    bool getUserID(quint32 spaceID, const QString &userRegName, quint32 &userID) const;
    bool getUserRights(quint32 spaceID, quint32 userID, quint32 &rights) const;
    // Active members in ascending member id: their registration names, or
    // pairs of registration name and registration-server name.
    bool getActiveUserNames(quint32 spaceID, QStringList &names) const;
    bool getActiveMembers(quint32 spaceID, QList<QPair<QString, QString>> &members) const;
    bool findDeviceByGlobalID(quint32 spaceID, const QString &deviceGlobalID, CUserDevice &device) const;
    bool isLocalUserLastAdmin(quint32 spaceID) const;

    // Edits on behalf of the local user, recorded as Space events. Changing
    // rights needs the local user's right to change members' rights and a
    // mask within his own rights; an administrator cannot change his own.
    bool setUserRights(quint32 spaceID, quint32 userID, quint32 rights);
    bool setUserProfile(quint32 spaceID, quint32 userID, const CUserProfile &profile);
    // Sets the flags of the address entries of the members still in the Space.
    bool setSpaceAddressFlags(quint32 spaceID, int flags);

    // ---- membership changes made on this device (CUserManagerOperations.cpp)
    // Each holds the Space in lock mode 3 for its whole run.
    bool addCreatorUser(quint32 spaceID, const QDateTime &time, const QString &userRegName,
                        const QString &regServerName, quint32 &userID);
    bool addLocalUser(quint32 spaceID, const QDateTime &time, quint32 rights, bool sendSetUserData,
                      quint32 &userID);
    bool inviteUser(quint32 spaceID, const QString &userRegName, const QString &regServerName,
                    const QString &regEmail, const QDateTime &time, bool sendEvent, quint32 rights,
                    quint32 historyID, quint32 *userID = nullptr);
    // The source device ordered the kick: it must be an active device of an
    // active member who may remove members.
    bool kickUser(quint32 spaceID, const QString &sourceDeviceGlobalID, const QString &userRegName,
                  const QString &regServerName, const QString &regEmail, const QDateTime &time, bool sendEvent);
    bool leaveSpace(quint32 spaceID, bool archive, bool deleteLocalFiles);
    bool deleteSpaceWithoutLeaving(quint32 spaceID, bool deleteLocalFiles);

    // ---- member events read from the Space log (CUserManagerEvents.cpp)
    // True when the event was applied or ignored by the rules, false when
    // applying it failed. Member events can be forged by anyone holding the
    // Space key: rights change only on the authority of a known member.
    bool handleJoinSpace(quint32 spaceID, CEvent event);
    bool handleLeaveSpace(quint32 spaceID, CEvent event);
    bool handleKickUser(quint32 spaceID, CEvent event);
    bool handleInviteUser(quint32 spaceID, CEvent event);
    bool handleSetUserData(quint32 spaceID, CEvent event);

signals:
    void doShowLeaveMessage(quint32, QString, QString);
    void doSelfKickedByUser(quint32 spaceID, QString userName, QString spaceName);
    void doUserAdded(quint32 spaceID, quint32 userID);
    void doUserRemoved(quint32 spaceID, quint32 userID);
    void doAddressAdded(quint32 address_id);
    void doAddressUpdated(quint32 address_id);

private:
    void connectToHub();
    quint32 findAddressIDLocked(const QString &userRegName, const QString &regEmail) const;
    // Calls visit(member, local user's member or null) for each Space of the
    // registry, in its order, in which the address is a member; the Space is
    // held with the read lock meanwhile.
    template <typename Visitor>
    void forEachMembership(quint32 addressID, Visitor visit) const;
    static quint32 currentRegistrationID();

    // The Space locked in mode 1 to 3 until the handle goes; empty when unknown.
    static CSpaceHandle lockSpace(quint32 spaceID, int mode, const char *file, int line);
    // Copies of a member's values, read under the Space's read lock.
    template <typename Reader>
    bool readMember(quint32 spaceID, quint32 userID, Reader read) const;
    bool recordEvent(CSpace &space, CEvent &event, quint32 historyID) const;
    // What a join needs confirmed before it applies: a device new to a
    // member the Space knows must hold a key at his registration server, and
    // a claim of an invitation by e-mail address must also be the address
    // the registration servers register for the joiner. The questions are
    // asked with no lock held, between two passes over the join.
    struct CJoinQuestions
    {
        QString regServerName;
        quint32 deviceID = 0;
        QString claimedEmail; // empty: no claim
        QString claimant;
        bool operator==(const CJoinQuestions &other) const
        {
            return regServerName == other.regServerName && deviceID == other.deviceID
                && claimedEmail == other.claimedEmail && claimant == other.claimant;
        }
    };
    struct CJoinCheck
    {
        CJoinQuestions questions;
        bool asked = false;
        ICoreRegServer::DeviceKey key = ICoreRegServer::DK_NoAnswer;
        QList<QPair<QString, QString>> emailOwners;
        // The verdict of the last pass.
        bool deviceAdmitted = false;
        bool claimConfirmed = false;
    };
    enum class JoinStep { Failed, Applied, Ignored, NeedsAnswers };
    JoinStep applyJoin(quint32 spaceID, const CEvent &event, CJoinCheck &check);
    // The rules that ignore a join before anything is written; Applied when
    // the join goes on.
    JoinStep admitJoiner(const CSpace &space, const CEvent &event, CJoinCheck &check) const;
    JoinStep admitNewDevice(const CSpace &space, const CEvent &event, CJoinCheck &check) const;
    // False when a question got no answer: the join waits.
    static bool askJoinQuestions(quint32 spaceID, const CEvent &event, CJoinCheck &check);
    // The address-book entry of the person a join names; the entry of
    // someone else is never rewritten by it. 0 when none could be written.
    bool writeJoinAddress(const CSpace &space, const CEvent &event, const CJoinCheck &check, bool knownDevice,
                          bool claimRefused, quint32 &addressID);
    bool applyJoinOfKnownDevice(CSpace &space, const CEvent &event, CSpaceUser *emailMember,
                                quint32 rights, quint32 userID, quint32 deviceID);
    bool applyJoinOfNewDevice(CSpace &space, const CEvent &event, CSpaceUser *emailMember, quint32 rights,
                              quint32 addressID);
    bool finishOwnLeave(CSpace &space, quint32 userID, quint32 deviceID);
    void takeOverEmailMember(CSpace &space, CSpaceUser *emailMember, CSpaceUser *member, quint32 rights,
                             const QDateTime &time);
    // Whether the event's creator may set the target's rights to the mask.
    // The member whose active device sent the event, when he is active;
    // null for anyone else.
    const CSpaceUser *activeSenderOf(const CSpace &space, const CEvent &event) const;
    bool mayKickByEvent(const CSpace &space, const CEvent &event) const;
    bool mayInviteByEvent(const CSpace &space, const CEvent &event) const;
    bool mayChangeRightsByEvent(const CSpace &space, const CEvent &event, const CSpaceUser &target,
                                quint32 rights) const;
    void notify(const CSpace &space, int type, const QString &userName) const;

    // Guards m_Addresses only: never held across database work or a signal.
    mutable QReadWriteLock m_AddressLock;
    QMap<quint32, CUserAddress> m_Addresses;
};
