#pragma once

#include "sync/CFSDBOperations.h"
#include "sync/IFSEventStore.h"

// Where a scan of a Space stores its events: the Space's table of local
// file-system events, through the sync engine's operations, without commit
// triggers (the scanner task starts the archiver itself).
class CFSDBEventStore : public IFSEventStore
{
public:
    CFSDBEventStore(CSpace *space, CSpaceTask *task);

    bool removeAllFSEvents() override;
    bool insertFSEvents(QList<CEvent> &events) override;

private:
    CFSDBOperations m_Operations;
    const quint32 m_SpaceID;
};
