/*
 * Forwards event storage to the operations object; without a Space the id is 0 and
 * removeAllFSEvents() returns false without calling it.
 */
#include "sync/CFSDBEventStore.h"

#include "core/CSpace.h"

CFSDBEventStore::CFSDBEventStore(CSpace *space, CSpaceTask *task)
    : m_Operations(space, task)
    , m_SpaceID(space ? space->getSpaceID() : 0)
{
}

bool CFSDBEventStore::removeAllFSEvents()
{
    return m_SpaceID != 0 && m_Operations.removeAllFSEvents(m_SpaceID);
}

bool CFSDBEventStore::insertFSEvents(QList<CEvent> &events)
{
    return m_Operations.insertFSEvents(events, false, false);
}
