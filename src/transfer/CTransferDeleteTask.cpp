/*
 * Works through a Space's queue of blobs to be deleted on the server. Each run reads the queued
 * rows into memory, sends a deletion for those with a valid name, and drops a row once its server
 * call succeeded. The first failure ends the run, and the outcome picks the next delay: idle for
 * an empty queue, at once after success, a back-off otherwise.
 */
#include "transfer/CTransferDeleteTask.h"

#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "db/CDBAPI.h"
#include "misc/CClock.h"
#include "sync/SyncTaskSupport.h"
#include "threading/logging/CLogStream.h"
#include "transfer/CHostTransfer.h"

CTransferDeleteTask::CTransferDeleteTask(quint32 spaceId)
    : CSpaceTask(spaceId, TT_TransferDelete, QStringLiteral("CTransferDeleteTask"), QString(), -1)
{
}

CTransferDeleteTask::~CTransferDeleteTask()
{
    // Withdrawn here, while the overrides of this class can still be called.
    withdraw();
}

// The Space behind the task, or null with the assertion "m_TaskSpace".
QSharedPointer<CSpace> CTransferDeleteTask::space() const
{
    return SyncTask::runSpace(*this);
}

bool CTransferDeleteTask::canContinue(bool checkTimeout, bool yield)
{
    const QSharedPointer<CSpace> taskSpace = space();
    if (!taskSpace)
        return false;
    return CSpaceTask::canContinue(checkTimeout, yield) && sNetworkState()->getSyncState() == CNetworkState::eSyncOnline
        && taskSpace->isTransferOutPossible();
}

void CTransferDeleteTask::performTask()
{
    const QSharedPointer<CSpace> taskSpace = space();
    if (!taskSpace)
        return;
    struct Row
    {
        quint32 id;
        QByteArray resourceID;
    };
    // Read whole before any row changes.
    QList<Row> rows;
    CDBAPI api;
    {
        CDBQuery query = api.getTransferDeleteBySpace(getSpaceID());
        while (query.next())
            rows.append({ query.getUInt(QStringLiteral("ID")), query.getByteArray(QStringLiteral("ResourceID")) });
    }
    CHostTransfer transfer(CHostTransfer::UploadProgress | CHostTransfer::DownloadProgress);
    // Ties the transfer to this task: once isWithdrawn() is true, the check tells it to stop.
    transfer.setStopCheck([this] { return isWithdrawn(); });
    qint64 failedDuration = 0;
    bool lastOk = true;
    for (const Row &row : rows) {
        if (!lastOk)
            break;
        if (!canContinue(false, true))
            return;
        if (!CHostTransfer::isValidBlobName(QString::fromLatin1(row.resourceID))) {
            // Never sent: such a name could reach another file on the server.
            // It cannot succeed later either, so it must not block the queue.
            ZQ_CRITICAL << "dropping a blob deletion whose resource id is no global id; Space" << getSpaceID()
                        << "row" << row.id << "length" << row.resourceID.size();
            lastOk = api.deleteTransferDelete(row.id);
            continue;
        }
        const qint64 start = CClock::monotonicNow();
        lastOk = transfer.deleteBlob(taskSpace->getSpaceURL(), QString::fromLatin1(row.resourceID),
                                     taskSpace->getSpaceServerFlags());
        failedDuration = lastOk ? 0 : CClock::monotonicNow() - start;
        taskSpace->printDebugResult(transfer.getResult());
        // If the row deletion fails, the blob is already gone but the row stays, so the next run
        // sends the same deletion again.
        if (lastOk)
            lastOk = api.deleteTransferDelete(row.id);
    }
    // A request that failed after 8000 gives 2 * 8000 = 16000; one that failed after 3000 gives
    // the minimum of 10000, as does a failed row deletion, where failedDuration is 0.
    if (rows.isEmpty())
        schedule(IdleDelay);
    else if (lastOk)
        scheduleAsap(0, false);
    else
        schedule(qMax(MinimumBackOff, 2 * failedDuration));
}
