// The history service: construction, start, the operations that create and
// move history events, and the writers every change goes through.

#include "core/CHistory.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <functional>

#include "core/CGlobalLocker.h"
#include "core/CHistoryEventLocker.h"
#include "core/CHistoryMessage.h"
#include "core/CHistoryRecordBatch.h"
#include "core/CSwitchBoard.h"
#include "core/ICoreRegServer.h"
#include "core/ICoreSpaces.h"
#include "db/CDBAPI.h"
#include "db/CDBCommitTrigger.h"
#include "db/CDBConnection.h"
#include "db/CDBGlobal.h"
#include "db/EventLevels.h"
#include "events/CEvent.h"
#include "events/IEventCreatorSource.h"
#include "threading/logging/CLogStream.h"

ZQ_DEFINE_ACCESSOR(CHistory, sHistory)

namespace {

// Runs an action after the outermost commit; a rollback drops it.
class CAfterCommit : public CDBCommitTrigger
{
public:
    // The action is kept by value until the commit, which may come long after the caller has
    // returned. Whatever it captures must therefore own its data, as the shared record pointer
    // captured in insertHistoryEvent() does.
    explicit CAfterCommit(std::function<void()> action)
        : m_Action(std::move(action))
    {
    }
    void trigger() override { m_Action(); }
    // An empty std::function throws when it is called, so a trigger without an action reports
    // itself as not valid.
    bool isValid() const override { return bool(m_Action); }
    // Two publications never compare as duplicates of each other, even when they were queued by
    // the same code: each one carries its own record.
    bool isEqual(const CDBCommitTrigger *) const override { return false; }

private:
    std::function<void()> m_Action;
};

// A range test on the enumerators of CEvent. It holds only while the member events stay
// contiguous: a type inserted between ET_JoinSpace and ET_InviteUser becomes a member event here
// without any change to this function.
bool isMemberEvent(int type)
{
    return type >= CEvent::ET_JoinSpace && type <= CEvent::ET_InviteUser;
}

// Two separate ranges, one for file versions and one for directories. As above, the order of the
// enumerators decides the answer, and eventIn() ignores a type that is in neither these ranges nor
// the member range.
bool isFileEvent(int type)
{
    return (type >= CEvent::ET_NewFileVersion && type <= CEvent::ET_SetFileData)
        || (type >= CEvent::ET_CreateDirectory && type <= CEvent::ET_DeleteDirectory);
}

// The key under which the history event of a file event waits for its
// transfer (empty for member events).
QByteArray resourceOf(const CEvent &event)
{
    // eventOut() stores this key in the row and eventIn() compares it with the key of the event
    // that comes back. Both must get the same key for the same event, otherwise the returning
    // event is taken for a foreign one and gets a second row.
    switch (event.getEventType()) {
    case CEvent::ET_NewFileVersion:
    case CEvent::ET_CreateFileVersion:
        return event.getByteArray(CEvent::AK_ResourceGlobalID);
    case CEvent::ET_SetCurrentFileVersion:
        return event.getByteArray(CEvent::AK_VersionGlobalID);
    default:
        return isFileEvent(event.getEventType()) ? event.getByteArray(CEvent::AK_EventGroupGlobalID) : QByteArray();
    }
}

double timeOf(const QDateTime &dateTime)
{
    return CDBGlobal::dateTimeToDouble(dateTime);
}

} // namespace

// Signals leave the history by two routes. The first three are forwarded one by one through queued
// connections; the four message and record signals go through relayToHub(), which collects them
// and emits them on the hub in batches.
CHistory::CHistory()
    : m_SelectedList(250, 5, 1)
    , m_FilterTask(this)
{
    // A queued connection copies its arguments into an event, which needs the type to be known to
    // Qt's meta-type system. This has to happen before such a signal is emitted.
    qRegisterMetaType<CDBVersion>("CDBVersion");
    CSwitchBoard *hub = CSwitchBoard::instance();
    m_Hub = hub;
    const auto forward = [this, hub](auto signal, auto hubSignal) {
        // The connection is made outside the assert, so it exists whether or not the assert
        // evaluates its argument.
        const bool connect_result = static_cast<bool>(connect(this, signal, hub, hubSignal, Qt::QueuedConnection));
        ZQ_ASSERT(connect_result);
    };
    forward(&CHistory::doProgressChanged, &CSwitchBoard::doProgressChanged);
    forward(&CHistory::doHistoryEventCountChanged, &CSwitchBoard::doHistoryEventCountChanged);
    forward(&CHistory::versionEntryChanged, &CSwitchBoard::versionEntryChanged);
    // Several of these per archived file: they travel in batches.
    const auto relay = [this](auto signal, HubSignal kind) {
        // A direct connection runs the lambda in the thread that emits the signal, which may be
        // any writer's thread. That is why relayToHub() guards its list with a mutex of its own.
        const bool connect_result = static_cast<bool>(
            connect(this, signal, this, [this, kind](quint32 id) { relayToHub(kind, id); }, Qt::DirectConnection));
        ZQ_ASSERT(connect_result);
    };
    relay(&CHistory::doHistoryMessageChanged, HS_MessageChanged);
    relay(&CHistory::doHistoryMessageAdded, HS_MessageAdded);
    relay(&CHistory::doHistoryMessageDeleted, HS_MessageDeleted);
    relay(&CHistory::doHistoryRecordChanged, HS_RecordChanged);

    // Created without a parent, so moving the history to another thread does not take the timer
    // along, and the destructor has to delete it explicitly.
    m_CountTimer = new QTimer;
    m_CountTimer->setInterval(CountInterval);
    const bool connect_result = connect(m_CountTimer, &QTimer::timeout, this, &CHistory::checkCountChanged);
    ZQ_ASSERT(connect_result);
    // The count timer needs an event loop: the history lives on the main
    // thread whichever thread creates it.
    QThread *mainThread = QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr;
    if (mainThread && mainThread != QThread::currentThread()) {
        // An object can only be pushed away from the thread it lives in, so this runs here, in the
        // creating thread. A QTimer must be started from its own thread, hence the queued call
        // once the timer has moved.
        moveToThread(mainThread);
        m_CountTimer->moveToThread(mainThread);
        QMetaObject::invokeMethod(m_CountTimer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
    } else {
        m_CountTimer->start();
    }
    // Comes last, so whoever reaches the history through IUploadHistory finds the connections and
    // the timer already in place.
    IUploadHistory::install(this);
}

CHistory::~CHistory()
{
    // Only its own registration is taken back; another history installed in the meantime stays
    // installed.
    if (IUploadHistory::current() == this)
        IUploadHistory::install(nullptr);
    m_FilterTask.withdraw();
    {
        // openRecordBatch() hands the batches to their transactions, so they may still be waiting
        // for a commit now. They are detached from this history and not deleted here.
        QMutexLocker locker(&m_BatchMutex);
        for (CHistoryRecordBatch *batch : qAsConst(m_RecordBatches))
            batch->detach();
        m_RecordBatches.clear();
    }
    // A QTimer may only be destroyed in the thread it lives in. From any other thread the deletion
    // is posted to that thread's event loop.
    if (m_CountTimer->thread() == QThread::currentThread())
        delete m_CountTimer;
    else
        m_CountTimer->deleteLater();
    // The sorted list is what the messages are deleted through; the ID map is merely cleared
    // afterwards.
    qDeleteAll(m_SortedMessages);
    m_SortedMessages.clear();
    m_MessageIDMap.clear();
}

// ---- Signal hub --------------------------------------------------------------

void CHistory::relayToHub(HubSignal signal, quint32 id)
{
    // Only the caller that finds no flush pending schedules one. If records 7, 8 and 9 change in
    // quick succession, the first call sets the flag and posts the flush, the other two just
    // append, and one flush delivers all three in order.
    bool schedule;
    {
        QMutexLocker locker(&m_RelayMutex);
        m_PendingHubSignals.append(qMakePair(signal, id));
        schedule = !m_HubFlushScheduled;
        m_HubFlushScheduled = true;
    }
    if (!schedule)
        return;
    // On the history's own thread the flush runs as soon as control returns to the event loop, so
    // everything emitted by the current handler ends up in one batch.
    if (QThread::currentThread() == thread()) {
        QMetaObject::invokeMethod(this, [this] { flushHubSignals(); }, Qt::QueuedConnection);
        return;
    }
    // From another thread the flush waits HubBatchMs to let more signals gather. The single-shot
    // timer is created inside the queued call because it needs the event loop of the history's
    // thread, which the calling thread may not have.
    QMetaObject::invokeMethod(
        this, [this] { QTimer::singleShot(HubBatchMs, this, [this] { flushHubSignals(); }); },
        Qt::QueuedConnection);
}

void CHistory::flushHubSignals()
{
    QVector<QPair<HubSignal, quint32>> pending;
    {
        QMutexLocker locker(&m_RelayMutex);
        // The list is taken and the flag cleared under one lock. A signal that arrives later finds
        // the flag false and schedules its own flush; clearing the flag separately could leave a
        // signal in the list with no flush to deliver it. The signals are emitted after the lock
        // is released, so a slot that causes new history signals does not block on this mutex.
        pending.swap(m_PendingHubSignals);
        m_HubFlushScheduled = false;
    }
    // Once the hub is gone, the signals taken above are dropped.
    CSwitchBoard *hub = m_Hub.data();
    if (!hub)
        return;
    for (const auto &signal : qAsConst(pending)) {
        switch (signal.first) {
        case HS_MessageChanged:
            emit hub->doHistoryMessageChanged(signal.second);
            break;
        case HS_MessageAdded:
            emit hub->doHistoryMessageAdded(signal.second);
            break;
        case HS_MessageDeleted:
            emit hub->doHistoryMessageDeleted(signal.second);
            break;
        case HS_RecordChanged:
            emit hub->doHistoryRecordChanged(signal.second);
            break;
        }
    }
}

// ---- Helpers of the neighbouring services ----------------------------------

QList<quint32> CHistory::currentSpaceIDs() const
{
    // Without an installed Space service the list is empty and initHistory() passes an empty list
    // to its transfer queries.
    ICoreSpaces *spaces = ICoreSpaces::current();
    return spaces ? spaces->getSpaceIDs() : QList<quint32>();
}

QString CHistory::spaceName(quint32 spaceID) const
{
    ICoreSpaces *spaces = ICoreSpaces::current();
    const QSharedPointer<ICoreSpace> space = spaces ? spaces->getSpace(spaceID) : QSharedPointer<ICoreSpace>();
    return space ? space->getName() : QString();
}

QString CHistory::currentUserName() const
{
    ICoreRegServer *regServer = ICoreRegServer::current();
    return regServer ? regServer->getUserName() : QString();
}

QString CHistory::localDeviceGlobalID(quint32 spaceID) const
{
    // An empty result makes eventIn() treat each event as coming from another device, because it
    // accepts an event as its own only against a non-empty id.
    IEventCreatorSource *source = sEventCreatorSource();
    return source ? source->getLocalDeviceGlobalID(spaceID) : QString();
}

// ---- Start ---------------------------------------------------------------

bool CHistory::initHistory()
{
    // Sets the lock order used throughout this class: the database lock first, then the event lock
    // where there is one, then the message mutex, and the transfer mutex last. Taking them in
    // another order can deadlock against a writer on another thread.
    CGlobalLocker databaseLock;
    QMutexLocker messageLock(&m_MessageMutex);
    ZQ_ASSERT(!m_InitDone);
    // May run only once, as the assert above demands. The update methods assert this flag, so no
    // existing record may be changed before the start has got this far.
    m_InitDone.store(true);

    CDBAPI api;
    bool ok = true;
    // NEW, DELAYED and SENDING are the same three states whose rows completeHistoryEvent() deletes
    // instead of completing. A failed delete only turns the result to false; the remaining deletes
    // and the loading of the transfers still take place.
    if (!api.deleteHistoryByStatus(History::H_S_NEW)) {
        ZQ_WARNING << "Unable to delete all NEW entries in the history table";
        ok = false;
    }
    if (!api.deleteHistoryByStatus(History::H_S_DELAYED)) {
        ZQ_WARNING << "Unable to delete all DELAYED entries in the history table";
        ok = false;
    }
    if (!api.deleteHistoryByStatus(History::H_S_SENDING)) {
        ZQ_WARNING << "Unable to delete all SENDING entries in the history table";
        ok = false;
    }

    // Read first, then fill the tables: no statement runs under the
    // transfer mutex.
    const QList<quint32> spaceIDs = currentSpaceIDs();
    QList<QPair<QByteArray, TransferEntry>> downloads;
    QList<QPair<QByteArray, TransferEntry>> uploads;
    QList<QPair<QByteArray, quint32>> delayed;
    {
        CDBQuery query = api.getTransferLoadBySpaces(spaceIDs);
        // A query that failed is not active and reads like one without rows, so it adds nothing
        // here and does not change the result of the method.
        while (query.isActive() && query.next()) {
            TransferEntry entry;
            entry.m_SpaceID = query.getUInt(QStringLiteral("SpaceID"));
            entry.m_Time = query.getDouble(QStringLiteral("CreateTime"));
            downloads.append(qMakePair(query.getByteArray(QStringLiteral("ResourceID")), entry));
        }
    }
    {
        CDBQuery query = api.getTransferOutBlobsBySpaces(spaceIDs);
        while (query.isActive() && query.next()) {
            TransferEntry entry;
            entry.m_SpaceID = query.getUInt(QStringLiteral("SpaceID"));
            entry.m_Time = query.getDouble(QStringLiteral("CreateTime"));
            uploads.append(qMakePair(query.getByteArray(QStringLiteral("GlobalID")), entry));
        }
    }
    {
        CDBQuery query = api.getDelayedTransferOutVersions();
        while (query.isActive() && query.next())
            delayed.append(qMakePair(query.getByteArray(QStringLiteral("GlobalID")), query.getUInt(QStringLiteral("ID"))));
    }
    QMutexLocker transferLock(&m_TransferMutex);
    for (const auto &download : downloads)
        m_Downloads.insert(download.first, download.second);
    for (const auto &upload : uploads)
        m_Uploads.insert(upload.first, upload.second);
    for (const auto &version : delayed) {
        // One global id may belong to several versions, so the table keeps several values for a
        // key. The test looks at the pair: id A with versions 5 and 6 gives two entries, while a
        // second A with 5 is skipped.
        if (!m_DelayedUploads.contains(version.first, version.second))
            m_DelayedUploads.insert(version.first, version.second);
    }
    return ok;
}

// ---- Operations ------------------------------------------------------------

bool CHistory::insertEventFs(CEvent &event, quint32 spaceID)
{
    // True means that nothing went wrong, not that a row was written: an event of another type
    // passes through untouched. False is returned only when the insert failed.
    const int type = event.getEventType();
    if (type != CEvent::ET_FS_FileCreated && type != CEvent::ET_FS_FileModified)
        return true;
    const int kind = type == CEvent::ET_FS_FileCreated ? History::H_E_CREATE_FILE : History::H_E_NEW_VERSION;
    const double startTime = timeOf(event.getDateTime(CEvent::AK_FS_FileModifyTime));
    const qint64 size = static_cast<qint64>(event.getUInt64(CEvent::AK_FS_FileSize));
    const QString subject = makeSubjectPath(event.getString(CEvent::AK_FS_FilePath),
                                            event.getString(CEvent::AK_FS_FileName),
                                            event.getBool(CEvent::AK_FS_IsDirectory));
    // A scan stores its events a thousand to a transaction: their records
    // share the names.
    CHistoryRecordBatch *batch = openRecordBatch();
    quint32 historyID = 0;
    // Outside a transaction there is no batch, and the names are looked up for each event. The row
    // starts as H_S_NEW with no file or version id; eventOut() fills those in when the change is
    // sent, provided it gets the id stored in the header below.
    if (!insertHistoryEvent(spaceID, History::H_GUI, kind, History::H_S_NEW, size, QByteArray(),
                            batch ? batch->spaceName(spaceID) : spaceName(spaceID),
                            batch ? batch->userName() : currentUserName(), subject, QString(), 0, 0, historyID,
                            startTime))
        return false;
    event.header.setHistoryID(historyID);
    return true;
}

bool CHistory::insertImportEvent(CEvent &event, quint32 spaceID, int kind)
{
    // Import events have neither size nor start time in their first row. An unknown kind is
    // accepted without a row, so the caller need not filter such events out.
    if (event.getEventType() != CEvent::ET_ImportFileVersion || kind == History::H_E_UNKNOWN)
        return true;
    const QString subject =
        makeSubjectPath(event.getString(CEvent::AK_FilePath), event.getString(CEvent::AK_FileName), false);
    quint32 historyID = 0;
    if (!insertHistoryEvent(spaceID, History::H_GUI, kind, History::H_S_NEW, 0, QByteArray(), spaceName(spaceID),
                            currentUserName(), subject, QString(), 0, 0, historyID, 0.0))
        return false;
    event.header.setHistoryID(historyID);
    return true;
}

bool CHistory::recordFailedExport(CEvent &event, quint32 spaceID, const QString &target, const QString &reason,
                                  bool retried)
{
    // The result tells whether this failure was new to the history, not whether writing succeeded.
    // An event that already carries a history id has that row updated and yields false, so a
    // retried export does not pile up error rows; an event without one gets a new row and yields
    // true.
    const int status = retried ? History::H_S_DELAYED : History::H_S_EVENT_FAILED;
    QString details;
    setDetail(details, QStringLiteral("Error"), tr("Export to '%1' failed: %2").arg(target, reason));
    const quint32 known = event.getUInt(CEvent::AK_HistoryID);
    if (known != 0) {
        updateHistoryEventDetails(known, status, details);
        return false;
    }
    quint32 historyID = 0;
    if (insertHistoryEvent(spaceID, History::H_GUI, History::H_E_ERROR, status, 0, QByteArray(), spaceName(spaceID),
                           currentUserName(), target, details, 0, 0, historyID, 0.0))
        event.header.setHistoryID(historyID);
    return true;
}

bool CHistory::delayEventFs(CEvent &event)
{
    const quint32 historyID = event.getUInt(CEvent::AK_HistoryID);
    // An event without a history id has nothing to delay, which counts as success. The same
    // convention holds in eventComplete().
    if (historyID == 0)
        return true;
    return updateHistoryEvent(historyID, History::H_S_DELAYED, event.getUInt(CEvent::AK_FileID),
                              event.getUInt(CEvent::AK_VersionID), QString(), QString(), true);
}

bool CHistory::eventComplete(CEvent &event)
{
    const quint32 historyID = event.getUInt(CEvent::AK_HistoryID);
    if (historyID == 0)
        return true;
    QString subject;
    QString details;
    // These five types are described afresh, so the finished row can show a subject and details
    // that were not available when it was created. Of what describeEvent() fills in, only the
    // subject and details are passed on; other types pass null strings.
    switch (event.getEventType()) {
    case CEvent::ET_NewFileVersion:
    case CEvent::ET_MoveFile:
    case CEvent::ET_SetFileData:
    case CEvent::ET_DeleteFileVersion:
    case CEvent::ET_SetCurrentFileVersion: {
        int kind = 0;
        QString userName;
        double startTime = 0.0;
        describeEvent(event, true, QString(), QString(), kind, subject, details, userName, startTime);
        break;
    }
    default:
        break;
    }
    return completeHistoryEvent(historyID, event.getUInt(CEvent::AK_FileID), event.getUInt(CEvent::AK_VersionID),
                                details, subject);
}

// Moves a record to the final state that matches its current one, for instance H_S_SENT to
// H_S_UPLOAD_COMPLETE or H_S_RECEIVED to H_S_RECEIVED_COMPLETE. A record that never got as far as
// being sent is deleted. updateHistoryEvent() takes the same locks again on this thread, so they
// have to be re-enterable.
bool CHistory::completeHistoryEvent(quint32 historyID, quint32 fileID, quint32 versionID, const QString &details,
                                    const QString &subject)
{
    {
        CGlobalLocker databaseLock;
        CHistoryEventLocker eventLock(historyID, this);
        const CHistoryRecordPtr record = getRecord(historyID);
        // getRecord() answers with a record whose id is 0 when there is no such row, so the
        // pointer is used without a null test here and in the other writers. A missing record
        // counts as completed.
        if (record->getHistoryID() != 0) {
            bool ok = true;
            switch (record->getStatus()) {
            case History::H_S_NEW:
            case History::H_S_DELAYED:
            case History::H_S_SENDING: {
                // The row goes first: a failed delete keeps the record shown.
                CDBAPI api;
                ok = api.deleteHistory(historyID);
                if (ok)
                    removeRecord(historyID, true);
                break;
            }
            case History::H_S_SENT:
                // The last argument is false because the locks of this block are still held; the
                // cache is trimmed once, after they are released.
                ok = updateHistoryEvent(historyID, History::H_S_UPLOAD_COMPLETE, fileID, versionID, details, subject, false);
                break;
            case History::H_S_EVENT_SENT:
                ok = updateHistoryEvent(historyID, History::H_S_EVENT_COMPLETE, fileID, versionID, details, subject, false);
                break;
            case History::H_S_RECEIVED:
                ok = updateHistoryEvent(historyID, History::H_S_RECEIVED_COMPLETE, fileID, versionID, details, subject, false);
                break;
            case History::H_S_RECEIVED_ERROR:
                ok = updateHistoryEvent(historyID, History::H_S_RECEIVED_FAILED, fileID, versionID, details, subject, false);
                break;
            case History::H_S_EVENT_RECEIVED:
                ok = updateHistoryEvent(historyID, History::H_S_EVENT_PROCESSED, fileID, versionID, details, subject, false);
                break;
            // A status not listed, such as H_S_UPLOAD_COMPLETE, is left as it is, so completing
            // the same event twice changes nothing the second time.
            default:
                break;
            }
            if (!ok)
                return false;
        }
    }
    // Trimming waits until the database and event locks are gone.
    trimRecordCache();
    return true;
}

bool CHistory::abortHistoryEvent(quint32 historyID, const QString &details)
{
    CGlobalLocker databaseLock;
    CHistoryEventLocker eventLock(historyID, this);
    const CHistoryRecordPtr record = getRecord(historyID);
    if (record->getHistoryID() == 0)
        return true;
    // The failure state depends on what was under way: an upload in any of its three stages
    // becomes H_S_UPLOAD_FAILED, a sent message H_S_EVENT_FAILED, a faulty reception
    // H_S_RECEIVED_FAILED. A record in another state, finished ones included, keeps it and the
    // call reports success.
    int status;
    switch (record->getStatus()) {
    case History::H_S_OUTGOING:
    case History::H_S_OUTGOING_DELAYED:
    case History::H_S_UPLOADED:
        status = History::H_S_UPLOAD_FAILED;
        break;
    case History::H_S_SENDING:
    case History::H_S_EVENT_OUT:
        status = History::H_S_EVENT_FAILED;
        break;
    case History::H_S_RECEIVED_ERROR:
        status = History::H_S_RECEIVED_FAILED;
        break;
    default:
        return true;
    }
    return updateHistoryEventDetails(historyID, status, details);
}

bool CHistory::historyEventDelayed(quint32 historyID)
{
    CGlobalLocker databaseLock;
    CHistoryEventLocker eventLock(historyID, this);
    const CHistoryRecordPtr record = getRecord(historyID);
    if (record->getHistoryID() == 0)
        return true;
    const int status = record->getStatus();
    // Only H_S_OUTGOING can be delayed. The delay is remembered beyond this state: when the event
    // is later reported as sent, updateHistoryEvent() turns H_S_SENT into H_S_SENT_DELAYED. A
    // record in another state is logged and left alone, without failing the caller.
    if (status == History::H_S_OUTGOING)
        return updateHistoryEvent(historyID, History::H_S_OUTGOING_DELAYED, 0, 0, QString(), QString(), false);
    ZQ_WARNING << "Trying to delay history event with invalid status" << historyID << status;
    return true;
}

bool CHistory::insertDescribedEvent(CEvent &event, quint32 spaceID, int origin, int status, qint64 size,
                                    const QByteArray &resourceID, quint32 fileID, quint32 versionID, double startTime,
                                    const QString &oldPath, const QString &oldName)
{
    int kind = History::H_E_UNKNOWN;
    QString subject;
    QString details;
    QString userName;
    describeEvent(event, false, oldPath, oldName, kind, subject, details, userName, startTime);
    // describeEvent() decides through the kind whether an event belongs in the history. If the
    // kind stays unknown, no row is written and the event keeps the history id it had.
    if (kind == History::H_E_UNKNOWN)
        return true;
    quint32 historyID = 0;
    if (!insertHistoryEvent(spaceID, origin, kind, status, size, resourceID, spaceName(spaceID), userName, subject,
                            details, fileID, versionID, historyID, startTime))
        return false;
    event.header.setHistoryID(historyID);
    return true;
}

bool CHistory::eventOut(quint32 spaceID, CEvent &event, quint32 historyID, quint32 fileID, quint32 versionID,
                        const QString &oldPath, const QString &oldName)
{
    // An id given by the caller takes precedence over the one in the event.
    const quint32 history_id = historyID != 0 ? historyID : event.getUInt(CEvent::AK_HistoryID);
    const int type = event.getEventType();
    // These defaults suit the types that only break out of the switch below: an upload of size 0,
    // started at the event's own time stamp. A new file version of 4096 bytes replaces them with
    // the file's creation time and 4096.
    int status = History::H_S_OUTGOING;
    double startTime = timeOf(event.getTimeStamp());
    qint64 size = 0;
    switch (type) {
    case CEvent::ET_JoinSpace:
    case CEvent::ET_LeaveSpace:
    case CEvent::ET_KickUser:
        // Joining, leaving and kicking have no earlier row, so they always go on to the insert at
        // the end. An invitation is the opposite: insertInvitation() has already created its row
        // and returned the id.
        ZQ_ASSERT(history_id == 0);
        status = History::H_S_EVENT_OUT;
        startTime = 0.0;
        break;
    case CEvent::ET_InviteUser:
        ZQ_ASSERT(history_id != 0);
        status = History::H_S_EVENT_OUT;
        break;
    case CEvent::ET_NewFileVersion:
    case CEvent::ET_CreateFileVersion:
        startTime = timeOf(event.getDateTime(CEvent::AK_FileCreateTime));
        size = static_cast<qint64>(event.getUInt64(CEvent::AK_FileSize));
        break;
    case CEvent::ET_DeleteFileVersion:
        startTime = timeOf(event.getDateTime(CEvent::AK_VersionDeleteTime));
        break;
    case CEvent::ET_MoveFile:
    case CEvent::ET_SetCurrentFileVersion:
    case CEvent::ET_SetFileData:
    case CEvent::ET_CreateDirectory:
    case CEvent::ET_MoveDirectory:
    case CEvent::ET_DeleteDirectory:
        break;
    default:
        if (history_id != 0)
            ZQ_ASSERT(history_id == 0);
        return true;
    }
    const QByteArray resourceID = resourceOf(event);
    // A known row is updated in place. The row may have been deleted meanwhile; the update then
    // succeeds with found still false, and the event falls through to get a new row instead of
    // vanishing from the history.
    if (history_id != 0) {
        bool found = false;
        if (!updateHistoryEventTransfer(history_id, status, startTime, size, resourceID, fileID, versionID, &found))
            return false;
        if (found) {
            event.header.setHistoryID(history_id);
            return true;
        }
    }
    return insertDescribedEvent(event, spaceID, History::H_GUI, status, size, resourceID, fileID, versionID, startTime,
                                oldPath, oldName);
}

bool CHistory::eventIn(CEvent &event, quint32 spaceID)
{
    const quint32 historyID = event.getUInt(CEvent::AK_HistoryID);
    const int type = event.getEventType();
    if (!isMemberEvent(type) && !isFileEvent(type))
        return true;
    const QString localDevice = localDeviceGlobalID(spaceID);
    // A history id is a row number in one device's database, so it means something here only if
    // this device wrote the event. All three conditions are needed: an id, a known local device
    // and the same creator.
    const bool own = historyID != 0 && !localDevice.isEmpty() && event.header.getUserGlobalID() == localDevice.toLatin1();
    int status;
    qint64 size = 0;
    QByteArray resourceID;
    if (own) {
        status = isMemberEvent(type) ? History::H_S_EVENT_SENT : History::H_S_SENT;
        // The creator id is only what the writer claims: the event may move
        // only a record of its own Space and resource.
        const CHistoryRecordPtr record = getRecord(historyID);
        const bool matches = record->getHistoryID() != 0 && record->getSpaceID() == spaceID
            && record->getResourceID() == resourceOf(event);
        if (matches) {
            bool found = false;
            if (!updateHistoryEvent(historyID, status, event.getUInt(CEvent::AK_FileID),
                                    event.getUInt(CEvent::AK_VersionID), QString(), QString(), true, &found))
                return false;
            // The record can disappear between the check above and the update. In that case, as
            // after a mismatch, the event is inserted as a new row with the sent status.
            if (found)
                return true;
        } else if (record->getHistoryID() != 0) {
            ZQ_WARNING << "event from the log names a history event of another Space or resource" << spaceID
                       << historyID;
        }
    } else {
        // The id of another device could coincide with an unrelated row here, and later steps
        // would then change that row. It is cleared before anything else; insertDescribedEvent()
        // puts in the id of the new local row.
        event.header.setHistoryID(0);
        if (isMemberEvent(type)) {
            status = History::H_S_EVENT_RECEIVED;
        } else {
            status = History::H_S_RECEIVED;
            resourceID = resourceOf(event);
            if (type == CEvent::ET_NewFileVersion || type == CEvent::ET_CreateFileVersion)
                size = static_cast<qint64>(event.getUInt64(CEvent::AK_FileSize));
        }
    }
    return insertDescribedEvent(event, spaceID, History::H_LOG, status, size, resourceID,
                                event.getUInt(CEvent::AK_FileID), event.getUInt(CEvent::AK_VersionID), 0.0, QString(),
                                QString());
}

bool CHistory::insertInvitation(quint32 spaceID, bool byEmail, const QString &invitee, quint32 &historyID,
                                double invitationTime)
{
    const QString userName = currentUserName();
    // The e-mail test comes first, so an invitation by e-mail is never classed as a
    // self-invitation, even if the invitee text equals the user name. Otherwise an exact,
    // case-sensitive match with the current user name decides.
    const int kind = byEmail               ? History::H_E_USER_INVITED_BY_EMAIL
        : invitee == userName ? History::H_E_USER_INVITED_SELF
                              : History::H_E_USER_INVITED;
    return insertHistoryEvent(spaceID, History::H_GUI, kind, History::H_S_SENDING, 0, QByteArray(), spaceName(spaceID),
                              userName, invitee, QString(), 0, 0, historyID, invitationTime);
}

void CHistory::spaceDeleted(quint32 spaceID)
{
    ICoreSpaces *spaces = ICoreSpaces::current();
    const QSharedPointer<ICoreSpace> space = spaces ? spaces->getSpace(spaceID) : QSharedPointer<ICoreSpace>();
    if (!space || !space->isStatusGateOpen())
        return;
    // The ids are collected first and the updates start when the query has been destroyed, since
    // abortHistoryEvent() writes to the table being read. The states asked for are ones that
    // abortHistoryEvent() turns into a failure.
    QList<quint32> ids;
    {
        CDBAPI api;
        CDBQuery query = api.getHistoryOfSpaceByStatus(
            spaceID, { History::H_S_OUTGOING, History::H_S_OUTGOING_DELAYED, History::H_S_UPLOADED,
                       History::H_S_SENDING, History::H_S_EVENT_OUT });
        while (query.isActive() && query.next())
            ids.append(query.getUInt(QStringLiteral("ID")));
    }
    const QString reason = tr("Space %1 has been deleted", "SPACEFOLDER").arg(space->getName());
    // Each record is aborted on its own: a failed one is logged and the rest still get their final
    // state.
    for (quint32 id : ids) {
        if (!abortHistoryEvent(id, reason))
            ZQ_WARNING << "Failed to update status" << spaceID << id;
    }
}

void CHistory::reachedEndOfLog(quint32 spaceID)
{
    // With no upload or download counted there is nothing to finish, and the database is not
    // queried at all.
    if (m_UploadCount.load() <= 0 && m_DownloadCount.load() <= 0)
        return;
    qint32 stamp = 0;
    // The records are finished only while the Space is idle, and the stamp limits the query. A
    // stamp of 0 is treated like a Space that is not idle.
    if (!EventLevels::instance()->isSpaceIdle(spaceID, &stamp) || stamp == 0)
        return;
    QList<CHistoryRecordPtr> records;
    {
        CDBAPI api;
        CDBQuery query = api.getHistoryOfSpace(spaceID, static_cast<quint32>(stamp));
        while (query.isActive() && query.next()) {
            CHistoryRecordPtr record = CHistoryRecord::create(this);
            record->readFromQuery(query);
            records.append(record);
        }
    }
    // Works on copies read from the table. updateHistoryEvent() fetches the record again under its
    // locks, so these copies supply only the old status and the file and version ids.
    for (const CHistoryRecordPtr &record : records) {
        // An invitation ends when the invitation sender has delivered it or
        // given it up, whatever the Space's log does.
        const int event = record->getEvent();
        if (event == History::H_E_USER_INVITED || event == History::H_E_USER_INVITED_BY_EMAIL
            || event == History::H_E_USER_INVITED_SELF)
            continue;
        const int status = record->getStatus();
        QString details;
        switch (status) {
        case History::H_S_OUTGOING:
        case History::H_S_SENT:
        case History::H_S_SENDING:
        case History::H_S_EVENT_SENT:
        case History::H_S_RECEIVED:
        case History::H_S_EVENT_RECEIVED:
            details = QLatin1String("");
            break;
        case History::H_S_UPLOADED:
        case History::H_S_EVENT_OUT:
            // For these two states the log has ended without showing the event, so the record is
            // closed with a remark instead of a plain completion.
            details = tr("Unable to verify event transfer");
            break;
        default:
            break;
        }
        const int newStatus = History::finalStatus(status);
        // H_S_UNKNOWN means that there is no final state to move to; the record stays as it is.
        if (newStatus == History::H_S_UNKNOWN)
            continue;
        ZQ_WARNING << "SET History Event TO COMPLETE" << record->getHistoryID() << record->getSubject() << "STATUS"
                   << record->getEffectiveStatus() << "-->" << newStatus;
        if (!updateHistoryEvent(record->getHistoryID(), newStatus, record->getHistFileID(),
                                record->getHistVersionID(), details, QString(), false)) {
            // The first failed write ends the loop. The records not reached keep their state, so a
            // later call can pick them up.
            ZQ_CRITICAL << "Failed to update status";
            break;
        }
    }
}

void CHistory::setCountsReady()
{
    // Until this flag is set checkCountChanged() publishes nothing and stops the timer, so the
    // timer has to be woken here for the first counts to go out.
    m_CountsReady.store(true);
    wakeCountTimer();
}

bool CHistory::isCountTimerActive() const
{
    return m_CountTimer->isActive();
}

void CHistory::wakeCountTimer()
{
    // The exchange lets only the first caller post a start: a hundred count changes before the
    // next tick cost one queued call. The call is queued because writers may run in threads other
    // than the timer's.
    if (!m_CountTimerWanted.exchange(true))
        QMetaObject::invokeMethod(m_CountTimer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
}

// Publishes changed counts; with nothing to publish the timer stops until a
// count changes again, so an idle engine is never woken by it. A writer that
// changes a count after the flag is cleared starts the timer again.
void CHistory::checkCountChanged()
{
    // Must come before the counts are read. In the reverse order a change made between reading and
    // clearing would neither be seen here nor wake the timer.
    m_CountTimerWanted.store(false);
    const int upload = m_UploadCount.load();
    const int download = m_DownloadCount.load();
    if (!m_CountsReady.load() || (upload == m_PublishedUploadCount && download == m_PublishedDownloadCount)) {
        // A start posted by a writer in the meantime is handled after this stop, so it is not
        // lost.
        if (m_CountTimer->thread() == QThread::currentThread())
            m_CountTimer->stop();
        return;
    }
    // The timer keeps running after a publication, and the flag says so to spare writers a
    // needless start. If the published counts were 3 and 0 and are now 4 and 0, this tick emits
    // the signal; the next one finds no change and stops the timer.
    m_CountTimerWanted.store(true);
    m_PublishedUploadCount = upload;
    m_PublishedDownloadCount = download;
    emit doHistoryEventCountChanged(upload, download);
}

// ---- Writers ---------------------------------------------------------------

bool CHistory::insertHistoryEvent(quint32 spaceID, int origin, int kind, int status, qint64 size,
                                  const QByteArray &resourceID, const QString &spaceName, const QString &userName,
                                  const QString &subject, const QString &details, quint32 fileID, quint32 versionID,
                                  quint32 &historyID, double startTime)
{
    const double now = CDBGlobal::currentMSecsAsDouble();
    // Inside a transaction the record reaches the view and the counts only
    // after the commit: a rolled-back row must leave no record behind. The
    // records of one transaction share its statement and one commit trigger.
    CHistoryRecordBatch *batch = openRecordBatch();
    CDBAPI api;
    if (batch) {
        if (!api.insertHistory(batch->insertStatement(), spaceID, origin, kind, status, size, resourceID, spaceName,
                               userName, subject, details, fileID, versionID, historyID, startTime, now)) {
            // The shared statement is given up after a failure, so that the next insert of this
            // transaction does not reuse it.
            batch->dropInsertStatement();
            return false;
        }
    } else if (!api.insertHistory(spaceID, origin, kind, status, size, resourceID, spaceName, userName, subject,
                                  details, fileID, versionID, historyID, startTime, now)) {
        return false;
    }
    // Built from the values just written instead of reading the row back. It has to follow the
    // insert, which supplies the history id.
    CHistoryRecordPtr record = CHistoryRecord::create(this);
    record->setAllFields(historyID, spaceID, origin, kind, status, startTime, now, size, resourceID, spaceName,
                         userName, subject, details, fileID, versionID);
    if (batch) {
        batch->add(record);
        return true;
    }
    const auto publish = [this, record] { publishRecord(record); };
    // When the trigger is not accepted, there is no transaction to wait for and the row is already
    // stored, so the record is published at once.
    if (!CDBCommitTrigger::addToTransaction(new CAfterCommit(publish)))
        publish();
    return true;
}

void CHistory::publishRecord(const CHistoryRecordPtr &record)
{
    const quint32 id = record->getHistoryID();
    {
        // Time may have passed between the insert and the commit, so the locks are taken anew, in
        // the usual order. The test for an existing record and the insertion happen under one hold
        // of the message mutex, so no other thread can add the same id in between.
        CGlobalLocker databaseLock;
        CHistoryEventLocker eventLock(id, this);
        QMutexLocker messageLock(&m_MessageMutex);
        // Loaded from the table before the commit: that copy is newer.
        if (!m_Records.contains(id))
            updateMessageList(record, true);
    }
    trimRecordCache();
}

// Returns the batch of the current thread's transaction, creating it on first use, or null when no
// transaction is open. There is at most one registered batch per connection.
CHistoryRecordBatch *CHistory::openRecordBatch()
{
    CDBConnection *connection = CDBConnection::current();
    if (!connection || connection->getTransactionLevel() <= 0)
        return nullptr;
    {
        QMutexLocker locker(&m_BatchMutex);
        if (CHistoryRecordBatch *open = m_RecordBatches.value(connection))
            return open;
    }
    // Known before it is queued: a trigger deleted on the way forgets itself.
    auto *batch = new CHistoryRecordBatch(this, connection);
    {
        // The mutex is released before the batch is queued: if the trigger is deleted on the way,
        // forgetRecordBatch() takes the same mutex.
        QMutexLocker locker(&m_BatchMutex);
        m_RecordBatches.insert(connection, batch);
    }
    if (!CDBCommitTrigger::addToTransaction(batch))
        return nullptr;
    QMutexLocker locker(&m_BatchMutex);
    // Looked up again instead of returning the local pointer, which may be dangling by now. A
    // batch that has been deleted has also removed its entry, and the caller then gets null.
    return m_RecordBatches.value(connection);
}

void CHistory::forgetRecordBatch(CHistoryRecordBatch *batch)
{
    QMutexLocker locker(&m_BatchMutex);
    // The entry goes only if it still names this batch. An old batch going away late must not
    // remove the one a newer transaction has opened on the same connection.
    const auto it = m_RecordBatches.find(batch->connection());
    if (it != m_RecordBatches.end() && it.value() == batch)
        m_RecordBatches.erase(it);
}

bool CHistory::updateHistoryEvent(quint32 historyID, int status, quint32 fileID, quint32 versionID,
                                  const QString &details, const QString &subject, bool trim, bool *found)
{
    ZQ_ASSERT(m_InitDone);
    const double now = CDBGlobal::currentMSecsAsDouble();
    CGlobalLocker databaseLock;
    CHistoryEventLocker eventLock(historyID, this);
    QMutexLocker messageLock(&m_MessageMutex);
    const CHistoryRecordPtr record = getRecord(historyID);
    // Separates a missing record from a completed update, as both return true. eventOut() and
    // eventIn() insert a new row when this comes back false.
    if (found)
        *found = record->getHistoryID() != 0;
    if (record->getHistoryID() == 0)
        return true;
    // A delay stays visible after sending: a record in H_S_OUTGOING_DELAYED that is to become
    // H_S_SENT is stored as H_S_SENT_DELAYED. Any other combination takes the status as given.
    int newStatus = status;
    if (record->getStatus() == History::H_S_OUTGOING_DELAYED && status == History::H_S_SENT)
        newStatus = History::H_S_SENT_DELAYED;
    // The row is written first; the record changes only when it is stored,
    // so the view never shows a state the table does not hold.
    const double lastActive = qMax(now, record->getLastActiveTimeMs());
    CDBAPI api;
    if (!api.updateHistory(historyID, newStatus, fileID, versionID, details, subject, lastActive))
        return false;
    // The message holding the record is looked up while the record still has its old subject. A
    // new subject may place it in another message, so it is taken out of the old one before
    // updateMessageList() files it again.
    const MessageIterator message = findMessageOf(record);
    record->updateStatus(newStatus, lastActive, fileID, versionID, details, subject);
    if (!subject.isNull() && message != m_SortedMessages.end())
        removeRecordFromMessage(message, record);
    updateMessageList(record, true);
    // Given back in the reverse of the order in which they were taken, and before the trimming.
    // Callers that still hold these locks themselves pass trim as false and trim later.
    eventLock.unlock();
    databaseLock.unlock();
    if (trim)
        trimRecordCache();
    return true;
}

// Turns an existing record into a transfer: size, resource key and start time are set along with
// the status. Unlike updateHistoryEvent(), it stores the status exactly as given, without the
// special case for delayed events.
bool CHistory::updateHistoryEventTransfer(quint32 historyID, int status, double startTime, qint64 size,
                                          const QByteArray &resourceID, quint32 fileID, quint32 versionID,
                                          bool *found)
{
    ZQ_ASSERT(m_InitDone);
    const double now = CDBGlobal::currentMSecsAsDouble();
    {
        CGlobalLocker databaseLock;
        CHistoryEventLocker eventLock(historyID, this);
        const CHistoryRecordPtr record = getRecord(historyID);
        if (found)
            *found = record->getHistoryID() != 0;
        if (record->getHistoryID() == 0)
            return true;
        const double lastActive = qMax(now, record->getLastActiveTimeMs());
        CDBAPI api;
        // The table comes first here too; if the write fails, the record in memory stays
        // unchanged.
        if (!api.updateHistoryTransfer(historyID, status, size, resourceID, fileID, versionID, lastActive, startTime))
            return false;
        record->updateTransfer(status, lastActive, startTime, size, resourceID, fileID, versionID);
        updateMessageList(record, true);
    }
    trimRecordCache();
    return true;
}

// Changes the status, details and last active time and leaves file, version and subject alone. A
// record that no longer exists counts as success, so an abort that comes too late is no error.
bool CHistory::updateHistoryEventDetails(quint32 historyID, int status, const QString &details)
{
    ZQ_ASSERT(m_InitDone);
    const double now = CDBGlobal::currentMSecsAsDouble();
    {
        CGlobalLocker databaseLock;
        CHistoryEventLocker eventLock(historyID, this);
        const CHistoryRecordPtr record = getRecord(historyID);
        if (record->getHistoryID() == 0)
            return true;
        const double lastActive = qMax(now, record->getLastActiveTimeMs());
        CDBAPI api;
        if (!api.updateHistoryDetails(historyID, status, details, lastActive))
            return false;
        record->updateDetails(status, lastActive, details);
        updateMessageList(record, true);
    }
    trimRecordCache();
    return true;
}

// Brings the records in memory in line with the table after rows of this resource were changed
// there directly. The rows are all read before the message list is touched.
void CHistory::refreshResource(const QByteArray &resourceID)
{
    CDBAPI api;
    CDBQuery query = api.getHistoryByResource(resourceID);
    QList<CHistoryRecordPtr> records;
    while (query.isActive() && query.next()) {
        CHistoryRecordPtr record = CHistoryRecord::create(this);
        record->readFromQuery(query);
        records.append(record);
    }
    for (const CHistoryRecordPtr &record : records)
        updateMessageList(record, true);
    trimRecordCache();
}

QList<quint32> CHistory::getHistoryIDsOfResource(const QByteArray &resourceID)
{
    CDBAPI api;
    CDBQuery query = api.getHistoryByResource(resourceID);
    QList<quint32> ids;
    QList<CHistoryRecordPtr> records;
    while (query.isActive() && query.next()) {
        const quint32 id = query.getUInt(QStringLiteral("ID"));
        ids.append(id);
        // Every matching row contributes its id, but a record object is built only for rows not
        // yet in memory, so a loaded record is not replaced by a copy from the table.
        if (!hasRecord(id)) {
            CHistoryRecordPtr record = CHistoryRecord::create(this);
            record->readFromQuery(query);
            records.append(record);
        }
    }
    // The new records are added with the flag false, where the other callers in this section pass
    // true, and the cache is not trimmed afterwards.
    for (const CHistoryRecordPtr &record : records)
        updateMessageList(record, false);
    return ids;
}
