// The history's tables of the uploads and downloads under way: queueing,
// progress, the end of a transfer and the effective states they lend to the
// history events of their resource. No statement runs and no other lock is
// taken while the transfer mutex is held.

#include "core/CHistory.h"
#include "core/ITransferAbort.h"

#include <QMetaObject>

#include "core/CGlobalLocker.h"
#include "core/CHistoryEventLocker.h"
#include "db/CDBAPI.h"
#include "db/CDBGlobal.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "threading/logging/CLogStream.h"

// Works as a ladder: without a positive done and total the answer is 0, at or past the total it is
// 100, and the rest is cut to a whole number. 999 of 1000 gives 99, and 1200 of 1000 still gives
// 100. The first test also keeps the division away from a zero total.
int CHistory::TransferEntry::percentage() const
{
    if (m_Done <= 0 || m_Total <= 0)
        return 0;
    if (m_Done >= m_Total)
        return 100;
    return static_cast<int>(static_cast<double>(m_Done) / static_cast<double>(m_Total) * 100.0);
}

void CHistory::blobUploadQueued(quint32 spaceID, const QByteArray &blobGlobalID, double queuedTime)
{
    addUpload(spaceID, blobGlobalID, queuedTime);
}

// Puts a waiting entry into the given table, with m_Running left at its default, and then
// refreshes the events of the resource. The inner block ends the lock before refreshResource is
// called, so keep that call outside it.
void CHistory::addTransfer(QHash<QByteArray, TransferEntry> &table, quint32 spaceID, const QByteArray &resourceID,
                           double time)
{
    {
        QMutexLocker locker(&m_TransferMutex);
        // The first entry wins: queueing a resource again keeps its time, its progress and a
        // running state, and skips the refresh because nothing changed.
        if (table.contains(resourceID))
            return;
        TransferEntry entry;
        entry.m_SpaceID = spaceID;
        entry.m_Time = time;
        table.insert(resourceID, entry);
    }
    refreshResource(resourceID);
}

void CHistory::addUpload(quint32 spaceID, const QByteArray &resourceID, double time)
{
    addTransfer(m_Uploads, spaceID, resourceID, time);
}

void CHistory::addDownload(quint32 spaceID, const QByteArray &resourceID, double time)
{
    addTransfer(m_Downloads, spaceID, resourceID, time);
}

// Marks a transfer as running, whether or not it was queued before. A missing entry is created
// here with its space; an existing one keeps the space it was queued with. The time is replaced by
// the start time in both cases.
void CHistory::startTransfer(QHash<QByteArray, TransferEntry> &table, quint32 spaceID, const QByteArray &resourceID,
                             QObject *transfer)
{
    {
        QMutexLocker locker(&m_TransferMutex);
        auto entry = table.find(resourceID);
        if (entry == table.end()) {
            // insert returns the iterator of the new entry, so the lines below treat a found and a
            // created entry alike.
            entry = table.insert(resourceID, TransferEntry());
            entry->m_SpaceID = spaceID;
        }
        entry->m_Time = CDBGlobal::currentMSecsAsDouble();
        entry->m_Running = true;
        // A null transfer leaves the stored pointer alone. Uploads come through uploadStarted,
        // which passes nullptr.
        if (transfer && entry->m_Transfer.data() != transfer)
            entry->m_Transfer = transfer;
    }
    refreshResource(resourceID);
}

void CHistory::uploadStarted(quint32 spaceID, const QByteArray &resourceID)
{
    startTransfer(m_Uploads, spaceID, resourceID, nullptr);
}

void CHistory::downloadStarted(quint32 spaceID, const QByteArray &resourceID, QObject *transfer)
{
    startTransfer(m_Downloads, spaceID, resourceID, transfer);
}

// Puts a running upload back to waiting. The entry stays in the table with its progress, so
// getEffectiveStatus now answers scheduled instead of in progress; uploadFinished, uploadDelayed
// or removeSpaceTransfers takes it out.
void CHistory::uploadStopped(const QByteArray &resourceID)
{
    {
        QMutexLocker locker(&m_TransferMutex);
        auto entry = m_Uploads.find(resourceID);
        if (entry != m_Uploads.end()) {
            entry->m_Time = CDBGlobal::currentMSecsAsDouble();
            entry->m_Running = false;
        }
    }
    refreshResource(resourceID);
}

// Uploads are searched first, so a resource present in both tables has its upload updated, the
// same preference as in findTransfer. An unknown resource changes no entry, but the signal is
// still emitted.
void CHistory::setTransferProgress(const QByteArray &resourceID, qint64 done, qint64 total)
{
    QMutexLocker locker(&m_TransferMutex);
    TransferEntry *entry = nullptr;
    auto upload = m_Uploads.find(resourceID);
    if (upload != m_Uploads.end()) {
        entry = &upload.value();
    } else {
        auto download = m_Downloads.find(resourceID);
        if (download != m_Downloads.end())
            entry = &download.value();
    }
    if (entry) {
        entry->m_Done = done;
        entry->m_Total = total;
    }
    emit doProgressChanged();
}

// Brings cached records back in line with the database after a failed change. The stored row is
// loaded before the message mutex is taken. IDs without a stored row or without a cached record
// are skipped. The cached object is overwritten in place, not replaced, so whoever holds a pointer
// to it sees the restored fields too.
void CHistory::restoreRecords(const QList<quint32> &historyIDs)
{
    for (quint32 id : historyIDs) {
        const CHistoryRecordPtr stored = loadRecord(id);
        if (!stored)
            continue;
        QMutexLocker locker(&m_MessageMutex);
        const CHistoryRecordPtr cached = m_Records.value(id);
        if (!cached)
            continue;
        // Has to be looked up before copyFieldsFrom, while the record still carries the subject it
        // is currently filed under. If the stored subject differs, the record is taken out of that
        // message and updateMessageList files it afresh.
        const MessageIterator message = findMessageOf(cached);
        const bool subjectChanged = cached->getSubject() != stored->getSubject();
        cached->copyFieldsFrom(*stored);
        if (subjectChanged && message != m_SortedMessages.end())
            removeRecordFromMessage(message, cached);
        updateMessageList(cached, true);
    }
}

// Runs the change inside one database transaction. historyIDs must name the records the change may
// touch, because after a failure just these are reloaded; another record would keep showing
// uncommitted values.
bool CHistory::commitResourceChange(const QList<quint32> &historyIDs, const std::function<bool()> &change)
{
    bool committed = false;
    {
        CDBTransactionGuard transaction;
        // The order relies on short-circuiting: without a begun transaction the change does not
        // run, and a change that returns false is never committed. The block closes the guard
        // before restoreRecords reads the rows again.
        committed = transaction.begin() && change() && transaction.commit();
    }
    // The rows were rolled back: the records show them as stored again.
    if (!committed)
        restoreRecords(historyIDs);
    return committed;
}

// Ends an upload: the outgoing transfer's row is deleted and the resource's events move on in one
// transaction, so either both are stored or neither. False means nothing was committed and the
// tables were left alone.
bool CHistory::uploadFinished(quint32 transferOutID, const QByteArray &resourceID)
{
    QList<quint32> versionIDs;
    {
        QMutexLocker locker(&m_TransferMutex);
        // Copied now because the delayed entries are removed after the commit, while the version
        // signals are sent after that, outside the lock.
        versionIDs = m_DelayedUploads.values(resourceID);
    }
    const QList<quint32> ids = getHistoryIDsOfResource(resourceID);
    const bool committed = commitResourceChange(ids, [&] {
        CDBAPI api;
        if (!api.deleteTransferOut(transferOutID))
            return false;
        for (quint32 id : ids) {
            if (!historyEventUploaded(id))
                return false;
        }
        return true;
    });
    if (!committed)
        return false;
    // The tables change only with the committed rows, so a failed end
    // leaves the upload shown as it is stored.
    {
        QMutexLocker locker(&m_TransferMutex);
        m_Uploads.remove(resourceID);
        m_DelayedUploads.remove(resourceID);
    }
    for (quint32 versionID : versionIDs) {
        const CDBVersion version = CDBVersion::getByID(versionID);
        if (version.isValid())
            emit versionEntryChanged(version);
    }
    refreshResource(resourceID);
    return true;
}

// Turns an upload into a delayed one: once the events are committed, the resource leaves m_Uploads
// and its version IDs are kept in m_DelayedUploads until uploadFinished announces them.
bool CHistory::uploadDelayed(const QByteArray &resourceID)
{
    const QList<quint32> versionIDs = CDBAPI().getVersionIDsByResourceID(resourceID);
    const QList<quint32> ids = getHistoryIDsOfResource(resourceID);
    const bool committed = commitResourceChange(ids, [&] {
        for (quint32 id : ids)
            historyEventDelayed(id);
        return true;
    });
    if (!committed)
        return false;
    {
        QMutexLocker locker(&m_TransferMutex);
        // With the upload entry gone, getEffectiveStatus no longer hides the stored status behind
        // an upload state.
        m_Uploads.remove(resourceID);
        for (quint32 versionID : versionIDs) {
            // The container holds several versions per resource and would accept the same pair
            // twice; the test keeps pairs unique, so uploadFinished signals a version once.
            if (!m_DelayedUploads.contains(resourceID, versionID))
                m_DelayedUploads.insert(resourceID, versionID);
        }
    }
    refreshResource(resourceID);
    trimRecordCache();
    return true;
}

// Handles success and failure alike: an empty errorText means the download succeeded. The result
// tells whether the new event states were committed, not whether the download worked; after a
// failed commit the entry stays in m_Downloads.
bool CHistory::downloadFinished(const QByteArray &resourceID, const QString &errorText)
{
    const QList<quint32> ids = getHistoryIDsOfResource(resourceID);
    const bool committed = commitResourceChange(ids, [&] {
        for (quint32 id : ids) {
            if (!historyEventDownloaded(id, errorText))
                return false;
        }
        return true;
    });
    if (!committed)
        return false;
    {
        QMutexLocker locker(&m_TransferMutex);
        m_Downloads.remove(resourceID);
    }
    refreshResource(resourceID);
    return true;
}

// Advances one event after its upload: outgoing becomes uploaded, and sent-delayed becomes
// upload-complete. Any other status is passed to updateHistoryEvent unchanged.
bool CHistory::historyEventUploaded(quint32 historyID)
{
    // Both locks are taken before the record is read, so the status is read and written under the
    // same locks. historyEventDownloaded takes them in the same order; keep the two alike, since
    // opposite orders could deadlock.
    CGlobalLocker databaseLock;
    CHistoryEventLocker eventLock(historyID, this);
    const CHistoryRecordPtr record = getRecord(historyID);
    // A record with ID 0 means there is no such event. That counts as success, since false would
    // make uploadFinished roll back the whole transaction.
    if (record->getHistoryID() == 0)
        return true;
    int status = record->getStatus();
    if (status == History::H_S_OUTGOING)
        status = History::H_S_UPLOADED;
    else if (status == History::H_S_SENT_DELAYED)
        status = History::H_S_UPLOAD_COMPLETE;
    return updateHistoryEvent(historyID, status, 0, 0, QString(), QString(), false);
}

// Moves an event between its normal and its error state. A received event whose download fails
// with a text becomes received-error with that text as details; a later download without an error
// turns it back to received and clears the details. Statuses outside the two tables stay as they
// are.
bool CHistory::historyEventDownloaded(quint32 historyID, const QString &errorText)
{
    CGlobalLocker databaseLock;
    CHistoryEventLocker eventLock(historyID, this);
    const CHistoryRecordPtr record = getRecord(historyID);
    if (record->getHistoryID() == 0)
        return true;
    int status = record->getStatus();
    // Stays null unless a case below applies. Clearing an error assigns an empty but non-null
    // string, so updateHistoryEvent can tell "clear the details" from "no details given".
    QString details;
    if (!errorText.isEmpty()) {
        switch (status) {
        case History::H_S_UPLOAD_COMPLETE: status = History::H_S_UPLOAD_ERROR; details = errorText; break;
        case History::H_S_RECEIVED: status = History::H_S_RECEIVED_ERROR; details = errorText; break;
        case History::H_S_RECEIVED_COMPLETE: status = History::H_S_RECEIVED_FAILED; details = errorText; break;
        default: break;
        }
    } else {
        switch (status) {
        case History::H_S_UPLOAD_ERROR:
        case History::H_S_UPLOAD_FAILED: status = History::H_S_UPLOAD_COMPLETE; details = QLatin1String(""); break;
        case History::H_S_RECEIVED_ERROR: status = History::H_S_RECEIVED; details = QLatin1String(""); break;
        case History::H_S_RECEIVED_FAILED: status = History::H_S_RECEIVED_COMPLETE; details = QLatin1String(""); break;
        default: break;
        }
    }
    return updateHistoryEvent(historyID, status, 0, 0, details, QString(), false);
}

bool CHistory::isUploadDelayed(const QByteArray &resourceID)
{
    QMutexLocker locker(&m_TransferMutex);
    return m_DelayedUploads.contains(resourceID);
}

// True from queueing until the entry is removed, so a download that is already running counts as
// well.
bool CHistory::isDownloadQueued(const QByteArray &resourceID)
{
    QMutexLocker locker(&m_TransferMutex);
    return m_Downloads.contains(resourceID);
}

// Copies the entry out under the lock, so the caller can read it afterwards without holding the
// mutex. An upload is preferred to a download of the same resource. On false, entry is left
// untouched.
bool CHistory::findTransfer(const QByteArray &resourceID, TransferEntry &entry)
{
    if (resourceID.isEmpty())
        return false;
    QMutexLocker locker(&m_TransferMutex);
    auto found = m_Uploads.constFind(resourceID);
    if (found == m_Uploads.constEnd()) {
        found = m_Downloads.constFind(resourceID);
        if (found == m_Downloads.constEnd())
            return false;
    }
    entry = *found;
    return true;
}

// Returns -2 without an event or a transfer, -1 while the total is not known, and otherwise 0 to
// 100. With 50 of 200 done the result is 25; with a total of 0 it is -1, where percentage() alone
// would say 0.
int CHistory::getTransferProgress(quint32 historyID)
{
    const CHistoryRecordPtr record = getRecord(historyID);
    if (record->getHistoryID() == 0)
        return -2;
    TransferEntry entry;
    if (!findTransfer(record->getResourceID(), entry))
        return -2;
    return entry.m_Total > 0 ? entry.percentage() : -1;
}

// Asks for a live transfer object, not for m_Running: an entry that is queued, or was started
// without an object, does not count. value() returns a default entry for a missing resource, whose
// pointer is null.
bool CHistory::isTransferActive(quint32 historyID)
{
    const CHistoryRecordPtr record = getRecord(historyID);
    if (record->getHistoryID() == 0)
        return false;
    const QByteArray resourceID = record->getResourceID();
    QMutexLocker locker(&m_TransferMutex);
    return !m_Uploads.value(resourceID).m_Transfer.isNull() || !m_Downloads.value(resourceID).m_Transfer.isNull();
}

// Only requests the abort, for an upload and a download alike. The table entries stay until the
// end of the transfer is reported or their space is removed.
void CHistory::abortTransfer(quint32 historyID)
{
    const CHistoryRecordPtr record = getRecord(historyID);
    if (record->getHistoryID() == 0)
        return;
    const QByteArray resourceID = record->getResourceID();
    QMutexLocker locker(&m_TransferMutex);
    for (const QHash<QByteArray, TransferEntry> *table : { &m_Uploads, &m_Downloads }) {
        QObject *transfer = table->value(resourceID).m_Transfer.data();
        // Runs on the transfer's own thread.
        if (auto *abortable = dynamic_cast<ITransferAbort *>(transfer))
            QMetaObject::invokeMethod(transfer, [abortable] { abortable->abort(); }, Qt::QueuedConnection);
    }
}

// Lays the transfer state over the stored status without changing the latter. A received event
// with a queued download shows as download-scheduled, then as download-in-progress once m_Running
// is set, and as its stored status again when the entry is gone. An upload takes precedence over a
// download.
int CHistory::getEffectiveStatus(const QByteArray &resourceID, int status)
{
    if (resourceID.isEmpty())
        return status;
    QMutexLocker locker(&m_TransferMutex);
    auto upload = m_Uploads.constFind(resourceID);
    if (upload != m_Uploads.constEnd())
        return upload->m_Running ? History::H_S_UPLOAD_IN_PROGRESS : History::H_S_UPLOAD_SCHEDULED;
    auto download = m_Downloads.constFind(resourceID);
    if (download != m_Downloads.constEnd())
        return download->m_Running ? History::H_S_DOWNLOAD_IN_PROGRESS : History::H_S_DOWNLOAD_SCHEDULED;
    return status;
}

// Drops the entries of one space from both tables. It neither aborts their transfer objects nor
// refreshes events, and it leaves m_DelayedUploads as it is.
void CHistory::removeSpaceTransfers(quint32 spaceID)
{
    QMutexLocker locker(&m_TransferMutex);
    for (QHash<QByteArray, TransferEntry> *table : { &m_Uploads, &m_Downloads }) {
        for (auto it = table->begin(); it != table->end();) {
            // erase already returns the next entry, so the iterator is advanced only when nothing
            // was erased.
            if (it->m_SpaceID == spaceID)
                it = table->erase(it);
            else
                ++it;
        }
    }
}
