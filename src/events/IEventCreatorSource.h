#pragma once

#include <QString>

// Where an event learns who creates it: the local device of a Space and the
// member who owns that device. The Space and user managers provide it and
// register it at start; tests register a double.
class IEventCreatorSource
{
public:
    virtual ~IEventCreatorSource() = default;

    // The global ID of this device in the Space; empty when the Space is unknown.
    virtual QString getLocalDeviceGlobalID(quint32 spaceID) const = 0;

    // The name of the member who owns the device in the Space; ok is false
    // when no member owns it.
    virtual QString getDeviceOwnerName(quint32 spaceID, const QString &deviceGlobalID, bool &ok) const = 0;
};

// The registered source, or null. Registering null removes it; the source
// must outlive its registration.
IEventCreatorSource *sEventCreatorSource();
void setEventCreatorSource(IEventCreatorSource *source);
