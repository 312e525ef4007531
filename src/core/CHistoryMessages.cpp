// The history's in-memory side: the bounded record cache, the messages of
// the history view, the selection of the view's best records and the
// in-progress counters. Everything here is guarded by m_MessageMutex.

#include "core/CHistory.h"

#include <QVector>
#include <algorithm>

#include "core/CHistoryMessage.h"
#include "db/CDBAPI.h"
#include "threading/logging/CLogStream.h"

// Depends on m_SortedMessages being ordered by search key, which holds because a message's search
// key does not change after construction. The result is the first message not before the key, or
// the end, so it serves both as a possible hit and as the place for a new message. The caller
// holds m_MessageMutex and must not change the list while it uses the iterator.
CHistory::MessageIterator CHistory::lowerBoundOf(const CHistoryMessage::Key &key)
{
    return std::lower_bound(m_SortedMessages.begin(), m_SortedMessages.end(), key,
                            [](CHistoryMessage *message, const CHistoryMessage::Key &probe) {
                                return CHistoryMessage::compareKeys(message->searchKey(), probe) < 0;
                            });
}

// The search alone does not tell a hit from an insertion place. The end is tested first because it
// cannot be dereferenced.
bool CHistory::isMessageOf(MessageIterator position, const CHistoryMessage::Key &key)
{
    return position != m_SortedMessages.end() && CHistoryMessage::compareKeys((*position)->searchKey(), key) == 0;
}

CHistory::MessageIterator CHistory::findMessageOf(const CHistoryRecordPtr &record)
{
    const CHistoryMessage::Key key(record->getSpaceID(), record->getSubject());
    const MessageIterator position = lowerBoundOf(key);
    return isMessageOf(position, key) ? position : m_SortedMessages.end();
}

// Takes a record into the cache, the selection, the messages and the progress counters under one
// lock. With isUpdate false the record was merely loaded: it gets no update number and leaves an
// existing message as it is. Callers go on with the returned object, which is the one the cache
// holds, not necessarily the one they passed.
CHistoryRecordPtr CHistory::updateMessageList(const CHistoryRecordPtr &record, bool isUpdate)
{
    CHistoryRecordPtr kept = record;
    quint32 historyID;
    {
        QMutexLocker locker(&m_MessageMutex);
        historyID = record->getHistoryID();
        const auto cached = m_Records.constFind(historyID);
        const bool isCached = cached != m_Records.constEnd();
        // The cached object wins, so an id has one shared object. This also settles the case of
        // two threads loading the same record at once in getRecord().
        if (isCached)
            kept = cached.value();

        // A transfer's last activity counts as the record's activity.
        const QByteArray resourceID = kept->getResourceID();
        if (!resourceID.isEmpty()) {
            double transferTime = 0.0;
            bool hasTransfer = false;
            {
                // Taken while m_MessageMutex is held; code that needs both must keep this order,
                // or two threads could block each other. The time is copied out so that the
                // transfer lock is released before the record is touched.
                QMutexLocker transferLocker(&m_TransferMutex);
                const auto download = m_Downloads.constFind(resourceID);
                if (download != m_Downloads.constEnd()) {
                    hasTransfer = true;
                    transferTime = download->m_Time;
                } else {
                    const auto upload = m_Uploads.constFind(resourceID);
                    if (upload != m_Uploads.constEnd()) {
                        hasTransfer = true;
                        transferTime = upload->m_Time;
                    }
                }
            }
            if (hasTransfer)
                kept->touchLastActiveTime(transferTime);
        }

        auto countUpdate = [&] {
            ++m_UpdateCounter;
            kept->setUpdateSequence(m_UpdateCounter);
            // A changed record may change its place in any sort order.
            if (!m_SelectedList.isDirty() && m_SelectedList.contains(historyID))
                m_SelectedList.setDirty();
        };
        if (kept->getInfo().matchesFilter(m_Filter, m_FilterText)) {
            bool insert = false;
            bool skip = false;
            // Column 5 goes with ordering records by last activity, see getFilteredMessageIDs().
            // There a merely loaded record stays out of the selection, while an updated one is
            // taken out and put in again at its new place.
            if (m_SelectedList.getSortColumn() == 5) {
                if (!isUpdate) {
                    skip = true;
                } else {
                    // Comes before countUpdate(), which then no longer finds the record in the
                    // selection and does not mark the whole list dirty.
                    m_SelectedList.remove(kept);
                    insert = true;
                }
            } else {
                insert = m_SelectedList.isCandidate(kept);
            }
            if (!skip) {
                if (isUpdate)
                    countUpdate();
                if (insert)
                    m_SelectedList.insert(kept);
            }
        } else if (isUpdate) {
            // An update hidden by the filter counts as well: trimRecordCache() must see the record
            // as recent, and a selected record that stopped matching must make the selection
            // dirty.
            countUpdate();
        }

        if (!isCached)
            m_Records.insert(historyID, kept);

        // A new message goes where the search for one ended: its key is
        // the record's.
        const CHistoryMessage::Key key(kept->getSpaceID(), kept->getSubject());
        const MessageIterator position = lowerBoundOf(key);
        if (isMessageOf(position, key)) {
            if (isUpdate) {
                (*position)->addRecord(kept);
                emit doHistoryMessageChanged((*position)->getMessageID());
            }
        } else {
            // A message made anew for the same key gets a new id, so an id kept from a deleted one
            // does not lead to it.
            ++m_MessageCounter;
            CHistoryMessage *created = new CHistoryMessage(m_MessageCounter, m_SortEventsByStartTime.load(), kept, this);
            // Keeps the list sorted as long as nothing changes it between the search above and
            // this line.
            m_SortedMessages.insert(position, created);
            m_MessageIDMap.insert(m_MessageCounter, created);
            emit doHistoryMessageAdded(m_MessageCounter);
        }
        // Locks m_MessageMutex a second time in this thread, so that mutex has to be recursive.
        updateInProgress(kept);
    }
    // Sent after this call has given up its lock, unlike the message signals above, whose directly
    // connected slots run with the mutex held.
    emit doHistoryRecordChanged(historyID);
    return kept;
}

// The database is read without this function holding the mutex, so that a slow read does not stop
// other users of the cache. An id without a row gives a new, empty record instead of null; it is
// not cached, so the next call asks the database again.
CHistoryRecordPtr CHistory::getRecord(quint32 historyID)
{
    {
        QMutexLocker locker(&m_MessageMutex);
        const auto cached = m_Records.constFind(historyID);
        if (cached != m_Records.constEnd())
            return cached.value();
    }
    const CHistoryRecordPtr loaded = loadRecord(historyID);
    if (!loaded)
        return CHistoryRecord::create(this);
    return updateMessageList(loaded, false);
}

// One row by its key, read by position through a statement prepared once
// per connection; the Space is checked here, so the statement's text never
// changes with the Spaces.
CHistoryRecordPtr CHistory::loadRecord(quint32 historyID)
{
    if (historyID == 0)
        return CHistoryRecordPtr();
    CHistoryRecordPtr loaded;
    {
        CDBAPI api;
        CDBQuery row = api.getHistoryRecordRow(historyID);
        if (!row.isActive() || !row.next())
            return CHistoryRecordPtr();
        loaded = CHistoryRecord::create(this);
        loaded->readFromRow(historyID, row);
    }
    // Without Spaces the id list reads "0" (joinIdList), as it did in SQL.
    const QList<quint32> known = currentSpaceIDs();
    // With Spaces 3 and 5 known, a row of Space 4 is treated as missing.
    const bool isKnown = known.isEmpty() ? loaded->getSpaceID() == 0 : known.contains(loaded->getSpaceID());
    return isKnown ? loaded : CHistoryRecordPtr();
}

bool CHistory::hasRecord(quint32 historyID)
{
    QMutexLocker locker(&m_MessageMutex);
    return m_Records.contains(historyID);
}

void CHistory::removeRecord(quint32 history_id, bool alsoInProgress)
{
    QMutexLocker locker(&m_MessageMutex);
    const auto cached = m_Records.find(history_id);
    if (cached != m_Records.end()) {
        // A copy of the pointer: removing the cache entry below invalidates the iterator, and the
        // selection still needs the record after that.
        const CHistoryRecordPtr record = cached.value();
        const MessageIterator message = findMessageOf(record);
        if (message != m_SortedMessages.end())
            removeRecordFromMessage(message, record);
        m_Records.remove(history_id);
        m_SelectedList.remove(record);
    }
    ZQ_ASSERT(!m_SelectedList.contains(history_id));
    // trimRecordCache() passes false here, so a running transfer is still counted after its record
    // has left the cache.
    if (alsoInProgress)
        removeInProgress(history_id);
}

void CHistory::removeRecordFromMessage(MessageIterator it, const CHistoryRecordPtr &record)
{
    ZQ_ASSERT(it != m_SortedMessages.end());
    if (it == m_SortedMessages.end())
        return;
    bool found = false;
    bool wasLast = false;
    (*it)->removeRecord(record, found, wasLast);
    // The message of this key may exist without holding the record; then nothing changes and no
    // signal is sent.
    if (!found)
        return;
    const quint32 messageID = (*it)->getMessageID();
    if (!wasLast) {
        emit doHistoryMessageChanged(messageID);
        return;
    }
    // Sent while the message is still in the map, so a directly connected slot can look it up one
    // last time.
    emit doHistoryMessageDeleted(messageID);
    MessageIterator i = it;
    ZQ_ASSERT(i != m_SortedMessages.end());
    ZQ_ASSERT(m_MessageIDMap.contains((*i)->getMessageID()));
    // The map entry goes before the object, so that no lookup by id meets a deleted message. The
    // list owns its messages through raw pointers, hence the explicit delete, and the caller's
    // iterator is invalid after the erase.
    m_MessageIDMap.remove(messageID);
    delete *i;
    m_SortedMessages.erase(i);
}

void CHistory::trimRecordCache()
{
    QMutexLocker locker(&m_MessageMutex);
    if (m_Records.size() <= MaxCachedRecords)
        return;
    // The test keeps the unsigned subtraction from wrapping while there are few updates. If
    // RecentUpdates were 100, a counter of 250 would give 150 and protect the records numbered 151
    // to 250; a counter of 80 gives 0, and only records numbered 0 can go.
    const quint32 threshold = m_UpdateCounter > quint32(RecentUpdates) ? m_UpdateCounter - RecentUpdates : 0;
    // The ids first, in the cache's own order, then the removals: a removal
    // touches no other record, so this trims what a walk over a copy would.
    const int excess = m_Records.size() - TrimmedRecords;
    QVector<quint32> trimmed;
    trimmed.reserve(excess);
    // Ends early once enough ids are found. When too many records are recent or selected it finds
    // fewer, and the cache stays above TrimmedRecords.
    for (auto it = m_Records.constBegin(); it != m_Records.constEnd() && trimmed.size() < excess; ++it) {
        if (it.value()->getUpdateSequence() <= threshold && !m_SelectedList.contains(it.key()))
            trimmed.append(it.key());
    }
    for (quint32 id : qAsConst(trimmed))
        removeRecord(id, false);
}

// Moves a record between upload, download and neither, keeping the two counters equal to the
// entries of each side. A stored entry has one of the two directions, so its removal always has a
// counter to lower. A finished download lowers the download counter and loses its entry; one that
// turns into an upload lowers that counter, raises the other and overwrites its entry.
void CHistory::updateInProgress(const CHistoryRecordPtr &record)
{
    QMutexLocker locker(&m_MessageMutex);
    const quint32 id = record->getHistoryID();
    const int direction = History::transferDirection(record->getEffectiveStatus());
    auto addTo = [&](int side) {
        if (side == History::TD_Upload)
            ++m_UploadCount;
        else
            ++m_DownloadCount;
        m_InProgress.insert(id, InProgress { side, record->getSpaceID() });
    };
    const auto present = m_InProgress.constFind(id);
    if (present == m_InProgress.constEnd()) {
        if (direction != History::TD_None)
            addTo(direction);
    } else if (present->m_Direction != direction) {
        const int old = present->m_Direction;
        if (old == History::TD_Upload)
            --m_UploadCount;
        else if (old == History::TD_Download)
            --m_DownloadCount;
        else
            ZQ_ASSERT(false);
        if (direction == History::TD_None)
            m_InProgress.remove(id);
        else
            addTo(direction);
    }
    ZQ_ASSERT(m_InProgress.size() == m_UploadCount + m_DownloadCount);
    wakeCountTimer();
}

void CHistory::recountInProgress()
{
    QMutexLocker locker(&m_MessageMutex);
    int uploads = 0;
    int downloads = 0;
    for (auto it = m_InProgress.begin(); it != m_InProgress.end();) {
        const auto cached = m_Records.constFind(it.key());
        // An entry whose record has left the cache keeps its stored direction, as there is no
        // record to ask.
        if (cached != m_Records.constEnd())
            it->m_Direction = History::transferDirection(cached.value()->getEffectiveStatus());
        if (it->m_Direction == History::TD_Upload)
            ++uploads;
        else if (it->m_Direction == History::TD_Download)
            ++downloads;
        if (it->m_Direction == History::TD_None)
            it = m_InProgress.erase(it);
        else
            ++it;
    }
    // Stored once at the end, because the getters read the counters without the mutex and would
    // otherwise see a half-finished count.
    m_UploadCount = uploads;
    m_DownloadCount = downloads;
    wakeCountTimer();
}

void CHistory::removeInProgress(quint32 historyID)
{
    QMutexLocker locker(&m_MessageMutex);
    const auto present = m_InProgress.constFind(historyID);
    if (present != m_InProgress.constEnd()) {
        if (present->m_Direction == History::TD_Upload)
            --m_UploadCount;
        else if (present->m_Direction == History::TD_Download)
            --m_DownloadCount;
        else
            ZQ_ASSERT(false);
        m_InProgress.remove(historyID);
    }
    ZQ_ASSERT(m_InProgress.size() == m_UploadCount + m_DownloadCount);
    wakeCountTimer();
}

void CHistory::closeSpaceInProgress(quint32 spaceID)
{
    QList<CHistoryRecordPtr> records;
    {
        CDBAPI api;
        CDBQuery query = api.getHistoryOfSpace(spaceID, 0);
        // The rows become new record objects, apart from the cached ones, and the query has ended
        // before the first of them is changed.
        while (query.isActive() && query.next()) {
            CHistoryRecordPtr record = CHistoryRecord::create(this);
            record->readFromQuery(query);
            records.append(record);
        }
    }
    for (const CHistoryRecordPtr &record : records) {
        int closing = record->getFinalStatus();
        if (closing == History::H_S_UNKNOWN)
            closing = History::H_S_UPLOAD_FAILED;
        // Changes just the status: a time of 0.0 does not move the last activity back, and ids of
        // 0 and null strings mean "keep".
        record->updateStatus(closing, 0.0, 0, 0, QString(), QString());
        QMutexLocker locker(&m_MessageMutex);
        updateInProgress(record);
    }
}

void CHistory::removeSpaceMessages(quint32 spaceID)
{
    removeSpaceTransfers(spaceID);
    QMutexLocker locker(&m_MessageMutex);
    // The walk needs a copy, since removing from m_Records would invalidate its iterators. Qt
    // containers share their data until one side changes, so the copy itself costs little.
    const QHash<quint32, CHistoryRecordPtr> records = m_Records;
    for (auto it = records.constBegin(); it != records.constEnd(); ++it) {
        if (it.value()->getSpaceID() != spaceID)
            continue;
        m_SelectedList.remove(it.value());
        removeInProgress(it.key());
        m_Records.remove(it.key());
    }
    // A record trimmed from the cache while in progress is counted still;
    // its Space's entries go all the same.
    for (auto it = m_InProgress.begin(); it != m_InProgress.end();) {
        if (it->m_SpaceID == spaceID)
            it = m_InProgress.erase(it);
        else
            ++it;
    }
    // The loop above erased entries without lowering the counters, so they are counted afresh.
    recountInProgress();
    // Runs backwards, so removeAt() does not shift the indexes still to come. Messages that are no
    // longer valid go too, whatever their Space.
    for (int i = m_SortedMessages.size() - 1; i >= 0; --i) {
        CHistoryMessage *message = m_SortedMessages.at(i);
        if (message->isValid() && message->getSpaceID() != spaceID)
            continue;
        const quint32 messageID = message->getMessageID();
        emit doHistoryMessageDeleted(messageID);
        m_MessageIDMap.remove(messageID);
        m_SortedMessages.removeAt(i);
        delete message;
    }
}

QList<quint32> CHistory::getFilteredMessageIDs(int filter, const QString &text, int sortColumn, int sortOrder)
{
    QList<quint32> ids;
    bool changed;
    {
        QMutexLocker locker(&m_MessageMutex);
        changed = m_SelectedList.setSort(sortColumn, sortOrder);
        if (filter != m_Filter || text != m_FilterText) {
            m_Filter = filter;
            m_FilterText = text;
            m_SelectedList.clear();
            changed = true;
        }
        // Set before the loop below, because the messages sort themselves by this flag when the
        // filter reads them. Other columns leave the record order as it was.
        if (sortColumn == 3)
            m_SortEventsByStartTime.store(true);
        else if (sortColumn == 5)
            m_SortEventsByStartTime.store(false);
        for (CHistoryMessage *message : qAsConst(m_SortedMessages)) {
            if (message->matchesFilter(filter, text))
                ids.append(message->getMessageID());
        }
    }
    if (changed)
        m_FilterTask.scheduleAsap(1, false);
    return ids;
}

CHistoryMessageInfo CHistory::getHistoryMessage(quint32 messageID)
{
    QMutexLocker locker(&m_MessageMutex);
    CHistoryMessage *message = m_MessageIDMap.value(messageID);
    // An unknown id gives a default summary with history id 0.
    return message ? message->getInfo() : CHistoryMessageInfo();
}

CHistory::Filter CHistory::getFilter()
{
    QMutexLocker locker(&m_MessageMutex);
    Filter filter;
    filter.m_Filter = m_Filter;
    filter.m_Text = m_FilterText;
    filter.m_SortColumn = m_SelectedList.getSortColumn();
    filter.m_SortOrder = m_SelectedList.getSortOrder();
    return filter;
}

// Read without the mutex through the atomic counter. Upload and download counts fetched one after
// the other may therefore belong to different moments.
int CHistory::getUploadCount()
{
    return m_UploadCount.load();
}

int CHistory::getDownloadCount()
{
    return m_DownloadCount.load();
}

int CHistory::getCachedRecordCount()
{
    QMutexLocker locker(&m_MessageMutex);
    return m_Records.size();
}

QList<CHistoryRecordPtr> CHistory::getSelectedRecords()
{
    QMutexLocker locker(&m_MessageMutex);
    return m_SelectedList.getRecords();
}

quint32 CHistory::getUpdateCounter()
{
    QMutexLocker locker(&m_MessageMutex);
    return m_UpdateCounter;
}
