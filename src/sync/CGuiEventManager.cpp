/*
 * Holds one Space's GUI operations in maps keyed by event ID and moves each between queued,
 * waiting for a download and parked for a retry until finishEvent ends it. An event taken by
 * getNextEvent is in none of these maps while it runs; only its ID in m_EventGroups remains, so
 * the taker has to give it back through eventProcessed, waitForDownload or retryLater. That ID
 * also keeps the group open, and with it the group's path locks. The private helpers that change
 * the maps expect the caller to hold m_Mutex and must not lock it themselves.
 */
#include "sync/CGuiEventManager.h"

#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "db/CDBFile.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CSpacePathLockManager.h"
#include "threading/logging/CLogStream.h"

namespace {

quint32 eventIDOf(const CEvent &event)
{
    return event.getUInt(CEvent::AK_EventID);
}

QByteArray groupOf(const CEvent &event)
{
    return event.header.getEventGroupGlobalID();
}

// Parent path and name joined as the GUI shows them; empty when the row
// could not be read.
QString entryText(const CDBFile &file, bool ok)
{
    // No separator is inserted, so the path has to bring its own trailing one.
    return ok ? file.getPath() + file.getName() : QString();
}

QString fileTextByGlobalID(const CEvent &event)
{
    bool ok = false;
    const CDBFile file = CDBFile::getByGlobalID(event.getByteArray(CEvent::AK_FileGlobalID), &ok);
    return entryText(file, ok);
}

QString fileTextByVersionGlobalID(const CEvent &event)
{
    bool ok = false;
    const CDBFile file = CDBFile::getByVersionGlobalID(event.getByteArray(CEvent::AK_VersionGlobalID), &ok);
    return entryText(file, ok);
}

QString eventEntryText(const CEvent &event)
{
    return event.getString(CEvent::AK_FilePath) + event.getString(CEvent::AK_FileName);
}

} // namespace

CGuiEventManager::CGuiEventManager(CSpace *space)
    : m_Space(space)
{
    CSwitchBoard::registerMetaTypes();
    CSwitchBoard *hub = CSwitchBoard::instance();
    // The connections have to stay queued: the signals are emitted with m_Mutex held, and a slot
    // run directly that called back into a locking method would deadlock.
    bool connect_result = connect(this, &CGuiEventManager::doGuiEventProcessingStarted, hub,
                                  &CSwitchBoard::doGuiEventProcessingStarted, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
    connect_result = connect(this, &CGuiEventManager::doGuiEventProcessingFinished, hub,
                             &CSwitchBoard::doGuiEventProcessingFinished, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
    connect_result = connect(this, &CGuiEventManager::doGuiEventProcessingWaitForDownload, hub,
                             &CSwitchBoard::doGuiEventProcessingWaitForDownload, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
    connect_result = connect(this, &CGuiEventManager::doGuiEventGroupProcessingFinished, hub,
                             &CSwitchBoard::doGuiEventGroupProcessingFinished, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
}

CGuiEventManager::~CGuiEventManager() = default;

quint32 CGuiEventManager::getSpaceID() const
{
    return m_Space ? m_Space->getSpaceID() : 0;
}

// ---- queueing -----------------------------------------------------------------------

void CGuiEventManager::addEvents(const CGuiEventEntryList &items)
{
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        return;
    }
    QMutexLocker locker(&m_Mutex);
    // Declared after the locker and therefore destroyed before it, so the transaction is over by
    // the time another thread can get the mutex.
    CDBTransactionGuard transaction;
    transaction.begin();
    QList<CEvent> added;
    for (const CGuiEventEntry &item : items) {
        if (item.spaceID != m_Space->getSpaceID()) {
            ZQ_ASSERT(false);
            continue;
        }
        // Only events accepted in this call are collected, so a duplicate that was already queued
        // is not failed along with them. The copy is read back from m_Events because that one
        // carries the GUI origin.
        if (addEvent(item.event, item.historyEvent))
            added.append(m_Events.value(eventIDOf(item.event)));
    }
    if (transaction.commit())
        return;
    // The history records of these events are gone with the transaction:
    // none of them may run, and the GUI shows the action as failed.
    ZQ_CRITICAL << "unable to queue the GUI events of Space" << m_Space->getSpaceID();
    for (const CEvent &event : qAsConst(added))
        finishEvent(event, false, false);
}

bool CGuiEventManager::addEvent(const CEvent &event, int historyValue)
{
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        return false;
    }
    const CEvent &ev = event;
    if (!ev.header.isGuiEvent()) {
        ZQ_ASSERT(ev.header.isGuiEvent());
        return false;
    }
    const quint32 eventID = eventIDOf(event);
    // An ID that is queued, waiting or parked is refused before anything is written, so it gets no
    // second history record and does not replace the stored event.
    if (m_Events.contains(eventID) || m_WaitForDownloadEvents.contains(eventID) || m_RetryEvents.contains(eventID))
        return false;
    CEvent queued(event);
    queued.setUInt(CEvent::AK_EventOrigin, CEvent::EO_Gui);
    sHistory()->insertImportEvent(queued, m_Space->getSpaceID(), historyValue);
    m_Events.insert(eventID, queued);
    addGroupEvent(groupOf(queued), eventID);
    // The mutex is still held by addEvents, so a synchroniser woken now blocks in getNextEvent
    // until the commit has succeeded or the events have been failed and removed.
    m_Space->triggerSynchronizer(true);
    return true;
}

int CGuiEventManager::getEventCount() const
{
    QMutexLocker locker(&m_Mutex);
    return m_Events.size();
}

bool CGuiEventManager::hasEvents(int which) const
{
    QMutexLocker locker(&m_Mutex);
    switch (which) {
    // Parked retries do not count, not even for WE_Any; hasRetries reports those.
    case WE_Any:
        return !m_Events.isEmpty() || !m_WaitForDownloadEvents.isEmpty();
    case WE_Queued:
        return !m_Events.isEmpty();
    case WE_Waiting:
        return !m_WaitForDownloadEvents.isEmpty();
    default:
        ZQ_ASSERT(false);
        return false;
    }
}

CEvent CGuiEventManager::getNextEvent()
{
    QMutexLocker locker(&m_Mutex);
    // QMap::firstKey must not be called on an empty map, so this check has to come first.
    if (m_Events.isEmpty())
        return CEvent(CEvent::ET_EndOfStream);
    // QMap sorts by key, so with 12, 7 and 9 queued, 7 is taken first. The group entry stays,
    // which keeps the group unfinished while the event runs.
    const CEvent event = m_Events.take(m_Events.firstKey());
    emit doGuiEventProcessingStarted(groupOf(event), eventIDOf(event), getDisplayInfo(event));
    return event;
}

// ---- finishing ----------------------------------------------------------------------

void CGuiEventManager::eventProcessed(const CEvent &event, bool result)
{
    QMutexLocker locker(&m_Mutex);
    const CEvent &ev = event;
    if (!ev.header.isGuiEvent()) {
        ZQ_ASSERT(ev.header.isGuiEvent());
        return;
    }
    finishEvent(event, result);
}

// Taken by value, so the event stays intact when its map entry is removed below. Removing an ID
// that a map does not hold does nothing, which lets running events and events from any of the maps
// end here alike.
void CGuiEventManager::finishEvent(CEvent event, bool result, bool completeHistory)
{
    const quint32 eventID = eventIDOf(event);
    m_Events.remove(eventID);
    m_RetryEvents.remove(eventID);
    if (m_WaitForDownloadEvents.remove(eventID))
        m_DownloadResourceIDs.remove(eventID);
    if (completeHistory)
        sHistory()->eventComplete(event);
    const QByteArray groupID = groupOf(event);
    emit doGuiEventProcessingFinished(groupID, eventID, result);
    // Comes after the finished signal, so the GUI hears of the last event before it hears that the
    // group is done.
    removeGroupEvent(groupID, eventID);
}

void CGuiEventManager::addGroupEvent(const QByteArray &groupID, quint32 eventID)
{
    // The set is created on the group's first event. addEvents adds a whole user action under one
    // lock, so the group cannot run empty between two of its events.
    m_EventGroups[groupID].insert(eventID);
}

void CGuiEventManager::removeGroupEvent(const QByteArray &groupID, quint32 eventID)
{
    auto group = m_EventGroups.find(groupID);
    // Stops for an unknown group, for an ID already removed and while other events remain, so the
    // unlock below runs once per group. With events 7 and 8, finishing 7 leaves {8} and returns;
    // finishing 8 goes on.
    if (group == m_EventGroups.end() || !group->remove(eventID) || !group->isEmpty())
        return;
    m_EventGroups.erase(group);
    sSpacePathLockManager()->unlockPaths(groupID);
    emit doGuiEventGroupProcessingFinished(groupID);
}

// ---- downloads ----------------------------------------------------------------------

bool CGuiEventManager::waitForDownload(const CEvent &event, const QByteArray &resourceID)
{
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        return false;
    }
    // The lock covers both the download request and the parking. A downloadFinished from another
    // thread thus cannot search m_DownloadResourceIDs before this event is entered there.
    QMutexLocker locker(&m_Mutex);
    // On false the event has been put in no map and still belongs to the caller, who has to finish
    // or park it.
    if (!sSpaceManager()->addDownload(resourceID, true, m_Space->getSpaceID()))
        return false;
    const quint32 eventID = eventIDOf(event);
    if (!m_WaitForDownloadEvents.contains(eventID)) {
        m_WaitForDownloadEvents.insert(eventID, event);
        m_DownloadResourceIDs.insert(eventID, resourceID);
    }
    emit doGuiEventProcessingWaitForDownload(groupOf(event), eventID);
    return true;
}

void CGuiEventManager::downloadFinished(const QByteArray &resourceID, bool success)
{
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        return;
    }
    QMutexLocker locker(&m_Mutex);
    // Several events can wait for the same resource. Their IDs are collected first because the
    // loop below removes entries from the map being searched.
    QList<quint32> eventIDs;
    for (auto it = m_DownloadResourceIDs.constBegin(); it != m_DownloadResourceIDs.constEnd(); ++it) {
        if (it.value() == resourceID)
            eventIDs.append(it.key());
    }
    for (quint32 eventID : qAsConst(eventIDs)) {
        m_DownloadResourceIDs.remove(eventID);
        if (!m_WaitForDownloadEvents.contains(eventID))
            continue;
        const CEvent event = m_WaitForDownloadEvents.take(eventID);
        if (success) {
            // The event returns under its old ID and so regains its place: 7 runs before a queued
            // 9. It skips addEvent, since its history record and group entry already exist.
            m_Events.insert(eventID, event);
            m_Space->triggerSynchronizer(true);
        } else {
            finishEvent(event, false);
        }
    }
}

QMap<quint32, QByteArray> CGuiEventManager::getDownloadResourceIDs() const
{
    QMutexLocker locker(&m_Mutex);
    return m_DownloadResourceIDs;
}

// ---- aborting and clearing ------------------------------------------------------------

void CGuiEventManager::abortEvents(const CGuiEventEntryList &items)
{
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        return;
    }
    QMutexLocker locker(&m_Mutex);
    CDBTransactionGuard transaction;
    // One transaction spans the history updates of all items. A failed commit is only logged, as
    // the events have by then left the maps and been reported as finished.
    transaction.begin();
    for (const CGuiEventEntry &item : items) {
        if (item.spaceID != m_Space->getSpaceID()) {
            ZQ_ASSERT(false);
            continue;
        }
        const CEvent &ev = item.event;
        if (!ev.header.isGuiEvent()) {
            ZQ_ASSERT(ev.header.isGuiEvent());
            continue;
        }
        finishEvent(item.event, false);
    }
    if (!transaction.commit())
        ZQ_CRITICAL << "unable to complete the aborted GUI events of Space" << m_Space->getSpaceID();
}

void CGuiEventManager::clear()
{
    QMutexLocker locker(&m_Mutex);
    // Each loop ends because finishEvent removes the entry just read. An event that is running at
    // this moment is in none of the maps and is left to its own eventProcessed.
    while (!m_Events.isEmpty()) {
        const CEvent event = m_Events.first();
        finishEvent(event, false);
    }
    while (!m_WaitForDownloadEvents.isEmpty()) {
        const CEvent event = m_WaitForDownloadEvents.first();
        finishEvent(event, false);
    }
    while (!m_RetryEvents.isEmpty()) {
        const CEvent event = m_RetryEvents.first();
        finishEvent(event, false);
    }
    m_DownloadResourceIDs.clear();
}

void CGuiEventManager::retryLater(const CEvent &event)
{
    QMutexLocker locker(&m_Mutex);
    // The group entry is untouched, so the group's paths stay locked while the event is parked.
    m_RetryEvents.insert(eventIDOf(event), event);
}

bool CGuiEventManager::requeueRetries()
{
    QMutexLocker locker(&m_Mutex);
    if (m_RetryEvents.isEmpty())
        return false;
    // Events go back under their old IDs, ahead of later ones. The synchroniser is not triggered
    // here; the return value tells the caller whether there is work to run.
    for (auto retry = m_RetryEvents.cbegin(); retry != m_RetryEvents.cend(); ++retry)
        m_Events.insert(retry.key(), retry.value());
    m_RetryEvents.clear();
    return true;
}

bool CGuiEventManager::hasRetries() const
{
    QMutexLocker locker(&m_Mutex);
    return !m_RetryEvents.isEmpty();
}

// ---- display texts ------------------------------------------------------------------

QString CGuiEventManager::getDisplayInfo(const CEvent &event) const
{
    // Must not lock m_Mutex, because getNextEvent calls this while holding it. The two flags tell
    // the moves apart: only the target trashed reads as trashing, only the source as untrashing,
    // and equal flags as a plain move.
    const bool sourceTrashed = event.getBool(CEvent::AK_SourceTrashed);
    const bool targetTrashed = event.getBool(CEvent::AK_TargetTrashed);
    switch (event.getEventType()) {
    case CEvent::ET_MoveFile:
        if (sourceTrashed && !targetTrashed)
            return tr("Untrashing File: %1").arg(fileTextByGlobalID(event));
        if (!sourceTrashed && targetTrashed)
            return tr("Trashing File: %1").arg(fileTextByGlobalID(event));
        // File events carry just a global ID, so the text comes from the database at the time of
        // the call, and an unreadable row leaves the part after the colon empty. Folder events
        // bring path and name themselves, which for a move are the old ones.
        return tr("Moving File: %1").arg(fileTextByGlobalID(event));
    case CEvent::ET_DeleteFileVersion:
        return tr("Deleting File Version: %1").arg(fileTextByVersionGlobalID(event));
    case CEvent::ET_SetCurrentFileVersion:
        return tr("Changing Current Version of File: %1").arg(fileTextByVersionGlobalID(event));
    case CEvent::ET_CreateDirectory:
        return tr("Creating Folder: %1").arg(eventEntryText(event));
    case CEvent::ET_MoveDirectory:
        if (sourceTrashed && !targetTrashed)
            return tr("Untrashing Folder: %1").arg(eventEntryText(event));
        if (!sourceTrashed && targetTrashed)
            return tr("Trashing Folder: %1").arg(eventEntryText(event));
        return tr("Moving Folder: %1").arg(eventEntryText(event));
    case CEvent::ET_DeleteDirectory:
        return tr("Deleting Folder: %1").arg(eventEntryText(event));
    case CEvent::ET_SetPublishData:
        return event.getBool(CEvent::AK_VersionPublished)
            ? tr("Publishing File Version: %1").arg(event.getString(CEvent::AK_VersionPublishName))
            : tr("Unpublishing File Version: %1").arg(event.getString(CEvent::AK_VersionPublishName));
    case CEvent::ET_SetCommentData:
        return event.getBool(CEvent::AK_Commented)
            ? tr("Adding Comment for File: %1").arg(fileTextByVersionGlobalID(event))
            : tr("Removing Comment for File: %1").arg(fileTextByVersionGlobalID(event));
    case CEvent::ET_PurgeFile:
        return tr("Removing File: %1").arg(fileTextByGlobalID(event));
    case CEvent::ET_PurgeDirectory:
        return tr("Removing Folder: %1").arg(eventEntryText(event));
    case CEvent::ET_UnPurgeFileVersion:
        return tr("Restoring File: %1").arg(fileTextByGlobalID(event));
    case CEvent::ET_UnPurgeDirectory:
        return tr("Restoring Folder: %1").arg(eventEntryText(event));
    case CEvent::ET_ImportFileVersion:
        return tr("Copying File: %1").arg(event.getString(CEvent::AK_ImportPathAndName));
    case CEvent::ET_ExportFileVersion:
        return tr("Exporting File: %1").arg(event.getString(CEvent::AK_ExportPathAndName));
    default:
        // Types without a text give an empty string, and getNextEvent still reports such an event
        // as started.
        return QString();
    }
}
