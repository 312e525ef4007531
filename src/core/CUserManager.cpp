/*
 * Keeps the address book of the current registration in memory, in step with its database table,
 * and answers questions about a person across the Spaces. Changes are written to the database
 * first, then to the map under the write lock, and are signalled once the lock is released.
 * Lookups take the read lock and return copies, so callers hold no reference into the map. Display
 * names, profiles and the in-use test are gathered by one walk over the Spaces in which the person
 * is a member. Signals reach the rest of the program through queued connections to the
 * switchboard.
 */
#include "core/CUserManager.h"

#include "core/CBackup.h"
#include "core/CGlobal.h"
#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "core/CSpaceHandle.h"
#include "core/CSpaceUser.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "core/ICoreRegServer.h"
#include "db/CDBAPI.h"
#include "kernel/CSettings.h"
#include "kernel/ICurrentLogin.h"
#include "kernel/SettingData.h"
#include "threading/logging/CLogStream.h"

ZQ_DEFINE_ACCESSOR(CUserManager, sUserManager)

namespace {

// Flags for an entry that exists already. No value means that its flags stay as they are, which is
// the case for every mode that doesn't set the visibility outright.
std::optional<int> flagsToWrite(CUserManager::AddressMode mode)
{
    switch (mode) {
    case CUserManager::AM_SetVisible:
        return int(CUserAddress::A_None);
    case CUserManager::AM_SetInvisible:
        return int(CUserAddress::A_Invisible);
    default:
        return std::nullopt;
    }
}

// A new entry has no flags to keep, so AM_KeepOrInvisible decides here: it leaves a known entry's
// flags alone but makes a new one invisible.
int flagsOfNewEntry(CUserManager::AddressMode mode)
{
    const bool invisible = mode == CUserManager::AM_SetInvisible || mode == CUserManager::AM_KeepOrInvisible;
    return invisible ? CUserAddress::A_Invisible : CUserAddress::A_None;
}

} // namespace

CUserManager::CUserManager()
{
    // Qt has to know the type by name before it can carry an address as an argument of a queued
    // signal.
    qRegisterMetaType<CUserAddress>("CUserAddress");
    connectToHub();
}

CUserManager::~CUserManager() = default;

void CUserManager::connectToHub()
{
    CSwitchBoard *hub = CSwitchBoard::instance();
    // Queued, so an emit only posts an event and returns; the hub's side runs later in the event
    // loop of the hub's thread, not inside the method that changed the address book.
    const Qt::ConnectionType queued = Qt::QueuedConnection;
    bool connect_result = connect(this, &CUserManager::doShowLeaveMessage, hub, &CSwitchBoard::doShowLeaveMessage, queued);
    ZQ_ASSERT(connect_result);
    connect_result = connect(this, &CUserManager::doSelfKickedByUser, hub, &CSwitchBoard::doSelfKickedByUser, queued);
    ZQ_ASSERT(connect_result);
    connect_result = connect(this, &CUserManager::doUserAdded, hub, &CSwitchBoard::doUserAdded, queued);
    ZQ_ASSERT(connect_result);
    connect_result = connect(this, &CUserManager::doUserRemoved, hub, &CSwitchBoard::doUserRemoved, queued);
    ZQ_ASSERT(connect_result);
    connect_result = connect(this, &CUserManager::doAddressAdded, hub, &CSwitchBoard::doAddressAdded, queued);
    ZQ_ASSERT(connect_result);
    connect_result = connect(this, &CUserManager::doAddressUpdated, hub, &CSwitchBoard::doAddressUpdated, queued);
    ZQ_ASSERT(connect_result);
}

quint32 CUserManager::currentRegistrationID()
{
    const ICoreRegServer *login = ICoreRegServer::current();
    // 0 stands for no login; the address book is then read and written under registration 0.
    return login ? login->getRegistrationID() : 0;
}

// ---- the address book ---------------------------------------------------------

void CUserManager::loadAddressBook()
{
    CDBAPI api;
    CDBQuery rows = api.getAddressBook(currentRegistrationID());
    bool selfFound = false;
    QMap<quint32, CUserAddress> addresses;
    while (rows.isActive() && rows.next()) {
        CUserAddress address;
        address.readFromQuery(rows);
        selfFound = selfFound || address.isLocalUser();
        addresses.insert(address.getID(), address);
    }
    // The loop also ends when the query turns inactive, so this tells a failed read from the end
    // of the rows. Going on would replace the map with a partial list and might add the local user
    // a second time.
    if (!rows.isActive()) {
        // A failed read proves nothing about the local user's entry.
        ZQ_ERROR << "The address book could not be read";
        return;
    }
    // The entries of an earlier login are not this registration's.
    {
        // The new map was built without the lock and is put in place in one step, so readers see
        // the old list or the new one, never a half-filled one.
        QWriteLocker locker(&m_AddressLock);
        m_Addresses = addresses;
    }
    // Walks the local copy, so the lock is not held while signalling.
    for (quint32 id : addresses.keys())
        emit doAddressUpdated(id);
    if (!selfFound)
        addSelf();
}

// Makes sure that the logged-in user has an entry. It needs a login with a device id and a user
// name, and gives up without a log entry when one of them is missing. An entry that is already up
// to date counts as success.
bool CUserManager::addSelf()
{
    const ICoreRegServer *login = ICoreRegServer::current();
    const ICurrentLogin *currentLogin = ICurrentLogin::current();
    if (!login || !currentLogin || currentLogin->getDeviceID() == 0)
        return false;
    const QString userName = login->getUserName();
    if (userName.isEmpty())
        return false;
    quint32 addressID = 0;
    bool changed = false;
    if (!addOrUpdateAddress(userName, login->getRegServerName(), login->getCurrentUserEmail(), AM_SetVisible,
                            addressID, changed, false)) {
        ZQ_CRITICAL << "Failed to add self to address book" << userName;
        return false;
    }
    return true;
}

quint32 CUserManager::findAddressID(const QString &userRegName, const QString &regEmail) const
{
    QReadLocker locker(&m_AddressLock);
    return findAddressIDLocked(userRegName, regEmail);
}

// The caller holds m_AddressLock. A given registration name is matched by name alone, with letter
// case; the e-mail address counts only when no name is given, and then only against entries
// without a name. If entry 3 has a name and entry 7 has none, and both have the same address, a
// search by that address alone gives 7. The result is 0 when nothing matches.
quint32 CUserManager::findAddressIDLocked(const QString &userRegName, const QString &regEmail) const
{
    quint32 emailMatch = 0;
    for (const CUserAddress &address : m_Addresses) {
        if (!address.getUserRegName().isEmpty()) {
            if (!userRegName.isEmpty() && address.getUserRegName() == userRegName)
                return address.getID();
        } else if (userRegName.isEmpty() && emailMatch == 0
                   && address.getRegEmail().compare(regEmail, Qt::CaseInsensitive) == 0) {
            emailMatch = address.getID();
        }
    }
    return emailMatch;
}

// Finds the entry by findAddressIDLocked's rules, then updates or inserts it. On success addressID
// is the entry's id and changed tells whether anything was written. After a failed update
// addressID still holds the id that was found, so the return value has to be tested first.
bool CUserManager::addOrUpdateAddress(const QString &userRegName, const QString &regServerName,
                                      const QString &regEmail, AddressMode mode, quint32 &addressID, bool &changed,
                                      bool backup)
{
    addressID = 0;
    changed = false;
    const QString &user_reg_name = userRegName;
    const QString &user_reg_email = regEmail;
    ZQ_ASSERT(!user_reg_name.isEmpty() || !user_reg_email.isEmpty());
    if (userRegName.isEmpty() && regEmail.isEmpty())
        return false;

    CUserAddress entry;
    {
        QReadLocker locker(&m_AddressLock);
        addressID = findAddressIDLocked(userRegName, regEmail);
        // A copy, so no lock is held during the database calls below. Id 0 yields an empty entry,
        // which the insert branch doesn't use.
        entry = m_Addresses.value(addressID);
    }
    CDBAPI api;
    if (addressID != 0) {
        // An empty argument means "not given" and keeps the stored value: a call with only a name
        // and a new e-mail address leaves the registration server as it was.
        const QString name = userRegName.isEmpty() ? entry.getUserRegName() : userRegName;
        const QString server = regServerName.isEmpty() ? entry.getRegServerName() : regServerName;
        const QString email = regEmail.isEmpty() ? entry.getRegEmail() : regEmail;
        // Equal values end the call with true and changed still false, before the mode is looked
        // at.
        if (name == entry.getUserRegName() && server == entry.getRegServerName() && email == entry.getRegEmail())
            return true;
        const std::optional<int> flags = flagsToWrite(mode);
        if (!api.updateAddress(addressID, name, server, email, flags ? &*flags : nullptr))
            return false;
        {
            QWriteLocker locker(&m_AddressLock);
            // The map follows only after the row was written, so a failed write leaves both as
            // they were. Without flags, setValues keeps those of the entry.
            m_Addresses[addressID].setValues(addressID, name, server, email, flags);
        }
        emit doAddressUpdated(addressID);
    } else {
        const int flags = flagsOfNewEntry(mode);
        quint32 newID = 0;
        if (!api.insertAddress(currentRegistrationID(), userRegName, regServerName, regEmail, flags, newID))
            return false;
        CUserAddress added;
        // An empty server name went into the row as it was; setValues fills in the default here,
        // just as readFromQuery does when the row is loaded later.
        added.setValues(newID, userRegName, regServerName, regEmail, flags);
        {
            QWriteLocker locker(&m_AddressLock);
            m_Addresses.insert(newID, added);
        }
        addressID = newID;
        emit doAddressAdded(newID);
    }
    changed = true;
    if (backup)
        backupAddressBook();
    return true;
}

bool CUserManager::addAddressOnOwnRegServer(const QString &userRegName, const QString &regEmail)
{
    const ICoreRegServer *login = ICoreRegServer::current();
    // Without a login the name is empty: a known entry then keeps its server, and a new one with a
    // registration name gets the default.
    const QString regServerName = login ? login->getRegServerName() : QString();
    quint32 addressID = 0;
    bool changed = false;
    return addOrUpdateAddress(userRegName, regServerName, regEmail, AM_SetVisible, addressID, changed, false);
}

CUserAddress CUserManager::getAddress(quint32 addressID) const
{
    QReadLocker locker(&m_AddressLock);
    // An unknown id gives a default entry, whose own id is 0; the two searches below report a miss
    // the same way.
    return m_Addresses.value(addressID);
}

CUserAddress CUserManager::findAddressByName(const QString &userRegName) const
{
    QReadLocker locker(&m_AddressLock);
    for (const CUserAddress &address : m_Addresses) {
        // An empty name would match the first entry that has none, which is why getDisplayName
        // deals with that case before it searches.
        if (address.getUserRegName() == userRegName)
            return address;
    }
    return CUserAddress();
}

CUserAddress CUserManager::findAddressByEmail(const QString &regEmail) const
{
    QReadLocker locker(&m_AddressLock);
    for (const CUserAddress &address : m_Addresses) {
        // Unlike findAddressIDLocked, this also matches entries that have a registration name.
        if (address.getRegEmail().compare(regEmail, Qt::CaseInsensitive) == 0)
            return address;
    }
    return CUserAddress();
}

QList<CUserAddress> CUserManager::getAddressList() const
{
    QReadLocker locker(&m_AddressLock);
    return m_Addresses.values();
}

QList<CUserAddress> CUserManager::getVisibleAddressList() const
{
    QList<CUserAddress> visible;
    QReadLocker locker(&m_AddressLock);
    for (const CUserAddress &address : m_Addresses) {
        if (!address.isInvisible())
            visible.append(address);
    }
    return visible;
}

bool CUserManager::setAddressFlags(quint32 addressID, int flags)
{
    bool known = false;
    {
        QReadLocker locker(&m_AddressLock);
        // The database call comes after this lock is released, so readers are not held up by it.
        known = addressID != 0 && m_Addresses.contains(addressID);
    }
    bool written = false;
    if (known) {
        CDBAPI api;
        written = api.setAddressFlags(addressID, flags);
        if (written) {
            QWriteLocker locker(&m_AddressLock);
            CUserAddress &address = m_Addresses[addressID];
            // Passes the entry's own values back in, so only the flags change.
            address.setValues(addressID, address.getUserRegName(), address.getRegServerName(), address.getRegEmail(),
                              flags);
        }
    }
    // Sent after a failed write or for an unknown id too, so it doesn't prove that the flags
    // changed; receivers have to read the entry.
    emit doAddressUpdated(addressID);
    return written;
}

void CUserManager::backupAddressBook()
{
    // The file written earlier in this run takes the new address book.
    CBackup::requestBackup(true);
}

// ---- display names --------------------------------------------------------------

QString CUserManager::getDisplayName(const QString &userRegName, const QString &regEmail) const
{
    if (userRegName.isEmpty())
        return regEmail;
    // Works on a copy with the address lock already released, since the entry's getDisplayName may
    // go through all Spaces for full names.
    const CUserAddress entry = findAddressByName(userRegName);
    if (entry.getID() != 0)
        return entry.getDisplayName();
    if (!regEmail.isEmpty() && isPlaceholderRegName(userRegName))
        return regEmail;
    return userRegName;
}

QStringList CUserManager::getDisplayNames(const QStringList &userRegNames) const
{
    QStringList names;
    // With no e-mail address to fall back on, a placeholder name that isn't in the address book is
    // shown as it stands. The result has one name per input, in the same order.
    for (const QString &userRegName : userRegNames)
        names.append(getDisplayName(userRegName, QString()));
    return names;
}

// ---- the person across the Spaces ---------------------------------------------

template <typename Visitor>
void CUserManager::forEachMembership(quint32 addressID, Visitor visit) const
{
    // Asks whether there is a Space manager before using it; without one there are simply no
    // memberships to visit.
    if (addressID == 0 || !hasSpaceManager())
        return;
    CSpaceManager *manager = sSpaceManager();
    for (quint32 spaceID : manager->getSpaceIDs()) {
        const QSharedPointer<CSpace> space = manager->getSpace(spaceID, 1, __FILE__, __LINE__);
        // A Space listed a moment ago may no longer be available; it is passed over.
        if (!space)
            continue;
        // Lives to the end of this pass, so it spans both user lookups and the visit. Visitors
        // copy what they need and don't keep the pointers.
        const CSpaceHandle handle(space);
        const CSpaceUser *member = space->getUserByAddressID(addressID);
        // The second argument is the local user's own member entry in the same Space and may be
        // null, so a visitor that uses it has to test it.
        if (member)
            visit(*member, space->getUser(space->getLocalUser()));
    }
}

void CUserManager::collectFullNames(quint32 addressID, QStringList &names) const
{
    forEachMembership(addressID, [&names](const CSpaceUser &member, const CSpaceUser *) {
        const QString fullName = member.getFullName();
        // The list may come in with names already in it, such as the local profile name; the test
        // covers those as well. Names that differ only in letter case are both kept.
        if (!fullName.isEmpty() && !names.contains(fullName))
            names.append(fullName);
    });
}

CUserProfile CUserManager::getUserProfile(quint32 addressID) const
{
    // Stays a default profile when the person is in none of the Spaces.
    CUserProfile profile;
    forEachMembership(addressID, [&profile](const CSpaceUser &member, const CSpaceUser *) {
        profile.merge(member.getUserProfile());
    });
    return profile;
}

// An address is in use when, in at least one Space, the person is present and the local user has
// the read right. A person who was kicked everywhere is not in use, nor is one found only in
// Spaces that the local user can't read.
bool CUserManager::isAddressInUse(quint32 addressID) const
{
    bool inUse = false;
    forEachMembership(addressID, [&inUse](const CSpaceUser &member, const CSpaceUser *localUser) {
        const CSpaceUser::UStatus status = member.getUserStatus();
        const bool present = status != CSpaceUser::U_INACTIVE && status != CSpaceUser::U_KICKED
            && status != CSpaceUser::U_NOT_IN_SPACE;
        // Only ever set to true: the walk has no early end, and a later Space must not undo an
        // earlier hit.
        if (present && localUser && (localUser->getUserRights() & CRightMap::eRead))
            inUse = true;
    });
    return inUse;
}
