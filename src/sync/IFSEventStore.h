#pragma once

#include <QList>

#include "events/CEvent.h"

// Where a scan stores the file-system events it found, in the Space's table
// of local file-system events, without commit triggers and without
// scheduling the archiver. Each call is one transaction.
class IFSEventStore
{
public:
    virtual ~IFSEventStore() = default;

    virtual bool removeAllFSEvents() = 0;
    virtual bool insertFSEvents(QList<CEvent> &events) = 0;
};
