// The member half of CSpace: the member map, the device cache and the rows
// of tbl_user and tbl_device.
#include "core/CSpace.h"

#include "core/CGlobal.h"
#include "core/CRightMap.h"
#include "core/CSpaceLocker.h"
#include "core/CUserManager.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "threading/logging/CLogStream.h"

namespace {

QDateTime nowUtc()
{
    return QDateTime::currentDateTimeUtc();
}

} // namespace

// Called while the Space is loaded, before anyone else can reach it: the rows
// are read first, and the Space lock, which comes after the database's, is
// taken only to put the members in.
void CSpace::loadMembers()
{
    CDBAPI api;
    CDBQuery rows = api.getSpaceUsers(m_ID);
    QList<CSpaceUser *> loaded;
    while (rows.isActive() && rows.next()) {
        // The map owns its members through raw pointers. Until the loop below hands them over,
        // only this list refers to them.
        auto *user = new CSpaceUser;
        user->readFromQuery(rows, m_DeviceCache);
        loaded.append(user);
    }
    CSpaceLocker locker(this, 2, __LINE__);
    for (CSpaceUser *user : qAsConst(loaded)) {
        // insert would overwrite a pointer already stored under the id and lose the object, so the
        // old member is deleted first. Deleting the null of a new id does nothing.
        delete m_Users.value(user->getID());
        m_Users.insert(user->getID(), user);
    }
}

// ---- lookups ------------------------------------------------------------------

CSpaceUser *CSpace::findUserLocked(const std::function<bool(const CSpaceUser *)> &match) const
{
    // Takes no lock itself; the caller must hold the Space's lock. The map is walked in ascending
    // user id, so when several members match, the one with the lowest id is returned.
    for (CSpaceUser *user : m_Users) {
        if (match(user))
            return user;
    }
    return nullptr;
}

// The lock covers only the lookup, and the member stays owned by the map. A caller that goes on
// using the pointer must hold the Space's lock itself, since archiveMembers deletes members. The
// other lookups that return a member work the same way.
CSpaceUser *CSpace::getUser(quint32 userID) const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_Users.value(userID);
}

// The map is a copy, but its pointers lead to the same member objects, so the rule for getUser
// holds here too.
QMap<quint32, CSpaceUser *> CSpace::getUsers() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_Users;
}

CSpaceUser *CSpace::getUserByAddressID(quint32 addressID) const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return findUserLocked([addressID](const CSpaceUser *user) { return user->getAddressID() == addressID; });
}

CSpaceUser *CSpace::getUserByRegName(const QString &userRegName) const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return findUserLocked([&userRegName](const CSpaceUser *user) { return user->hasRegName(userRegName); });
}

// Finds only members without a registered name. A member who has one is not returned, even if the
// email matches.
CSpaceUser *CSpace::getEmailUser(const QString &email) const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return findUserLocked([&email](const CSpaceUser *user) {
        return user->getUserRegName().isEmpty() && user->hasRegEmail(email);
    });
}

// Goes by way of the address: the user manager turns name or email into an address id, and the
// Space is searched for that id. Null means either that no address is known or that its owner is
// not a member.
CSpaceUser *CSpace::getUserByNameOrEmail(const QString &userRegName, const QString &email) const
{
    const quint32 addressID = userManager()->findAddressID(userRegName, email);
    if (addressID == 0)
        return nullptr;
    return getUserByAddressID(addressID);
}

// Answered from the device cache without taking the Space's lock here. Device id 0 marks an
// unknown device, and both output values are overwritten in either case.
bool CSpace::findDeviceMember(const QString &deviceGlobalID, quint32 &userID, quint32 &deviceID) const
{
    const CDeviceMember member = m_DeviceCache.findMember(deviceGlobalID);
    userID = member.userID;
    deviceID = member.deviceID;
    return member.deviceID != 0;
}

QString CSpace::getDeviceGlobalIDByDeviceID(quint32 deviceID) const
{
    return m_DeviceCache.getDeviceGlobalID(deviceID);
}

// Empty when the local user is not among the members or has no device with the local device id.
QString CSpace::getLocalDeviceGlobalID() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    const CSpaceUser *user = m_Users.value(m_LocalUser);
    const CUserDevice *device = user ? user->getDevice(m_LocalDevice) : nullptr;
    return device ? device->getDeviceGlobalID() : QString();
}

quint32 CSpace::getLocalUserRights() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    const CSpaceUser *user = m_Users.value(m_LocalUser);
    return user ? user->getUserRights() : 0;
}

// Every bit of the full mask must be set, and further bits do no harm. If the mask were 7, rights
// of 15 would pass (15 & 7 = 7) and rights of 5 would not (5 & 7 = 5).
static bool isAdministrator(const CSpaceUser *user)
{
    return (user->getUserRights() & CRightMap::eAllRights) == CRightMap::eAllRights;
}

// Tells whether no other member is an administrator, without looking at the rights of userID
// itself. With member 1 an administrator and member 2 not, the answer is true for 1 and false for
// 2; with no administrator at all it is true for both.
bool CSpace::isLastAdmin(quint32 userID) const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return !findUserLocked(
        [userID](const CSpaceUser *user) { return user->getID() != userID && isAdministrator(user); });
}

bool CSpace::isLocalUserLastAdmin() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    const CSpaceUser *local = m_Users.value(m_LocalUser);
    // Adds the check isLastAdmin leaves out, that the user is an administrator at all. isLastAdmin
    // takes the Space's lock again, so the lock has to allow the same thread in twice.
    return local && isAdministrator(local) && isLastAdmin(m_LocalUser);
}

int CSpace::getMemberAddressMode() const
{
    // Both conditions must hold: the Space is in one of the two active phases and the local user
    // may read it. getDeviceIDByDeviceGlobalID calls this while holding mode 3, so the mode 1 lock
    // inside getLocalUserRights is taken within it.
    const bool visible = (m_Phase == P_ACTIVE || m_Phase == P_ACTIVE_IMPORT_SPACE_FROM_FS)
        && (getLocalUserRights() & CRightMap::eRead) != 0;
    return visible ? CUserManager::AM_SetVisible : CUserManager::AM_KeepOrInvisible;
}

QString CSpace::getSpaceCreatorName(bool display) const
{
    CSpaceLocker locker(this, 1, __LINE__);
    const CSpaceUser *user = m_Users.value(m_SpaceCreator);
    if (!user)
        return QString();
    // Without display this is the registered name, which is empty for a member known only by
    // email.
    return display ? user->getDisplayName(*this) : user->getUserRegName();
}

QString CSpace::getSpaceOwnerName(bool display) const
{
    CSpaceLocker locker(this, 1, __LINE__);
    const CSpaceUser *user = m_Users.value(m_SpaceOwner);
    if (!user)
        return QString();
    return display ? user->getDisplayName(*this) : user->getUserRegName();
}

QString CSpace::getSpaceCreatorRegServer() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    const CSpaceUser *user = m_Users.value(m_SpaceCreator);
    return user ? user->getRegServerName() : QString();
}

// ---- changes ------------------------------------------------------------------

bool CSpace::setUserStatus(quint32 userID, const QDateTime &time, CSpaceUser::UStatus status)
{
    CSpaceLocker locker(this, 3, __LINE__);
    CSpaceUser *user = m_Users.value(userID);
    // False covers both an unknown member and a change that failed.
    return user && user->setUserStatus(status, time);
}

bool CSpace::setUserDeviceStatus(quint32 userID, quint32 deviceID, int status, const QDateTime &time,
                                 int *activeDevices)
{
    CSpaceLocker locker(this, 3, __LINE__);
    CSpaceUser *user = m_Users.value(userID);
    if (!user || !user->setDeviceStatus(deviceID, status, time))
        return false;
    // Counted after the change, so the device just changed is counted with its new status. On
    // failure the caller's value is left alone.
    if (activeDevices)
        *activeDevices = user->countActiveDevices();
    return true;
}

// Members are matched by address id, not by name. The database is written before the member
// object, so a failed statement leaves the map as it was. After a failed insert userID is 0; after
// a failed update it holds the id of the member found.
bool CSpace::addOrUpdateUser(CSpaceUser::UStatus status, quint32 addressID, quint32 &userID,
                             const QString &userRegName, const QDateTime &time, quint32 rights)
{
    userID = 0;
    CSpaceLocker locker(this, 3, __LINE__);
    CDBAPI api;
    CSpaceUser *user =
        findUserLocked([addressID](const CSpaceUser *member) { return member->getAddressID() == addressID; });
    if (user) {
        userID = user->getID();
        // A member who already exists is expected to be the creator or the local user, the two
        // that archiveMembers keeps.
        if (userID != m_SpaceCreator && userID != m_LocalUser)
            zqPrintAssert("(user_id == getSpaceCreator()) || (user_id == getLocalUser())", __FILE__, __LINE__);
        if (!api.setUserStatusAndRights(status, userID, time, rights))
            return false;
        user->setValues(userID, m_ID, addressID, userRegName, status, rights);
        return true;
    }
    quint32 newID = 0;
    if (!api.insertUser(status, m_ID, addressID, time, rights, newID))
        return false;
    // Created only once the row exists, because the map key is the id the insert returns. From
    // here the map owns the object.
    user = new CSpaceUser;
    user->setValues(newID, m_ID, addressID, userRegName, status, rights);
    m_Users.insert(newID, user);
    userID = newID;
    return true;
}

bool CSpace::addUserDevice(quint32 userID, const QString &deviceGlobalID, int status, quint32 regServerDeviceID,
                           const QDateTime &time, int category, const QString &name, const QString &type,
                           quint32 &deviceID)
{
    // Stays 0 on every path that returns false, so callers can test the id as well as the result.
    deviceID = 0;
    CSpaceLocker locker(this, 3, __LINE__);
    CSpaceUser *user = m_Users.value(userID);
    if (!user)
        return false;
    CDBAPI api;
    quint32 newID = 0;
    if (!api.insertDevice(userID, deviceGlobalID, status, regServerDeviceID, time, quint32(category), name, type,
                          newID))
        return false;
    // The row comes first because it supplies the device id. The device cache is passed along
    // since lookups by global id are answered from it.
    user->addDevice(newID, userID, deviceGlobalID, status, regServerDeviceID, time, category, name, type,
                    m_DeviceCache);
    deviceID = newID;
    return true;
}

// With an empty userRegName this is a plain lookup that gives 0 for an unknown device. With a
// name, an unknown device is created, along with the address and the member it needs. 0 also means
// that one of these steps failed or that the member was refused.
quint32 CSpace::getDeviceIDByDeviceGlobalID(const QString &deviceGlobalID, const QString &userRegName)
{
    {
        // This lock has a block of its own, so it is given up before mode 3 is asked for below. An
        // empty global id is treated as unknown without asking the cache.
        CSpaceLocker locker(this, 1, __LINE__);
        const CDeviceMember known = deviceGlobalID.isEmpty() ? CDeviceMember() : m_DeviceCache.findMember(deviceGlobalID);
        if (known.deviceID != 0 || userRegName.isEmpty())
            return known.deviceID;
    }
    // Held to the end, so the member found or added below cannot be deleted before its device is
    // attached. addOrUpdateUser and addUserDevice take the same mode again inside it.
    CSpaceLocker locker(this, 3, __LINE__);
    ZQ_WARNING << "Device not found, creating..." << m_ID << deviceGlobalID << userRegName;

    // The address comes first because a member row refers to one. A new address is made visible or
    // not according to this Space's phase and the local user's rights.
    quint32 addressID = userManager()->findAddressID(userRegName, QString());
    if (addressID == 0) {
        bool changed = false;
        if (!userManager()->addOrUpdateAddress(userRegName, QString(), QString(),
                                               static_cast<CUserManager::AddressMode>(getMemberAddressMode()),
                                               addressID, changed, false)
            || addressID == 0) {
            ZQ_CRITICAL << "Failed to create address:" << m_ID << userRegName;
            return 0;
        }
    }

    // Decides who may get a new device: an active member passes straight on, an invited one is
    // made active first, and one who was kicked or has left is refused. A name that is not a
    // member yet is added as active with rights 0.
    quint32 userID = 0;
    CSpaceUser *user =
        findUserLocked([addressID](const CSpaceUser *member) { return member->getAddressID() == addressID; });
    if (user) {
        userID = user->getID();
        switch (user->getUserStatus()) {
        case CSpaceUser::U_KICKED:
            ZQ_WARNING << "The user has been kicked:" << userID << m_ID << deviceGlobalID << userRegName;
            return 0;
        case CSpaceUser::U_INACTIVE:
        case CSpaceUser::U_NOT_IN_SPACE:
            // Only a join brings a member who left back; a self-declared
            // name on an unknown device does not.
            ZQ_WARNING << "Unknown device of a member who is not in the Space:" << userID << m_ID
                       << deviceGlobalID << userRegName;
            return 0;
        case CSpaceUser::U_INVITED:
        case CSpaceUser::U_INVITED_NOT_REGISTERED:
            // A failed change is only logged, and the device is still created.
            if (!user->setUserStatus(CSpaceUser::U_ACTIVE, nowUtc()))
                ZQ_WARNING << "Failed to set user status:" << userID << m_ID;
            break;
        default:
            break;
        }
    } else if (!addOrUpdateUser(CSpaceUser::U_ACTIVE, addressID, userID, userRegName, nowUtc(), 0)) {
        ZQ_CRITICAL << "Failed to add user:" << m_ID << addressID << userRegName;
        return 0;
    }

    quint32 deviceID = 0;
    // If this fails, the member added above stays in the map, so a later call finds it by address
    // and only has to create the device.
    if (!addUserDevice(userID, deviceGlobalID, 0, 0, nowUtc(), 3, QString(), QString(), deviceID)) {
        ZQ_CRITICAL << "Failed to create default device:" << m_ID << userID << deviceGlobalID;
        return 0;
    }
    return deviceID;
}

// Reduces the Space to its creator and its local user, both inactive and without devices, and
// drops the other members from memory; their rows are not deleted here. One failed status change
// makes the result false, but the rest of the work is still done.
bool CSpace::archiveMembers()
{
    CSpaceLocker locker(this, 3, __LINE__);
    const QDateTime now = nowUtc();
    bool ok = true;
    for (auto it = m_Users.begin(); it != m_Users.end();) {
        CSpaceUser *user = it.value();
        if (user->getID() == m_SpaceCreator || user->getID() == m_LocalUser) {
            user->clearDevices();
            // The call stands before ok, so an earlier failure does not make the second member's
            // change be skipped.
            ok = user->setUserStatus(CSpaceUser::U_INACTIVE, now) && ok;
            ++it;
        } else {
            // The map owns the member, so it is deleted before its entry goes. erase returns the
            // next entry, which is why only the other branch advances the iterator.
            delete user;
            it = m_Users.erase(it);
        }
    }
    // Otherwise findDeviceMember would still report ids of members and devices that are gone.
    m_DeviceCache.clear();
    m_DepotStatus = 0;
    m_SpaceTraffic = 0;
    m_SpaceDisk = 0;
    m_DepotTrafficLimit = 0;
    m_DepotTrafficUsed = 0;
    m_DepotDiskLimit = 0;
    m_DepotDiskUsed = 0;
    return ok;
}
