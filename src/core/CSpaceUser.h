#pragma once

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>

#include "core/CUserDevice.h"
#include "core/CUserMeta.h"
#include "core/CUserProfile.h"
#include "kernel/CKernel.h"

class CDBQuery;
class CDeviceMemberCache;
class CSpace;

// One person in one Space: the address-book entry, the status and rights in
// the Space, the devices through which the person takes part and the
// person's meta values. Owned by the Space's member map and reached only
// under the Space lock; setters write the database first.
class CSpaceUser : public QObject, public CKernel
{
    Q_OBJECT

public:
    enum UStatus : int {
        U_ACTIVE = 0,
        U_INVITED_NOT_REGISTERED = 1,
        U_INVITED = 2,
        U_INACTIVE = 4,
        U_KICKED = 5,
        U_NOT_IN_SPACE = 6,
    };
    Q_ENUM(UStatus)

    // The profile meta names, in profile order.
    static const char *const MetaName;
    static const char *const MetaEmail;
    static const char *const MetaPhone;
    static const char *const MetaMobile;
    static const char *const MetaNotes;

    CSpaceUser();
    ~CSpaceUser() override;

    // From a row of the Space's member query; loads devices and meta values.
    void readFromQuery(const CDBQuery &query, CDeviceMemberCache &cache);
    void setValues(quint32 id, quint32 spaceID, quint32 addressID, const QString &userRegName, UStatus status,
                   quint32 rights);

    quint32 getID() const { return m_ID; }
    quint32 getUserSpaceID() const { return m_UserSpaceID; }
    quint32 getAddressID() const { return m_AddressID; }
    QString getUserRegName() const { return m_UserRegName; }
    UStatus getUserStatus() const { return m_UserStatus; }
    quint32 getUserRights() const { return m_UserRights; }
    QString getFullName() const { return m_FullName; }

    QString getRegServerName() const;
    QString getRegEmail() const;
    // How the member is named to the local user in the Space; without the
    // local user's read right only the local user himself is named.
    QString getDisplayName(quint32 spaceID) const;
    QString getDisplayName(const CSpace &space) const;

    QString getUserMetaData(const QString &name) const;
    CUserMeta *findUserMeta(const QString &name) const;
    CUserProfile getUserProfile() const;

    bool hasRegName(const QString &text) const;
    bool hasRegEmail(const QString &text) const;

    QMap<quint32, CUserDevice *> getDevices() const { return m_Devices; }
    CUserDevice *getDevice(quint32 deviceID) const { return m_Devices.value(deviceID); }
    CUserDevice *findDeviceByGlobalID(const QString &deviceGlobalID) const;
    int countActiveDevices() const;

    // With sendEvent the row and the Space event are written in one
    // transaction; the object changes only after the commit.
    bool setUserRights(CSpace *space, bool sendEvent, quint32 rights);
    bool setUserStatus(UStatus status, const QDateTime &time);
    // An empty value removes the meta value.
    bool setUserMetaData(CSpace *space, bool sendEvent, const QString &name, const QString &value);
    bool setUserProfile(const CUserProfile &profile, CSpace *space);

    // For a tbl_device row the caller has inserted.
    void addDevice(quint32 deviceID, quint32 userID, const QString &deviceGlobalID, int status,
                   quint32 regServerDeviceID, const QDateTime &lastActiveTime, int category, const QString &name,
                   const QString &type, CDeviceMemberCache &cache);
    bool setDeviceStatus(quint32 deviceID, int status, const QDateTime &time);
    // Retires the member's older devices of one physical device.
    void deactivateLocalDevices(quint32 regServerDeviceID, const QString &keepGlobalID, const QDateTime &time);
    // Memory only.
    void clearDevices();

signals:
    void doUserModified(quint32 spaceID, quint32 userID);

private:
    QString displayName(bool localUserMayRead) const;
    bool recordEvent(CSpace *space, uint rights, bool withRights, const QString &metaName,
                     const QString &metaValue);
    void emitModified() { emit doUserModified(m_UserSpaceID, m_ID); }

    quint32 m_ID = 0;
    quint32 m_UserSpaceID = 0;
    quint32 m_AddressID = 0;
    QString m_UserRegName;
    UStatus m_UserStatus = U_INACTIVE;
    quint32 m_UserRights = 0;
    QString m_FullName;
    QMap<quint32, CUserDevice *> m_Devices;
    QMap<quint32, CUserMeta *> m_Meta;
};
