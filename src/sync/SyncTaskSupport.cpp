/*
 * Provides the steps for a run of an event task: finding the Space behind the task, taking the
 * coordinator, reading the queue rows into a list and turning a row into an event, which a local
 * queue then checks. The functions hold no state; failure comes back as null or false, and the
 * caller decides what becomes of the task or the row.
 */
#include "sync/SyncTaskSupport.h"

#include "core/CSpace.h"
#include "core/CSpaceTask.h"
#include "core/CTaskCoordinator.h"
#include "core/CTaskCoordinatorGuard.h"
#include "db/CDBQuery.h"
#include "events/EventTexts.h"
#include "threading/logging/CLogStream.h"

namespace SyncTask {

QSharedPointer<CSpace> runSpace(const CSpaceTask &task)
{
    // The registry hands out the CSpace itself as ICoreSpace.
    QSharedPointer<CSpace> space = task.getTaskSpace().dynamicCast<CSpace>();
    if (!space)
        zqPrintAssert("m_TaskSpace", __FILE__, __LINE__);
    return space;
}

bool checkLocalEvent(const CEvent &event, quint32 first, quint32 last)
{
    const quint32 type = event.getEventType();
    if (!event.isValid()) {
        ZQ_CRITICAL << "invalid event" << eventTypeToString(type);
        return false;
    }
    if (!CEvent::isLocalEventType(type)) {
        ZQ_ASSERT(CEvent::isLocalEventType(type));
        return false;
    }
    if (type < first || type > last) {
        ZQ_CRITICAL << "unexpected event type" << eventTypeToString(type);
        ZQ_ASSERT(false);
        return false;
    }
    return true;
}

bool enterRun(CSpaceTask &task, CSpace &space, CTaskCoordinatorGuard &guard)
{
    if (!task.canContinue(false, true)) {
        space.getTaskCoordinator()->removeTask(&task);
        return false;
    }
    return guard.lock();
}

bool readRows(CDBQuery &query, QList<Row> &rows, bool withResourceID)
{
    rows.clear();
    if (!query.isActive())
        return false;
    while (query.next()) {
        Row row;
        row.id = query.getUInt(QStringLiteral("ID"));
        row.event = query.getByteArray(QStringLiteral("Event"));
        if (withResourceID)
            row.resourceID = query.getByteArray(QStringLiteral("ResourceID"));
        rows.append(row);
    }
    // A failed step ends the loop just as the last row does, so the query's state decides the
    // result; on false, rows may hold only a part.
    return query.isActive();
}

CEvent loadEvent(const Row &row, CEvent::EventOrigin origin)
{
    CEvent event;
    if (!event.fromBinary(row.event))
        event = CEvent(CEvent::ET_Corrupted);
    // Set after loading, since the replacement event above would drop an ID set earlier.
    event.setUInt(CEvent::AK_EventID, row.id);
    event.setUInt(CEvent::AK_EventOrigin, uint(origin));
    return event;
}

} // namespace SyncTask
