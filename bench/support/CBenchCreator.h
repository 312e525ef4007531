#pragma once

#include <QString>

#include "events/IEventCreatorSource.h"

// This device and its owner, as the Space and user managers answer once a
// member's device is known: every event a bench makes asks for them.
class CBenchCreator : public IEventCreatorSource
{
public:
    explicit CBenchCreator(const QString &deviceID = QStringLiteral("BENCHDEVICE0000000000000000000000"),
                           const QString &owner = QStringLiteral("bench"))
        : m_DeviceID(deviceID)
        , m_Owner(owner)
    {
    }

    QString getLocalDeviceGlobalID(quint32) const override { return m_DeviceID; }
    QString getDeviceOwnerName(quint32, const QString &, bool &ok) const override
    {
        ok = true;
        return m_Owner;
    }

private:
    QString m_DeviceID;
    QString m_Owner;
};
