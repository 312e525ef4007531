/*
 * Reads the user name, registration server and email of an invite event and lets its time stamp be
 * read or replaced, provided that bound() holds.
 */
#include "events/CInviteUserEvent.h"

#include "events/CEvent.h"

bool CInviteUserEvent::accepts(const CEvent *event) const
{
    return event && event->isValid() && event->getEventType() == CEvent::ET_InviteUser;
}

void CInviteUserEvent::setTimeStamp(const QDateTime &dateTime)
{
    // The time stamp is written to the event's header, not stored under an AK_ key like the texts
    // below.
    if (bound())
        c->header.setTimeStamp(dateTime);
}

QDateTime CInviteUserEvent::getTimeStamp() const
{
    // An unbound view returns an invalid QDateTime.
    return bound() ? c->getTimeStamp() : QDateTime();
}

QString CInviteUserEvent::getUserName() const
{
    return bound() ? c->getString(CEvent::AK_UserName) : QString();
}

QString CInviteUserEvent::getRegServerName() const
{
    return bound() ? c->getString(CEvent::AK_RegServerName) : QString();
}

QString CInviteUserEvent::getRegistrationEmail() const
{
    return bound() ? c->getString(CEvent::AK_RegistrationEmail) : QString();
}
