#pragma once

#include <QByteArray>
#include <QList>
#include <QSharedPointer>

#include "events/CEvent.h"

class CDBQuery;
class CSpace;
class CSpaceTask;
class CTaskCoordinatorGuard;

// What the event tasks of a Space share: the run's Space, the start of a
// run and the rows of their queue tables.
namespace SyncTask {

// Rows a run reads at most from its table.
constexpr int BatchLimit = 1000;
constexpr qint64 TimeBudgetMs = 10000;
// The next run when the table was empty.
constexpr qint64 IdleDelayMs = 300000;

struct Row
{
    quint32 id = 0;
    QByteArray event;
    QByteArray resourceID;
};

// The Space behind the task's handle, or null with the assertion
// "m_TaskSpace" (the Space no longer exists).
QSharedPointer<CSpace> runSpace(const CSpaceTask &task);

// A run of a local queue takes only valid local events of types first to
// last; anything else is logged ("[Critical]") and asserted, and the caller
// removes the row.
bool checkLocalEvent(const CEvent &event, quint32 first, quint32 last);

// The steps before the work of a run: a task that may not go on leaves the
// coordinator's waiting list; otherwise the coordinator is taken (when
// another task holds it, the coordinator starts this one again later).
bool enterRun(CSpaceTask &task, CSpace &space, CTaskCoordinatorGuard &guard);

// Reads the rows of a select whole, before any of them changes. False
// when the select failed: that is never an empty table.
bool readRows(CDBQuery &query, QList<Row> &rows, bool withResourceID = false);

// The row's event with AK_EventID (the row's ID) and AK_EventOrigin set.
// An event that does not load is left of the type ET_Corrupted, still
// carrying its row's ID, so that it can be removed.
CEvent loadEvent(const Row &row, CEvent::EventOrigin origin);

} // namespace SyncTask
