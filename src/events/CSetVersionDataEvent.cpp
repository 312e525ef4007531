/*
 * Recognises valid set-version-data events; the view adds no accessors.
 */
#include "events/CSetVersionDataEvent.h"

#include "events/CEvent.h"

bool CSetVersionDataEvent::accepts(const CEvent *event) const
{
    return event && event->isValid() && event->getEventType() == CEvent::ET_SetVersionData;
}
