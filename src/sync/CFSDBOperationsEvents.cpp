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

bool isFileCreatedOrModified(const CEvent &event)
{
    const quint32 type = event.getEventType();
    return (type == CEvent::ET_FS_FileCreated || type == CEvent::ET_FS_FileModified)
        && !event.getBool(CEvent::AK_FS_IsDirectory);
}

// A digest lookup finds at most one row: the unique key holds it.
bool checkSingleRow(CDBQuery &query)
{
    if (!query.isActive())
        return false;
    if (query.checkRows(CDBQuery::NoneOrSingle))
        return true;
    zqPrintAssert("query.checkRows(CDBQuery::NoneOrSingle)", __FILE__, __LINE__);
    return false;
}

struct StoredEventRow
{
    quint32 id;
    QByteArray event;
};

} // namespace

// ---- storing events -----------------------------------------------------------

bool CFSDBOperations::insertFSEvents(const QList<CEvent> &events, bool scheduleTasks, bool delayed)
{
    if (events.isEmpty())
        return true;
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        return false;
    }
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    quint32 lastTrigger = 1;
    int stored = 0;
    for (const CEvent &event : events) {
        if (!canContinue())
            return false;
        if (!storeFSEvent(event, scheduleTasks, delayed, &lastTrigger))
            return false;
        ++stored;
        if (stored % EventBatchSize == 0 && stored < events.size() && !guard.commitAndBegin())
            return false;
    }
    if (!guard.commit())
        return false;
    if (scheduleTasks && lastTrigger == 0) {
        // No transaction took the trigger: start the archivers directly.
        if (m_Space->isArchivingPossible())
            m_Space->scheduleTaskAsap(CTask::TT_Archiver);
        m_Space->triggerDelayedArchiver();
    }
    return true;
}

bool CFSDBOperations::storeFSEvent(CEvent event, bool scheduleTasks, bool delayed, quint32 *lastTrigger)
{
    const quint32 spaceID = m_Space->getSpaceID();
    const QByteArray eventMD5 = event.identityMD5();
    if (eventMD5.isEmpty()) {
        ZQ_CRITICAL << "cannot build the identity of" << event.toString();
        return false;
    }
    CDBAPI api;
    // A file's creation or change that already waits in the delayed table
    // stays there, newer content and all.
    if (isFileCreatedOrModified(event)) {
        CDBQuery query = api.getEventFsDelayedByMD5(spaceID, eventMD5);
        if (!checkSingleRow(query))
            return false;
        if (query.next()) {
            if (!mergeIntoRow(query, event, true))
                return false;
            queueArchiverTrigger(CTask::TT_DelayedArchiver, scheduleTasks, lastTrigger);
            return true;
        }
    }
    CDBQuery query = api.getEventFsByMD5(spaceID, eventMD5);
    if (!checkSingleRow(query))
        return false;
    if (query.next()) {
        if (!mergeIntoRow(query, event, false))
            return false;
        queueArchiverTrigger(CTask::TT_Archiver, scheduleTasks, lastTrigger);
        return true;
    }
    if (!history()->insertEventFs(event, spaceID)) {
        ZQ_CRITICAL << "history()->insertEventFs failed";
        return false;
    }
    QByteArray md5;
    const QByteArray event_data = event.toBinaryWithIdentity(md5);
    if (event_data.isEmpty()) {
        ZQ_ASSERT(!event_data.isEmpty());
        return false;
    }
    bool duplicate = false;
    const bool inserted = delayed ? api.insertEventFsDelayed(spaceID, event_data, md5, &duplicate)
                                  : api.insertEventFs(spaceID, event_data, md5, &duplicate);
    if (!inserted)
        return false;
    if (duplicate && !history()->eventComplete(event)) {
        ZQ_CRITICAL << "history()->eventComplete failed";
        return false;
    }
    queueArchiverTrigger(delayed ? CTask::TT_DelayedArchiver : CTask::TT_Archiver, scheduleTasks, lastTrigger);
    return true;
}

bool CFSDBOperations::mergeIntoRow(CDBQuery &query, CEvent &event, bool delayedTable)
{
    const quint32 id = query.getUInt(QStringLiteral("ID"));
    CEvent stored;
    if (!stored.fromBinary(query.getByteArray(QStringLiteral("Event")))) {
        ZQ_CRITICAL << "cannot read the waiting event of row" << id;
        return false;
    }
    // The row keeps its place in the queue and its history record and takes
    // the newer content.
    event.setUInt(CEvent::AK_EventID, id);
    event.setUInt(CEvent::AK_EventOrigin, CEvent::EO_Internal);
    event.header.setHistoryID(stored.getUInt(CEvent::AK_HistoryID));
    QByteArray md5;
    const QByteArray event_data = event.toBinaryWithIdentity(md5);
    if (event_data.isEmpty()) {
        ZQ_ASSERT(!event_data.isEmpty());
        return false;
    }
    CDBAPI api;
    return delayedTable ? api.updateEventFsDelayed(id, event_data, md5) : api.updateEventFs(id, event_data, md5);
}

void CFSDBOperations::queueArchiverTrigger(quint32 taskBit, bool scheduleTasks, quint32 *lastTrigger)
{
    if (!scheduleTasks)
        return;
    const bool taken = CDBCommitTrigger::addToTransaction(
        new CDBScheduleTaskCommitTrigger(taskBit, CDBScheduleTaskCommitTrigger::M_Asap, m_Space->getSpaceID()));
    *lastTrigger = taken ? 1 : 0;
}

bool CFSDBOperations::scheduleCreateFileVersion(const CPath &path)
{
    FSDB_REQUIRE_SPACE();
    const CPath root = m_Space->getSpaceRoot();
    CPath full = root;
    full += path;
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
    event.setUInt64(CEvent::AK_FS_NewFSID, quint64(record.getFSID()));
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
    if (eventID == 0) {
        ZQ_CRITICAL << "event without its row:" << ev.toString();
        return false;
    }
    const quint32 spaceID = m_Space->getSpaceID();
    {
        CDBTransactionGuard guard;
        if (!guard.begin())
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
        CDBAPI api;
        const bool deleted = fromDelayedTable ? api.deleteEventFsDelayed(eventID) : api.deleteEventFs(eventID);
        if (!deleted) {
            ZQ_CRITICAL << (fromDelayedTable ? "deleteEventFsDelayed failed" : "deleteEventFs failed");
            return false;
        }
        if (!history()->eventComplete(ev)) {
            ZQ_CRITICAL << "history()->eventComplete failed";
            return false;
        }
        if (!guard.commit())
            return false;
    }
    const quint32 spaceID = m_Space->getSpaceID();
    if (fromDelayedTable && isFileCreatedOrModified(ev))
        signalDelayedEventInfo(ev, spaceID, false);
    if (m_Space->hasRescanErrors())
        m_Space->unsetRescanError(m_Task, ev.identityMD5());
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
    if (!guard.begin())
        return false;
    CDBAPI api;
    QList<StoredEventRow> rows;
    {
        CDBQuery query = fromDelayedTable ? api.getEventFsDelayedBySpace(spaceID, 0) : api.getEventFsBySpace(spaceID, 0);
        if (!query.isActive())
            return false;
        while (query.next())
            rows.append({ query.getUInt(QStringLiteral("ID")), query.getByteArray(QStringLiteral("Event")) });
    }
    for (const StoredEventRow &row : qAsConst(rows)) {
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
        event.setUInt(CEvent::AK_EventID, row.id);
        event.setUInt(CEvent::AK_EventOrigin, CEvent::EO_Internal);
        if (!history()->eventComplete(event)) {
            ZQ_CRITICAL << "history()->eventComplete failed";
            return false;
        }
    }
    return guard.commit();
}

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
