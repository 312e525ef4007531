// Event queues: tbl_eventout, tbl_eventin, tbl_eventdelayed, tbl_eventfs,
// tbl_eventfsdelayed and tbl_eventpurge_unpurge.

#include "db/CDBAPI.h"
#include "db/CDBAPIBinding.h"
#include "db/EventLevels.h"
#include "threading/logging/CLogStream.h"

namespace {

// Row limit of one getEventInBySpace call. That call takes no starting id, so handled rows must be
// deleted before the next batch can bring new ones.
constexpr int EventInBatch = 1000;
constexpr int PurgeUnpurgeBatch = 1000;
// Digests asked for in one statement of findEventFsRows: QtSql's preparation
// of a statement grows faster than its placeholders.
constexpr int MD5LookupBatch = 100;

// Reads the column by name, so the statement must select DelayGroupID under that name. A query
// without rows gives an empty list.
QList<quint32> readDelayGroupIDs(CDBQuery query)
{
    QList<quint32> ids;
    while (query.next())
        ids.append(query.getUInt(QStringLiteral("DelayGroupID")));
    return ids;
}

} // namespace

// ---- tbl_eventout -----------------------------------------------------------

bool CDBAPI::insertEventOut(quint32 spaceID, const QByteArray &event)
{
    // An outgoing event also counts as pending incoming work: it comes back
    // through the log.
    EventLevels::instance()->increaseLevel(spaceID, EventLevels::EL_EventIn);
    CDBQuery query = prepare(QStringLiteral("INSERT INTO tbl_eventout (SpaceID, Event) VALUES (?, ?)"),
                             { uintValue(spaceID), emptyIfNull(event) });
    // The level goes up before the insert runs and whatever its result, so it is a hint of waiting
    // work and not an exact count. getEventOutBySpace sets it anew from the rows it reads.
    EventLevels::instance()->increaseLevel(spaceID, EventLevels::EL_EventOut);
    return query.execute();
}

CDBQuery CDBAPI::getEventOutBySpace(quint32 spaceID, quint32 afterID)
{
    // afterID is exclusive: with 40 the first row that can come back is 41, and 0 starts at the
    // beginning of the queue. The ascending order lets a caller pass the last id it saw to
    // continue from there.
    CDBQuery query = select(QStringLiteral("SELECT * FROM tbl_eventout WHERE SpaceID = ? AND ID > ? ORDER BY ID ASC"),
                            { uintValue(spaceID), uintValue(afterID) });
    // Replaces the running level with the number of rows just read, which ends any drift left by
    // the increases made on insert.
    EventLevels::instance()->setLevel(spaceID, EventLevels::EL_EventOut, query.resultCount());
    return query;
}

// ---- tbl_eventin ------------------------------------------------------------

bool CDBAPI::insertEventIn(quint32 spaceID, const QByteArray &event)
{
    // A null event would only be refused by the NOT NULL column; say so here.
    if (event.isNull()) {
        ZQ_ASSERT(!event.isNull());
        return false;
    }
    CDBQuery query = prepare(QStringLiteral("INSERT INTO tbl_eventin (SpaceID, Event) VALUES (?, ?)"),
                             { uintValue(spaceID), event });
    // Raised ahead of execute(), as in insertEventOut; the refused null event above returns before
    // this line and leaves the level alone.
    EventLevels::instance()->increaseLevel(spaceID, EventLevels::EL_EventIn);
    return query.execute();
}

CDBQuery CDBAPI::getEventInBySpace(quint32 spaceID)
{
    CDBQuery query = selectWhere(QStringLiteral("tbl_eventin"), QStringLiteral("SpaceID"), spaceID, EventInBatch);
    // The level is taken from the batch and not from the whole table, so a level equal to
    // EventInBatch can mean that more rows are waiting.
    EventLevels::instance()->setLevel(spaceID, EventLevels::EL_EventIn, query.resultCount());
    return query;
}

bool CDBAPI::deleteEventIn(quint32 id)
{
    return deleteWhere(QStringLiteral("tbl_eventin"), QStringLiteral("ID"), id);
}

// ---- tbl_eventdelayed -------------------------------------------------------

bool CDBAPI::insertEventDelayed(quint32 spaceID, const QByteArray &event, quint32 originalEventID,
                                quint32 delayGroupID, quint32 *newID, bool *duplicate)
{
    CDBQuery query = prepare(
        QStringLiteral("INSERT INTO tbl_eventdelayed (SpaceID, Event, OriginalEventID, DelayGroupID) VALUES (?, ?, ?, ?)"),
        { uintValue(spaceID), emptyIfNull(event), uintValue(originalEventID), uintValue(delayGroupID) });
    // insertRow runs the prepared statement and serves both optional results, the id of the new
    // row and the report of a duplicate.
    return insertRow(query, newID, duplicate);
}

CDBQuery CDBAPI::getEventDelayedByOriginalEventID(quint32 originalEventID)
{
    // One original event can be delayed in several groups, so this may return more than one row.
    return selectWhere(QStringLiteral("tbl_eventdelayed"), QStringLiteral("OriginalEventID"), originalEventID, -1);
}

CDBQuery CDBAPI::getEventDelayedByGroup(quint32 spaceID, quint32 delayGroupID)
{
    // The rows of a group come back by ascending id, so a caller that replays them meets them in a
    // fixed order.
    return select(QStringLiteral("SELECT * FROM tbl_eventdelayed WHERE SpaceID = ? AND DelayGroupID = ? ORDER BY ID ASC"),
                  { uintValue(spaceID), uintValue(delayGroupID) });
}

CDBQuery CDBAPI::getEventDelayed(quint32 id)
{
    return select(QStringLiteral("SELECT * FROM tbl_eventdelayed WHERE ID = ?"), { uintValue(id) });
}

QList<quint32> CDBAPI::getDelayGroupIDsBySpace(quint32 spaceID)
{
    // DISTINCT gives each group once however many events it holds: rows in groups 2, 2 and 5 yield
    // the list 2, 5.
    return readDelayGroupIDs(select(
        QStringLiteral("SELECT DISTINCT DelayGroupID FROM tbl_eventdelayed WHERE SpaceID = ? ORDER BY DelayGroupID ASC"),
        { uintValue(spaceID) }));
}

QList<quint32> CDBAPI::getDelayGroupIDsByOriginalEventID(quint32 originalEventID)
{
    // The groups that wait on this one event, across all Spaces, since the condition names only
    // the event.
    return readDelayGroupIDs(select(QStringLiteral("SELECT DISTINCT DelayGroupID FROM tbl_eventdelayed WHERE "
                                                   "OriginalEventID = ? ORDER BY DelayGroupID ASC"),
                                    { uintValue(originalEventID) }));
}

bool CDBAPI::deleteEventDelayedByOriginalEventID(quint32 originalEventID)
{
    // Removes the event from every group that holds it. Rows of other events in those groups stay.
    return deleteWhere(QStringLiteral("tbl_eventdelayed"), QStringLiteral("OriginalEventID"), originalEventID);
}

bool CDBAPI::copyAllEventDelayedToEventIn(quint32 spaceID, int *count)
{
    // Set before anything can fail, so each early return below leaves the caller with 0 copied
    // rows.
    if (count)
        *count = 0;
    // An event already back in tbl_eventin (a copy whose delete did not
    // follow) is skipped. Any other row holding its ID makes the statement
    // fail as a whole: a duplicate here is no success, as nothing was copied.
    bool duplicate = false;
    qint32 copied = 0;
    // The original event id becomes the new row's ID, which puts the event back at its old place
    // in the id order of tbl_eventin. DISTINCT folds an event delayed in several groups into one
    // row: event 7 in groups 3 and 5, with the same Space and content, is inserted once. NOT
    // EXISTS compares ID, Space and content, so only an identical row counts as already copied.
    if (!run(QStringLiteral("INSERT INTO tbl_eventin (ID, SpaceID, Event) SELECT DISTINCT D.OriginalEventID, "
                            "D.SpaceID, D.Event FROM tbl_eventdelayed D WHERE D.SpaceID = ? AND NOT EXISTS (SELECT 1 "
                            "FROM tbl_eventin I WHERE I.ID = D.OriginalEventID AND I.SpaceID = D.SpaceID AND "
                            "I.Event = D.Event)"),
             { uintValue(spaceID) }, &copied, &duplicate))
        return false;
    // run() can return true with duplicate set, so the flag needs its own test; without it the
    // caller would go on to delete delayed events that were not copied.
    if (duplicate) {
        ZQ_CRITICAL << "delayed events of Space" << spaceID << "collide with other queued events; none copied";
        return false;
    }
    // Counts the rows inserted by this call. Events skipped because they were already in
    // tbl_eventin are not included, so 0 with a true result is possible.
    if (count)
        *count = copied;
    return true;
}

// Second half of a move back to the incoming queue: copyAllEventDelayedToEventIn leaves the
// delayed rows in place, and this removes them. It must run only after the copy has succeeded, or
// the events are lost.
bool CDBAPI::deleteAllEventDelayed(quint32 spaceID)
{
    return deleteWhere(QStringLiteral("tbl_eventdelayed"), QStringLiteral("SpaceID"), spaceID);
}

// ---- tbl_eventfs and tbl_eventfsdelayed -------------------------------------

bool CDBAPI::insertEventFsRow(const QString &statement, int level, quint32 spaceID, const QByteArray &event,
                              const QByteArray &eventMD5, bool *duplicate)
{
    // The positions are fixed as Space, digest, event, so both statements passed in must list
    // their columns in that order. Swapping digest and event would still run, as both are byte
    // arrays, but would store them in the wrong columns.
    CDBQuery query = CDBQuery::create(statement);
    query.bindValue(0, uintValue(spaceID));
    query.bindValue(1, QVariant(emptyIfNull(eventMD5)));
    query.bindValue(2, QVariant(emptyIfNull(event)));
    // The caller passes the level that belongs to its table, EL_EventFs or EL_EventFsDelayed;
    // statement and level have to be changed together.
    EventLevels::instance()->increaseLevel(spaceID, level);
    return query.execute(nullptr, duplicate);
}

bool CDBAPI::updateEventFsRow(const QString &statement, quint32 id, const QByteArray &event,
                              const QByteArray &eventMD5, bool *updated)
{
    if (updated)
        *updated = false;
    // Here the event comes before the digest and the id is last, unlike in insertEventFsRow. The
    // order follows the SET and WHERE clauses of the two update statements.
    CDBQuery query = CDBQuery::create(statement);
    query.bindValue(0, QVariant(emptyIfNull(event)));
    query.bindValue(1, QVariant(emptyIfNull(eventMD5)));
    query.bindValue(2, uintValue(id));
    qint32 count = -1;
    if (!query.execute(&count))
        return false;
    // Tells a row that was rewritten from an id that no longer exists, for instance because the
    // event was handled and deleted in the meantime.
    if (updated)
        *updated = count > 0;
    // The update is by ID, so one row at most is expected, and a missing row is an accepted
    // outcome. *updated is already set at this point.
    return query.checkRows(CDBQuery::NoneOrSingle);
}

CDBQuery CDBAPI::getEventFsBySpace(quint32 spaceID, int limit)
{
    CDBQuery query = selectWhere(QStringLiteral("tbl_eventfs"), QStringLiteral("SpaceID"), spaceID, limit);
    // The level reflects the rows returned, so it is bounded by the caller's limit whenever one
    // applies.
    EventLevels::instance()->setLevel(spaceID, EventLevels::EL_EventFs, query.resultCount());
    return query;
}

CDBQuery CDBAPI::getEventFsByMD5(quint32 spaceID, const QByteArray &eventMD5)
{
    // A digest may match several rows, which come back with the lowest id first.
    return select(QStringLiteral("SELECT * from tbl_eventfs WHERE SpaceID = ? AND EventMD5 = ? ORDER BY ID ASC"),
                  { uintValue(spaceID), emptyIfNull(eventMD5) });
}

bool CDBAPI::insertEventFs(quint32 spaceID, const QByteArray &event, const QByteArray &eventMD5, bool *duplicate)
{
    return insertEventFsRow(QStringLiteral("INSERT INTO tbl_eventfs (SpaceID, EventMD5, Event) VALUES (?, ?, ?)"),
                            EventLevels::EL_EventFs, spaceID, event, eventMD5, duplicate);
}

bool CDBAPI::updateEventFs(quint32 id, const QByteArray &event, const QByteArray &eventMD5, bool *updated)
{
    return updateEventFsRow(QStringLiteral("UPDATE tbl_eventfs SET Event = ?, EventMD5 = ? WHERE ID = ?"), id, event,
                            eventMD5, updated);
}

bool CDBAPI::deleteEventFs(quint32 id)
{
    return deleteWhere(QStringLiteral("tbl_eventfs"), QStringLiteral("ID"), id);
}

CDBQuery CDBAPI::getEventFsDelayedBySpace(quint32 spaceID, int limit)
{
    CDBQuery query = selectWhere(QStringLiteral("tbl_eventfsdelayed"), QStringLiteral("SpaceID"), spaceID, limit);
    EventLevels::instance()->setLevel(spaceID, EventLevels::EL_EventFsDelayed, query.resultCount());
    return query;
}

CDBQuery CDBAPI::getEventFsDelayedByMD5(quint32 spaceID, const QByteArray &eventMD5)
{
    return select(QStringLiteral("SELECT * from tbl_eventfsdelayed WHERE SpaceID = ? AND EventMD5 = ? ORDER BY ID ASC"),
                  { uintValue(spaceID), emptyIfNull(eventMD5) });
}

bool CDBAPI::insertEventFsDelayed(quint32 spaceID, const QByteArray &event, const QByteArray &eventMD5,
                                  bool *duplicate)
{
    // Same column order as the insert into tbl_eventfs, which insertEventFsRow relies on for its
    // bindings.
    return insertEventFsRow(
        QStringLiteral("INSERT INTO tbl_eventfsdelayed (SpaceID, EventMD5, Event) VALUES (?, ?, ?)"),
        EventLevels::EL_EventFsDelayed, spaceID, event, eventMD5, duplicate);
}

bool CDBAPI::updateEventFsDelayed(quint32 id, const QByteArray &event, const QByteArray &eventMD5, bool *updated)
{
    return updateEventFsRow(QStringLiteral("UPDATE tbl_eventfsdelayed SET Event = ?, EventMD5 = ? WHERE ID = ?"), id,
                            event, eventMD5, updated);
}

bool CDBAPI::deleteEventFsDelayed(quint32 id)
{
    return deleteWhere(QStringLiteral("tbl_eventfsdelayed"), QStringLiteral("ID"), id);
}

// Deletes in batches from one of the two tables. An empty list returns true without running a
// statement. The first failing batch ends the call, and the batches before it stay deleted unless
// the caller holds a transaction around the call.
bool CDBAPI::deleteEventFsRows(const QList<quint32> &ids, bool delayedTable)
{
    // The ids are written into the text (numbers only): a statement whose
    // count of placeholders changes from batch to batch would be prepared
    // anew each time all the same, and would fill the connection's cache of
    // prepared statements.
    const QString head = QStringLiteral("DELETE FROM %1 WHERE ID IN (")
                             .arg(delayedTable ? QStringLiteral("tbl_eventfsdelayed") : QStringLiteral("tbl_eventfs"));
    for (int first = 0; first < ids.size(); first += EventFsDeleteBatch) {
        // end is exclusive and cuts the last batch short. With a batch size of 500, 1200 ids would
        // run as 0 to 499, 500 to 999 and 1000 to 1199.
        const int end = qMin(ids.size(), first + EventFsDeleteBatch);
        QString statement = head;
        // A quint32 has at most 10 digits, as in 4294967295, so 11 characters cover an id and its
        // comma, and the 1 covers the closing bracket. The text then grows without being
        // reallocated.
        statement.reserve(head.size() + 11 * (end - first) + 1);
        for (int i = first; i < end; ++i) {
            if (i > first)
                statement += QLatin1Char(',');
            statement += QString::number(ids.at(i));
        }
        statement += QLatin1Char(')');
        CDBQuery query = CDBQuery::createUnprepared(statement);
        if (!query.execute())
            return false;
    }
    return true;
}

// Looks up many digests in one Space and adds the matching rows to found, keyed by digest. found
// is not cleared first, and after a failure it keeps what earlier batches put there. A digest
// without a row simply has no entry.
bool CDBAPI::findEventFsRows(quint32 spaceID, const QList<QByteArray> &eventMD5s, bool delayedTable,
                             QHash<QByteArray, EventFsRow> &found)
{
    const QString head = QStringLiteral("SELECT ID, EventMD5, Event FROM %1 WHERE SpaceID = ? AND EventMD5 IN (?")
                             .arg(delayedTable ? QStringLiteral("tbl_eventfsdelayed") : QStringLiteral("tbl_eventfs"));
    for (int first = 0; first < eventMD5s.size(); first += MD5LookupBatch) {
        // The last batch takes what is left: 250 digests are asked for as 100, 100 and 50. Full
        // batches share the same text, so only the remainder needs a different statement.
        const int count = qMin(MD5LookupBatch, eventMD5s.size() - first);
        QString statement = head;
        statement.reserve(head.size() + 3 * count);
        // Starts at 1 because head already ends with the first question mark. Three digests give
        // IN (?, ?, ?), and a count of 1 adds nothing.
        for (int i = 1; i < count; ++i)
            statement += QLatin1String(", ?");
        statement += QLatin1Char(')');
        CDBQuery query = CDBQuery::create(statement);
        query.bindValue(0, uintValue(spaceID));
        // Position 0 is the Space, so the digests are shifted by one.
        for (int i = 0; i < count; ++i)
            query.bindValue(i + 1, emptyIfNull(eventMD5s.at(first + i)));
        if (!query.execute())
            return false;
        // Columns are read by position: 0 is ID, 1 is EventMD5 and 2 is Event, in the order of the
        // SELECT in head. If several rows share a digest, insert() replaces the entry and the row
        // read last remains.
        while (query.next())
            found.insert(query.value(1).toByteArray(), { query.value(0).toUInt(), query.value(2).toByteArray() });
    }
    return true;
}

// The answer is in any and the return value tells whether it could be had. On failure any is
// false, so a caller has to look at the result before it concludes that nothing is delayed.
bool CDBAPI::hasEventFsDelayed(quint32 spaceID, bool &any)
{
    any = false;
    CDBQuery query = select(QStringLiteral("SELECT EXISTS (SELECT 1 FROM tbl_eventfsdelayed WHERE SpaceID = ?)"),
                            { uintValue(spaceID) });
    // SELECT EXISTS yields one row holding 0 or 1 even for an empty table, so a missing row means
    // a failure and not a no.
    if (!query.isActive() || !query.next())
        return false;
    any = query.value(0).toInt() != 0;
    return true;
}

// ---- tbl_eventpurge_unpurge -------------------------------------------------

CDBQuery CDBAPI::getEventPurgeUnpurgeBySpace(quint32 spaceID)
{
    CDBQuery query =
        selectWhere(QStringLiteral("tbl_eventpurge_unpurge"), QStringLiteral("SpaceID"), spaceID, PurgeUnpurgeBatch);
    // Bounded by PurgeUnpurgeBatch, so a full level can stand for a longer queue.
    EventLevels::instance()->setLevel(spaceID, EventLevels::EL_EventPurgeUnpurge, query.resultCount());
    return query;
}

bool CDBAPI::insertEventPurgeUnpurge(quint32 spaceID, const QByteArray &resourceID, const QByteArray &event,
                                     const QByteArray &eventMD5, bool *duplicate)
{
    CDBQuery query = prepare(
        QStringLiteral("INSERT INTO tbl_eventpurge_unpurge (SpaceID, ResourceID, EventMD5, Event) VALUES (?, ?, ?, ?)"),
        { uintValue(spaceID), emptyIfNull(resourceID), emptyIfNull(eventMD5), emptyIfNull(event) });
    // Raised before execute(), so a duplicate or a failure raises the level too, until
    // getEventPurgeUnpurgeBySpace sets it anew.
    EventLevels::instance()->increaseLevel(spaceID, EventLevels::EL_EventPurgeUnpurge);
    return query.execute(nullptr, duplicate);
}

bool CDBAPI::setEventPurgeUnpurgeResourceID(quint32 id, const QByteArray &resourceID)
{
    return updateField(QStringLiteral("ResourceID"), id, QStringLiteral("tbl_eventpurge_unpurge"),
                       QVariant(emptyIfNull(resourceID)));
}

// Records the end of a download on every row that waits for this blob, in any Space. Success
// replaces the ResourceID with NULL and failure with a marker. Either way the rows no longer carry
// the blob's id, so a second report for it finds nothing to change.
bool CDBAPI::setEventPurgeUnpurgeDownloadResult(const QByteArray &resourceID, bool succeeded, bool *changed)
{
    if (changed)
        *changed = false;
    // 'failed' is a text literal on purpose: it can never equal a blob id.
    qint32 count = -1;
    // arg() puts in one of two fixed literals; the id itself is bound in three spellings, so rows
    // stored in lower case are found too.
    const bool ok = run(QStringLiteral("UPDATE tbl_eventpurge_unpurge SET ResourceID = %1 WHERE ResourceID IN (?, ?, ?)")
                            .arg(succeeded ? QStringLiteral("NULL") : QStringLiteral("'failed'")),
                        globalIDForms(resourceID), &count);
    // A true result with *changed false means that no row was waiting for this blob.
    if (changed)
        *changed = ok && count > 0;
    return ok;
}

bool CDBAPI::deleteEventPurgeUnpurge(quint32 id)
{
    return deleteWhere(QStringLiteral("tbl_eventpurge_unpurge"), QStringLiteral("ID"), id);
}

bool CDBAPI::deleteEventPurgeUnpurgeBySpace(quint32 spaceID)
{
    return deleteWhere(QStringLiteral("tbl_eventpurge_unpurge"), QStringLiteral("SpaceID"), spaceID);
}

bool CDBAPI::deleteEventPurgeUnpurgeByResourceID(const QByteArray &resourceID)
{
    // Matches the same three spellings as setEventPurgeUnpurgeDownloadResult. Rows whose download
    // result is already recorded no longer hold the id and are not matched.
    return run(QStringLiteral("DELETE FROM tbl_eventpurge_unpurge WHERE ResourceID IN (?, ?, ?)"),
               globalIDForms(resourceID));
}

bool CDBAPI::deleteEventPurgeUnpurgeByMD5(quint32 spaceID, const QByteArray &eventMD5)
{
    // The digest is looked up within one Space only, so an equal event queued for another Space
    // stays.
    return run(QStringLiteral("DELETE FROM tbl_eventpurge_unpurge WHERE SpaceID = ? AND EventMD5 = ?"),
               { uintValue(spaceID), emptyIfNull(eventMD5) });
}
