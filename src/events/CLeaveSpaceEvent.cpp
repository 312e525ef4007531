/*
 * Reads who left and when from a leave event, returning empty values while unbound.
 */
#include "events/CLeaveSpaceEvent.h"

#include "events/CEvent.h"

bool CLeaveSpaceEvent::accepts(const CEvent *event) const
{
    return event && event->isValid() && event->getEventType() == CEvent::ET_LeaveSpace;
}

QByteArray CLeaveSpaceEvent::getUserGlobalID() const
{
    // The ID comes from the event's header, not from an AK_ attribute.
    return bound() ? c->header.getUserGlobalID() : QByteArray();
}

QDateTime CLeaveSpaceEvent::getTimeStamp() const
{
    return bound() ? c->getTimeStamp() : QDateTime();
}
