/*
 * Packs a Space's queued outgoing events into encrypted message files and hands them to the
 * uploader. performTask reads the rows after m_LastEventID, packEvent adds each to m_Buffer and
 * collects the blobs it needs, and sendMessage writes the file and then moves the rows to the
 * upload queue. A message is sent when the buffer reaches MessageLimit, when no new event came for
 * QuietTime, or at once while the Space is not active. Buffer, blob ids, event count and last
 * event id live on between runs and describe the same unsent events, so reset clears them
 * together.
 */
#include "transfer/CMessageBuilderTask.h"

#include <QList>
#include <QMap>
#include <QPair>

#include "core/CGlobal.h"
#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "cryptography/CAtomicFile.h"
#include "cryptography/CSAESWrapper.h"
#include "db/CDBAPI.h"
#include "events/CEvent.h"
#include "fs/CFile.h"
#include "misc/CClock.h"
#include "misc/CGlobalIDGenerator.h"
#include "sync/CArchiveManager.h"
#include "sync/CVersionCache.h"
#include "sync/SyncTaskSupport.h"
#include "threading/logging/CLogStream.h"
#include "transfer/CHostTransfer.h"
#include "transfer/CTransferOutTask.h"
#include "transfer/MessageFormat.h"

CMessageBuilderTask::CMessageBuilderTask(quint32 spaceId, const CTransferOutTask *transferOut)
    : CSpaceTask(spaceId, TT_MessageBuilder, QStringLiteral("CMessageBuilderTask"), QString(), -1)
    , m_TransferOut(transferOut)
    , m_LastPackingTime(QDateTime::fromMSecsSinceEpoch(CClock::nowMSecsSinceEpoch(), Qt::UTC))
{
}

CMessageBuilderTask::~CMessageBuilderTask()
{
    withdraw();
}

// The Space behind the task, or null with the assertion "m_TaskSpace".
QSharedPointer<CSpace> CMessageBuilderTask::space() const
{
    return SyncTask::runSpace(*this);
}

bool CMessageBuilderTask::isUploadHeld() const
{
    // Without an upload task nothing is ever held.
    return m_TransferOut && m_TransferOut->hasFailedRun();
}

bool CMessageBuilderTask::canContinue(bool checkTimeout, bool yield)
{
    const QSharedPointer<CSpace> taskSpace = space();
    if (!taskSpace)
        return false;
    return CSpaceTask::canContinue(checkTimeout, yield) && taskSpace->isTransferInPossible();
}

void CMessageBuilderTask::performTask()
{
    const QSharedPointer<CSpace> taskSpace = space();
    if (!taskSpace)
        return;
    // In batches, each read whole before a message may change the table.
    bool foundRows = false;
    bool more = true;
    while (more) {
        QList<QPair<quint32, QByteArray>> batch;
        {
            CDBAPI api;
            // Starting after m_LastEventID keeps events already in the buffer from being added
            // twice, as their rows stay in the table until the message is sent. After a reset the
            // value is 0 and reading starts at the first row left.
            CDBQuery query = api.getEventOutBySpace(getSpaceID(), m_LastEventID);
            while (batch.size() < ReadBatch && query.next())
                batch.append({ query.getUInt(QStringLiteral("ID")), query.getByteArray(QStringLiteral("Event")) });
        }
        // A full batch may have rows behind it; a short one was the last. When the rows fill the
        // batches exactly, one more, empty read ends the loop.
        more = batch.size() == ReadBatch;
        for (const auto &row : batch) {
            if (!canContinue(false, true)) {
                more = false;
                break;
            }
            foundRows = true;
            // False comes only from a sendMessage that a full buffer set off.
            if (!packEvent(row.first, row.second)) {
                schedule(FailureDelay);
                return;
            }
            if (getTimeBudget() > 0 && isTimedOut()) {
                scheduleAsap(0, false);
                return;
            }
        }
    }
    if (!canContinue(false, true))
        return;
    // Empty when there were no rows, when each one read was ignored, or when the last one
    // completed a message.
    if (m_Buffer.isEmpty()) {
        schedule(IdleDelay);
        return;
    }
    // The buffer is kept while sending is held back, and later runs go on adding to it.
    if (!taskSpace->isTransferEnabled() || sNetworkState()->getSyncState() == CNetworkState::eSyncOffline
        || isUploadHeld()) {
        schedule(HoldDelay);
        return;
    }
    if (!ACTIVE_PHASE(taskSpace->getPhase())) {
        // A Space that is not active yet sends at once. Nothing else wakes
        // the builder for events that stay behind after a failure.
        if (!sendMessage())
            schedule(FailureDelay);
        return;
    }
    const qint64 now = CClock::nowMSecsSinceEpoch();
    if (!foundRows) {
        // Each run that finds rows restarts the quiet time, so a steady flow of events is gathered
        // into one message until MessageLimit is reached. Until the quiet time is over, the check
        // repeats every second.
        if (now < m_LastPackingTime.toMSecsSinceEpoch() + QuietTime) {
            schedule(1000);
            return;
        }
        sendMessage();
        schedule(IdleDelay);
        return;
    }
    // The quiet time counts from the events just read: the blobs queued
    // meanwhile make it no longer.
    m_LastPackingTime = QDateTime::fromMSecsSinceEpoch(now, Qt::UTC);
    queueFullPackages();
    // Subtracts the time spent queuing blobs. If that took longer than QuietTime the difference is
    // negative, and the lower bound of 1 ms is used.
    schedule(qMax<qint64>(1, now + QuietTime - CClock::nowMSecsSinceEpoch()));
}

// Queues blobs that are complete before their message is, so that their upload can start during
// the quiet time. The ids stay in m_BlobIDs, and sendMessage passes over those it finds queued.
void CMessageBuilderTask::queueFullPackages()
{
    const QSharedPointer<CSpace> taskSpace = space();
    CVersionCache *cache = taskSpace ? taskSpace->getVersionCache() : nullptr;
    if (!cache)
        return;
    const quint32 spaceID = getSpaceID();
    bool queued = false;
    for (const QByteArray &blobID : m_BlobIDs) {
        if (!canContinue(false, true))
            break;
        // A package that still takes entries is ended by the message only,
        // as before.
        CDBAPI api;
        // Left out are packages still open for entries, blobs already queued and blobs parked as
        // delayed.
        if (cache->takesMoreEntries(blobID) || api.getTransferOut(spaceID, blobID, nullptr)
            || api.isTransferOutBlobDelayed(spaceID, blobID))
            continue;
        QByteArray md5;
        bool needsUpload = false;
        // prepareForUpload must run first, as it fills in md5 and needsUpload for the queue call.
        // A blob that needs no upload gets no row.
        if (!sArchiveManager()->prepareForUpload(spaceID, blobID, &md5, &needsUpload)
            || (needsUpload && !api.queueBlobUpload(spaceID, blobID, md5))) {
            // The message tries again.
            ZQ_WARNING << "a blob could not be queued ahead of its message" << spaceID << blobID;
            continue;
        }
        queued = queued || needsUpload;
    }
    // One trigger after the loop serves all blobs queued in it, also when the loop was cut short.
    if (queued)
        taskSpace->triggerTransferOut();
}

bool CMessageBuilderTask::packEvent(quint32 eventID, const QByteArray &eventBytes)
{
    CEvent event;
    if (!event.fromBinary(eventBytes)) {
        ZQ_CRITICAL << "Builder ignoring event that cannot be unpacked!" << getSpaceID() << eventID;
        // Its row goes with the message that follows it.
        m_LastEventID = eventID;
        return true;
    }
    const int type = int(event.getEventType());
    if (type == CEvent::ET_NewFileVersion || type == CEvent::ET_CreateFileVersion) {
        QByteArray blobID = event.getByteArray(CEvent::AK_ResourceGlobalID);
        // The resource id names the blob where the event has one; otherwise the version id does.
        if (blobID.isEmpty())
            blobID = event.getByteArray(CEvent::AK_VersionGlobalID);
        // An invalid name only keeps the blob out of the set; the event itself is still packed
        // below.
        if (CHostTransfer::isValidBlobName(QString::fromLatin1(blobID)))
            m_BlobIDs.insert(blobID);
        else
            ZQ_CRITICAL << "Builder: the version of event" << eventID << "names no valid blob; Space" << getSpaceID();
    }
    const QByteArray serverForm = event.toServerBinary();
    if (serverForm.isEmpty()) {
        ZQ_CRITICAL << "Builder ignoring event that cannot be stored for web" << getSpaceID() << eventID;
        // Moved on although nothing was added, or the same row would be read again in every run.
        m_LastEventID = eventID;
        return true;
    }
    if (m_MessagesBuilt < 10 && m_EventsInMessage < 10)
        ZQ_TRACE << "Event Added:" << getSpaceID() << eventID << type;
    ++m_EventsInMessage;
    m_Buffer.append(serverForm);
    m_LastEventID = eventID;
    // Checked after adding, so a message can exceed MessageLimit by part of its last event, and a
    // single large event forms a message of its own.
    if (m_Buffer.size() >= MessageLimit)
        return sendMessage();
    return true;
}

void CMessageBuilderTask::reset()
{
    // Events not yet moved to the upload queue are still in the table, so going back to 0 reads
    // them again and loses none.
    m_LastEventID = 0;
    m_Buffer.clear();
    m_BlobIDs.clear();
    m_EventsInMessage = 0;
}

void CMessageBuilderTask::removeMessageFile(const CPath &file)
{
    if (CFile::exists(file) && !CFile::remove(file))
        ZQ_CRITICAL << "could not remove the message file" << file.toString();
}

bool CMessageBuilderTask::sendMessage()
{
    const QSharedPointer<CSpace> taskSpace = space();
    if (!taskSpace)
        return false;
    const quint32 spaceID = getSpaceID();
    const QByteArray messageID = CGlobalIDGenerator::instance()->createGlobalID();
    const CPath file = taskSpace->getTransferOutPath(QString::fromLatin1(messageID));
    ZQ_ASSERT(!CFile::exists(file));

    QByteArray encrypted;
    if (!CSAESWrapper::encryptWithKey(m_Buffer, encrypted, 1, taskSpace->getSpaceKey())) {
        ZQ_CRITICAL << "Failed to encrypt and compress client events" << spaceID;
        // The buffer is dropped, not the events: the next run packs them again from their rows.
        reset();
        return false;
    }
    // On disk, file and folder, before any row refers to it.
    QString errorText;
    // The version bytes stand before the encrypted part and are not encrypted themselves.
    if (!CAtomicFile::write(file, MessageFormat::currentVersionBytes() + encrypted,
                            QFileDevice::ReadOwner | QFileDevice::WriteOwner, &errorText)) {
        ZQ_CRITICAL << "Failed to write message" << errorText << file.toString();
        reset();
        return false;
    }

    CDBAPI api;
    QMap<QByteArray, QByteArray> blobs;
    for (const QByteArray &blobID : m_BlobIDs) {
        int type = 0;
        if (api.getTransferOut(spaceID, blobID, &type)) {
            if (type != DB_TRANSFEROUT_BLOB) {
                zqPrintAssert("(type == DB_TRANSFEROUT_BLOB)", __FILE__, __LINE__);
                removeMessageFile(file);
                // Returns without reset, as does a failed prepareForUpload below: buffer and blob
                // ids stay, and the next attempt writes them under a new message id.
                return false;
            }
            // Already queued, for example by queueFullPackages, so it needs no second row.
            continue;
        }
        // Queued ahead of the message and parked while the server is full:
        // its file and MD5 stay as they are.
        if (api.isTransferOutBlobDelayed(spaceID, blobID))
            continue;
        QByteArray md5;
        bool needsUpload = false;
        if (!sArchiveManager()->prepareForUpload(spaceID, blobID, &md5, &needsUpload)) {
            ZQ_CRITICAL << "failed to prepareForUpload" << spaceID << blobID;
            removeMessageFile(file);
            return false;
        }
        if (needsUpload)
            blobs.insert(blobID, md5);
        else
            ZQ_LOG << "blob already on server" << spaceID << blobID;
    }
    // Message, blobs and the event rows up to m_LastEventID go over in one call. If it fails, the
    // file just written has no row and is removed.
    if (!api.moveEventOutToTransferOut(spaceID, m_LastEventID, messageID, blobs)) {
        ZQ_CRITICAL << "failed to store the message" << spaceID << messageID;
        removeMessageFile(file);
        reset();
        return false;
    }
    if (m_MessagesBuilt < 10)
        ZQ_TRACE << "Message Ready:" << spaceID << m_LastEventID << messageID << m_EventsInMessage << blobs.size();
    ++m_MessagesBuilt;
    reset();
    // While the upload is held the message is still built and queued; only the wake-up of the
    // uploader is left out.
    if (!isUploadHeld())
        taskSpace->triggerTransferOut();
    return true;
}
