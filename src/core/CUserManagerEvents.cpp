// Member events read from a Space's log, applied to the address book, the
// members and devices and, for this device's own events, the Space's phase.
//
// Anyone holding the Space key can write such events: rights change only on
// the authority of an active member's active device, a joiner never grants
// himself rights, a member who left comes back only after a new invitation
// and from a device his registration server holds a key of, and only members
// who may remove members can kick.
#include "core/CUserManager.h"

#include "core/CGlobal.h"
#include "core/CNotificationEvent.h"
#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "events/CEvent.h"
#include "threading/logging/CLogStream.h"

namespace {

bool hasAdministrator(const CSpace &space)
{
    for (const CSpaceUser *member : space.getUsers()) {
        if (CRightMap::isAdministrator(member->getUserRights()))
            return true;
    }
    return false;
}

bool appliesMembers(int phase)
{
    switch (phase) {
    case CSpace::P_JOINING:
    case CSpace::P_RECOVERING:
    case CSpace::P_UNPURGE_SPACE_IN_FS:
    case CSpace::P_ACTIVE:
    case CSpace::P_USER_LEAVING_ARC:
    case CSpace::P_USER_LEAVING_ARC_DELINFS:
    case CSpace::P_USER_LEAVING_DEL:
    case CSpace::P_USER_LEAVING_DEL_DELINFS:
    case CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS:
    case CSpace::P_UNPURGING_SPACE_IN_FS:
    case CSpace::P_UNPURGING_SPACE_FROM_BACKUP:
        return true;
    default:
        return false;
    }
}

bool isInvited(CSpaceUser::UStatus status)
{
    return status == CSpaceUser::U_INVITED_NOT_REGISTERED || status == CSpaceUser::U_INVITED;
}

// A member who left the Space or was dropped from it, known by a device:
// only an invitation (which makes him invited again) lets him back in.
bool isDepartedWithDevices(const CSpaceUser &member)
{
    const CSpaceUser::UStatus status = member.getUserStatus();
    return (status == CSpaceUser::U_INACTIVE || status == CSpaceUser::U_NOT_IN_SPACE) && !member.getDevices().isEmpty();
}

QString creatorOf(const CEvent &event)
{
    return QString::fromLatin1(event.header.getUserGlobalID());
}

// A member invited by e-mail address only, whose place a joiner with that
// address takes; rights become the invitee's.
CSpaceUser *findInvitedEmailMember(const CSpace &space, const QString &email, quint32 &rights)
{
    CSpaceUser *email_user = email.isEmpty() ? nullptr : space.getEmailUser(email);
    if (!email_user)
        return nullptr;
    const CSpaceUser::UStatus status = email_user->getUserStatus();
    if (status != CSpaceUser::U_INVITED_NOT_REGISTERED && status != CSpaceUser::U_KICKED) {
        zqPrintAssert("email_user->getUserStatus() == CSpaceUser::U_INVITED_NOT_REGISTERED || "
                      "email_user->getUserStatus() == CSpaceUser::U_KICKED",
                      __FILE__, __LINE__);
    }
    if (status != CSpaceUser::U_ACTIVE && !isInvited(status))
        return nullptr;
    rights = email_user->getUserRights();
    return email_user;
}

} // namespace

// ---- join -----------------------------------------------------------------------------

bool CUserManager::handleJoinSpace(quint32 spaceID, CEvent event)
{
    CJoinDeviceKey key;
    JoinStep step = applyJoin(spaceID, event, key);
    if (step == JoinStep::NeedsDeviceKey && !key.asked) {
        askDeviceKey(spaceID, event, key);
        if (key.answer == ICoreRegServer::DK_NoAnswer)
            return false;
        step = applyJoin(spaceID, event, key);
    }
    if (step == JoinStep::NeedsDeviceKey) {
        // The member changed while his server was asked: the event is tried again.
        ZQ_WARNING << "Join: the member changed during the key lookup, tried again later:" << spaceID
                   << creatorOf(event);
        return false;
    }
    return step != JoinStep::Failed;
}

void CUserManager::askDeviceKey(quint32 spaceID, const CEvent &event, CJoinDeviceKey &key)
{
    key.asked = true;
    ICoreRegServer *regServer = ICoreRegServer::current();
    key.answer = regServer ? regServer->queryDeviceKey(key.regServerName, key.deviceID) : ICoreRegServer::DK_NoAnswer;
    if (key.answer == ICoreRegServer::DK_NoAnswer)
        ZQ_WARNING << "Join waits for the member's registration server:" << spaceID << creatorOf(event)
                   << key.regServerName << key.deviceID;
}

CUserManager::JoinStep CUserManager::applyJoin(quint32 spaceID, const CEvent &event, CJoinDeviceKey &key)
{
    const QString d = creatorOf(event);
    const QString name = event.joinSpaceEvent.getUserName();
    const QString email = event.joinSpaceEvent.getRegistrationEmail();
    const CSpaceHandle space = lockSpace(spaceID, 3, __FILE__, __LINE__);
    if (!space) {
        ZQ_CRITICAL << "Join, but space does not exist?:" << spaceID << d;
        return JoinStep::Failed;
    }
    if (appliesMembers(space->getPhase())) {
        // Checked before the address book takes the joiner's values.
        const JoinStep admitted = admitJoiner(*space.data(), event, key);
        if (admitted != JoinStep::Applied)
            return admitted;
    }
    quint32 addressID = 0;
    bool changed = false;
    if (!addOrUpdateAddress(name, event.joinSpaceEvent.getRegServerName(), email,
                            AddressMode(space->getMemberAddressMode()), addressID, changed, true)) {
        ZQ_CRITICAL << "Cannot create address book entry:" << spaceID << d;
        return JoinStep::Failed;
    }
    if (!appliesMembers(space->getPhase()))
        return JoinStep::Applied;

    quint32 rights = 0;
    CSpaceUser *emailMember = findInvitedEmailMember(*space.data(), email, rights);
    if (emailMember && emailMember->getAddressID() == addressID)
        emailMember = nullptr; // the joiner is that very entry
    quint32 userID = 0;
    quint32 deviceID = 0;
    const bool applied = space->findDeviceMember(d, userID, deviceID)
        ? applyJoinOfKnownDevice(*space.data(), event, emailMember, rights, userID, deviceID)
        : applyJoinOfNewDevice(*space.data(), event, emailMember, rights, addressID);
    return applied ? JoinStep::Applied : JoinStep::Failed;
}

CUserManager::JoinStep CUserManager::admitJoiner(const CSpace &space, const CEvent &event, CJoinDeviceKey &key) const
{
    const QString d = creatorOf(event);
    if (d == space.getLocalDeviceGlobalID())
        return JoinStep::Applied;
    quint32 userID = 0;
    quint32 deviceID = 0;
    const CSpaceUser *member = nullptr;
    const bool knownDevice = space.findDeviceMember(d, userID, deviceID);
    if (knownDevice) {
        member = space.getUser(userID);
    } else {
        const quint32 addressID =
            findAddressID(event.joinSpaceEvent.getUserName(), event.joinSpaceEvent.getRegistrationEmail());
        member = addressID != 0 ? space.getUserByAddressID(addressID) : nullptr;
    }
    // A person the Space does not know yet gets no rights from his join.
    if (!member)
        return JoinStep::Applied;
    if (isDepartedWithDevices(*member)) {
        // An invitation applied since the leave would have made the member
        // invited again: without one, the join is not the member's word.
        ZQ_WARNING << "Join of a member who left, without a new invitation, ignored:" << space.getSpaceID() << d
                   << member->getUserRegName() << member->getID() << int(member->getUserStatus());
        return JoinStep::Ignored;
    }
    // A kicked member's join is logged and ignored when it is applied.
    if (member->getUserStatus() == CSpaceUser::U_KICKED)
        return JoinStep::Applied;
    const bool returning = isInvited(member->getUserStatus()) && !member->getDevices().isEmpty();
    if (knownDevice && !returning)
        return JoinStep::Applied;
    // A device new to the member, or a member invited back after leaving:
    // anyone holding the Space key could write the join, so the device must
    // be one the member's registration server holds a key of.
    QString regServerName = getAddress(member->getAddressID()).getRegServerName();
    if (regServerName.isEmpty())
        regServerName = event.joinSpaceEvent.getRegServerName();
    const quint32 regDeviceID = event.getUInt(CEvent::AK_RegDeviceID);
    if (!key.asked || key.regServerName != regServerName || key.deviceID != regDeviceID) {
        key = CJoinDeviceKey();
        key.regServerName = regServerName;
        key.deviceID = regDeviceID;
        return JoinStep::NeedsDeviceKey;
    }
    if (key.answer != ICoreRegServer::DK_Held) {
        ZQ_WARNING << "Join of a member from a device without a key at his registration server, ignored:"
                   << space.getSpaceID() << d << member->getUserRegName() << regServerName << regDeviceID;
        return JoinStep::Ignored;
    }
    return JoinStep::Applied;
}

void CUserManager::takeOverEmailMember(CSpace &space, CSpaceUser *emailMember, CSpaceUser *member, quint32 rights,
                                       const QDateTime &time)
{
    if (member && !member->setUserRights(&space, false, rights))
        ZQ_WARNING << "Unable to set rights" << member->getUserRegName() << member->getID();
    if (!emailMember->setUserStatus(CSpaceUser::U_KICKED, time))
        ZQ_WARNING << "Unable to kick email user" << emailMember->getRegEmail() << emailMember->getID();
    emit doUserRemoved(space.getSpaceID(), emailMember->getID());
}

bool CUserManager::applyJoinOfKnownDevice(CSpace &space, const CEvent &event, CSpaceUser *emailMember,
                                          quint32 rights, quint32 userID, quint32 deviceID)
{
    const quint32 spaceID = space.getSpaceID();
    const QDateTime time = event.getTimeStamp();
    CSpaceUser *member = space.getUser(userID);
    if (!member) {
        ZQ_CRITICAL << "Failed to find user:" << spaceID << userID;
        return false;
    }
    if (emailMember && emailMember != member)
        takeOverEmailMember(space, emailMember, member, rights, time);
    const CUserDevice *device = member->getDevice(deviceID);
    if (!device) {
        ZQ_CRITICAL << "Failed to find device:" << spaceID << userID << deviceID;
        return false;
    }
    const int deviceStatus = device->getDeviceStatus();
    if ((deviceStatus == CSpaceUser::U_ACTIVE || deviceStatus == CSpaceUser::U_INACTIVE)
        && !space.setUserDeviceStatus(userID, deviceID, CSpaceUser::U_ACTIVE, time, nullptr))
        return false;

    const CSpace::Phase phase = space.getPhase();
    const bool kicked = member->getUserStatus() == CSpaceUser::U_KICKED;
    if (creatorOf(event) != space.getLocalDeviceGlobalID()) {
        if (!kicked) {
            if (!space.setUserStatus(userID, time, CSpaceUser::U_ACTIVE))
                return false;
            if (ACTIVE_PHASE(phase))
                notify(space, CNotificationEvent::NET_UserJoined, member->getDisplayName(space));
        }
    } else if (kicked) {
        // Our own join came back after we were removed.
        if (!space.setPhaseAndOptions(CSpace::P_KICKED_DELETE_DELINFS, CSpace::PF_MoveFilesFromBackupInFS, true))
            return false;
        if (ACTIVE_PHASE(phase))
            notify(space, CNotificationEvent::NET_SelfKicked, member->getDisplayName(space));
    } else {
        if (!space.setUserStatus(userID, time, CSpaceUser::U_ACTIVE))
            return false;
        if (phase < CSpace::P_UNPURGE_SPACE_IN_FS && !space.setPhase(CSpace::P_UNPURGE_SPACE_IN_FS))
            return false;
    }
    return space.getSpaceOwner() != 0 || space.setSpaceOwner(userID);
}

bool CUserManager::applyJoinOfNewDevice(CSpace &space, const CEvent &event, CSpaceUser *emailMember,
                                        quint32 rights, quint32 addressID)
{
    const quint32 spaceID = space.getSpaceID();
    const QString d = creatorOf(event);
    const QDateTime time = event.getTimeStamp();
    const QString name = event.getString(CEvent::AK_UserName);
    const bool active = ACTIVE_PHASE(space.getPhase());

    quint32 userID = 0;
    bool kicked = false;
    CSpaceUser *member = space.getUserByAddressID(addressID);
    if (member) {
        userID = member->getID();
        if (emailMember && !member->setUserRights(&space, false, rights))
            ZQ_WARNING << "Unable to set rights" << member->getUserRegName() << userID;
        kicked = member->getUserStatus() == CSpaceUser::U_KICKED;
        if (kicked) {
            ZQ_WARNING << "Kicked user trying to join the space:" << spaceID << userID << d;
        } else {
            if (!space.setUserStatus(userID, time, CSpaceUser::U_ACTIVE)) {
                ZQ_CRITICAL << "Failed to set user status:" << spaceID << userID << d;
                return false;
            }
            if (active)
                notify(space, CNotificationEvent::NET_UserJoined, member->getDisplayName(space));
        }
    } else {
        // A new member's rights come from its invitation, never from its own
        // join; only while no administrator is known are they taken as sent.
        const quint32 declared = event.getUInt(CEvent::AK_UserRights);
        if (!emailMember)
            rights = hasAdministrator(space) ? 0 : declared;
        if ((declared & ~rights) != 0)
            ZQ_WARNING << "Join: rights not taken from the joiner's event:" << spaceID << d << name << declared
                       << rights;
        if (!space.addOrUpdateUser(CSpaceUser::U_ACTIVE, addressID, userID, name, time, rights)) {
            ZQ_CRITICAL << "Failed to add user:" << spaceID << d;
            return false;
        }
        if (active)
            notify(space, CNotificationEvent::NET_UserJoined,
                   getDisplayName(name, event.getString(CEvent::AK_RegistrationEmail)));
    }
    if (emailMember)
        takeOverEmailMember(space, emailMember, nullptr, rights, time);
    if (kicked)
        return true;

    quint32 deviceID = 0;
    if (!space.addUserDevice(userID, d, CSpaceUser::U_ACTIVE, event.getUInt(CEvent::AK_RegDeviceID), time,
                             int(event.getUInt(CEvent::AK_DeviceCatagory)), event.getString(CEvent::AK_DeviceName),
                             event.getString(CEvent::AK_DeviceType), deviceID)) {
        ZQ_CRITICAL << "Failed to add device:" << spaceID << d;
        return false;
    }
    if (space.getSpaceOwner() == 0 && !space.setSpaceOwner(userID))
        return false;
    emit doUserAdded(spaceID, userID);
    return true;
}

// ---- leave ----------------------------------------------------------------------------

bool CUserManager::handleLeaveSpace(quint32 spaceID, CEvent event)
{
    const QString d = creatorOf(event);
    const CSpaceHandle space = lockSpace(spaceID, 3, __FILE__, __LINE__);
    if (!space) {
        ZQ_CRITICAL << "Leave, but space does not exist?:" << spaceID << d;
        return false;
    }
    const CSpace::Phase phase = space->getPhase();
    if (!appliesMembers(phase) && phase != CSpace::P_INIT_JOIN && phase != CSpace::P_INIT_RECOVER)
        return true;
    quint32 userID = 0;
    quint32 deviceID = 0;
    if (!space->findDeviceMember(d, userID, deviceID)) {
        ZQ_WARNING << "Unknown device has left space:" << spaceID << d;
        return true;
    }
    const bool local = d == space->getLocalDeviceGlobalID();
    const QDateTime time = event.getTimeStamp();
    int activeDevices = 0;
    if (!space->setUserDeviceStatus(userID, deviceID, CSpaceUser::U_INACTIVE, time, &activeDevices)) {
        ZQ_CRITICAL << "Failed to set device status?:" << spaceID << userID << deviceID;
        return false;
    }
    const CSpaceUser *member = space->getUser(userID);
    if (!member) {
        ZQ_CRITICAL << "User not found:" << spaceID << userID << deviceID;
        return false;
    }
    if (activeDevices == 0) {
        const CSpaceUser::UStatus status = member->getUserStatus();
        if (status == CSpaceUser::U_ACTIVE || isInvited(status)) {
            if (!space->setUserStatus(userID, time, CSpaceUser::U_INACTIVE))
                return false;
            if (!local && ACTIVE_PHASE(phase))
                notify(*space.data(), CNotificationEvent::NET_UserLeft, member->getDisplayName(*space.data()));
        } else if (status == CSpaceUser::U_INACTIVE || status == CSpaceUser::U_NOT_IN_SPACE) {
            ZQ_WARNING << "Strange, inactive user leaving:" << spaceID << userID << deviceID;
        }
    }
    if (!local)
        return true;
    return finishOwnLeave(*space.data(), userID, deviceID);
}

bool CUserManager::finishOwnLeave(CSpace &space, quint32 userID, quint32 deviceID)
{
    switch (space.getPhase()) {
    case CSpace::P_USER_LEAVING_ARC:
        return space.setPhaseAndOptions(CSpace::P_USER_LEFT_ARCHIVE, CSpace::PF_None, false);
    case CSpace::P_USER_LEAVING_ARC_DELINFS:
        return space.setPhaseAndOptions(CSpace::P_USER_LEFT_ARCHIVE_DELINFS, CSpace::PF_MoveFilesFromBackupInFS,
                                        true);
    case CSpace::P_USER_LEAVING_DEL:
        return space.setPhaseAndOptions(CSpace::P_USER_LEFT_DELETE, CSpace::PF_None, false);
    case CSpace::P_USER_LEAVING_DEL_DELINFS:
        return space.setPhaseAndOptions(CSpace::P_USER_LEFT_DELETE_DELINFS, CSpace::PF_MoveFilesFromBackupInFS,
                                        true);
    default:
        ZQ_WARNING << "Left space event should receieved in a leave phase:" << space.getSpaceID() << userID
                   << deviceID;
        return space.setPhaseAndOptions(CSpace::P_USER_LEFT_ARCHIVE, CSpace::PF_None, false);
    }
}

// ---- kick and invite ------------------------------------------------------------------

// A refused kick or invitation is consumed, not failed: a failed event is
// tried again and holds every event of the Space behind it.
bool CUserManager::handleKickUser(quint32 spaceID, CEvent event)
{
    const CSpaceHandle space = lockSpace(spaceID, 3, __FILE__, __LINE__);
    if (space && !mayKickByEvent(*space.space(), event))
        return true;
    return kickUser(spaceID, creatorOf(event), event.kickUserEvent.getUserName(),
                    event.kickUserEvent.getRegServerName(), event.kickUserEvent.getRegistrationEmail(),
                    event.getTimeStamp(), false);
}

bool CUserManager::handleInviteUser(quint32 spaceID, CEvent event)
{
    const CSpaceHandle space = lockSpace(spaceID, 3, __FILE__, __LINE__);
    if (space && !mayInviteByEvent(*space.space(), event))
        return true;
    return inviteUser(spaceID, event.inviteUserEvent.getUserName(), event.inviteUserEvent.getRegServerName(),
                      event.inviteUserEvent.getRegistrationEmail(), event.getTimeStamp(), false, 0, 0, nullptr);
}

const CSpaceUser *CUserManager::activeSenderOf(const CSpace &space, const CEvent &event) const
{
    quint32 userID = 0;
    quint32 deviceID = 0;
    const CSpaceUser *sender = space.findDeviceMember(creatorOf(event), userID, deviceID) ? space.getUser(userID)
                                                                                          : nullptr;
    const CUserDevice *device = sender ? sender->getDevice(deviceID) : nullptr;
    const bool present = sender && sender->getUserStatus() == CSpaceUser::U_ACTIVE && device
        && device->getDeviceStatus() == CSpaceUser::U_ACTIVE;
    return present ? sender : nullptr;
}

bool CUserManager::mayKickByEvent(const CSpace &space, const CEvent &event) const
{
    const CSpaceUser *sender = activeSenderOf(space, event);
    if (sender && (sender->getUserRights() & CRightMap::eRemoveMembers))
        return true;
    ZQ_WARNING << "Kick user: refused, the sender may not remove members:" << space.getSpaceID() << creatorOf(event)
               << event.kickUserEvent.getUserName() << event.kickUserEvent.getRegistrationEmail();
    return false;
}

// An invitation read from the log counts when an active member's active
// device that may invite members sent it, when a member invites his own
// other devices, or while the Space's creator is not known here.
bool CUserManager::mayInviteByEvent(const CSpace &space, const CEvent &event) const
{
    if (!hasAdministrator(space))
        return true;
    const CSpaceUser *sender = activeSenderOf(space, event);
    const QString target = event.inviteUserEvent.getUserName();
    if (sender && ((sender->getUserRights() & CRightMap::eInviteMembers)
                   || (!target.isEmpty() && sender->hasRegName(target))))
        return true;
    ZQ_WARNING << "Invite user: refused, the sender may not invite members:" << space.getSpaceID() << creatorOf(event)
               << target << event.inviteUserEvent.getRegistrationEmail();
    return false;
}

// ---- set user data --------------------------------------------------------------------

bool CUserManager::mayChangeRightsByEvent(const CSpace &space, const CEvent &event, const CSpaceUser &target,
                                          quint32 rights) const
{
    const CSpaceUser *sender = activeSenderOf(space, event);
    const quint32 own = sender ? sender->getUserRights() : 0;
    const bool authority = (own & CRightMap::eChangeMemberRights)
        || (isInvited(target.getUserStatus()) && (own & CRightMap::eInviteMembers));
    if (sender && authority && (rights & ~own) == 0)
        return true;
    ZQ_WARNING << "Set user data: rights change refused, the sender has no authority:" << space.getSpaceID()
               << creatorOf(event)
               << target.getUserRegName() << target.getID() << rights;
    return false;
}

bool CUserManager::handleSetUserData(quint32 spaceID, CEvent event)
{
    const QString reg_user_name = event.setUserDataEvent.getUserName();
    const QString reg_email = event.setUserDataEvent.getRegistrationEmail();
    if (reg_user_name.isEmpty() && reg_email.isEmpty()) {
        zqPrintAssert("(!reg_user_name.isEmpty() || !reg_email.isEmpty())", __FILE__, __LINE__);
        return true;
    }
    const CSpaceHandle space = lockSpace(spaceID, 3, __FILE__, __LINE__);
    if (!space) {
        ZQ_CRITICAL << "Set user data, but space does not exist?:" << spaceID << reg_user_name << reg_email;
        return false;
    }
    CSpaceUser *member = space->getUserByNameOrEmail(reg_user_name, reg_email);
    if (!member) {
        ZQ_WARNING << "Set user data: user not found, creating..." << spaceID << reg_user_name << reg_email;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        quint32 addressID = findAddressID(reg_user_name, reg_email);
        bool changed = false;
        if (addressID == 0
            && !addOrUpdateAddress(reg_user_name, event.setUserDataEvent.getRegServerName(), reg_email,
                                   AddressMode(space->getMemberAddressMode()), addressID, changed, false)) {
            ZQ_CRITICAL << "Failed to create address:" << spaceID << reg_user_name;
            return false;
        }
        // Its rights follow below, on the sender's authority.
        quint32 userID = 0;
        if (!space->addOrUpdateUser(CSpaceUser::U_ACTIVE, addressID, userID, reg_user_name, now, 0)) {
            ZQ_CRITICAL << "Failed to add user:" << spaceID << addressID << reg_user_name;
            return false;
        }
        member = space->getUser(userID);
        if (!member) {
            ZQ_CRITICAL << "Cannot get user:" << spaceID << userID << reg_user_name;
            return false;
        }
    }

    const CMetaData meta = event.setUserDataEvent.getUserMetaData();
    if (meta.isValid() && !member->setUserMetaData(space.data(), false, meta.getName(), meta.getValue().toString()))
        return false;

    if (!event.getBool(CEvent::AK_HasUserRights))
        return true;
    const quint32 rights = event.getUInt(CEvent::AK_UserRights);
    if (rights == member->getUserRights() || !mayChangeRightsByEvent(*space.data(), event, *member, rights))
        return true;
    if (CRightMap::isAdministrator(member->getUserRights()) && !CRightMap::isAdministrator(rights)
        && space->isLastAdmin(member->getID())) {
        ZQ_WARNING << "Ignoring remove last Admin " << spaceID << reg_user_name << reg_email;
        return true;
    }
    if (!member->setUserRights(space.data(), false, rights))
        return false;
    if (member->getID() == space->getLocalUser() && (rights & CRightMap::eRead) && ACTIVE_PHASE(space->getPhase())
        && !setSpaceAddressFlags(spaceID, CUserAddress::A_None))
        ZQ_WARNING << "unable to set address flags for space" << spaceID;
    return true;
}
