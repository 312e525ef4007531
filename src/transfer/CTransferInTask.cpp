/*
 * Applies fetched log messages to the local database, one after the other. performTask() reads the
 * queued rows and hands each to processMessage(), which decrypts the file, lets applyEvents()
 * store its events and queue downloads, and commits. A message that cannot be read goes to
 * keepUnreadable(), which fetches it again through refetch() and counts identical results in
 * m_Unreadable until skipUnreadable() may pass it over. The first unfinished message ends the run,
 * so later ones are not applied ahead of it. m_LeftoversRemoved carries a failed file removal over
 * to the next run.
 */
#include "transfer/CTransferInTask.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>

#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CNetworkState.h"
#include "core/CNotificationCenter.h"
#include "core/CNotificationEvent.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "cryptography/CSAESWrapper.h"
#include "db/CDBAPI.h"
#include "db/CDBFile.h"
#include "db/CDBFileFlag.h"
#include "db/CDBTransactionGuard.h"
#include "db/CDBVersion.h"
#include "events/CEvent.h"
#include "kernel/CSettings.h"
#include "misc/CClock.h"
#include "misc/GlobalIDName.h"
#include "sync/CArchiveManager.h"
#include "sync/SyncTaskSupport.h"
#include "threading/logging/CLogStream.h"
#include "threading/threads/CBasicThread.h"
#include "transfer/CHostTransfer.h"
#include "transfer/CIncomingMessage.h"
#include "transfer/CLogPollerTask.h"

namespace {

bool isNewVersionEvent(quint32 type)
{
    return type == CEvent::ET_NewFileVersion || type == CEvent::ET_CreateFileVersion;
}

// Tells a query that did not run (false) from one without rows (true, nothing added to values).
bool readColumn(CDBQuery query, const QString &column, QSet<QString> &values)
{
    if (!query.isActive())
        return false;
    while (query.next())
        values.insert(QString::fromLatin1(query.getByteArray(column)));
    return true;
}

// What a message file holds, with the name it was fetched under; empty when
// the file cannot be read.
QByteArray messageDigest(const QByteArray &id, const CPath &path)
{
    QFile file(path.toString());
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    // The id is part of the digest, so the same bytes under another id count as a changed message;
    // the slash keeps id and content apart.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(id);
    hash.addData("/", 1);
    if (!hash.addData(&file))
        return QByteArray();
    return hash.result();
}

// Log positions as the back ends give them back: an empty one is the first.
bool samePosition(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    // Positions that differ as text are compared as numbers: "" and "0" match, as do "07" and "7",
    // while "" and "abc" do not, because the conversion fails.
    bool numericA = a.isEmpty();
    bool numericB = b.isEmpty();
    const quint64 x = a.isEmpty() ? 0 : a.toULongLong(&numericA);
    const quint64 y = b.isEmpty() ? 0 : b.toULongLong(&numericB);
    return numericA && numericB && x == y;
}

} // namespace

CTransferInTask::CTransferInTask(quint32 spaceId)
    : CSpaceTask(spaceId, TT_TransferIn, QStringLiteral("CTransferInTask"), QString(), -1)
{
}

CTransferInTask::~CTransferInTask()
{
    withdraw();
}

// The Space behind the task, or null with the assertion "m_TaskSpace".
QSharedPointer<CSpace> CTransferInTask::space() const
{
    return SyncTask::runSpace(*this);
}

bool CTransferInTask::canContinue(bool checkTimeout, bool yield)
{
    const QSharedPointer<CSpace> taskSpace = space();
    if (!taskSpace)
        return false;
    return CSpaceTask::canContinue(checkTimeout, yield) && sNetworkState()->getSyncState() == CNetworkState::eSyncOnline
        && taskSpace->isTransferInPossible();
}

void CTransferInTask::performTask()
{
    struct Row
    {
        quint32 id;
        QByteArray globalID;
        QString logPosition;
    };
    // Tried again at the start of each run until it succeeds; a later removal failure resets the
    // flag.
    if (!m_LeftoversRemoved)
        m_LeftoversRemoved = removeLeftoverMessageFiles();
    QList<Row> rows;
    {
        // The scope ends the query before processMessage() opens transactions and deletes from the
        // same table.
        CDBAPI api;
        CDBQuery query = api.getTransferInBySpace(getSpaceID());
        while (query.next())
            rows.append({ query.getUInt(QStringLiteral("ID")), query.getByteArray(QStringLiteral("GlobalID")),
                          query.getString(QStringLiteral("LogPosition")) });
    }
    if (rows.isEmpty()) {
        schedule(IdleDelay);
        return;
    }
    bool finished = true;
    m_RetryDelay = RetryDelay;
    for (const Row &row : rows) {
        if (!finished || !canContinue(false, true))
            break;
        finished = processMessage(row.id, row.globalID, row.logPosition);
        // Checked after a message, not before, so a run with a small time budget still handles at
        // least one.
        if (getTimeBudget() > 0 && isTimedOut())
            break;
    }
    // Asked again because the loop may have ended for this very reason; then neither a quick rerun
    // nor the retry delay would help.
    if (!canContinue(false, true))
        schedule(IdleDelay);
    else if (finished)
        scheduleAsap(0, false);
    else
        schedule(m_RetryDelay);
}

bool CTransferInTask::dropRow(quint32 id)
{
    CDBAPI api;
    return api.deleteTransferIn(id);
}

void CTransferInTask::removeMessageFile(QFile &file)
{
    file.close();
    if (file.remove())
        return;
    ZQ_WARNING << "Failed to remove" << file.fileName() << file.errorString();
    // The caller's result does not depend on this, so a stuck file blocks no message; the next
    // run's cleanup tries it again.
    m_LeftoversRemoved = false;
}

bool CTransferInTask::discard(QFile &file, quint32 id)
{
    removeMessageFile(file);
    return dropRow(id);
}

bool CTransferInTask::removeLeftoverMessageFiles()
{
    const CPath folder = settings()->getTransferInPath(getSpaceID());
    const QDir dir(folder.toString());
    if (folder.isEmpty() || !dir.exists())
        return true;
    // The poller checks its file in the transaction that records it, and the
    // downloader removes its file before its row: inside a transaction no
    // file of a message or download under way is taken for a leftover.
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    CDBAPI api;
    QSet<QString> named;
    // If either list were incomplete, files still in use would look unnamed, so a failed read
    // removes nothing.
    if (!readColumn(api.getTransferInBySpace(getSpaceID()), QStringLiteral("GlobalID"), named)
        || !readColumn(api.getTransferLoadBySpace(getSpaceID()), QStringLiteral("ResourceID"), named)) {
        ZQ_WARNING << "Could not read the messages and downloads of Space" << getSpaceID();
        return false;
    }
    bool removed = true;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
        // The path is empty for a name that is no global id, so foreign files in the folder stay.
        const CPath path = globalIDFilePath(folder, name);
        if (path.isEmpty() || named.contains(name))
            continue;
        ZQ_LOG << "Removing a message file whose message is already stored or fetched again" << path.toString();
        QFile file(path.toString());
        removeMessageFile(file);
        removed = removed && !file.exists();
    }
    return guard.commit() && removed;
}

bool CTransferInTask::processMessage(quint32 id, const QByteArray &globalID, const QString &logPosition)
{
    // A message may be fetched again once per call; keepUnreadable() passes false for the second
    // pass, which bounds the recursion.
    return processMessage(id, globalID, logPosition, true);
}

bool CTransferInTask::processMessage(quint32 id, const QByteArray &globalID, const QString &logPosition,
                                     bool mayRefetch)
{
    const QSharedPointer<CSpace> taskSpace = space();
    if (!taskSpace)
        return false;
    CSpace &space = *taskSpace;
    const CPath path = globalIDFilePath(settings()->getTransferInPath(getSpaceID()), QString::fromLatin1(globalID));
    if (path.isEmpty()) {
        // Never a message of any client: its id could name a file anywhere.
        ZQ_CRITICAL << "Dropping an incoming message whose id is no global id; Space" << getSpaceID() << "row" << id
                    << "length" << globalID.size();
        return dropRow(id);
    }
    QFile file(path.toString());
    if (!file.exists())
        return dropRow(id);
    if (!file.open(QIODevice::ReadOnly)) {
        ZQ_WARNING << "Failed to open" << file.errorString() << file.fileName();
        return false;
    }
    QByteArray encrypted;
    switch (CIncomingMessage::readEncrypted(file, file.fileName(), encrypted)) {
    case CIncomingMessage::Header::Retry:
        return false;
    case CIncomingMessage::Header::UpgradeRequired:
        space.setUpgradeRequired();
        return false;
    case CIncomingMessage::Header::Damaged:
        file.close();
        return keepUnreadable(space, id, globalID, logPosition, false, mayRefetch);
    case CIncomingMessage::Header::Ready:
        break;
    }
    file.close();

    const QByteArray key = space.getSpaceKey();
    if (key.isEmpty()) {
        // Without its key the Space cannot read any message: keep them.
        ZQ_CRITICAL << "No Space key to decrypt the messages of Space" << getSpaceID();
        return false;
    }
    QByteArray plain;
    // A failed decryption is handled like damage, but with notDecryptable set, so that a later
    // skip also raises SF_DecryptError.
    if (!CSAESWrapper::decryptWithKey(encrypted, key, plain)) {
        ZQ_CRITICAL << "Failed to decrypt message" << file.fileName() << "at log position" << logPosition;
        return keepUnreadable(space, id, globalID, logPosition, true, mayRefetch);
    }
    encrypted.clear();
    space.clearStatusFlags(CSpace::SF_DecryptError);

    CDBTransactionGuard guard;
    // From here to commit() each early return leaves the row and the file in place, and the whole
    // message is applied again later.
    if (!guard.begin() || !CBasicThread::shouldContinue())
        return false;
    bool downloadQueued = false;
    if (!applyEvents(space, plain, logPosition, file.fileName(), downloadQueued))
        return false;
    if (!dropRow(id) || !guard.commit())
        return false;
    removeMessageFile(file);
    if (m_Unreadable.row == id)
        m_Unreadable = CUnreadableMessage();
    // Both triggers wait for the commit, so the rows they are about are already in the database.
    if (downloadQueued)
        space.triggerDownloader();
    space.triggerSynchronizer(false);
    return true;
}

bool CTransferInTask::keepUnreadable(CSpace &space, quint32 id, const QByteArray &globalID,
                                     const QString &logPosition, bool notDecryptable, bool mayRefetch)
{
    m_RetryDelay = CLogPollerTask::pollDelay(space.getPollInterval());
    // This is the second pass, over freshly fetched bytes that are not counted yet. The next run
    // fetches them again, and an identical result then starts the count.
    if (!mayRefetch)
        return false;
    const CPath folder = settings()->getTransferInPath(getSpaceID());
    // Taken before refetch(), which can replace the file under this name.
    const QByteArray before = messageDigest(globalID, globalIDFilePath(folder, QString::fromLatin1(globalID)));
    QByteArray fetchedID;
    QByteArray digest;
    switch (refetch(space, id, globalID, logPosition, fetchedID, digest)) {
    case Refetch::Failed:
        return false;
    case Refetch::Fetched:
        // Another message, or the rest of this one: read what is there now.
        if (digest != before)
            return processMessage(id, fetchedID, logPosition, false);
        // The same digest means the same id and the same bytes, so globalID still names the file
        // below.
        break;
    case Refetch::Unreadable:
        break;
    }
    // The count belongs to one row and one digest. For example, digests A, A, B give reads of 1,
    // 2, 1, with firstSeen taken anew at B. It is held in memory only, so a restart of the process
    // begins it again.
    if (m_Unreadable.row != id || m_Unreadable.digest != digest) {
        m_Unreadable = CUnreadableMessage();
        m_Unreadable.row = id;
        m_Unreadable.digest = digest;
        m_Unreadable.firstSeen = CClock::monotonicNow();
    }
    ++m_Unreadable.reads;
    // Both conditions are needed: without a later message, this entry may be the end of the log
    // and still be in the making.
    if (!CLogPollerTask::skipRuleMet(m_Unreadable.reads, m_Unreadable.firstSeen) || !laterMessageRecorded(id))
        return false;
    return skipUnreadable(space, id, logPosition, globalIDFilePath(folder, QString::fromLatin1(globalID)),
                          notDecryptable);
}

CTransferInTask::Refetch CTransferInTask::refetch(CSpace &space, quint32 id, const QByteArray &globalID,
                                                  const QString &logPosition, QByteArray &fetchedID,
                                                  QByteArray &digest)
{
    const CPath folder = settings()->getTransferInPath(getSpaceID());
    CHostTransfer transfer(CHostTransfer::DownloadProgress);
    transfer.setStopCheck([this] { return isWithdrawn(); });
    QString position = logPosition;
    QString nextPosition;
    if (!transfer.getLog(QString(), space.getSpaceURL(), folder, position, nextPosition, fetchedID,
                         space.getLogPageSize())) {
        // A digest here means an entry was found but is damaged; an empty one covers failures that
        // say nothing about the entry.
        digest = transfer.getUnreadableLogEntry();
        return digest.isEmpty() ? Refetch::Failed : Refetch::Unreadable;
    }
    // The end of the log, or another entry than the row's: nothing to count.
    if (fetchedID.isEmpty() || !samePosition(position, logPosition))
        return Refetch::Failed;
    // The row must name the new message before the run goes on, or the cleanup would take the
    // fresh file for a leftover.
    if (fetchedID != globalID && !renameRow(space, id, fetchedID))
        return Refetch::Failed;
    digest = messageDigest(fetchedID, globalIDFilePath(folder, QString::fromLatin1(fetchedID)));
    return digest.isEmpty() ? Refetch::Failed : Refetch::Fetched;
}

bool CTransferInTask::renameRow(CSpace &space, quint32 id, const QByteArray &messageID)
{
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    CDBQuery query = CDBQuery::create(QStringLiteral("UPDATE tbl_transferin SET GlobalID = ? WHERE ID = ?"));
    query.bindValue(0, messageID);
    query.bindValue(1, QVariant(id));
    bool ownUpload = false;
    // The new id and the removal from the upload queue stand or fall together; ownUpload reports
    // whether an upload of this message was queued.
    if (!query.execute() || !CLogPollerTask::dropQueuedUpload(getSpaceID(), messageID, ownUpload)
        || !guard.commit()) {
        ZQ_WARNING << "Failed to record the message" << messageID << "found again for row" << id;
        return false;
    }
    // A file removal cannot be rolled back, so the upload file goes only after the commit.
    if (ownUpload)
        CLogPollerTask::removeUploadFile(space, messageID);
    // The file fetched before under the old id goes once no row names it.
    m_LeftoversRemoved = false;
    ZQ_LOG << "The log entry of row" << id << "of Space" << getSpaceID() << "now holds the message" << messageID;
    return true;
}

// Rows with a higher ID were recorded later, and the SpaceID condition keeps other Spaces from
// counting. For row 7, a single row 9 of the same Space gives Later = 1 and so true. A failed
// query gives false, which keeps the unreadable message.
bool CTransferInTask::laterMessageRecorded(quint32 id)
{
    CDBQuery query =
        CDBQuery::create(QStringLiteral("SELECT COUNT(*) AS Later FROM tbl_transferin WHERE SpaceID = ? AND ID > ?"));
    query.bindValue(0, QVariant(getSpaceID()));
    query.bindValue(1, QVariant(id));
    return query.execute() && query.next() && query.getUInt(QStringLiteral("Later")) > 0;
}

bool CTransferInTask::skipUnreadable(CSpace &space, quint32 id, const QString &logPosition, const CPath &path,
                                     bool notDecryptable)
{
    ZQ_CRITICAL << "Space" << getSpaceID() << ": the message at log position" << logPosition
                << "stayed unreadable over" << m_Unreadable.reads
                << "reads and is skipped; a later message is in the log";
    QFile file(path.toString());
    // The Space's status changes only after the row is gone, so a failed deletion does not record
    // a skip that has not happened.
    if (!discard(file, id))
        return false;
    m_Unreadable = CUnreadableMessage();
    CLogPollerTask::noteSkipped(space);
    if (notDecryptable) {
        // Announced once while the flag stays set; every message is noted.
        space.setStatusFlags(CSpace::SF_DecryptError);
        CNotificationEvent notification(CNotificationEvent::NET_DecryptError);
        notification.setSpaceName(space.getName());
        sNotificationCenter()->addEvent(notification);
    }
    return true;
}

// Runs inside the caller's transaction: false discards the events stored so far, so a retry starts
// from the first event without duplicates.
bool CTransferInTask::applyEvents(CSpace &space, const QByteArray &plain, const QString &logPosition,
                                  const QString &fileName, bool &downloadQueued)
{
    const quint32 spaceID = getSpaceID();
    const QByteArray position = logPosition.toUtf8();
    CIncomingMessage message(plain, fileName);
    CDBAPI api;
    CEvent event;
    for (;;) {
        switch (message.next(event)) {
        case CIncomingMessage::Next::End:
            return true;
        case CIncomingMessage::Next::UpgradeRequired:
            // This can come after other events of the message were stored; they are rolled back
            // too, and the message waits as a whole.
            space.setUpgradeRequired();
            return false;
        case CIncomingMessage::Next::Event:
            break;
        }
        if (!sHistory()->eventIn(event, spaceID)) {
            ZQ_WARNING << "History update failed, retrying..." << fileName;
            return false;
        }
        // Must come before toBinary(), which serialises the event as it then stands.
        CIncomingMessage::markFromLog(event, position);
        // Only new-version events in an active phase can ask for a download; the others go
        // straight to storage.
        if (ACTIVE_PHASE(space.getPhase()) && isNewVersionEvent(event.getEventType())
            && !queueDownloadIfWanted(space, event, fileName, downloadQueued))
            return false;
        const QByteArray row = event.toBinary();
        if (row.isEmpty()) {
            // Read but not writable: retrying would hold the Space's log
            // back for good.
            ZQ_WARNING << "Ignoring event that cannot be stored" << quint32(event.getEventType()) << fileName;
            continue;
        }
        if (!api.insertEventIn(spaceID, row)) {
            ZQ_WARNING << "Database update failed, retrying..." << fileName;
            return false;
        }
        if (!CBasicThread::shouldContinue())
            return false;
    }
}

bool CTransferInTask::queueDownloadIfWanted(CSpace &space, const CEvent &event, const QString &fileName, bool &queued)
{
    const quint32 spaceID = getSpaceID();
    bool ok = false;
    // A false ok is a failed lookup and rolls the message back. A null file with ok set is merely
    // unknown here and ends below as no candidate.
    CDBFile file = CDBFile::getByGlobalID(event.getByteArray(CEvent::AK_FileGlobalID), &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        return false;
    }
    // A file id of another Space names no file of this one.
    const bool fileValid = !file.isNull() && file.getSpaceID() == spaceID && file.isValid();
    const quint32 flags = fileValid ? file.getFlags() : 0;
    const bool inFileSystem = fileValid && file.getCurrentVersionIDInFS() != 0;
    const bool offline = (flags & CDBFileFlag::OfflineAvailable) != 0;
    const CSpace::Mode mode = space.getMode();
    const bool pureMeta = mode == CSpace::M_PureMeta || mode == CSpace::M_PureMetaOfflineAvailable;
    // In the two pure meta modes only the OfflineAvailable flag counts; otherwise
    // canStoreFilesLocally() decides, told whether the file is in the file system or flagged. An
    // unflagged file in M_PureMeta is thus no candidate, and nothing is queued.
    const bool candidate = fileValid && (pureMeta ? offline : space.canStoreFilesLocally(inFileSystem || offline));
    // True means the message may go on, not that a download was queued; that is what queued tells.
    if (!candidate || event.header.isOwnLogEvent(spaceID))
        return true;
    if (mode != CSpace::M_PureMeta && space.hasLocalFiles(inFileSystem)) {
        if (flags & (CDBFileFlag::Trashed | CDBFileFlag::Virtual | CDBFileFlag::InvalidPathName))
            return true;
        const CDBVersion version = CDBVersion::getByGlobalID(event.getByteArray(CEvent::AK_VersionGlobalID), &ok);
        if (!ok) {
            ZQ_ASSERT(ok);
            return false;
        }
        // The file system already holds this version. A version not yet known locally is null here
        // and goes on to the download.
        if (!version.isNull() && version.isValid() && version.getID() == file.getCurrentVersionIDInFS())
            return true;
    }
    const QByteArray resourceID = event.getByteArray(CEvent::AK_ResourceGlobalID);
    if (!isGlobalIDName(QString::fromLatin1(resourceID))) {
        ZQ_WARNING << "No download for a version whose resource id is no global id" << resourceID.size() << fileName;
        // Returning false would retry a message whose resource id can never become valid.
        return true;
    }
    if (sArchiveManager()->exists(spaceID, resourceID))
        return true;
    if (!sSpaceManager()->addDownload(resourceID, false, spaceID)) {
        ZQ_WARNING << "Database update failed, retrying..." << fileName;
        return false;
    }
    queued = true;
    return true;
}
