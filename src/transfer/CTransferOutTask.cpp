/*
 * Uploads the queued rows of one Space in order and plans the next run from how this one ended.
 * performTask reads the rows and hands each to processRow, which makes sure a file exists and
 * passes it to uploadBlob or uploadMessage. A false result ends the run, and RunState carries the
 * reason back to performTask, which picks the delay from it. The attempt and mismatch counts live
 * in the task between runs, so a new task starts without them.
 */
#include "transfer/CTransferOutTask.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "cryptography/CAESVerify.h"
#include "db/CDBAPI.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CFile.h"
#include "misc/CClock.h"
#include "sync/CArchiveManager.h"
#include "sync/CVersionCache.h"
#include "sync/SyncTaskSupport.h"
#include "threading/logging/CLogStream.h"
#include "transfer/CHostTransfer.h"
#include "transfer/CLogPollerTask.h"

namespace {

const ATransfer::HostServerStatus OutOfDiskSpace = ATransfer::HostServerStatus(0x10);

// A file that does not exist counts as removed, so this may follow a move of the same file.
bool removeUploadFile(const CPath &file)
{
    if (!CFile::exists(file))
        return true;
    CFile handle(file);
    if (handle.remove())
        return true;
    ZQ_CRITICAL << "Error" << handle.errorString() << file.toString();
    return false;
}

} // namespace

CTransferOutTask::CTransferOutTask(quint32 spaceId)
    : CSpaceTask(spaceId, TT_TransferOut, QStringLiteral("CTransferOutTask"), QString(), -1)
{
}

CTransferOutTask::~CTransferOutTask()
{
    withdraw();
}

// The Space behind the task, or null with the assertion "m_TaskSpace".
QSharedPointer<CSpace> CTransferOutTask::space() const
{
    return SyncTask::runSpace(*this);
}

bool CTransferOutTask::canContinue(bool checkTimeout, bool yield)
{
    const QSharedPointer<CSpace> taskSpace = space();
    if (!taskSpace)
        return false;
    return CSpaceTask::canContinue(checkTimeout, yield) && sNetworkState()->getSyncState() == CNetworkState::eSyncOnline
        && taskSpace->isTransferOutPossible();
}

// Twice the time the failed upload took, but at least UnreachableDelay after a host server error
// and at most FailureDelay. With such an error 3000 ms gives 10000, 20000 ms gives 40000, and
// 90000 ms is cut from 180000 to 120000. Without it the result is 120000 whatever the duration.
qint64 CTransferOutTask::failureDelay(bool hostServerError, qint64 failedDuration)
{
    const qint64 delay = qMax(hostServerError ? UnreachableDelay : FailureDelay, 2 * failedDuration);
    return qMin(delay, FailureDelay);
}

void CTransferOutTask::performTask()
{
    const QSharedPointer<CSpace> taskSpace = space();
    if (!taskSpace)
        return;
    struct Row
    {
        quint32 id;
        int type;
        QByteArray globalID;
        QByteArray md5;
    };
    // Read whole before any row changes.
    QList<Row> rows;
    {
        CDBAPI api;
        CDBQuery query = api.getTransferOutBySpace(getSpaceID());
        while (query.next())
            rows.append({ query.getUInt(QStringLiteral("ID")), query.getInt(QStringLiteral("Type")),
                          query.getByteArray(QStringLiteral("GlobalID")), query.getByteArray(QStringLiteral("BlobMD5")) });
    }
    CHostTransfer transfer(CHostTransfer::UploadProgress);
    transfer.setStopCheck([this] { return isWithdrawn(); });
    bool ok = true;
    RunState state;
    for (const Row &row : rows) {
        if (!ok)
            break;
        // Returning here skips the scheduling below and leaves m_FailedRun as the previous run set
        // it.
        if (!canContinue(false, true))
            return;
        ok = processRow(*taskSpace, transfer, row.id, row.type, row.globalID, row.md5, state);
        // Checked after a row, so a run that may continue handles at least one row however small
        // the budget is.
        if (getTimeBudget() > 0 && isTimedOut())
            break;
    }
    if (rows.isEmpty()) {
        m_FailedRun = false;
        schedule(IdleDelay);
    } else if (ok) {
        // Another run follows soon and takes what the time budget left over or what was queued
        // meanwhile. The chain ends when a run finds no rows.
        m_FailedRun = false;
        scheduleAsap(0, false);
    } else if (state.waitingForLog) {
        m_FailedRun = false;
        schedule(LogWaitDelay);
    } else {
        m_FailedRun = true;
        // Delayed blobs no longer block the queue, so the remaining rows can be tried without a
        // wait.
        if (state.delayedBlobs)
            scheduleAsap(0, false);
        else
            schedule(failureDelay(state.hostServerError, state.failedDuration));
    }
}

// True lets the run go on to the next row, also after a row dropped without an upload; false stops
// it. md5 is a copy because recreateBlob may replace it, and uploadBlob must then send the new
// checksum.
bool CTransferOutTask::processRow(CSpace &space, CHostTransfer &transfer, quint32 id, int type,
                                  const QByteArray &globalID, QByteArray md5, RunState &state)
{
    const quint32 spaceID = getSpaceID();
    if (!CHostTransfer::isValidBlobName(QString::fromLatin1(globalID))) {
        // Such a row can never be uploaded, and its name could reach outside
        // the upload folder.
        ZQ_CRITICAL << "dropping an upload whose id is no global id; Space" << spaceID << "row" << id << "type"
                    << type << "length" << globalID.size();
        CDBAPI api;
        return api.deleteTransferOut(id);
    }
    const CPath file = space.getTransferOutPath(QString::fromLatin1(globalID));
    bool ok = true;
    QFileInfo info(file.toString());
    // An empty file is deleted so that it is treated like a missing one. QFileInfo keeps what it
    // read before, so without the refresh exists() would still answer true below.
    if (info.exists() && info.size() == 0) {
        ZQ_CRITICAL << "Try to upload 0 Bytes" << globalID << type;
        CFile::remove(file);
        info.refresh();
    }
    if (!info.exists()) {
        if (type == DB_TRANSFEROUT_BLOB) {
            ok = recreateBlob(space, id, globalID, file, md5);
        } else if (!CDBAPI().getTransferOut(spaceID, globalID, nullptr)) {
            // The poller found the message in the log and took its row.
            return true;
        } else {
            // The events of the message were deleted when it was stored:
            // the change cannot reach the other members any more.
            ZQ_CRITICAL << "message file missing" << "Space" << spaceID << "message" << globalID;
            space.setNetworkError(QCoreApplication::translate("CTransferOutTask",
                                                              "A change of the Space could not be sent: its message "
                                                              "file is missing."),
                                  false);
        }
    }
    // Here ok is still true but there is no file: the message file is missing, or the blob is in
    // neither the upload folder nor the cache. Keeping such a row would hold up the rows behind
    // it.
    if (ok && !CFile::exists(file)) {
        ZQ_WARNING << "something went Wrong. There is nothing to upload anymore" << id << globalID;
        if (type == DB_TRANSFEROUT_BLOB) {
            sArchiveManager()->uploadComplete(globalID, spaceID);
            sHistory()->uploadFinished(id, globalID);
        } else {
            CDBAPI api;
            api.deleteTransferOut(id);
        }
        return ok;
    }
    if (!ok)
        return false;
    if (type == DB_TRANSFEROUT_BLOB)
        ok = uploadBlob(space, transfer, id, globalID, file, md5, state);
    else
        ok = uploadMessage(space, transfer, id, globalID, file, state);
    space.printDebugResult(transfer.getResult());
    return ok;
}

// True has two meanings: the file was made again and md5 holds its checksum, or the version is
// gone and there is still no file, which processRow checks next. cached starts as true, so a Space
// without a version cache ends in false and a later retry, not in a lost blob.
bool CTransferOutTask::recreateBlob(CSpace &space, quint32 id, const QByteArray &globalID, const CPath &file,
                                    QByteArray &md5)
{
    QByteArray newMD5;
    bool cached = true;
    CVersionCache *cache = space.getVersionCache();
    const bool copied = cache && cache->copyOutAndEncrypt(globalID, &newMD5, &cached);
    if (!copied || !cached) {
        if (cached) {
            ZQ_WARNING << "failed to copyOutAndEncrypt blob. File finally deleted?" << globalID;
            return false;
        }
        // The version is gone for good: the row goes as if uploaded.
        ZQ_CRITICAL << "blob missing from the upload folder and the version cache; Space" << getSpaceID() << "blob"
                    << globalID;
        return true;
    }
    CAESVerify verify;
    // The bad copy must go: the next run would find the file and upload it without this check.
    if (!verify.verifyBlob(space.getSpaceKey(), file.toString())) {
        ZQ_CRITICAL << "recreated blob is corrupt" << globalID;
        CFile::remove(file);
        return false;
    }
    CDBAPI api;
    // Later runs read the checksum from the row; the md5 reference carries it to the upload of
    // this run.
    if (!api.setTransferOutBlobMD5(newMD5, id)) {
        ZQ_CRITICAL << "failed to prepare blob" << globalID;
        return false;
    }
    ZQ_INFO << "recreated missing blob" << globalID << md5.toHex() << newMD5.toHex();
    md5 = newMD5;
    return true;
}

// uploadStarted is answered by uploadFinished or, on failure, by uploadStopped. If the archive
// manager or the history refuses a finished transfer, that counts as a failure too, and the file
// is kept for the retry.
bool CTransferOutTask::uploadBlob(CSpace &space, CHostTransfer &transfer, quint32 id, const QByteArray &globalID,
                                  const CPath &file, const QByteArray &md5, RunState &state)
{
    const quint32 spaceID = getSpaceID();
    sHistory()->uploadStarted(spaceID, globalID);
    const qint64 start = CClock::monotonicNow();
    bool ok = transfer.putBlob(QString::fromLatin1(globalID), file, space.getSpaceURL(), md5,
                               space.getSpaceServerFlags());
    const ATransfer result = transfer.getResult();
    if (!ok)
        state.failedDuration = CClock::monotonicNow() - start;
    state.hostServerError = result.isHostServerError();
    checkBrokenTOutFile(globalID, result, file);
    // The call stands on the left because || would skip it once delayedBlobs is true.
    state.delayedBlobs = checkServerFull(space, result) || state.delayedBlobs;
    if (ok) {
        ZQ_TRACE << "Blob Uploaded:" << spaceID << globalID << md5.toHex();
        m_MD5Mismatches.remove(globalID);
        ok = sArchiveManager()->uploadComplete(globalID, spaceID);
        if (ok)
            ok = sHistory()->uploadFinished(id, globalID);
    }
    if (!ok) {
        sHistory()->uploadStopped(globalID);
        return false;
    }
    removeUploadFile(file);
    return true;
}

bool CTransferOutTask::uploadMessage(CSpace &space, CHostTransfer &transfer, quint32 id, const QByteArray &globalID,
                                     const CPath &file, RunState &state)
{
    const quint64 readings = CLogPollerTask::endOfLogReads(getSpaceID());
    // One attempt is allowed per reading of the log. With 4 readings a new row counts 0, is sent
    // and stores 4; if that fails, 4 >= 4 makes it wait until the count is 5.
    if (readings == 0 || m_MessageAttempts.value(id) >= readings) {
        // The log may hold this message already: it is read first.
        state.waitingForLog = true;
        space.triggerLogPoller();
        return false;
    }
    // Stored before the transfer, so a failed attempt counts as well: the server may have taken
    // the message although no good reply came back.
    m_MessageAttempts[id] = readings;
    const qint64 start = CClock::monotonicNow();
    bool ok = transfer.putLog(file, space.getSpaceURL(), space.getLogPosition(), space.getLogPageSize());
    const ATransfer result = transfer.getResult();
    if (!ok)
        state.failedDuration = CClock::monotonicNow() - start;
    state.hostServerError = result.isHostServerError();
    checkBrokenTOutFile(globalID, result, file);
    if (ok) {
        ZQ_TRACE << "Message Uploaded:" << getSpaceID() << globalID;
        m_MD5Mismatches.remove(globalID);
        // The row goes first: a crash after this point leaves a file at
        // most, never a second upload.
        CDBAPI api;
        ok = api.deleteTransferOut(id);
        if (ok) {
            m_MessageAttempts.remove(id);
            // A WebDAV log is read back whole: the poller takes our own
            // message from the download folder instead of fetching it
            // again, unless it fetched it already.
            const CPath fetched = space.getTransferInPath(QString::fromLatin1(globalID));
            if (transfer.getBackEndType() == CTransferUrl::eDAV && !CFile::exists(fetched)
                && !CFile::rename(file, fetched))
                ZQ_WARNING << "The uploaded message" << globalID << "stays in the upload folder; it is fetched again";
            removeUploadFile(file);
            space.triggerLogPoller();
        }
    }
    bool handled = false;
    // A result that the Space marks as handled lets the run go on with the next row even when ok
    // is false.
    space.setTransferResult(result, handled);
    return ok || handled;
}

// Deletes the file at the third checksum rejection of an id, so that the next run finds a blob
// missing and makes it again. Only a successful upload clears the count, so a new file that is
// rejected too brings it to 4 and is deleted at once.
void CTransferOutTask::checkBrokenTOutFile(const QByteArray &blobId, const ATransfer &result, const CPath &file)
{
    const qint32 code = result.getHostServerErrorCode();
    if (code != ATransfer::eHostServerErrorChecksumFailedOnMD5 && code != ATransfer::eHostServerErrorChecksumFailedOnPost)
        return;
    const int count = ++m_MD5Mismatches[blobId];
    if (count < 3)
        return;
    ZQ_INFO << "got three times wrong MD5. removing" << file.toString();
    CFile handle(file);
    if (handle.exists() && !handle.remove())
        ZQ_CRITICAL << "Error" << handle.errorString() << "deleting" << file.toString();
}

// Acts on a blob upload that shows no error code and no protocol error but has the disk-full bit
// in its status. The status goes to the Spaces of the same depot, and their queued blobs are moved
// aside in one transaction. True is returned only after the commit, so performTask skips the wait
// only if the move took effect.
bool CTransferOutTask::checkServerFull(CSpace &space, const ATransfer &result)
{
    if (result.getJob() != ATransfer::ePutBlob || result.getHostServerErrorCode() != 0
        || result.getProtocolError() != ATransfer::eProtocolNoError || !(result.getHostServerStatus() & OutOfDiskSpace))
        return false;
    const QList<quint32> spaceIDs =
        sSpaceManager()->getSpaceIDsByDepotGlobalID(QString::fromLatin1(space.getDepotGlobalID()));
    for (quint32 spaceID : spaceIDs) {
        QSharedPointer<CSpace> other = sSpaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__);
        if (other)
            other->setServerStatus(int(result.getHostServerStatus()));
    }
    QList<QByteArray> delayed;
    {
        CDBTransactionGuard guard;
        if (!guard.begin()) {
            zqPrintAssert("guard.begin()", __FILE__, __LINE__);
            return false;
        }
        CDBAPI api;
        if (!api.delayTransferOutBlobs(spaceIDs, &delayed))
            return false;
        if (!guard.commit()) {
            zqPrintAssert("guard.commit()", __FILE__, __LINE__);
            return false;
        }
    }
    // The history's transfer records follow the committed move.
    for (const QByteArray &globalID : delayed)
        sHistory()->uploadDelayed(globalID);
    return true;
}
