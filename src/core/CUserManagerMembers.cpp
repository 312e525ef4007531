// The user manager's questions about the members of one Space and the edits
// the local user makes to them.
#include "core/CUserManager.h"

#include "core/CGlobal.h"
#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "threading/logging/CLogStream.h"

// Answers questions about the members of one Space and applies the local user's edits to them.
// Nearly all of it goes through lockSpace, which gives an empty handle when there is no space
// manager, so callers test the handle before they use it. Lookups ask for mode 1 and edits of a
// member for mode 3. Member pointers belong to the Space and are used only while the handle is in
// scope; results leave as copies in return values or reference parameters.
CSpaceHandle CUserManager::lockSpace(quint32 spaceID, int mode, const char *file, int line)
{
    ZQ_ASSERT(mode >= 1 && mode <= 3);
    if (!hasSpaceManager())
        return CSpaceHandle();
    return CSpaceHandle(sSpaceManager()->getSpace(spaceID, mode, file, line));
}

// Runs the reader only when both the Space and the member are found. On false the reader never
// ran, so the caller's output variable keeps its old value unless the caller reset it first, as
// getUserRights does and getUserStatus does not.
template <typename Reader>
bool CUserManager::readMember(quint32 spaceID, quint32 userID, Reader read) const
{
    const CSpaceHandle space = lockSpace(spaceID, 1, __FILE__, __LINE__);
    const CSpaceUser *member = space ? space->getUser(userID) : nullptr;
    if (!member)
        return false;
    // The handle is still alive here, so the reader may use both references, but it should copy
    // out what it needs rather than keep them.
    read(*space.data(), *member);
    return true;
}

// ---- queries ------------------------------------------------------------------------

QString CUserManager::getUserName(quint32 spaceID, quint32 userID) const
{
    QString name;
    // The result can be ignored because name starts empty and stays so when the lookup fails.
    lookupUserName(spaceID, userID, name);
    return name;
}

bool CUserManager::lookupUserName(quint32 spaceID, quint32 userID, QString &name) const
{
    return readMember(spaceID, userID,
                      [&name](const CSpace &space, const CSpaceUser &member) { name = member.getDisplayName(space); });
}

QString CUserManager::getDisplayNameInSpace(quint32 spaceID, const QString &userRegName) const
{
    {
        // The block ends the handle's life before the general lookup by name below, which needs
        // nothing from this Space.
        const CSpaceHandle space = lockSpace(spaceID, 1, __FILE__, __LINE__);
        if (!space)
            return QString();
        const CSpaceUser *member = space->getUserByRegName(userRegName);
        if (member)
            return member->getDisplayName(*space.data());
    }
    // Reached only when the Space exists but has no such member; a missing Space has already
    // returned an empty string.
    return getDisplayName(userRegName, QString());
}

QString CUserManager::getUserNameByDeviceID(quint32 spaceID, quint32 deviceID) const
{
    if (deviceID == 0)
        return QString();
    const CSpaceHandle space = lockSpace(spaceID, 1, __FILE__, __LINE__);
    if (!space)
        return QString();
    // The lookup takes two steps, from the Space's device ID to the global ID and from there to
    // the owning member. Any step that finds nothing gives an empty name.
    const QString deviceGlobalID = space->getDeviceGlobalIDByDeviceID(deviceID);
    quint32 userID = 0;
    quint32 knownDeviceID = 0;
    if (deviceGlobalID.isEmpty() || !space->findDeviceMember(deviceGlobalID, userID, knownDeviceID))
        return QString();
    const CSpaceUser *member = space->getUser(userID);
    return member ? member->getDisplayName(*space.data()) : QString();
}

bool CUserManager::getUserRegName(quint32 spaceID, quint32 userID, QString &name) const
{
    return readMember(spaceID, userID,
                      [&name](const CSpace &, const CSpaceUser &member) { name = member.getUserRegName(); });
}

bool CUserManager::getUserRegNameByDeviceGlobalID(quint32 spaceID, const QString &deviceGlobalID,
                                                  QString &name) const
{
    CUserDevice device;
    if (!findDeviceByGlobalID(spaceID, deviceGlobalID, device))
        return false;
    // findDeviceByGlobalID has given up its own handle by now and this call takes a new one. If
    // the member is gone in between, the result is false and name is untouched.
    return getUserRegName(spaceID, device.getDeviceUserID(), name);
}

bool CUserManager::getUserStatus(quint32 spaceID, quint32 userID, CSpaceUser::UStatus &status) const
{
    return readMember(spaceID, userID,
                      [&status](const CSpace &, const CSpaceUser &member) { status = member.getUserStatus(); });
}

bool CUserManager::getUserID(quint32 spaceID, const QString &userRegName, quint32 &userID) const
{
    userID = 0;
    const CSpaceHandle space = lockSpace(spaceID, 1, __FILE__, __LINE__);
    if (!space)
        return false;
    const CSpaceUser *member = space->getUserByRegName(userRegName);
    if (member)
        userID = member->getID();
    // True means that the Space was found, not the user: an unknown name returns true with userID
    // 0, so callers must check both.
    return true;
}

bool CUserManager::getUserRights(quint32 spaceID, quint32 userID, quint32 &rights) const
{
    // Cleared first, so that a failed lookup reads as no rights at all.
    rights = 0;
    return readMember(spaceID, userID,
                      [&rights](const CSpace &, const CSpaceUser &member) { rights = member.getUserRights(); });
}

bool CUserManager::getActiveUserNames(quint32 spaceID, QStringList &names) const
{
    const CSpaceHandle space = lockSpace(spaceID, 1, __FILE__, __LINE__);
    if (!space)
        return false;
    for (const CSpaceUser *member : space->getUsers()) {
        // Invited, kicked and inactive members are left out. Names are appended, so entries
        // already in the caller's list stay.
        if (member->getUserStatus() == CSpaceUser::U_ACTIVE)
            names.append(member->getUserRegName());
    }
    return true;
}

bool CUserManager::getActiveMembers(quint32 spaceID, QList<QPair<QString, QString>> &members) const
{
    const CSpaceHandle space = lockSpace(spaceID, 1, __FILE__, __LINE__);
    if (!space)
        return false;
    for (const CSpaceUser *member : space->getUsers()) {
        if (member->getUserStatus() == CSpaceUser::U_ACTIVE)
            members.append(qMakePair(member->getUserRegName(), member->getRegServerName()));
    }
    return true;
}

bool CUserManager::findDeviceByGlobalID(quint32 spaceID, const QString &deviceGlobalID, CUserDevice &device) const
{
    // Reset first, so that a caller who ignores a false result sees a default device and not the
    // one of an earlier call.
    device = CUserDevice();
    const CSpaceHandle space = lockSpace(spaceID, 1, __FILE__, __LINE__);
    if (!space || deviceGlobalID.isEmpty())
        return false;
    for (const CSpaceUser *member : space->getUsers()) {
        const CUserDevice *found = member->findDeviceByGlobalID(deviceGlobalID);
        if (found) {
            // Copied, since found points into a member that is only used under the handle.
            device = *found;
            return true;
        }
    }
    return false;
}

bool CUserManager::isLocalUserLastAdmin(quint32 spaceID) const
{
    if (!hasSpaceManager())
        return false;
    // Mode 0 lies outside the range 1 to 3 that lockSpace asserts, so the space manager is asked
    // directly and its presence is tested here as well.
    const QSharedPointer<CSpace> space = sSpaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__);
    return space && space->isLocalUserLastAdmin();
}

// ---- edits --------------------------------------------------------------------------

bool CUserManager::setUserRights(quint32 spaceID, quint32 userID, quint32 rights)
{
    const CSpaceHandle space = lockSpace(spaceID, 3, __FILE__, __LINE__);
    if (!space)
        return false;
    CSpaceUser *member = space->getUser(userID);
    if (!member)
        return true;
    const quint32 current = member->getUserRights();
    // Comes before the permission checks, so setting the rights a member already has succeeds for
    // everyone.
    if (rights == current)
        return true;
    // The comparison needs every bit of eAllRights to be set. A local user who lacks even one of
    // them passes on to the general check below.
    if (userID == space->getLocalUser() && (current & CRightMap::eAllRights) == CRightMap::eAllRights) {
        ZQ_WARNING << "An administrator cannot change his own rights:" << spaceID << userID << rights;
        return false;
    }
    const quint32 localRights = space->getLocalUserRights();
    // Nobody can hand out a bit he lacks. With local rights 0x7 and requested rights 0xA, 0xA &
    // ~0x7 leaves 0x8, so the call is refused even if changing members' rights is allowed.
    if (!(localRights & CRightMap::eChangeMemberRights) || (rights & ~localRights) != 0) {
        ZQ_WARNING << "Not allowed to change the rights of a member:" << spaceID << userID << localRights
                   << rights;
        return false;
    }
    return member->setUserRights(space.data(), true, rights);
}

bool CUserManager::setUserProfile(quint32 spaceID, quint32 userID, const CUserProfile &profile)
{
    const CSpaceHandle space = lockSpace(spaceID, 3, __FILE__, __LINE__);
    if (!space)
        return false;
    CSpaceUser *member = space->getUser(userID);
    // An unknown member counts as success, as in setUserRights; only a failed update of an
    // existing member gives false.
    return !member || member->setUserProfile(profile, space.data());
}

bool CUserManager::setSpaceAddressFlags(quint32 spaceID, int flags)
{
    // The IDs are collected under the handle, but flags and signals follow after it is gone, so a
    // directly connected slot can ask for the Space itself.
    QList<quint32> addressIDs;
    {
        const CSpaceHandle space = lockSpace(spaceID, 1, __FILE__, __LINE__);
        if (!space)
            return false;
        for (const CSpaceUser *member : space->getUsers()) {
            const CSpaceUser::UStatus status = member->getUserStatus();
            const bool gone = status == CSpaceUser::U_INACTIVE || status == CSpaceUser::U_KICKED
                || status == CSpaceUser::U_NOT_IN_SPACE;
            // Address ID 0 means no address entry. Members who are only invited are not gone, so
            // their addresses are included.
            if (member->getAddressID() != 0 && !gone)
                addressIDs.append(member->getAddressID());
        }
    }
    for (quint32 addressID : addressIDs) {
        const bool ok = setAddressFlags(addressID, flags);
        ZQ_ASSERT(ok);
        emit doAddressUpdated(addressID);
    }
    return true;
}
