/*
 * Builds an entry around its own copy of the event and reads the ID from that copy.
 */
#include "events/CGuiEventEntry.h"

CGuiEventEntry::CGuiEventEntry(quint32 spaceID, int historyEvent, const CEvent &event)
    : spaceID(spaceID)
    , historyEvent(historyEvent)
    , event(event)
{
}

quint32 CGuiEventEntry::guiEventID() const
{
    return event.getUInt(CEvent::AK_EventID);
}
