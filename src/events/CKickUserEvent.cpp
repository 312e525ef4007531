/*
 * Reads the user name, registration server and email of a kick event and gives access to its time
 * stamp, as long as bound() holds.
 */
#include "events/CKickUserEvent.h"

#include "events/CEvent.h"

bool CKickUserEvent::accepts(const CEvent *event) const
{
    // Checks the pointer, then validity, then the type, so a null event gives false instead of a
    // crash.
    return event && event->isValid() && event->getEventType() == CEvent::ET_KickUser;
}

void CKickUserEvent::setTimeStamp(const QDateTime &dateTime)
{
    // Changes the event's header; the AK_ attributes are not touched by this call.
    if (bound())
        c->header.setTimeStamp(dateTime);
}

QDateTime CKickUserEvent::getTimeStamp() const
{
    return bound() ? c->getTimeStamp() : QDateTime();
}

QString CKickUserEvent::getUserName() const
{
    return bound() ? c->getString(CEvent::AK_UserName) : QString();
}

QString CKickUserEvent::getRegServerName() const
{
    return bound() ? c->getString(CEvent::AK_RegServerName) : QString();
}

QString CKickUserEvent::getRegistrationEmail() const
{
    return bound() ? c->getString(CEvent::AK_RegistrationEmail) : QString();
}
