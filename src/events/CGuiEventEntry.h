#pragma once

#include <QList>
#include <QMetaType>
#include <QtGlobal>

#include "events/CEvent.h"

// One event of a GUI action on its way to the GUI event manager of its Space:
// the Space, the history event kind the history service records for it when
// it is handed over (0 for none), and the event itself.
class CGuiEventEntry
{
public:
    CGuiEventEntry() = default;
    CGuiEventEntry(quint32 spaceID, int historyEvent, const CEvent &event);

    // The event's AK_EventID, the number the GUI follows it by.
    quint32 guiEventID() const;

    quint32 spaceID = 0;
    int historyEvent = 0;
    CEvent event;
};

typedef QList<CGuiEventEntry> CGuiEventEntryList;

Q_DECLARE_METATYPE(CGuiEventEntry)
