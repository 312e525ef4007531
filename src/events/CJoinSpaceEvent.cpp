/*
 * Gives typed access to a join event. Some data lives in the event's header (user ID, and the time
 * stamp as written) and the rest under AK_ keys, and the methods hide that split from the caller.
 * Each of them checks bound() first.
 */
#include "events/CJoinSpaceEvent.h"

#include "events/CEvent.h"

bool CJoinSpaceEvent::accepts(const CEvent *event) const
{
    // Types 2 to 4 also concern users of a Space, but are turned down here: only ET_JoinSpace
    // passes.
    return event && event->isValid() && event->getEventType() == CEvent::ET_JoinSpace;
}

void CJoinSpaceEvent::setTimeStamp(const QDateTime &dateTime)
{
    if (bound())
        c->header.setTimeStamp(dateTime);
}

QDateTime CJoinSpaceEvent::getTimeStamp() const
{
    return bound() ? c->getTimeStamp() : QDateTime();
}

void CJoinSpaceEvent::setRegDeviceID(uint value)
{
    // The number is passed on as given, with no range check; the same holds for the next two
    // setters.
    if (bound())
        c->setUInt(CEvent::AK_RegDeviceID, value);
}

void CJoinSpaceEvent::setDeviceCatagory(uint value)
{
    if (bound())
        c->setUInt(CEvent::AK_DeviceCatagory, value);
}

void CJoinSpaceEvent::setUserRights(uint value)
{
    if (bound())
        c->setUInt(CEvent::AK_UserRights, value);
}

QByteArray CJoinSpaceEvent::getUserGlobalID() const
{
    // Taken from the header, so it is not found by looking for an AK_ attribute.
    return bound() ? c->header.getUserGlobalID() : QByteArray();
}

QString CJoinSpaceEvent::getUserName() const
{
    return bound() ? c->getString(CEvent::AK_UserName) : QString();
}

QString CJoinSpaceEvent::getRegServerName() const
{
    return bound() ? c->getString(CEvent::AK_RegServerName) : QString();
}

QString CJoinSpaceEvent::getRegistrationEmail() const
{
    return bound() ? c->getString(CEvent::AK_RegistrationEmail) : QString();
}

QString CJoinSpaceEvent::getDeviceName() const
{
    return bound() ? c->getString(CEvent::AK_DeviceName) : QString();
}

QString CJoinSpaceEvent::getDeviceType() const
{
    return bound() ? c->getString(CEvent::AK_DeviceType) : QString();
}
