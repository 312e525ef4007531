#pragma once

#include <QMap>
#include <QReadWriteLock>
#include <QString>

// The member and device a device global id belongs to; (0, 0) when unknown.
struct CDeviceMember
{
    quint32 userID = 0;
    quint32 deviceID = 0;
};

// Resolves device global ids of one Space to their members. Has its own lock
// because device lookups take only the Space's read lock.
class CDeviceMemberCache
{
public:
    bool add(const CDeviceMember &member, const QString &deviceGlobalID);
    void clear();
    QString getDeviceGlobalID(quint32 deviceID) const;
    CDeviceMember findMember(const QString &deviceGlobalID) const;

private:
    mutable QReadWriteLock m_Lock;
    QMap<QString, CDeviceMember> m_ByGlobalID;
    QMap<quint32, quint32> m_UserByDeviceID;
};
