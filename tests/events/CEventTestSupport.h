#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QVariant>

#include "events/CEvent.h"
#include "events/IEventCreatorSource.h"

// A creator source that answers from fixed values and records what it was
// asked.
class CRecordingCreatorSource : public IEventCreatorSource
{
public:
    QString getLocalDeviceGlobalID(quint32 spaceID) const override
    {
        m_AskedSpaces << spaceID;
        return spaceID == m_SpaceID ? m_DeviceID : QString();
    }
    QString getDeviceOwnerName(quint32 spaceID, const QString &deviceGlobalID, bool &ok) const override
    {
        ok = spaceID == m_SpaceID && deviceGlobalID == m_DeviceID && !m_UserName.isEmpty();
        return ok ? m_UserName : QString();
    }

    quint32 m_SpaceID = 1;
    QString m_DeviceID = QStringLiteral("dev1");
    QString m_UserName = QStringLiteral("Ann");
    mutable QList<quint32> m_AskedSpaces;
};

// Registers a source for the scope, then the one before it again.
class CCreatorSourceScope
{
public:
    explicit CCreatorSourceScope(IEventCreatorSource *source) : m_Previous(sEventCreatorSource())
    {
        setEventCreatorSource(source);
    }
    ~CCreatorSourceScope() { setEventCreatorSource(m_Previous); }

private:
    IEventCreatorSource *m_Previous;
};

// The record header the fixture events start with: type, zero flags, time
// stamp 1000.0 ms, creator "dev1", name "Ann".
inline QByteArray fixtureHeader(quint32 type, bool withTimeStamp = true)
{
    QByteArray bytes;
    for (int i = 0; i < 4; ++i)
        bytes.append(char((type >> (8 * i)) & 0xff));
    bytes += QByteArray::fromHex("00000000");
    if (withTimeStamp)
        bytes += QByteArray::fromHex("0000000000408f40");
    return bytes + QByteArray::fromHex("0464657631 03416e6e");
}

inline QByteArray endKey()
{
    return QByteArray::fromHex("18fc");
}

// An event of the fixture's creator and time stamp (space 1 of the source).
inline CEvent fixtureEvent(CEvent::EventType type)
{
    CEvent event(type);
    event.header.setCreator(1);
    event.header.setTimeStamp(QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC));
    return event;
}

// Sets a value through the setter of its class.
inline void setAny(CEvent &event, CEvent::AttributeKey key, const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Bool: event.setBool(key, value.toBool()); break;
    case QMetaType::UInt: event.setUInt(key, value.toUInt()); break;
    case QMetaType::ULongLong: event.setUInt64(key, value.toULongLong()); break;
    case QMetaType::Double: event.setDouble(key, value.toDouble()); break;
    case QMetaType::QDateTime: event.setDateTime(key, value.toDateTime()); break;
    case QMetaType::QByteArray: event.setByteArray(key, value.toByteArray()); break;
    case QMetaType::QString: event.setString(key, value.toString()); break;
    case QMetaType::QStringList: event.setStringList(key, value.toStringList()); break;
    default:
        if (value.userType() == qMetaTypeId<CMetaData>())
            event.setMetaData(key, value.value<CMetaData>());
        else if (value.userType() == qMetaTypeId<CValueList>()) {
            event.setUIntList(key, value.value<CValueList>());
            event.setByteArrayList(key, value.value<CValueList>());
        }
        break;
    }
}
