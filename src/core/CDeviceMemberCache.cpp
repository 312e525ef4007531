/*
 * Keeps two maps under one read-write lock, global id to member and device id to user id. add()
 * and clear() change both within one write lock, so a reader never sees one updated without the
 * other. Zero ids and empty global ids are refused.
 */
#include "core/CDeviceMemberCache.h"

#include "threading/logging/CLogStream.h"

bool CDeviceMemberCache::add(const CDeviceMember &member, const QString &deviceGlobalID)
{
    if (deviceGlobalID.isEmpty()) {
        ZQ_ASSERT(!deviceGlobalID.isEmpty());
        return false;
    }
    if (member.deviceID == 0 || member.userID == 0) {
        ZQ_ASSERT((member.deviceID > 0) && (member.userID > 0));
        return false;
    }
    QWriteLocker locker(&m_Lock);
    m_ByGlobalID.insert(deviceGlobalID, member);
    m_UserByDeviceID.insert(member.deviceID, member.userID);
    return true;
}

void CDeviceMemberCache::clear()
{
    QWriteLocker locker(&m_Lock);
    m_ByGlobalID.clear();
    m_UserByDeviceID.clear();
}

QString CDeviceMemberCache::getDeviceGlobalID(quint32 deviceID) const
{
    if (deviceID == 0) {
        ZQ_ASSERT(deviceID > 0);
        return QString();
    }
    QReadLocker locker(&m_Lock);
    const quint32 userID = m_UserByDeviceID.value(deviceID, 0);
    // The map is keyed by global id, so this reverse lookup walks it; if several ids share the
    // device, the first in key order is returned.
    for (auto it = m_ByGlobalID.cbegin(); it != m_ByGlobalID.cend(); ++it) {
        if (it.value().userID == userID && it.value().deviceID == deviceID)
            return it.key();
    }
    return QString();
}

CDeviceMember CDeviceMemberCache::findMember(const QString &deviceGlobalID) const
{
    if (deviceGlobalID.isEmpty()) {
        ZQ_ASSERT(!deviceGlobalID.isEmpty());
        return CDeviceMember();
    }
    QReadLocker locker(&m_Lock);
    return m_ByGlobalID.value(deviceGlobalID);
}
