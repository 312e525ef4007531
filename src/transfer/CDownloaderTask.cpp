/*
 * Works through a Space's download queue: each package is fetched into the transfer-in folder,
 * decrypted into the archive, and taken off the queue. performTask reads the rows once, and
 * downloadRow handles them one at a time with a shared transfer. The outcome goes to
 * finishDownload, which closes a row for good, or to handleFailure, which can move it to the end
 * of the queue for another try. RunState carries failures and their duration back to performTask,
 * which chooses the next start from them. m_Failures is kept between runs, so a second failure is
 * recognised later.
 */
#include "transfer/CDownloaderTask.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CNetworkState.h"
#include "core/CPublishTask.h"
#include "core/CSpace.h"
#include "db/CDBAPI.h"
#include "db/CDBGlobal.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CFile.h"
#include "kernel/CSettings.h"
#include "misc/CClock.h"
#include "misc/GlobalIDName.h"
#include "sync/CArchiveManager.h"
#include "sync/CGuiEventManager.h"
#include "sync/CVersionCache.h"
#include "sync/SyncTaskSupport.h"
#include "threading/logging/CLogStream.h"
#include "threading/threads/CBasicThread.h"
#include "transfer/CDownloadAbortHandle.h"
#include "transfer/CHostTransfer.h"

namespace {

QString decryptFailedText()
{
    return QCoreApplication::translate("CDownloaderTask", "File cannot be decrypted or decompressed");
}

QString canceledText()
{
    return QCoreApplication::translate("CDownloaderTask", "Download Canceled");
}

QString notFoundText()
{
    return QCoreApplication::translate("CDownloaderTask", "Resource not found on server");
}

// Per version: the package's entry headers with their names.
const qint64 PackageEntryOverhead = 64 * 1024;
// Flat allowance for each blob, added once to the limit however many versions the blob holds.
const qint64 BlobOverhead = 1024 * 1024;

} // namespace

CDownloaderTask::CDownloaderTask(quint32 spaceId)
    : CSpaceTask(spaceId, TT_Downloader, QStringLiteral("CDownloaderTask"),
                 QCoreApplication::translate("CDownloaderTask", "Downloading"), TimeBudget)
{
}

CDownloaderTask::~CDownloaderTask()
{
    withdraw();
}

// The Space behind the task, or null with the assertion "m_TaskSpace".
QSharedPointer<CSpace> CDownloaderTask::space() const
{
    return SyncTask::runSpace(*this);
}

// Adds two conditions to the base check: sync must be online and the Space must allow downloads. A
// Space that is gone also means no.
bool CDownloaderTask::canContinue(bool checkTimeout, bool yield)
{
    const QSharedPointer<CSpace> taskSpace = space();
    if (!taskSpace)
        return false;
    return CSpaceTask::canContinue(checkTimeout, yield) && sNetworkState()->getSyncState() == CNetworkState::eSyncOnline
        && taskSpace->isDownloadPossible();
}

// Waits twice as long as the failed attempt took, but no less than the base delay and no more than
// MaximumDelay. An attempt of 90 seconds asks for 180 seconds within those bounds.
qint64 CDownloaderTask::failureDelay(bool hostServerError, qint64 failedDuration)
{
    const qint64 delay = qMax(hostServerError ? UnreachableDelay : FailureDelay, 2 * failedDuration);
    return qMin(delay, MaximumDelay);
}

// Upper bound for a package, from the sizes of its versions plus an eighth and fixed allowances.
// Two versions of 8 MiB give 16 + 2 MiB, 128 KiB for entries and 1 MiB for the blob, so 19 MiB and
// 128 KiB. The result is 0 when no bound can be worked out.
qint64 CDownloaderTask::blobSizeLimit(const QByteArray &resourceID)
{
    CDBAPI api;
    CDBQuery query = api.getVersionsByResourceID(resourceID);
    qint64 contents = 0;
    int versions = 0;
    while (query.next()) {
        const qint64 size = query.getLongLong(QStringLiteral("Size"));
        // One negative size makes the sum useless, so the whole bound is given up.
        if (size < 0)
            return 0;
        contents += size;
        ++versions;
    }
    if (versions == 0)
        return 0;
    return contents + contents / 8 + versions * PackageEntryOverhead + BlobOverhead;
}

void CDownloaderTask::performTask()
{
    const QSharedPointer<CSpace> taskSpace = space();
    if (!taskSpace)
        return;
    if (!sHistory()->checkHistoryInitialized()) {
        zqPrintAssert("history()->checkHistoryInitialized()", __FILE__, __LINE__);
        return;
    }
    CSpace &space = *taskSpace;
    struct Row
    {
        quint32 id;
        QByteArray resourceID;
    };
    QList<Row> rows;
    {
        CDBAPI api;
        // The rows are read completely before the loop, because finishDownload and handleFailure
        // change the queue while it runs.
        CDBQuery query = api.getTransferLoadBySpace(getSpaceID());
        while (query.next())
            rows.append({ query.getUInt(QStringLiteral("ID")),
                          canonicalGlobalID(query.getByteArray(QStringLiteral("ResourceID"))) });
    }
    const int rowCount = rows.size();
    CHostTransfer transfer(CHostTransfer::DownloadProgress);
    transfer.setStopCheck([this] { return isWithdrawn(); });
    RunState state;
    for (const Row &row : rows) {
        // The time budget is left out here and tested after a download attempt instead, so a short
        // budget cannot keep a run from trying its first download.
        if (!canContinue(false, true))
            return;
        if (!isGlobalIDName(QString::fromLatin1(row.resourceID))) {
            // Never a blob of any client; its id could name a file anywhere.
            ZQ_CRITICAL << "Dropping a download whose resource id is no global id; Space" << getSpaceID() << "row"
                        << row.id << "length" << row.resourceID.size();
            // finishDownload stands first so that it runs even after an earlier failure; the other
            // order would skip it by short-circuit.
            state.failed = !finishDownload(row.id, row.resourceID, notFoundText()) || state.failed;
            continue;
        }
        // A package already in the archive needs no transfer; its row is closed as a success.
        if (sArchiveManager()->exists(getSpaceID(), row.resourceID)) {
            state.failed = !finishDownload(row.id, row.resourceID, QString()) || state.failed;
            continue;
        }
        const bool goOn = downloadRow(space, transfer, rowCount, row.id, row.resourceID, state);
        if (state.stopped)
            return;
        if (!goOn) {
            state.failed = true;
            break;
        }
        if (isTimedOut())
            break;
    }
    // An empty queue waits for IdleDelay, and a failure backs off. Otherwise the next run follows
    // at once and picks up rows that the time budget left over or that were added meanwhile.
    if (rows.isEmpty()) {
        if (space.getPhase() == CSpace::P_UNPURGING_SPACE_IN_FS)
            space.triggerPurgeUnpurge();
        schedule(IdleDelay);
    } else if (state.failed) {
        schedule(failureDelay(state.hostServerError, state.failedDuration));
    } else {
        scheduleAsap(0, false);
    }
}

// Returns true when the loop may go on and false when the run should end. state.stopped marks a
// thread stop, after which performTask leaves without scheduling.
bool CDownloaderTask::downloadRow(CSpace &space, CHostTransfer &transfer, int rowCount, quint32 rowID,
                                  const QByteArray &resourceID, RunState &state)
{
    const quint32 spaceID = getSpaceID();
    const CPath folder = settings()->getTransferInPath(spaceID);
    if (folder.isEmpty() || !CFile::ensureDirectory(folder)) {
        ZQ_CRITICAL << "Cannot create the download folder of Space" << spaceID << folder.toString();
        state.hostServerError = false;
        state.failedDuration = 0;
        return false;
    }
    const QString name = QString::fromLatin1(resourceID);
    bool ok = false;
    const qint64 limit = blobSizeLimit(resourceID);
    {
        // The handle lives only in this block, so a late cancel cannot reach the transfer of the
        // next row.
        CDownloadAbortHandle handle(&transfer);
        sHistory()->downloadStarted(spaceID, resourceID, &handle);
        const qint64 start = CClock::monotonicNow();
        // The deadline grows with the size bound: a limit of ten times MinimumBytesPerSec adds
        // 10000 ms to BlobDeadline. The division comes first, so a part of a second is dropped.
        transfer.setDownloadBounds(limit, start + BlobDeadline + limit / MinimumBytesPerSec * 1000);
        ok = transfer.getBlob(name, name, space.getSpaceURL(), folder, space.getSpaceServerFlags());
        state.failedDuration = ok ? 0 : CClock::monotonicNow() - start;
    }
    const ATransfer result = transfer.getResult();
    space.printDebugResult(result);
    state.hostServerError = false;
    // A file within the bound is kept, as is one whose bound is unknown (0).
    if (!ok && transfer.outOfBounds()) {
        // A server failure: the row stays and comes back after the back-off.
        // Bytes beyond what the versions can weigh are no start to resume.
        if (limit > 0 && QFileInfo(globalIDFilePath(folder, name).toString()).size() > limit)
            removeDownloadFile(resourceID);
        return false;
    }
    if (!ok) {
        // A refused S3 access is handled like a missing blob: it gets a second try before the row
        // is dropped.
        const bool notFound = result.getNetworkError() == QNetworkReply::ContentNotFoundError
            || result.getHostServerErrorCode() == ATransfer::eHostServerErrorS3AccessFailed;
        const bool canceled = !notFound && result.getNetworkError() == QNetworkReply::OperationCanceledError;
        if (canceled && !CBasicThread::shouldContinue()) {
            // Stopped with its thread, not canceled by anyone: the row stays.
            state.stopped = true;
            return false;
        }
        // Other failures are not counted in m_Failures. The row keeps its place, and the run ends
        // so that the back-off applies.
        if (!notFound && !canceled) {
            state.hostServerError = result.isHostServerError();
            return false;
        }
        return handleFailure(rowCount, rowID, resourceID, false, notFound, canceled);
    }
    bool decryptFailed = false;
    if (sArchiveManager()->copyInAndDecrypt(spaceID, resourceID, &decryptFailed))
        return finishDownload(rowID, resourceID, QString());
    return handleFailure(rowCount, rowID, resourceID, decryptFailed, false, false);
}

// A cancel closes the row at once; a missing or undecryptable package closes it at the second
// failure. Other local failures have no such limit and are only moved back in the queue.
bool CDownloaderTask::handleFailure(int rowCount, quint32 rowID, const QByteArray &resourceID, bool decryptFailed,
                                    bool notFound, bool canceled)
{
    const int count = ++m_Failures[resourceID];
    if (canceled || ((decryptFailed || notFound) && count > 1)) {
        const QString text = decryptFailed ? decryptFailedText() : canceled ? canceledText() : notFoundText();
        const QSharedPointer<CSpace> taskSpace = decryptFailed ? space() : QSharedPointer<CSpace>();
        if (taskSpace)
            taskSpace->getVersionCache()->reportUnreadablePackage(
                resourceID, QString(), "a downloaded package cannot be decrypted or read, the second time,");
        return finishDownload(rowID, resourceID, text);
    }
    // The broken file must go before the retry, or the next attempt would find it in the folder.
    if (decryptFailed && !removeDownloadFile(resourceID))
        return false;
    // Stops the run once as many resources have failed as it had rows. With three rows that all
    // fail for the first time, two are moved back and the third ends the run; a single row ends it
    // at once.
    if (m_Failures.size() >= rowCount)
        return false;
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    CDBAPI api;
    bool duplicate = false;
    // Delete and insert share one transaction, so that a failure between them does not lose the
    // row.
    if (!api.deleteTransferLoad(rowID)
        || !api.insertTransferLoad(getSpaceID(), resourceID, &duplicate, CDBGlobal::currentMSecsAsDouble())
        || !guard.commit()) {
        ZQ_WARNING << "Failed to move the download to the end of the queue" << getSpaceID() << resourceID;
        return false;
    }
    return true;
}

bool CDownloaderTask::finishDownload(quint32 rowID, const QByteArray &resourceID, const QString &errorText)
{
    // The file goes first: if it cannot be removed, the row stays and a later run can try again.
    if (!removeDownloadFile(resourceID))
        return false;
    const bool success = errorText.isEmpty();
    bool purgeRowsChanged = false;
    {
        CDBTransactionGuard guard;
        if (!guard.begin())
            return false;
        CDBAPI api;
        // Purge events, queue, history and publishing are updated before one commit, so they agree
        // on the outcome.
        if (!api.setEventPurgeUnpurgeDownloadResult(resourceID, success, &purgeRowsChanged)
            || !api.deleteTransferLoad(rowID) || !sHistory()->downloadFinished(resourceID, errorText)
            || !CPublishTask::downloadFinished(resourceID, success) || !guard.commit()) {
            ZQ_WARNING << "Failed to finish the download" << getSpaceID() << resourceID;
            return false;
        }
    }
    // Listeners are told only after the commit, so they find the finished state in the database.
    if (const QSharedPointer<CSpace> taskSpace = space()) {
        taskSpace->getGuiEventManager()->downloadFinished(resourceID, success);
        if (purgeRowsChanged)
            taskSpace->triggerPurgeUnpurge();
    }
    m_Failures.remove(resourceID);
    return true;
}

bool CDownloaderTask::removeDownloadFile(const QByteArray &resourceID)
{
    const CPath path = globalIDFilePath(settings()->getTransferInPath(getSpaceID()), QString::fromLatin1(resourceID));
    // An empty path, as for a refused id, and a missing file both count as removed, so such rows
    // can still be closed.
    if (path.isEmpty() || !QFile::exists(path.toString()))
        return true;
    QFile file(path.toString());
    if (file.remove())
        return true;
    ZQ_CRITICAL << "Failed to remove the downloaded file" << path.toString() << file.errorString();
    return false;
}
