// Member events read from a Space's log, applied to the address book, the
// members and devices and, for this device's own events, the Space's phase.
//
// Anyone holding the Space key can write such events: rights and member data
// change only on the authority of an active member's active device, a joiner
// never grants himself rights, a device new to a known member joins only with
// a key at his registration server and never under another member's device
// id, an invitation by e-mail is taken only by the address's owner as the
// registration servers know him, a member who left comes back only after a
// new invitation, and only members who may remove members can kick.
#include "core/CUserManager.h"

#include "core/CGlobal.h"
#include "core/CNotificationEvent.h"
#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "events/CEvent.h"
#include "threading/logging/CLogStream.h"

namespace {

// Whether the Space's administration is known here: a member holds every
// right, or its creator is on record (whose rights may have gone to others
// or, invited back, been lowered). Until then, the events of the log that
// made the first members are taken as they come.
bool hasAdministrator(const CSpace &space)
{
    const QMap<quint32, CSpaceUser *> members = space.getUsers();
    if (members.contains(space.getSpaceCreator()))
        return true;
    for (const CSpaceUser *member : members) {
        if (CRightMap::isAdministrator(member->getUserRights()))
            return true;
    }
    return false;
}

// A member other than `named`, of that registration server, with a device of
// that registration-server device id on record, whatever his status or the
// device's; null when none.
const CSpaceUser *otherHolderOfRegDevice(const CSpace &space, quint32 regDeviceID, const CSpaceUser *named,
                                         const QString &regServerName)
{
    if (regDeviceID == 0)
        return nullptr;
    for (const CSpaceUser *member : space.getUsers()) {
        if (member == named || member->getRegServerName().compare(regServerName, Qt::CaseInsensitive) != 0)
            continue;
        for (const CUserDevice *device : member->getDevices()) {
            if (device->getRegServerDeviceID() == regDeviceID)
                return member;
        }
    }
    return nullptr;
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

// An invitation applied since the leave would have made the member invited
// again: without one, the join is not the member's word. Logged.
bool refusesDepartedMember(const CSpace &space, const CSpaceUser &member, const QString &device)
{
    if (!isDepartedWithDevices(member))
        return false;
    ZQ_WARNING << "Join of a member who left, without a new invitation, ignored:" << space.getSpaceID() << device
               << member.getUserRegName() << member.getID() << int(member.getUserStatus());
    return true;
}

// Whether an event states a value (a server, an e-mail address) other than
// the one on record; letter case aside, and saying nothing states nothing.
bool statesOther(const QString &stated, const QString &recorded)
{
    return !stated.isEmpty() && stated.compare(recorded, Qt::CaseInsensitive) != 0;
}

// What an invitation or removal read from the log may write of its target's
// address: a person the address book knows by name keeps his entry's server
// and e-mail (the server is where his devices are checked); only a person
// new to it takes the event's.
void keepKnownAddress(const CUserManager &manager, const QString &name, QString &server, QString &email)
{
    const CUserAddress entry = name.isEmpty() ? CUserAddress() : manager.findAddressByName(name);
    if (entry.getID() == 0)
        return;
    if (statesOther(server, entry.getRegServerName()) || statesOther(email, entry.getRegEmail()))
        ZQ_WARNING << "Member event: the address it states for a known person is not taken:" << name
                   << entry.getRegServerName() << server << email;
    server.clear();
    email.clear();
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
    CJoinCheck check;
    JoinStep step = applyJoin(spaceID, event, check);
    if (step == JoinStep::NeedsAnswers && !check.asked) {
        if (!askJoinQuestions(spaceID, event, check))
            return false;
        step = applyJoin(spaceID, event, check);
    }
    if (step == JoinStep::NeedsAnswers) {
        // The member changed while his server was asked: the event is tried again.
        ZQ_WARNING << "Join: the member changed during the key lookup, tried again later:" << spaceID
                   << creatorOf(event);
        return false;
    }
    return step != JoinStep::Failed;
}

bool CUserManager::askJoinQuestions(quint32 spaceID, const CEvent &event, CJoinCheck &check)
{
    const CJoinQuestions &asked = check.questions;
    check.asked = true;
    ICoreRegServer *regServer = ICoreRegServer::current();
    check.key = regServer ? regServer->queryDeviceKey(asked.regServerName, asked.deviceID)
                          : ICoreRegServer::DK_NoAnswer;
    if (check.key == ICoreRegServer::DK_NoAnswer) {
        ZQ_WARNING << "Join waits for the member's registration server:" << spaceID << creatorOf(event)
                   << asked.regServerName << asked.deviceID;
        return false;
    }
    // Without a key the claim fails anyway: nothing more to ask.
    if (asked.claimedEmail.isEmpty() || check.key != ICoreRegServer::DK_Held)
        return true;
    if (!regServer->lookupEmailOwners(asked.claimedEmail, check.emailOwners)) {
        ZQ_WARNING << "Join waits for the lookup of the e-mail address it claims:" << spaceID << creatorOf(event)
                   << asked.claimant << asked.claimedEmail;
        return false;
    }
    return true;
}

CUserManager::JoinStep CUserManager::applyJoin(quint32 spaceID, const CEvent &event, CJoinCheck &check)
{
    const QString d = creatorOf(event);
    const QString email = event.joinSpaceEvent.getRegistrationEmail();
    const CSpaceHandle space = lockSpace(spaceID, 3, __FILE__, __LINE__);
    if (!space) {
        ZQ_CRITICAL << "Join, but space does not exist?:" << spaceID << d;
        return JoinStep::Failed;
    }
    if (event.joinSpaceEvent.getUserName().isEmpty()) {
        // Every device joins under its user's registration name: a join
        // without one could only take the place of a name-less invitee.
        ZQ_WARNING << "Join without a registration name, ignored:" << spaceID << d << email;
        return JoinStep::Ignored;
    }
    const bool applies = appliesMembers(space->getPhase());
    check.deviceAdmitted = false;
    check.claimConfirmed = false;
    if (applies) {
        // Checked before the address book takes the joiner's values.
        const JoinStep admitted = admitJoiner(*space.data(), event, check);
        if (admitted != JoinStep::Applied)
            return admitted;
    }
    quint32 userID = 0;
    quint32 deviceID = 0;
    const bool knownDevice = space->findDeviceMember(d, userID, deviceID);
    quint32 rights = 0;
    // Another member's device takes no invitation by e-mail; our own join
    // takes the one we accepted.
    const bool own = d == space->getLocalDeviceGlobalID() && check.deviceAdmitted;
    CSpaceUser *emailMember = knownDevice && !own ? nullptr : findInvitedEmailMember(*space.data(), email, rights);
    const bool claimRefused = emailMember && !check.claimConfirmed;
    quint32 addressID = 0;
    if (!writeJoinAddress(*space.data(), event, check, knownDevice, claimRefused, addressID)) {
        ZQ_CRITICAL << "Cannot create address book entry:" << spaceID << d;
        return JoinStep::Failed;
    }
    if (!applies)
        return JoinStep::Applied;

    if (emailMember && emailMember->getAddressID() == addressID)
        emailMember = nullptr; // the joiner is that very entry
    if (emailMember && claimRefused) {
        ZQ_WARNING << "Join: the invitation by e-mail it claims is not confirmed, not taken:" << spaceID << d
                   << event.joinSpaceEvent.getUserName() << email << emailMember->getID();
        emailMember = nullptr;
    }
    const bool applied = knownDevice
        ? applyJoinOfKnownDevice(*space.data(), event, emailMember, rights, userID, deviceID)
        : applyJoinOfNewDevice(*space.data(), event, emailMember, rights, addressID);
    return applied ? JoinStep::Applied : JoinStep::Failed;
}

bool CUserManager::writeJoinAddress(const CSpace &space, const CEvent &event, const CJoinCheck &check,
                                    bool knownDevice, bool claimRefused, quint32 &addressID)
{
    const QString d = creatorOf(event);
    const QString name = event.joinSpaceEvent.getUserName();
    const QString email = event.joinSpaceEvent.getRegistrationEmail();
    const QString server = event.joinSpaceEvent.getRegServerName();
    const bool own = d == space.getLocalDeviceGlobalID() && check.deviceAdmitted;
    if (knownDevice && !own) {
        // A device speaks for its own member only: what its join says of
        // anybody is no reason to rewrite an entry.
        quint32 userID = 0;
        quint32 deviceID = 0;
        space.findDeviceMember(d, userID, deviceID);
        const CSpaceUser *member = space.getUser(userID);
        const CUserAddress entry = getAddress(member ? member->getAddressID() : 0);
        if (entry.getUserRegName() != name || statesOther(email, entry.getRegEmail())
            || statesOther(server, entry.getRegServerName()))
            ZQ_WARNING << "Join from a known device names another member or address, address book kept:"
                       << space.getSpaceID() << d << entry.getUserRegName() << name << email << server;
        addressID = entry.getID();
        return true;
    }
    QString writtenServer = server;
    QString writtenEmail = claimRefused ? QString() : email;
    const quint32 existing = findAddressID(name, email);
    if (existing != 0) {
        // An entry is only completed, and only by a join its person's
        // server (or our login) confirmed: the entry's server is where his
        // next devices are checked, and no join may move it.
        const CUserAddress entry = getAddress(existing);
        if (!check.deviceAdmitted || !entry.getRegServerName().isEmpty())
            writtenServer.clear();
        if (!check.deviceAdmitted || !entry.getRegEmail().isEmpty())
            writtenEmail.clear();
        if (statesOther(server, entry.getRegServerName()) || statesOther(email, entry.getRegEmail()))
            ZQ_WARNING << "Join: the address it states for a known person is not taken:" << space.getSpaceID() << d
                       << name << entry.getRegServerName() << server << email;
    }
    bool changed = false;
    return addOrUpdateAddress(name, writtenServer, writtenEmail, AddressMode(space.getMemberAddressMode()),
                              addressID, changed, true);
}

CUserManager::JoinStep CUserManager::admitJoiner(const CSpace &space, const CEvent &event, CJoinCheck &check) const
{
    const QString d = creatorOf(event);
    if (d == space.getLocalDeviceGlobalID()) {
        // Our own join, as far as it names the local user: the login is who
        // it says, and the address it claims is the login's.
        const CSpaceUser *self = space.getUser(space.getLocalUser());
        const CUserAddress entry = getAddress(self ? self->getAddressID() : 0);
        const ICoreRegServer *login = ICoreRegServer::current();
        const QString email = event.joinSpaceEvent.getRegistrationEmail();
        check.deviceAdmitted = self && self->getUserRegName() == event.joinSpaceEvent.getUserName();
        check.claimConfirmed = check.deviceAdmitted && !email.isEmpty()
            && (entry.getRegEmail().compare(email, Qt::CaseInsensitive) == 0
                || (login && login->getCurrentUserEmail().compare(email, Qt::CaseInsensitive) == 0));
        return JoinStep::Applied;
    }
    quint32 userID = 0;
    quint32 deviceID = 0;
    if (!space.findDeviceMember(d, userID, deviceID))
        return admitNewDevice(space, event, check);
    // A device on record speaks for its member (a kicked member's join is
    // logged and ignored when it is applied), also for a member invited back:
    // its join names nothing the Space does not know already.
    const CSpaceUser *member = space.getUser(userID);
    if (member && refusesDepartedMember(space, *member, d))
        return JoinStep::Ignored;
    return JoinStep::Applied;
}

CUserManager::JoinStep CUserManager::admitNewDevice(const CSpace &space, const CEvent &event, CJoinCheck &check) const
{
    const QString d = creatorOf(event);
    const QString name = event.joinSpaceEvent.getUserName();
    const QString email = event.joinSpaceEvent.getRegistrationEmail();
    const quint32 addressID = findAddressID(name, email);
    const CSpaceUser *member = addressID != 0 ? space.getUserByAddressID(addressID) : nullptr;
    // The server that answers for the person: the one on record, the
    // join's own only where none is.
    QString regServerName = getAddress(addressID).getRegServerName();
    if (regServerName.isEmpty())
        regServerName = event.joinSpaceEvent.getRegServerName();
    const quint32 regDeviceID = event.getUInt(CEvent::AK_RegDeviceID);
    // "getkey" vouches for a device id, not for whose device it is: an id
    // this Space has on record for somebody else is that person's.
    if (const CSpaceUser *holder = otherHolderOfRegDevice(space, regDeviceID, member, regServerName)) {
        ZQ_WARNING << "Join names the registration-server device of another member, ignored:" << space.getSpaceID()
                   << d << name << regServerName << regDeviceID << holder->getUserRegName() << holder->getID();
        return JoinStep::Ignored;
    }
    if (member && refusesDepartedMember(space, *member, d))
        return JoinStep::Ignored;
    // A kicked member's join is logged and ignored when it is applied.
    if (member && member->getUserStatus() == CSpaceUser::U_KICKED)
        return JoinStep::Applied;
    quint32 invitedRights = 0;
    const CSpaceUser *emailMember = findInvitedEmailMember(space, email, invitedRights);
    const bool claim = emailMember && emailMember->getAddressID() != addressID;
    // A person the Space does not know yet gets no rights from his join, and
    // is taken without a question unless he claims an invitation.
    if (!member && !claim)
        return JoinStep::Applied;
    CJoinQuestions wanted;
    wanted.regServerName = regServerName;
    wanted.deviceID = regDeviceID;
    if (claim) {
        wanted.claimedEmail = email;
        wanted.claimant = name;
    }
    if (!check.asked || !(check.questions == wanted)) {
        check = CJoinCheck();
        check.questions = wanted;
        return JoinStep::NeedsAnswers;
    }
    check.deviceAdmitted = check.key == ICoreRegServer::DK_Held;
    if (claim) {
        for (const QPair<QString, QString> &owner : qAsConst(check.emailOwners)) {
            if (check.deviceAdmitted && owner.first.compare(name, Qt::CaseInsensitive) == 0
                && owner.second.compare(regServerName, Qt::CaseInsensitive) == 0)
                check.claimConfirmed = true;
        }
    }
    if (member && !check.deviceAdmitted) {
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
        if (kicked) {
            ZQ_WARNING << "Kicked user trying to join the space:" << spaceID << userID << creatorOf(event);
        } else {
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
    const CSpaceUser *leaver = space->getUser(userID);
    const CUserDevice *leavingDevice = leaver ? leaver->getDevice(deviceID) : nullptr;
    if (!local && leavingDevice && leavingDevice->getDeviceStatus() == CSpaceUser::U_KICKED) {
        // A kicked device stays kicked: a leave would make it one that may join again.
        ZQ_WARNING << "Kicked device leaving the space, ignored:" << spaceID << userID << deviceID;
        return true;
    }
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
    const QString name = event.kickUserEvent.getUserName();
    QString server = event.kickUserEvent.getRegServerName();
    QString email = event.kickUserEvent.getRegistrationEmail();
    keepKnownAddress(*this, name, server, email);
    return kickUser(spaceID, creatorOf(event), name, server, email, event.getTimeStamp(), false);
}

bool CUserManager::handleInviteUser(quint32 spaceID, CEvent event)
{
    const CSpaceHandle space = lockSpace(spaceID, 3, __FILE__, __LINE__);
    if (space && !mayInviteByEvent(*space.space(), event))
        return true;
    const QString name = event.inviteUserEvent.getUserName();
    QString server = event.inviteUserEvent.getRegServerName();
    QString email = event.inviteUserEvent.getRegistrationEmail();
    keepKnownAddress(*this, name, server, email);
    return inviteUser(spaceID, name, server, email, event.getTimeStamp(), false, 0, 0, nullptr);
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
    // Only a member present in the Space speaks for anybody: nobody else
    // creates, renames or rights members.
    if (!activeSenderOf(*space.data(), event)) {
        ZQ_WARNING << "Set user data: refused, the sender is no active device of an active member:" << spaceID
                   << creatorOf(event) << reg_user_name << reg_email;
        return true;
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
