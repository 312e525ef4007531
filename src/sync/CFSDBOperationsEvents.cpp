/*
 * Queues the local folder events of a Space in two database tables, a main one and a delayed one,
 * and takes them out again when they are completed, put off or dropped. Storing works in batches:
 * the identity digest of an event decides whether it merges into a row that already waits or gets
 * a new one, and an archiver task is tied to the commit. Where a step changes both a queue row and
 * the history, it does so under one transaction guard. Row removals can be deferred; the collected
 * ids are then deleted at the start of the next transaction that stores, delays or drops events,
 * before it touches other rows.
 */
#include "core/CHistory.h"
#include "core/CSpace.h"
#include "core/CTask.h"
#include "db/CDBAPI.h"
#include "db/CDBScheduleTaskCommitTrigger.h"
#include "db/CDBTransactionGuard.h"
#include "events/EventTexts.h"
#include "fs/CFileInfo.h"
#include "sync/CFSDBOperations.h"
#include "sync/CFileRecord.h"
#include "sync/FSDBExit.h"
#include "threading/logging/CLogStream.h"

namespace {

// Picks the events for which the delayed table is searched as well. A directory event of the same
// two types does not count, and delayFSEvent accepts just this set.
bool isFileCreatedOrModified(const CEvent &event)
{
    const quint32 type = event.getEventType();
    return (type == CEvent::ET_FS_FileCreated || type == CEvent::ET_FS_FileModified)
        && !event.getBool(CEvent::AK_FS_IsDirectory);
}

// A digest lookup finds at most one row: the unique key holds it.
bool checkSingleRow(CDBQuery &query)
{
    // An inactive query is a failed lookup. An active one without rows passes, and the caller
    // learns of it from next().
    if (!query.isActive())
        return false;
    if (query.checkRows(CDBQuery::NoneOrSingle))
        return true;
    zqPrintAssert("query.checkRows(CDBQuery::NoneOrSingle)", __FILE__, __LINE__);
    return false;
}

// A copy of a queue row, so that removeFSEvents can finish reading before it starts to delete.
struct StoredEventRow
{
    quint32 id;
    QByteArray event;
};

} // namespace

// ---- storing events -----------------------------------------------------------

// The rows the events of one batch may merge into. The transaction reads,
// for the whole batch, the rows that wait in each table under the events'
// digests; an event whose digest is not among them and that the transaction
// did not insert itself has no row there. While unknown (a single event),
// every event is looked up on its own.
struct CFSDBOperations::WaitingRows
{
    // Set only after both maps are filled; from then on a digest missing from them means that no
    // row waits, without asking the database.
    bool known = false;
    // By table: [0] tbl_eventfs, [1] tbl_eventfsdelayed.
    QHash<QByteArray, CDBAPI::EventFsRow> rows[2];
    // Digests stored since the maps were read. If a batch holds the same change twice, the first
    // event inserts a row the maps lack; this set sends the second one to the database, where it
    // finds that row and merges into it.
    QSet<QByteArray> inserted[2];

    // found: whether the digest has a row in the table, then in row; false
    // when a lookup failed.
    bool find(quint32 spaceID, bool delayedTable, const QByteArray &eventMD5, CDBAPI::EventFsRow &row,
              bool &found) const
    {
        found = false;
        if (known && !inserted[delayedTable].contains(eventMD5)) {
            const auto it = rows[delayedTable].constFind(eventMD5);
            if (it != rows[delayedTable].constEnd()) {
                // A row merged earlier in the batch still shows its old content here. That is
                // enough: mergeIntoRow takes only the history id from it, and the earlier merge
                // kept that id.
                row = *it;
                found = true;
            }
            return true;
        }
        CDBAPI api;
        CDBQuery query = delayedTable ? api.getEventFsDelayedByMD5(spaceID, eventMD5) : api.getEventFsByMD5(spaceID, eventMD5);
        if (!checkSingleRow(query))
            return false;
        if (query.next()) {
            row.id = query.getUInt(QStringLiteral("ID"));
            row.event = query.getByteArray(QStringLiteral("Event"));
            found = true;
        }
        return true;
    }
    void noteInserted(bool delayedTable, const QByteArray &eventMD5)
    {
        // For a single event nothing needs noting, as each lookup goes to the database anyway.
        if (known)
            inserted[delayedTable].insert(eventMD5);
    }
};

namespace {

// The identity digests of the events, each built once; false (logged) when
// one cannot be built.
bool identitiesOf(const QList<CEvent> &events, int first, int end, QList<QByteArray> &eventMD5s)
{
    // The caller reuses the list from batch to batch, so it is emptied first. Afterwards entry i -
    // first belongs to events.at(i).
    eventMD5s.clear();
    eventMD5s.reserve(end - first);
    for (int i = first; i < end; ++i) {
        CEvent event = events.at(i);
        eventMD5s.append(event.identityMD5());
        if (eventMD5s.last().isEmpty()) {
            ZQ_CRITICAL << "cannot build the identity of" << event.toString();
            return false;
        }
    }
    return true;
}

// Reads, in the transaction that stores them, the rows that the events may
// merge into: a statement per hundred events and table in place of one or two
// lookups per event.
bool findWaitingRows(quint32 spaceID, const QList<CEvent> &events, int first, const QList<QByteArray> &eventMD5s,
                     QHash<QByteArray, CDBAPI::EventFsRow> &queued, QHash<QByteArray, CDBAPI::EventFsRow> &delayed)
{
    QList<QByteArray> createdOrModified;
    for (int i = 0; i < eventMD5s.size(); ++i) {
        if (isFileCreatedOrModified(events.at(first + i)))
            createdOrModified.append(eventMD5s.at(i));
    }
    CDBAPI api;
    if (!api.findEventFsRows(spaceID, eventMD5s, false, queued))
        return false;
    // storeFSEvent asks for delayed rows only for file creations and changes, so without any in
    // the batch the delayed map may stay empty.
    if (createdOrModified.isEmpty())
        return true;
    // The delayed table is mostly empty: one look saves a lookup per event.
    bool anyDelayed = false;
    if (!api.hasEventFsDelayed(spaceID, anyDelayed))
        return false;
    return !anyDelayed || api.findEventFsRows(spaceID, createdOrModified, true, delayed);
}

} // namespace

// Each batch is committed before the next one starts, so false does not mean that nothing was
// stored: a failure in a later batch does not undo the earlier ones here. scheduleTasks asks for
// the archivers to be woken; delayed chooses the table for new rows only.
bool CFSDBOperations::insertFSEvents(const QList<CEvent> &events, bool scheduleTasks, bool delayed)
{
    if (events.isEmpty())
        return true;
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        return false;
    }
    const quint32 spaceID = m_Space->getSpaceID();
    CDBTransactionGuard guard;
    // Deferred removals must go first. Otherwise a new event could merge into the row of a
    // completed one and be deleted with it later.
    if (!guard.begin() || !removeCompletedFSEvents())
        return false;
    // Starts at 1 so that the direct start below happens only if a trigger was really refused.
    // Each stored event overwrites it, so the last one decides.
    quint32 lastTrigger = 1;
    QList<QByteArray> eventMD5s;
    for (int first = 0; first < events.size(); first += EventBatchSize) {
        if (first > 0 && !guard.commitAndBegin())
            return false;
        // end is exclusive. With a batch size of 100, 250 events would give the ranges 0 to 100,
        // 100 to 200 and 200 to 250.
        const int end = qMin(events.size(), first + EventBatchSize);
        if (!identitiesOf(events, first, end, eventMD5s))
            return false;
        WaitingRows waiting;
        // For one event the reads for a whole batch would save nothing; it is looked up on its
        // own.
        if (end - first > 1) {
            if (!findWaitingRows(spaceID, events, first, eventMD5s, waiting.rows[0], waiting.rows[1]))
                return false;
            waiting.known = true;
        }
        for (int i = first; i < end; ++i) {
            // Stopping here skips the commit of the batch in progress.
            if (!canContinue())
                return false;
            if (!storeFSEvent(events.at(i), eventMD5s.at(i - first), waiting, scheduleTasks, delayed, &lastTrigger))
                return false;
        }
    }
    if (!guard.commit())
        return false;
    // Comes after the commit, so that the archivers find the new rows.
    if (scheduleTasks && lastTrigger == 0) {
        // No transaction took the trigger: start the archivers directly.
        if (m_Space->isArchivingPossible())
            m_Space->scheduleTaskAsap(CTask::TT_Archiver);
        m_Space->triggerDelayedArchiver();
    }
    return true;
}

// Tries the delayed table, then the main one, and inserts only if neither has the digest. The
// event is a copy because merging and the history write ids into it.
bool CFSDBOperations::storeFSEvent(CEvent event, const QByteArray &eventMD5, WaitingRows &waiting, bool scheduleTasks,
                                   bool delayed, quint32 *lastTrigger)
{
    const quint32 spaceID = m_Space->getSpaceID();
    CDBAPI::EventFsRow row;
    bool found = false;
    // A file's creation or change that already waits in the delayed table
    // stays there, newer content and all.
    if (isFileCreatedOrModified(event)) {
        if (!waiting.find(spaceID, true, eventMD5, row, found))
            return false;
        if (found) {
            if (!mergeIntoRow(row.id, row.event, event, eventMD5, true))
                return false;
            queueArchiverTrigger(CTask::TT_DelayedArchiver, scheduleTasks, lastTrigger);
            return true;
        }
    }
    // A row waiting here wins over the delayed argument: an event meant for the delayed table is
    // merged in the main one, and the trigger is for the plain archiver.
    if (!waiting.find(spaceID, false, eventMD5, row, found))
        return false;
    if (found) {
        if (!mergeIntoRow(row.id, row.event, event, eventMD5, false))
            return false;
        queueArchiverTrigger(CTask::TT_Archiver, scheduleTasks, lastTrigger);
        return true;
    }
    // Has to come before toBinary, so that the stored bytes carry the history's id.
    if (!history()->insertEventFs(event, spaceID)) {
        ZQ_CRITICAL << "history()->insertEventFs failed";
        return false;
    }
    // The history's id is no part of the identity: the digest stays.
    const QByteArray event_data = event.toBinary();
    if (event_data.isEmpty()) {
        ZQ_ASSERT(!event_data.isEmpty());
        return false;
    }
    CDBAPI api;
    bool duplicate = false;
    const bool inserted = delayed ? api.insertEventFsDelayed(spaceID, event_data, eventMD5, &duplicate)
                                  : api.insertEventFs(spaceID, event_data, eventMD5, &duplicate);
    if (!inserted)
        return false;
    // Noted for a duplicate too: the table holds a row under this digest that the maps did not
    // show.
    waiting.noteInserted(delayed, eventMD5);
    // A duplicate counts as stored, but the history record just made has no row of its own that
    // would complete it later, so it is completed at once.
    if (duplicate && !history()->eventComplete(event)) {
        ZQ_CRITICAL << "history()->eventComplete failed";
        return false;
    }
    queueArchiverTrigger(delayed ? CTask::TT_DelayedArchiver : CTask::TT_Archiver, scheduleTasks, lastTrigger);
    return true;
}

// Overwrites the content of a waiting row with the newer event, so repeated changes of one file
// take up a single row. The stored bytes are read only for their history id; if they cannot be
// read, the merge fails and the row is left as it is.
bool CFSDBOperations::mergeIntoRow(quint32 id, const QByteArray &storedEvent, CEvent &event, const QByteArray &eventMD5,
                                   bool delayedTable)
{
    CEvent stored;
    if (!stored.fromBinary(storedEvent)) {
        ZQ_CRITICAL << "cannot read the waiting event of row" << id;
        return false;
    }
    // The row keeps its place in the queue and its history record and takes
    // the newer content. Row, origin and history are no part of the
    // identity: the digest stays.
    event.setUInt(CEvent::AK_EventID, id);
    event.setUInt(CEvent::AK_EventOrigin, CEvent::EO_Internal);
    event.header.setHistoryID(stored.getUInt(CEvent::AK_HistoryID));
    const QByteArray event_data = event.toBinary();
    if (event_data.isEmpty()) {
        ZQ_ASSERT(!event_data.isEmpty());
        return false;
    }
    CDBAPI api;
    return delayedTable ? api.updateEventFsDelayed(id, event_data, eventMD5)
                        : api.updateEventFs(id, event_data, eventMD5);
}

// Ties the start of an archiver to the current transaction and reports through lastTrigger whether
// that worked. Without scheduleTasks the value is left alone, so the caller's 1 stands.
void CFSDBOperations::queueArchiverTrigger(quint32 taskBit, bool scheduleTasks, quint32 *lastTrigger)
{
    if (!scheduleTasks)
        return;
    const bool taken = CDBCommitTrigger::addToTransaction(
        new CDBScheduleTaskCommitTrigger(taskBit, CDBScheduleTaskCommitTrigger::M_Asap, m_Space->getSpaceID()));
    *lastTrigger = taken ? 1 : 0;
}

// Queues a file as if the folder had reported it modified. The path is relative to the Space
// folder.
bool CFSDBOperations::scheduleCreateFileVersion(const CPath &path)
{
    FSDB_REQUIRE_SPACE();
    const CPath root = m_Space->getSpaceRoot();
    CPath full = root;
    full += path;
    // The check runs on the joined path, before anything is read from it. The root itself is
    // refused as well.
    if (!full.isSubPath(root, Qt::CaseSensitive) || full == root) {
        ZQ_CRITICAL << "refusing a path outside the Space folder:" << path.toString();
        FSDB_EXIT(Error);
    }
    const CFileRecord record = CFileRecord::fromPath(CFileInfo(full), root, m_Space->getSpaceVolumeInfo());
    CEvent event(CEvent::ET_FS_FileModified);
    event.header.setCreator(m_Space->getSpaceID());
    event.setUInt(CEvent::AK_EventOrigin, CEvent::EO_Internal);
    event.setBool(CEvent::AK_FS_IsDirectory, record.isDirectory());
    event.setString(CEvent::AK_FS_FilePath, record.getPath());
    event.setString(CEvent::AK_FS_FileName, record.getName());
    event.setDateTime(CEvent::AK_FS_FileCreateTime, record.getCreateTime());
    event.setDateTime(CEvent::AK_FS_FileModifyTime, record.getModifyTime());
    event.setUInt64(CEvent::AK_FS_FileSize, quint64(record.getSize()));
    event.setUInt64(CEvent::AK_FS_FSID, quint64(record.getFSID()));
    // One record describes the file, so the old and the new id are the same.
    event.setUInt64(CEvent::AK_FS_NewFSID, quint64(record.getFSID()));
    // A new row goes to the delayed table, and its archiver is scheduled with the commit.
    if (!insertFSEvents({ event }, true, true))
        FSDB_EXIT(Error);
    FSDB_EXIT(Success);
}

bool CFSDBOperations::setRescanErrorAndTriggerScan(const CPath &path, CRescanErrorInfo::Error error)
{
    FSDB_REQUIRE_SPACE();
    if (!m_Task) {
        ZQ_ASSERT(m_Task);
        FSDB_EXIT(Error);
    }
    if (!m_Event.isValid()) {
        ZQ_ASSERT(m_Event.isValid());
        FSDB_EXIT(Error);
    }
    // The error is filed under the identity of the current event. completeFSEvent passes the same
    // digest to unsetRescanError, which is why a valid event is required above.
    CEvent current = m_Event;
    m_Space->setRescanError(CRescanErrorInfo(path, current.identityMD5(), error, m_Task));
    // The step itself succeeded: the scan brings folder and rows in line.
    FSDB_EXIT(Success);
}

// ---- delaying and completing ---------------------------------------------------

bool CFSDBOperations::delayFSEvent(const CEvent &event)
{
    CEvent ev = event;
    const quint32 type = ev.getEventType();
    if (!ev.isValid()) {
        ZQ_CRITICAL << "invalid event" << eventTypeToString(type);
        return false;
    }
    if (!ev.isLocalEventType(ev.getEventType())) {
        ZQ_ASSERT(ev.isLocalEventType(ev.getEventType()));
        return false;
    }
    if (type != CEvent::ET_FS_FileCreated && type != CEvent::ET_FS_FileModified) {
        ZQ_CRITICAL << "unexpected event type" << eventTypeToString(type);
        ZQ_ASSERT(false);
        return false;
    }
    if (ev.getBool(CEvent::AK_FS_IsDirectory)) {
        ZQ_CRITICAL << "unexpected dir event";
        ZQ_ASSERT(false);
        return false;
    }
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        return false;
    }
    const quint32 eventID = ev.getUInt(CEvent::AK_EventID);
    // Without a row id there is no main row to delete, so the event cannot be moved.
    if (eventID == 0) {
        ZQ_CRITICAL << "event without its row:" << ev.toString();
        return false;
    }
    const quint32 spaceID = m_Space->getSpaceID();
    {
        // The block ends the transaction before the signal and the archiver start below, which
        // must not run ahead of the commit.
        CDBTransactionGuard guard;
        if (!guard.begin() || !removeCompletedFSEvents())
            return false;
        QByteArray md5;
        const QByteArray event_data = ev.toBinaryWithIdentity(md5);
        if (event_data.isEmpty()) {
            ZQ_ASSERT(!event_data.isEmpty());
            return false;
        }
        CDBAPI api;
        bool duplicate = false;
        if (!api.insertEventFsDelayed(spaceID, event_data, md5, &duplicate)) {
            ZQ_CRITICAL << "insertEventFsDelayed failed";
            return false;
        }
        // The delayed table already holds this change, so this event's own history record is
        // completed instead of being marked as delayed. Its main row is deleted in both cases.
        if (duplicate) {
            if (!history()->eventComplete(ev)) {
                ZQ_CRITICAL << "history()->eventComplete failed";
                return false;
            }
        } else if (!history()->delayEventFs(ev)) {
            ZQ_CRITICAL << "history()->delayEventFs failed";
            return false;
        }
        if (!api.deleteEventFs(eventID)) {
            ZQ_CRITICAL << "deleteEventFs failed";
            return false;
        }
        if (!guard.commit())
            return false;
    }
    signalDelayedEventInfo(ev, spaceID, true);
    m_Space->triggerDelayedArchiver();
    return true;
}

// Takes a finished event out of its table and completes its history record. While removals are
// deferred, only the history is written now and the row stays until removeCompletedFSEvents runs.
bool CFSDBOperations::completeFSEvent(const CEvent &event, bool fromDelayedTable)
{
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        return false;
    }
    CEvent ev = event;
    const quint32 eventID = ev.getUInt(CEvent::AK_EventID);
    if (eventID == 0) {
        ZQ_CRITICAL << "event without its row:" << ev.toString();
        return false;
    }
    {
        CDBTransactionGuard guard;
        if (!guard.begin())
            return false;
        if (!m_DeferFSEventRemoval) {
            CDBAPI api;
            const bool deleted = fromDelayedTable ? api.deleteEventFsDelayed(eventID) : api.deleteEventFs(eventID);
            if (!deleted) {
                ZQ_CRITICAL << (fromDelayedTable ? "deleteEventFsDelayed failed" : "deleteEventFs failed");
                return false;
            }
        }
        if (!history()->eventComplete(ev)) {
            ZQ_CRITICAL << "history()->eventComplete failed";
            return false;
        }
        // Noted only after the history accepted the completion; index 1 stands for the delayed
        // table, as in removeCompletedFSEvents.
        if (m_DeferFSEventRemoval)
            m_CompletedFSEvents[fromDelayedTable ? 1 : 0].append(eventID);
        if (!guard.commit())
            return false;
    }
    const quint32 spaceID = m_Space->getSpaceID();
    // Counterpart of the signal in delayFSEvent, limited to the events that can have raised it.
    if (fromDelayedTable && isFileCreatedOrModified(ev))
        signalDelayedEventInfo(ev, spaceID, false);
    // Asking first spares building the digest when no error is set.
    if (m_Space->hasRescanErrors())
        m_Space->unsetRescanError(m_Task, ev.identityMD5());
    return true;
}

// Switching in either direction forgets the collected ids without deleting their rows. Ids still
// pending have to go through removeCompletedFSEvents before this is called.
void CFSDBOperations::deferFSEventRemoval(bool on)
{
    m_DeferFSEventRemoval = on;
    m_CompletedFSEvents[0].clear();
    m_CompletedFSEvents[1].clear();
}

// Opens no transaction of its own: callers begin one first, so these deletes commit together with
// their work. With nothing collected it succeeds without a statement. A list whose delete fails is
// kept.
bool CFSDBOperations::removeCompletedFSEvents()
{
    CDBAPI api;
    for (int table = 0; table < 2; ++table) {
        if (m_CompletedFSEvents[table].isEmpty())
            continue;
        if (!api.deleteEventFsRows(m_CompletedFSEvents[table], table == 1)) {
            ZQ_CRITICAL << "deleteEventFsRows failed";
            return false;
        }
        m_CompletedFSEvents[table].clear();
    }
    return true;
}

// ---- dropping all waiting events ------------------------------------------------

bool CFSDBOperations::removeFSEvents(quint32 spaceID, bool fromDelayedTable)
{
    if (spaceID == 0) {
        ZQ_ASSERT((spaceID != 0));
        return false;
    }
    CDBTransactionGuard guard;
    if (!guard.begin() || !removeCompletedFSEvents())
        return false;
    CDBAPI api;
    QList<StoredEventRow> rows;
    {
        CDBQuery query = fromDelayedTable ? api.getEventFsDelayedBySpace(spaceID, 0) : api.getEventFsBySpace(spaceID, 0);
        if (!query.isActive())
            return false;
        // All rows are copied out first, so that no delete runs while the query is still reading
        // the same table.
        while (query.next())
            rows.append({ query.getUInt(QStringLiteral("ID")), query.getByteArray(QStringLiteral("Event")) });
    }
    for (const StoredEventRow &row : qAsConst(rows)) {
        // Deleted before it is decoded, so that an unreadable row goes too and does not block the
        // others.
        const bool deleted = fromDelayedTable ? api.deleteEventFsDelayed(row.id) : api.deleteEventFs(row.id);
        if (!deleted) {
            ZQ_CRITICAL << (fromDelayedTable ? "deleteEventFsDelayed failed" : "deleteEventFs failed");
            return false;
        }
        CEvent event;
        if (!event.fromBinary(row.event)) {
            // Nobody can apply it any more; its history record cannot be found.
            ZQ_CRITICAL << "dropping an unreadable waiting event of row" << row.id;
            continue;
        }
        // A newly inserted event was serialized before its row had an id, so the id is filled in
        // from the row for the history.
        event.setUInt(CEvent::AK_EventID, row.id);
        event.setUInt(CEvent::AK_EventOrigin, CEvent::EO_Internal);
        if (!history()->eventComplete(event)) {
            ZQ_CRITICAL << "history()->eventComplete failed";
            return false;
        }
    }
    return guard.commit();
}

// The outer guard spans both tables, and its commit is reached only if both are emptied. The
// signal waits until the transaction is closed.
bool CFSDBOperations::removeAllFSEvents(quint32 spaceID)
{
    if (spaceID == 0) {
        ZQ_ASSERT((spaceID != 0));
        return false;
    }
    {
        CDBTransactionGuard guard;
        if (!guard.begin())
            return false;
        if (!removeFSEvents(spaceID, false) || !removeFSEvents(spaceID, true) || !guard.commit())
            return false;
    }
    signalAllFSEventsUndelayed(spaceID);
    return true;
}
