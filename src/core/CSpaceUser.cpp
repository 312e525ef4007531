/*
 * Keeps one member of a Space in memory in step with its database rows. readFromQuery fills the
 * object together with its devices and meta values, and the setters then write through CDBAPI,
 * change the object once the write succeeds and emit doUserModified, which is relayed to the
 * switch board. Changes to rights and meta values can also be recorded as an event in the Space.
 * The device and meta maps own their objects, and m_FullName mirrors the meta value called
 * MetaName so that display names need no lookup.
 */
#include "core/CSpaceUser.h"

#include "core/CDeviceMemberCache.h"
#include "core/CGlobal.h"
#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "core/CUserAddress.h"
#include "core/CUserManager.h"
#include "core/ICoreRegServer.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "events/CEvent.h"
#include "events/CSetUserDataEvent.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "threading/logging/CLogStream.h"

const char *const CSpaceUser::MetaName = "com.korvalink.name";
const char *const CSpaceUser::MetaEmail = "com.korvalink.email";
const char *const CSpaceUser::MetaPhone = "com.korvalink.phone";
const char *const CSpaceUser::MetaMobile = "com.korvalink.mobile";
const char *const CSpaceUser::MetaNotes = "com.korvalink.notes";

CSpaceUser::CSpaceUser()
{
    CSwitchBoard::registerMetaTypes();
    // Queued, so the switch board receives the signal from its thread's event loop and not inside
    // the setter that emitted it.
    const bool connect_result = connect(this, &CSpaceUser::doUserModified, CSwitchBoard::instance(),
                                        &CSwitchBoard::doUserModified, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
}

CSpaceUser::~CSpaceUser()
{
    qDeleteAll(m_Devices);
    qDeleteAll(m_Meta);
}

void CSpaceUser::readFromQuery(const CDBQuery &query, CDeviceMemberCache &cache)
{
    m_ID = query.getUInt(QStringLiteral("ID"));
    m_UserSpaceID = query.getUInt(QStringLiteral("UserSpaceID"));
    m_AddressID = query.getUInt(QStringLiteral("AddressID"));
    m_UserRegName = query.getString(QStringLiteral("UserRegName"));
    m_UserStatus = static_cast<UStatus>(query.getInt(QStringLiteral("UserStatus")));
    m_UserRights = query.getUInt(QStringLiteral("UserRights"));

    // Both queries below select by m_ID, so the member's own columns have to be read first.
    CDBAPI api;
    CDBQuery devices = api.getDevices(m_ID);
    while (devices.isActive() && devices.next()) {
        auto *device = new CUserDevice;
        device->readFromQuery(devices, cache);
        // The map owns its devices: an older object under the same ID is freed before insert
        // overwrites its pointer. For a new ID value() gives null, and deleting null does nothing.
        delete m_Devices.value(device->getID());
        m_Devices.insert(device->getID(), device);
    }
    CDBQuery meta = api.getUserMeta(m_ID);
    while (meta.isActive() && meta.next()) {
        auto *value = new CUserMeta;
        value->readFromQuery(meta, m_UserSpaceID);
        delete m_Meta.value(value->getID());
        m_Meta.insert(value->getID(), value);
        if (value->hasName(QLatin1String(MetaName)))
            m_FullName = value->getValue();
    }
}

void CSpaceUser::setValues(quint32 id, quint32 spaceID, quint32 addressID, const QString &userRegName,
                           UStatus status, quint32 rights)
{
    // Fills memory only: nothing is written, no devices or meta values are loaded and no signal is
    // emitted.
    m_ID = id;
    m_UserSpaceID = spaceID;
    m_AddressID = addressID;
    m_UserRegName = userRegName;
    m_UserStatus = status;
    m_UserRights = rights;
}

// ---- names ------------------------------------------------------------------

QString CSpaceUser::getRegServerName() const
{
    // The address entry's own server name comes first; the current registration server is the
    // fallback, and without one the result is empty.
    const QString name = userManager()->getAddress(m_AddressID).getRegServerName();
    if (!name.isEmpty())
        return name;
    ICoreRegServer *regServer = ICoreRegServer::current();
    return regServer ? regServer->getRegServerName() : QString();
}

QString CSpaceUser::getRegEmail() const
{
    return userManager()->getAddress(m_AddressID).getRegEmail();
}

QString CSpaceUser::getDisplayName(quint32 spaceID) const
{
    QSharedPointer<CSpace> space = spaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__);
    // A Space that isn't found counts as one without the read right, so the member appears by
    // number unless it is the local user.
    return displayName(space && (space->getLocalUserRights() & CRightMap::eRead) != 0);
}

QString CSpaceUser::getDisplayName(const CSpace &space) const
{
    return displayName((space.getLocalUserRights() & CRightMap::eRead) != 0);
}

QString CSpaceUser::displayName(bool localUserMayRead) const
{
    // Without the read right, a member with address ID 12 appears as "User #12". The local user
    // passes this check and is named by the rules below.
    if (!localUserMayRead) {
        ICoreRegServer *regServer = ICoreRegServer::current();
        const bool isLocalUser = regServer && m_UserRegName == regServer->getUserName();
        if (!isLocalUser)
            return QStringLiteral("User #%1").arg(m_AddressID);
    }
    // The full name needs both the setting and a stored value; otherwise the registered name or
    // email is used.
    if (sSettings()->getBool(SettingID::DisplayFullName) && !m_FullName.isEmpty())
        return m_FullName;
    const QString email = getRegEmail();
    if (m_UserRegName.isEmpty())
        return email;
    // A placeholder name gives way to the email only when there is one; with no email the
    // placeholder itself is returned.
    if (!email.isEmpty() && isPlaceholderRegName(m_UserRegName))
        return email;
    return m_UserRegName;
}

// ---- meta values ----------------------------------------------------------------

CUserMeta *CSpaceUser::findUserMeta(const QString &name) const
{
    // QMap iterates in key order, so if two entries matched, the one with the lowest ID would be
    // returned.
    for (CUserMeta *meta : m_Meta) {
        if (meta->hasName(name))
            return meta;
    }
    return nullptr;
}

QString CSpaceUser::getUserMetaData(const QString &name) const
{
    const CUserMeta *meta = findUserMeta(name);
    return meta ? meta->getValue() : QString();
}

CUserProfile CSpaceUser::getUserProfile() const
{
    return CUserProfile(getUserMetaData(QLatin1String(MetaName)), getUserMetaData(QLatin1String(MetaEmail)),
                        getUserMetaData(QLatin1String(MetaPhone)), getUserMetaData(QLatin1String(MetaMobile)),
                        getUserMetaData(QLatin1String(MetaNotes)));
}

bool CSpaceUser::hasRegName(const QString &text) const
{
    // The text must come without "::". Unlike hasRegEmail, the comparison is case-sensitive.
    ZQ_ASSERT(!text.contains(QLatin1String("::")));
    return m_UserRegName == text;
}

bool CSpaceUser::hasRegEmail(const QString &text) const
{
    return getRegEmail().compare(text, Qt::CaseInsensitive) == 0;
}

// ---- devices ----------------------------------------------------------------------

CUserDevice *CSpaceUser::findDeviceByGlobalID(const QString &deviceGlobalID) const
{
    for (CUserDevice *device : m_Devices) {
        if (device->getDeviceGlobalID() == deviceGlobalID)
            return device;
    }
    return nullptr;
}

int CSpaceUser::countActiveDevices() const
{
    int count = 0;
    for (const CUserDevice *device : m_Devices) {
        if (device->getDeviceStatus() == U_ACTIVE)
            ++count;
    }
    return count;
}

void CSpaceUser::addDevice(quint32 deviceID, quint32 userID, const QString &deviceGlobalID, int status,
                           quint32 regServerDeviceID, const QDateTime &lastActiveTime, int category,
                           const QString &name, const QString &type, CDeviceMemberCache &cache)
{
    auto *device = new CUserDevice;
    device->setValues(deviceID, userID, deviceGlobalID, status, regServerDeviceID, lastActiveTime, category, name,
                      type, cache);
    delete m_Devices.value(deviceID);
    m_Devices.insert(deviceID, device);
    // Runs after the insert, yet spares the new device because its own global ID is the one to
    // keep.
    if (status == U_ACTIVE)
        deactivateLocalDevices(regServerDeviceID, deviceGlobalID, lastActiveTime);
    emitModified();
}

bool CSpaceUser::setDeviceStatus(quint32 deviceID, int status, const QDateTime &time)
{
    CUserDevice *device = m_Devices.value(deviceID);
    if (!device)
        return false;
    // The other devices are retired only once this one has accepted the new status; on failure
    // they stay as they are and no signal goes out.
    if (!device->setDeviceStatus(status, time))
        return false;
    if (status == U_ACTIVE)
        deactivateLocalDevices(device->getRegServerDeviceID(), device->getDeviceGlobalID(), time);
    emitModified();
    return true;
}

void CSpaceUser::deactivateLocalDevices(quint32 regServerDeviceID, const QString &keepGlobalID,
                                        const QDateTime &time)
{
    for (CUserDevice *device : m_Devices) {
        // Example: devices A and B share registration device 5, and C has 6. Activating B passes 5
        // and B's global ID, so A is set inactive while B and C are skipped. This leaves one
        // active entry per physical device.
        if (device->getRegServerDeviceID() != regServerDeviceID || device->getDeviceGlobalID() == keepGlobalID)
            continue;
        // A failure is only logged, so the remaining devices are still handled.
        if (!device->setDeviceStatus(U_INACTIVE, time))
            ZQ_WARNING << "Unable to deactivate device:" << m_ID << device->getID() << regServerDeviceID;
    }
}

void CSpaceUser::clearDevices()
{
    // Pointers obtained earlier from getDevice or getDevices are invalid after this; the database
    // rows stay.
    qDeleteAll(m_Devices);
    m_Devices.clear();
}

// ---- changes ------------------------------------------------------------------------

bool CSpaceUser::recordEvent(CSpace *space, uint rights, bool withRights, const QString &metaName,
                             const QString &metaValue)
{
    const QString name = m_UserRegName;
    const QString email = getRegEmail();
    // The event identifies the member by registered name and email, so at least one of them must
    // be known.
    if (name.isEmpty() && email.isEmpty()) {
        zqPrintAssert("(!reg_user_name.isEmpty() || !reg_email.isEmpty())", __FILE__, __LINE__);
        return false;
    }
    CEvent event(CEvent::ET_SetUserData);
    event.header.setCreator(m_UserSpaceID);
    CSetUserDataEvent view(&event);
    view.setUser(name, email);
    // An event carries either the rights or one meta value; the arguments for the other kind are
    // ignored.
    if (withRights)
        view.setUserRights(rights);
    else
        event.setMetaData(CEvent::AK_UserMetaData, CMetaData(metaName, metaValue));
    if (!spaceManager()->insertEventOut(event, *space, 0, 0, 0, QString(), QString())) {
        ZQ_CRITICAL << "Failed to insert an event?" << m_UserSpaceID;
        return false;
    }
    return true;
}

bool CSpaceUser::setUserRights(CSpace *space, bool sendEvent, quint32 rights)
{
    if (!space) {
        ZQ_ASSERT(space);
        return false;
    }
    // Unchanged rights count as success without a write, an event or a signal.
    if (rights == m_UserRights)
        return true;
    {
        // The row and the event belong together: each return before commit leaves this scope with
        // the transaction uncommitted and m_UserRights untouched.
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        CDBAPI api;
        if (!api.setUserField(m_ID, QStringLiteral("UserRights"), rights))
            return false;
        if (sendEvent && !recordEvent(space, rights, true, QString(), QString()))
            return false;
        if (!transaction.commit())
            return false;
    }
    m_UserRights = rights;
    // The local user's own rights also decide whether the Space is writable here: without the
    // eFileChange bit it becomes read-only, and with the bit it is writable again. Other members'
    // rights don't affect this.
    if (m_ID == space->getLocalUser())
        space->setReadOnly((rights & CRightMap::eFileChange) == 0);
    emitModified();
    return true;
}

bool CSpaceUser::setUserStatus(UStatus status, const QDateTime &time)
{
    // The time is not compared, so repeating the current status with a newer time stores nothing.
    if (status == m_UserStatus)
        return true;
    CDBAPI api;
    if (!api.setUserStatus(status, m_ID, time))
        return false;
    m_UserStatus = status;
    emitModified();
    return true;
}

bool CSpaceUser::setUserMetaData(CSpace *space, bool sendEvent, const QString &name, const QString &value)
{
    CDBAPI api;
    CUserMeta *meta = findUserMeta(name);
    // Four cases follow. An existing entry is updated by a new value and deleted by an empty one;
    // a missing entry is created by a value, while an empty value has nothing to remove and
    // succeeds at once. Both no-change cases return before the signal and the event.
    if (meta && !value.isEmpty()) {
        if (meta->getValue() == value)
            return true;
        if (!api.updateUserMeta(meta->getID(), value))
            return false;
        meta->setValue(value);
    } else if (meta) {
        if (!api.deleteUserMeta(meta->getID()))
            return false;
        // The entry leaves the map while its ID can still be read, and is freed afterwards.
        m_Meta.remove(meta->getID());
        delete meta;
    } else if (value.isEmpty()) {
        return true;
    } else {
        quint32 newID = 0;
        if (!api.insertUserMeta(m_ID, name, value, newID))
            return false;
        auto *created = new CUserMeta;
        created->setValues(newID, m_ID, m_UserSpaceID, name, value);
        m_Meta.insert(newID, created);
    }
    // The cached full name follows only a successful write.
    if (name.compare(QLatin1String(MetaName), Qt::CaseInsensitive) == 0)
        m_FullName = value;
    emitModified();
    // By now the row and the object hold the new value, so a false result from here on concerns
    // the event alone.
    if (sendEvent) {
        if (!space) {
            ZQ_ASSERT(space);
            return false;
        }
        return recordEvent(space, 0, false, name, value);
    }
    return true;
}

bool CSpaceUser::setUserProfile(const CUserProfile &profile, CSpace *space)
{
    const QList<QPair<const char *, QString>> values = {
        { MetaName, profile.getName() },     { MetaEmail, profile.getEmail() },
        { MetaPhone, profile.getPhone() },   { MetaMobile, profile.getMobile() },
        { MetaNotes, profile.getNotes() },
    };
    // Each value has its own write and event, and unchanged ones return early: if only the phone
    // differs, one event is recorded. The first failure ends the loop, and values handled before
    // it stay stored. An empty profile field deletes its entry.
    for (const auto &value : values) {
        if (!setUserMetaData(space, true, QLatin1String(value.first), value.second))
            return false;
    }
    return true;
}
