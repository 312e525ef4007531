#include "core/CUserManager.h"

#include "core/CGlobal.h"
#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "core/CSpaceHandle.h"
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

// Member statuses that no longer count as being in the Space.
const int StatusInactive = 4;
const int StatusKicked = 5;
const int StatusNotInSpace = 6;

const QString FullNameKey = QStringLiteral("com.korvalink.name");
const QString EmailKey = QStringLiteral("com.korvalink.email");
const QString PhoneKey = QStringLiteral("com.korvalink.phone");
const QString MobileKey = QStringLiteral("com.korvalink.mobile");
const QString NotesKey = QStringLiteral("com.korvalink.notes");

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

int flagsOfNewEntry(CUserManager::AddressMode mode)
{
    const bool invisible = mode == CUserManager::AM_SetInvisible || mode == CUserManager::AM_KeepOrInvisible;
    return invisible ? CUserAddress::A_Invisible : CUserAddress::A_None;
}

} // namespace

CUserManager::CUserManager()
{
    qRegisterMetaType<CUserAddress>("CUserAddress");
    connectToHub();
}

CUserManager::~CUserManager() = default;

void CUserManager::connectToHub()
{
    CSwitchBoard *hub = CSwitchBoard::instance();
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
    return login ? login->getRegistrationID() : 0;
}

// ---- the address book ---------------------------------------------------------

void CUserManager::loadAddressBook()
{
    CDBAPI api;
    CDBQuery rows = api.getAddressBook(currentRegistrationID());
    bool selfFound = false;
    QList<quint32> loaded;
    while (rows.isActive() && rows.next()) {
        CUserAddress address;
        address.readFromQuery(rows);
        selfFound = selfFound || address.isLocalUser();
        {
            QWriteLocker locker(&m_AddressLock);
            m_Addresses.insert(address.getID(), address);
        }
        loaded.append(address.getID());
    }
    for (quint32 id : loaded)
        emit doAddressUpdated(id);
    if (!rows.isActive()) {
        // A failed read proves nothing about the local user's entry.
        ZQ_ERROR << "The address book could not be read";
        return;
    }
    if (!selfFound)
        addSelf();
}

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
        entry = m_Addresses.value(addressID);
    }
    CDBAPI api;
    if (addressID != 0) {
        const QString name = userRegName.isEmpty() ? entry.getUserRegName() : userRegName;
        const QString server = regServerName.isEmpty() ? entry.getRegServerName() : regServerName;
        const QString email = regEmail.isEmpty() ? entry.getRegEmail() : regEmail;
        if (name == entry.getUserRegName() && server == entry.getRegServerName() && email == entry.getRegEmail())
            return true;
        const std::optional<int> flags = flagsToWrite(mode);
        if (!api.updateAddress(addressID, name, server, email, flags ? &*flags : nullptr))
            return false;
        {
            QWriteLocker locker(&m_AddressLock);
            m_Addresses[addressID].setValues(addressID, name, server, email, flags);
        }
        emit doAddressUpdated(addressID);
    } else {
        const int flags = flagsOfNewEntry(mode);
        quint32 newID = 0;
        if (!api.insertAddress(currentRegistrationID(), userRegName, regServerName, regEmail, flags, newID))
            return false;
        CUserAddress added;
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
    const QString regServerName = login ? login->getRegServerName() : QString();
    quint32 addressID = 0;
    bool changed = false;
    return addOrUpdateAddress(userRegName, regServerName, regEmail, AM_SetVisible, addressID, changed, false);
}

CUserAddress CUserManager::getAddress(quint32 addressID) const
{
    QReadLocker locker(&m_AddressLock);
    return m_Addresses.value(addressID);
}

CUserAddress CUserManager::findAddressByName(const QString &userRegName) const
{
    QReadLocker locker(&m_AddressLock);
    for (const CUserAddress &address : m_Addresses) {
        if (address.getUserRegName() == userRegName)
            return address;
    }
    return CUserAddress();
}

CUserAddress CUserManager::findAddressByEmail(const QString &regEmail) const
{
    QReadLocker locker(&m_AddressLock);
    for (const CUserAddress &address : m_Addresses) {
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
        known = addressID != 0 && m_Addresses.contains(addressID);
    }
    bool written = false;
    if (known) {
        CDBAPI api;
        written = api.setAddressFlags(addressID, flags);
        if (written) {
            QWriteLocker locker(&m_AddressLock);
            CUserAddress &address = m_Addresses[addressID];
            address.setValues(addressID, address.getUserRegName(), address.getRegServerName(), address.getRegEmail(),
                              flags);
        }
    }
    emit doAddressUpdated(addressID);
    return written;
}

void CUserManager::backupAddressBook()
{
    if (!sSettings()->getBool(SettingID::PerformBackup))
        return;
    // The account backup writer is not part of this build; nothing to write
    // the address book into yet.
    ZQ_TRACE << "Account backup requested for the address book";
}

// ---- display names --------------------------------------------------------------

QString CUserManager::getDisplayName(const QString &userRegName, const QString &regEmail) const
{
    if (userRegName.isEmpty())
        return regEmail;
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
    for (const QString &userRegName : userRegNames)
        names.append(getDisplayName(userRegName, QString()));
    return names;
}

// ---- the person across the Spaces ---------------------------------------------

QList<CUserManager::MemberRow> CUserManager::readMembers(quint32 spaceID)
{
    QList<MemberRow> members;
    CDBAPI api;
    CDBQuery rows = api.getSpaceUsers(spaceID);
    while (rows.isActive() && rows.next()) {
        MemberRow member;
        member.userID = rows.getUInt(QStringLiteral("ID"));
        member.addressID = rows.getUInt(QStringLiteral("AddressID"));
        member.status = rows.getInt(QStringLiteral("UserStatus"));
        member.rights = rows.getUInt(QStringLiteral("UserRights"));
        members.append(member);
    }
    return members;
}

template <typename Visitor>
void CUserManager::forEachMembership(quint32 addressID, int lockMode, Visitor visit) const
{
    if (addressID == 0 || !hasSpaceManager())
        return;
    CSpaceManager *manager = sSpaceManager();
    for (quint32 spaceID : manager->getSpaceIDs()) {
        const QSharedPointer<CSpace> space = manager->getSpace(spaceID, lockMode, __FILE__, __LINE__);
        if (!space)
            continue;
        const CSpaceHandle handle = lockMode != 0 ? CSpaceHandle(space) : CSpaceHandle();
        const QList<MemberRow> members = readMembers(spaceID);
        const MemberRow *member = nullptr;
        const MemberRow *localUser = nullptr;
        for (const MemberRow &row : members) {
            if (row.addressID == addressID && !member)
                member = &row;
            if (row.userID == space->getLocalUser())
                localUser = &row;
        }
        if (member)
            visit(*member, localUser);
    }
}

QMap<QString, QString> CUserManager::readMemberMeta(quint32 userID)
{
    QMap<QString, QString> meta;
    CDBAPI api;
    CDBQuery rows = api.getUserMeta(userID);
    while (rows.isActive() && rows.next())
        meta.insert(rows.getString(QStringLiteral("UserMetaName")).toLower(),
                    rows.getString(QStringLiteral("UserMetaValue")));
    return meta;
}

CUserProfile CUserManager::profileOf(const QMap<QString, QString> &meta)
{
    return CUserProfile(meta.value(FullNameKey), meta.value(EmailKey), meta.value(PhoneKey), meta.value(MobileKey),
                        meta.value(NotesKey));
}

void CUserManager::collectFullNames(quint32 addressID, QStringList &names) const
{
    forEachMembership(addressID, 1, [&names](const MemberRow &member, const MemberRow *) {
        const QString fullName = readMemberMeta(member.userID).value(FullNameKey);
        if (!fullName.isEmpty() && !names.contains(fullName))
            names.append(fullName);
    });
}

CUserProfile CUserManager::getUserProfile(quint32 addressID) const
{
    CUserProfile profile;
    forEachMembership(addressID, 1, [&profile](const MemberRow &member, const MemberRow *) {
        profile.merge(profileOf(readMemberMeta(member.userID)));
    });
    return profile;
}

bool CUserManager::isAddressInUse(quint32 addressID) const
{
    bool inUse = false;
    forEachMembership(addressID, 0, [&inUse](const MemberRow &member, const MemberRow *localUser) {
        const bool present =
            member.status != StatusInactive && member.status != StatusKicked && member.status != StatusNotInSpace;
        if (present && localUser && (localUser->rights & CRightMap::eRead))
            inUse = true;
    });
    return inUse;
}
