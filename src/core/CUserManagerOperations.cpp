// Membership changes made on this device: the creator and the local user of a
// Space, invitations, removals and leaving. Each records the Space events the
// other members need.
#include "core/CUserManager.h"

#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CNotificationCenter.h"
#include "core/CNotificationEvent.h"
#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/ICoreRegServer.h"
#include "db/CDBGlobal.h"
#include "events/CEvent.h"
#include "kernel/CSettings.h"
#include "kernel/ICurrentLogin.h"
#include "misc/CGlobalIDGenerator.h"
#include "threading/logging/CLogStream.h"

namespace {

// A device of this installation is a desktop computer.
const uint LocalDeviceCategory = 1;

// Shared by the join, invite, kick and user data events, so that they all name a member by the
// same three strings. Empty values are written too: somebody invited by email alone has an empty
// user name here.
void setIdentity(CEvent &event, const QString &userRegName, const QString &regServerName, const QString &regEmail)
{
    event.setString(CEvent::AK_UserName, userRegName);
    event.setString(CEvent::AK_RegServerName, regServerName);
    event.setString(CEvent::AK_RegistrationEmail, regEmail);
}

// An event of the local device and member, at the operation's time.
CEvent localEvent(CEvent::EventType type, quint32 spaceID, const QDateTime &time)
{
    CEvent event(type);
    event.header.setCreator(spaceID);
    // An invalid time leaves the time stamp that the event got when it was constructed.
    if (time.isValid())
        event.header.setTimeStamp(time);
    return event;
}

// Tells the other members which rights a member holds. addLocalUser sends it ahead of the join,
// inviteUser after the invite event. The identity names the member concerned, who need not be the
// local user.
CEvent setUserDataEvent(quint32 spaceID, const QDateTime &time, const QString &userRegName,
                        const QString &regServerName, const QString &regEmail, quint32 rights)
{
    CEvent event = localEvent(CEvent::ET_SetUserData, spaceID, time);
    setIdentity(event, userRegName, regServerName, regEmail);
    event.setUserDataEvent.setUserRights(rights);
    return event;
}

// A member invited (again) holds the rights of this invitation, never those
// of an earlier membership, nor, as the Space's last administrator, more
// than the inviter has: the Space's administration stays known by its
// creator on record.
bool setInvitedRights(CSpace &space, CSpaceUser &member, quint32 rights)
{
    // The test only decides whether a warning is logged; the rights are set in either case. It
    // must run before the change, because it looks at the rights the member still has.
    if (CRightMap::isAdministrator(member.getUserRights()) && !CRightMap::isAdministrator(rights)
        && space.isLastAdmin(member.getID()))
        ZQ_WARNING << "Invitation of the last administrator gives him the invitation's rights:"
                   << space.getSpaceID() << member.getUserRegName() << member.getID() << rights;
    return member.setUserRights(&space, false, rights);
}

} // namespace

// Queues an outgoing event for the Space the caller already holds in mode 3. A historyID of 0
// means the event belongs to no history record; of the callers here only the invite event passes
// another value. Failure is logged here, so callers just return false.
bool CUserManager::recordEvent(CSpace &space, CEvent &event, quint32 historyID) const
{
    if (spaceManager()->insertEventOut(event, space, historyID, 0, 0, QString(), QString()))
        return true;
    ZQ_CRITICAL << "Failed to insert an event?" << space.getSpaceID();
    return false;
}

// The type arrives as a plain int and is cast, so it must be a valid NotificationEventType value.
// For a kick, userName is the name of the member who did the kicking, not of the one removed.
void CUserManager::notify(const CSpace &space, int type, const QString &userName) const
{
    CNotificationEvent event(static_cast<CNotificationEvent::NotificationEventType>(type));
    event.setSpaceName(space.getName());
    event.setUserName(userName);
    sNotificationCenter()->addEvent(event);
}

bool CUserManager::addCreatorUser(quint32 spaceID, const QDateTime &time, const QString &userRegName,
                                  const QString &regServerName, quint32 &userID)
{
    userID = 0;
    // An unknown creator is no error: the result is true and userID stays 0, so callers must look
    // at userID before they use it.
    if (userRegName.isEmpty() || regServerName.isEmpty())
        return true;
    const CSpaceHandle space = lockSpace(spaceID, 3, __FILE__, __LINE__);
    if (!space) {
        ZQ_CRITICAL << "Add creator user, but space does not exist?:" << spaceID;
        return false;
    }
    quint32 addressID = 0;
    bool changed = false;
    if (!addOrUpdateAddress(userRegName, regServerName, QString(), AddressMode(space->getMemberAddressMode()),
                            addressID, changed, false)) {
        ZQ_CRITICAL << "Cannot create address book entry for creator:" << userRegName << regServerName;
        return false;
    }
    // The creator is entered as inactive and with no rights, which makes him known to the Space
    // without making him a participant. The call also fills in userID, which setSpaceCreator needs
    // next.
    if (!space->addOrUpdateUser(CSpaceUser::U_INACTIVE, addressID, userID, userRegName, time, 0)) {
        ZQ_CRITICAL << "Failed to add user:" << spaceID << userRegName;
        return false;
    }
    return space->setSpaceCreator(userID);
}

bool CUserManager::addLocalUser(quint32 spaceID, const QDateTime &time, quint32 rights, bool sendSetUserData,
                                quint32 &userID)
{
    userID = 0;
    // Login and device data are gathered before the Space is taken in mode 3. Without a login the
    // strings stay empty and the device ID is 0, and the method still goes on.
    const ICoreRegServer *login = ICoreRegServer::current();
    const ICurrentLogin *currentLogin = ICurrentLogin::current();
    const QString name = login ? login->getUserName() : QString();
    const QString server = login ? login->getRegServerName() : QString();
    const QString email = login ? login->getCurrentUserEmail() : QString();
    const QString deviceName = login ? login->getDeviceName() : QString();
    const quint32 regServerDeviceID = currentLogin ? currentLogin->getDeviceID() : 0;
    const QByteArray deviceGlobalID = CGlobalIDGenerator::instance()->createGlobalID();
    QString deviceType;
    // Only the device type handed back through the pointer is used; it goes into the device entry
    // and the join event.
    CSettings::getWindowsVersion(&deviceType);

    const CSpaceHandle space = lockSpace(spaceID, 3, __FILE__, __LINE__);
    if (!space) {
        ZQ_CRITICAL << "Add local user, but space does not exist?:" << spaceID;
        return false;
    }
    quint32 addressID = 0;
    bool changed = false;
    if (!addOrUpdateAddress(name, server, email, AM_SetVisible, addressID, changed, true)) {
        ZQ_CRITICAL << "Cannot create local address book entry:" << spaceID << name;
        return false;
    }
    if (!space->setSpaceOwner(0))
        return false;

    // An empty global ID means that the Space has no local device yet. Otherwise this block is
    // skipped: userID stays 0 and doUserAdded is not emitted, but the events below are still
    // recorded.
    if (space->getLocalDeviceGlobalID().isEmpty()) {
        quint32 newUserID = 0;
        if (!space->addOrUpdateUser(CSpaceUser::U_ACTIVE, addressID, newUserID, name, time, rights)) {
            ZQ_CRITICAL << "Failed to add user:" << spaceID << name;
            return false;
        }
        quint32 deviceID = 0;
        // The order is fixed by the IDs: the device needs the new user ID, and setLocalUser needs
        // both the user and the device ID.
        if (!space->addUserDevice(newUserID, QString::fromLatin1(deviceGlobalID), 0, regServerDeviceID, time,
                                  int(LocalDeviceCategory), deviceName, deviceType, deviceID)) {
            ZQ_CRITICAL << "Failed to add device:" << spaceID << name;
            return false;
        }
        if (!space->setLocalUser(newUserID, deviceID))
            return false;
        // Without the eFileChange bit the masked value is 0 and the Space becomes read-only;
        // rights of 0 therefore give a read-only Space too.
        space->setReadOnly((rights & CRightMap::eFileChange) == 0);
        userID = newUserID;
        // The handle is still held here, so a directly connected slot runs before this method has
        // recorded its events.
        emit doUserAdded(spaceID, userID);
    }

    // The rights go first, so that the other members know them at the join.
    if (sendSetUserData) {
        CEvent rightsEvent = setUserDataEvent(spaceID, time, name, server, email, rights);
        if (!recordEvent(*space.data(), rightsEvent, 0))
            return false;
    }
    // Recorded whether or not sendSetUserData is set. The join carries the rights itself as well,
    // next to the identity and the device data.
    CEvent join = localEvent(CEvent::ET_JoinSpace, spaceID, time);
    join.header.setCreatorGlobalID(deviceGlobalID);
    setIdentity(join, name, server, email);
    join.joinSpaceEvent.setRegDeviceID(regServerDeviceID);
    join.joinSpaceEvent.setDeviceCatagory(LocalDeviceCategory);
    join.setString(CEvent::AK_DeviceName, deviceName);
    join.setString(CEvent::AK_DeviceType, deviceType);
    join.joinSpaceEvent.setUserRights(rights);
    return recordEvent(*space.data(), join, 0);
}

// Enters or renews a member as invited and, with sendEvent, records the invite and the rights for
// the other members. Without sendEvent only the local Space and address book change. All refusals
// come before the first change. A non-null userID receives the member's ID only if he is new or
// was U_NOT_IN_SPACE; for any other known member it stays 0 although the call succeeds.
bool CUserManager::inviteUser(quint32 spaceID, const QString &userRegName, const QString &regServerName,
                              const QString &regEmail, const QDateTime &time, bool sendEvent, quint32 rights,
                              quint32 historyID, quint32 *userID)
{
    if (userID)
        *userID = 0;
    // An empty user name means an invitation by email address to somebody who is not registered
    // yet.
    const CSpaceUser::UStatus status =
        userRegName.isEmpty() ? CSpaceUser::U_INVITED_NOT_REGISTERED : CSpaceUser::U_INVITED;
    const CSpaceHandle space = lockSpace(spaceID, 3, __FILE__, __LINE__);
    if (!space) {
        ZQ_CRITICAL << "Invite, but space does not exist?:" << spaceID << userRegName << regEmail;
        return false;
    }
    const QString &reg_user_name = userRegName;
    const QString &reg_email = regEmail;
    // At least one of the two must be given, since the member is searched for by name or email
    // below.
    if (reg_user_name.isEmpty() && reg_email.isEmpty()) {
        zqPrintAssert("(!reg_user_name.isEmpty() || !reg_email.isEmpty())", __FILE__, __LINE__);
        return false;
    }
    if (sendEvent) {
        // The local user's own other devices need no right to invite.
        const ICoreRegServer *login = ICoreRegServer::current();
        // The test for an empty name matters: when the login's own name is empty, an invitation by
        // email alone would otherwise match it and skip the check of the right to invite.
        const bool ownDevices = login && !userRegName.isEmpty() && userRegName == login->getUserName();
        if (!ownDevices && !(space->getLocalUserRights() & CRightMap::eInviteMembers)) {
            ZQ_WARNING << "Invite refused, the local user may not invite members:" << spaceID << userRegName
                       << regEmail;
            return false;
        }
    }
    // Nobody grants more than he holds, neither when the invitation is
    // prepared nor when it is sent: the other members would refuse the
    // rights event, and their view of the member would differ. An invitation
    // read from the log grants nothing itself (its rights event follows).
    const quint32 own = quint32(space->getLocalUserRights());
    // Any requested bit missing from the local rights refuses the invitation. With own 0x3 and
    // rights 0x5, 0x5 & ~0x3 leaves 0x4, which is refused; rights of 0 always pass. The check does
    // not depend on sendEvent, and it covers own devices too.
    if ((rights & ~own) != 0) {
        ZQ_WARNING << "Invite refused, the rights granted exceed the local user's own:" << spaceID << userRegName
                   << regEmail << QString::number(rights, 16) << QString::number(own, 16);
        return false;
    }

    quint32 memberID = 0;
    CSpaceUser *member = space->getUserByNameOrEmail(userRegName, regEmail);
    if (member) {
        memberID = member->getID();
        // Must be read before setUserStatus below replaces the status with an invited one.
        if (userID && member->getUserStatus() == CSpaceUser::U_NOT_IN_SPACE)
            *userID = memberID;
        if (ACTIVE_PHASE(space->getPhase())) {
            const bool ok = setAddressFlags(member->getAddressID(), CUserAddress::A_None);
            ZQ_ASSERT(ok);
        }
        // A member who is already active keeps his status and rights, so a repeated invitation
        // does not turn him back into an invited one.
        if (member->getUserStatus() != CSpaceUser::U_ACTIVE) {
            // The status is set first, and the rights are only touched if that worked.
            if (!space->setUserStatus(memberID, time, status) || !setInvitedRights(*space.data(), *member, rights))
                return false;
        }
    } else {
        quint32 addressID = 0;
        bool changed = false;
        if (!addOrUpdateAddress(userRegName, regServerName, regEmail, AddressMode(space->getMemberAddressMode()),
                                addressID, changed, true)) {
            ZQ_CRITICAL << "Failed to update address book:" << spaceID << userRegName << regEmail;
            return false;
        }
        // Fills in memberID, which the signal below and the optional userID result depend on.
        if (!space->addOrUpdateUser(status, addressID, memberID, userRegName, time, rights)) {
            ZQ_CRITICAL << "Failed to add user:" << spaceID << userRegName << regEmail;
            return false;
        }
        if (userID)
            *userID = memberID;
    }
    // Emitted for a known member as well as for a new one, so receivers must cope with an ID they
    // have already seen.
    emit doUserAdded(spaceID, memberID);
    if (!sendEvent)
        return true;

    // An invite event always leaves with the history record of its
    // invitation; a caller that made none gets one here, written first.
    if (historyID == 0 && !history()->insertInvitation(spaceID, userRegName.isEmpty(),
                                                       userRegName.isEmpty() ? regEmail : userRegName, historyID,
                                                       CDBGlobal::dateTimeToDouble(time))) {
        ZQ_CRITICAL << "Failed to record the invitation in the history:" << spaceID << userRegName << regEmail;
        return false;
    }
    // historyID now names a record in either case, the caller's or the one just written. It is a
    // by-value parameter, so the caller does not learn the ID of a new record.
    CEvent invite = localEvent(CEvent::ET_InviteUser, spaceID, time);
    setIdentity(invite, userRegName, regServerName, regEmail);
    if (!recordEvent(*space.data(), invite, historyID))
        return false;
    // The invite event is given no rights, so they travel in a second event. It follows the invite
    // and is tied to no history record.
    CEvent rightsEvent = setUserDataEvent(spaceID, time, userRegName, regServerName, regEmail, rights);
    return recordEvent(*space.data(), rightsEvent, 0);
}

// Removes a member in the name of the device that asked for it. That device, its owner and the
// owner's rights are all checked before anything changes, in the same way with and without
// sendEvent. The target is then marked as kicked with all his devices. If he is the local user,
// the Space itself moves on to its kicked phase. The kick event is recorded last, and only with
// sendEvent.
bool CUserManager::kickUser(quint32 spaceID, const QString &sourceDeviceGlobalID, const QString &userRegName,
                            const QString &regServerName, const QString &regEmail, const QDateTime &time,
                            bool sendEvent)
{
    const CSpaceHandle space = lockSpace(spaceID, 3, __FILE__, __LINE__);
    if (!space) {
        ZQ_CRITICAL << "Kick, but space does not exist?:" << spaceID << userRegName << regEmail;
        return false;
    }
    quint32 sourceUserID = 0;
    quint32 sourceDeviceID = 0;
    // One lookup yields both the member who owns the device and the device's ID within the Space;
    // the checks below need the two separately.
    if (!space->findDeviceMember(sourceDeviceGlobalID, sourceUserID, sourceDeviceID)) {
        ZQ_WARNING << "Kick user, source device not found:" << spaceID << userRegName << sourceDeviceGlobalID;
        return false;
    }
    const CSpaceUser *kicker = space->getUser(sourceUserID);
    if (!kicker) {
        ZQ_WARNING << "Kick user, cannot get sender reference:" << spaceID << userRegName << sourceUserID;
        return false;
    }
    if (kicker->getUserStatus() != CSpaceUser::U_ACTIVE) {
        ZQ_WARNING << "Kick user, sender device, incorrect status:" << spaceID << userRegName << sourceUserID;
        return false;
    }
    const CUserDevice *sourceDevice = kicker->getDevice(sourceDeviceID);
    if (!sourceDevice) {
        ZQ_WARNING << "Kick user, cannot get sender device reference:" << spaceID << userRegName << sourceUserID
                   << sourceDeviceID;
        return false;
    }
    // A device has a status of its own, so an active member does not vouch for each of his
    // devices.
    if (sourceDevice->getDeviceStatus() != CSpaceUser::U_ACTIVE) {
        ZQ_WARNING << "Kick user, sender device, incorrect status:" << spaceID << userRegName << sourceUserID
                   << sourceDeviceID;
        return false;
    }
    // The right is looked up on the sender and not on the local user, who may be somebody else.
    if (!(kicker->getUserRights() & CRightMap::eRemoveMembers)) {
        ZQ_WARNING << "Kick user, sender may not remove members:" << spaceID << sourceDeviceGlobalID
                   << userRegName << regEmail;
        return false;
    }

    quint32 memberID = 0;
    const CSpaceUser *target = space->getUserByNameOrEmail(userRegName, regEmail);
    if (!target) {
        ZQ_WARNING << "Kicking unknown user:" << spaceID << userRegName << regEmail;
        quint32 addressID = 0;
        bool changed = false;
        if (!addOrUpdateAddress(userRegName, regServerName, regEmail, AM_SetVisible, addressID, changed, true)) {
            ZQ_CRITICAL << "Failed to update address book:" << spaceID << userRegName << regEmail;
            return false;
        }
        // A target the Space does not know is still entered, as kicked and without rights, so that
        // the removal is on record. He has no devices to mark, and the Space's phase is left
        // alone.
        if (!space->addOrUpdateUser(CSpaceUser::U_KICKED, addressID, memberID, userRegName, time, 0)) {
            ZQ_CRITICAL << "Failed to add user:" << spaceID << userRegName << regEmail;
            return false;
        }
    } else {
        memberID = target->getID();
        if (!space->setUserStatus(memberID, time, CSpaceUser::U_KICKED))
            return false;
        // keys() returns a list of its own, so changing the status of a device does not disturb
        // the loop.
        for (quint32 deviceID : target->getDevices().keys()) {
            if (!space->setUserDeviceStatus(memberID, deviceID, CSpaceUser::U_KICKED, time, nullptr))
                return false;
        }
        // Kept from before the change, because the decision to notify further down depends on the
        // phase the Space was in when the kick arrived.
        const CSpace::Phase phase = space->getPhase();
        const bool joining = phase == CSpace::P_JOINING || phase == CSpace::P_RECOVERING;
        // Only the local user's own removal affects the whole Space. While the Space is joining or
        // recovering its phase is not touched, and a Space already in the kicked phase is not put
        // there again.
        if (memberID == space->getLocalUser() && !joining && phase != CSpace::P_KICKED_DELETE_DELINFS) {
            if (!space->setPhaseAndOptions(CSpace::P_KICKED_DELETE_DELINFS, CSpace::PF_MoveFilesFromBackupInFS, true))
                return false;
            // Tested on the old phase, so the user hears of the kick only if the Space was active
            // until now.
            if (ACTIVE_PHASE(phase))
                notify(*space.data(), CNotificationEvent::NET_SelfKicked, kicker->getDisplayName(*space.data()));
        }
    }
    // Also reached for a target that was unknown until now; memberID is then the ID of the entry
    // just created.
    emit doUserRemoved(spaceID, memberID);
    if (!sendEvent)
        return true;
    CEvent kick = localEvent(CEvent::ET_KickUser, spaceID, time);
    setIdentity(kick, userRegName, regServerName, regEmail);
    return recordEvent(*space.data(), kick, 0);
}

bool CUserManager::leaveSpace(quint32 spaceID, bool archive, bool deleteLocalFiles)
{
    const CSpaceHandle space = lockSpace(spaceID, 3, __FILE__, __LINE__);
    if (!space) {
        ZQ_CRITICAL << "Leave space, but space does not exist?:" << spaceID;
        return false;
    }
    const int phase = space->getPhase();
    // The range relies on the order of the Phase values: a new phase placed between
    // P_RECOVER_DELINFS and P_SERVER_GONE counts as leaving or gone here. The two phases tested
    // separately are named because the range is not relied on to cover them.
    const bool leavingOrGone = (phase >= CSpace::P_RECOVER_DELINFS && phase <= CSpace::P_SERVER_GONE)
        || phase == CSpace::P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS || phase == CSpace::P_DELETED;
    // A repeated request succeeds without recording a second leave event.
    if (leavingOrGone)
        return true;
    // No time is passed to this method, so the event keeps the time stamp of its construction.
    CEvent leave(CEvent::ET_LeaveSpace);
    leave.header.setCreator(spaceID);
    // The event comes before the change of phase; if it cannot be recorded, the Space stays in its
    // present phase and the user can try again.
    if (!recordEvent(*space.data(), leave, 0))
        return false;
    int next = archive ? CSpace::P_USER_LEAVING_ARC : CSpace::P_USER_LEAVING_DEL;
    // Relies on the Phase values as well: both P_USER_LEAVING_ARC and P_USER_LEAVING_DEL must be
    // followed directly by their variant that also deletes the local files.
    if (deleteLocalFiles)
        ++next;
    const bool ok = deleteLocalFiles
        ? space->setPhaseAndOptions(CSpace::Phase(next), CSpace::PF_MoveFilesFromBackupInFS, true)
        : space->setPhaseAndOptions(CSpace::Phase(next), CSpace::PF_None, false);
    if (!ok) {
        ZQ_CRITICAL << "Could not set space phase!" << spaceID;
        return false;
    }
    return true;
}

bool CUserManager::deleteSpaceWithoutLeaving(quint32 spaceID, bool deleteLocalFiles)
{
    const CSpaceHandle space = lockSpace(spaceID, 3, __FILE__, __LINE__);
    if (!space) {
        ZQ_CRITICAL << "Leave space, but space does not exist?:" << spaceID;
        return false;
    }
    // Unlike leaveSpace, this records no leave event, so the other members are not told by it, and
    // it sets a P_USER_LEFT phase at once instead of a leaving one.
    const CSpace::Phase phase = space->getPhase();
    // Only these three phases end the call early. A Space that is still leaving is moved on to the
    // phase chosen below.
    if (phase == CSpace::P_KICKED_DELETE_DELINFS || phase == CSpace::P_SERVER_DELETED
        || phase == CSpace::P_SERVER_DELETED_DELINFS)
        return true;
    // Both variants delete the Space and there is no archive choice; deleteLocalFiles decides the
    // phase, the option for the backup files and the last argument together.
    const bool ok = deleteLocalFiles
        ? space->setPhaseAndOptions(CSpace::P_USER_LEFT_DELETE_DELINFS, CSpace::PF_MoveFilesFromBackupInFS, true)
        : space->setPhaseAndOptions(CSpace::P_USER_LEFT_DELETE, CSpace::PF_None, false);
    if (!ok) {
        ZQ_CRITICAL << "Could not set space phase!" << spaceID;
        return false;
    }
    return true;
}
