#pragma once

#include <QDateTime>
#include <QString>

class CDBQuery;
class CDeviceMemberCache;

// One device through which a member takes part in a Space: a tbl_device row.
// Statuses are the member status numbers: 0 active, 4 inactive, 5 kicked.
class CUserDevice
{
public:
    CUserDevice() = default;
    virtual ~CUserDevice() = default;

    // Both register the device in the cache under its global id.
    void readFromQuery(const CDBQuery &query, CDeviceMemberCache &cache);
    void setValues(quint32 id, quint32 userID, const QString &deviceGlobalID, int status, quint32 regServerDeviceID,
                   const QDateTime &lastActiveTime, int category, const QString &name, const QString &type,
                   CDeviceMemberCache &cache);
    // Writes the row first; an unchanged status writes nothing.
    bool setDeviceStatus(int status, const QDateTime &time);

    quint32 getID() const { return m_ID; }
    quint32 getDeviceUserID() const { return m_DeviceUserID; }
    QString getDeviceGlobalID() const { return m_DeviceGlobalID; }
    int getDeviceStatus() const { return m_DeviceStatus; }
    quint32 getRegServerDeviceID() const { return m_RegServerDeviceID; }
    QDateTime getLastActiveTime() const { return m_LastActiveTime; }
    int getDeviceCatagory() const { return m_DeviceCatagory; }
    QString getDeviceName() const { return m_DeviceName; }
    QString getDeviceType() const { return m_DeviceType; }

private:
    void registerIn(CDeviceMemberCache &cache) const;

    quint32 m_ID = 0;
    quint32 m_DeviceUserID = 0;
    QString m_DeviceGlobalID;
    int m_DeviceStatus = 0;
    quint32 m_RegServerDeviceID = 0;
    QDateTime m_LastActiveTime;
    int m_DeviceCatagory = 0;
    QString m_DeviceName;
    QString m_DeviceType;
};
