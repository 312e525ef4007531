/*
 * Holds the data of one device, filled from a query row or from given values. Either way ends by
 * adding the device to the caller's member cache, which links the global id to the user and device
 * ids. A status change goes to the database first and reaches the object only when that worked.
 */
#include "core/CUserDevice.h"

#include "core/CDeviceMemberCache.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"

void CUserDevice::readFromQuery(const CDBQuery &query, CDeviceMemberCache &cache)
{
    m_ID = query.getUInt(QStringLiteral("ID"));
    m_DeviceUserID = query.getUInt(QStringLiteral("DeviceUserID"));
    m_DeviceGlobalID = query.getString(QStringLiteral("DeviceGlobalID"));
    m_DeviceStatus = query.getInt(QStringLiteral("DeviceStatus"));
    m_RegServerDeviceID = query.getUInt(QStringLiteral("RegServerDeviceID"));
    // The column is read as a double, which holds whole milliseconds exactly up to 2^53, far
    // beyond present times.
    m_LastActiveTime = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(query.getDouble(QStringLiteral("LastActiveTime"))), Qt::UTC);
    m_DeviceCatagory = query.getInt(QStringLiteral("DeviceCatagory"));
    m_DeviceName = query.getString(QStringLiteral("DeviceName"));
    m_DeviceType = query.getString(QStringLiteral("DeviceType"));
    registerIn(cache);
}

void CUserDevice::setValues(quint32 id, quint32 userID, const QString &deviceGlobalID, int status,
                            quint32 regServerDeviceID, const QDateTime &lastActiveTime, int category,
                            const QString &name, const QString &type, CDeviceMemberCache &cache)
{
    m_ID = id;
    m_DeviceUserID = userID;
    m_DeviceGlobalID = deviceGlobalID;
    m_DeviceStatus = status;
    m_RegServerDeviceID = regServerDeviceID;
    m_LastActiveTime = lastActiveTime.toUTC();
    m_DeviceCatagory = category;
    m_DeviceName = name;
    m_DeviceType = type;
    registerIn(cache);
}

void CUserDevice::registerIn(CDeviceMemberCache &cache) const
{
    // Copies the fields as they are now, so both callers set the ids before they call this.
    CDeviceMember member;
    member.userID = m_DeviceUserID;
    member.deviceID = m_ID;
    cache.add(member, m_DeviceGlobalID);
}

bool CUserDevice::setDeviceStatus(int status, const QDateTime &time)
{
    // The given time is not stored in this case.
    if (status == m_DeviceStatus)
        return true;
    CDBAPI api;
    if (!api.setDeviceStatus(status, m_ID, time))
        return false;
    m_DeviceStatus = status;
    return true;
}
