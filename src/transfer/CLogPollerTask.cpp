#include "transfer/CLogPollerTask.h"

#include <QFileInfo>

#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "db/CDBAPI.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CFile.h"
#include "kernel/CSettings.h"
#include "misc/CClock.h"
#include "misc/GlobalIDName.h"
#include "sync/CSpaceFileCacheManager.h"
#include "sync/SyncTaskSupport.h"
#include "threading/logging/CLogStream.h"
#include "transfer/CHostTransfer.h"

CLogPollerTask::CLogPollerTask(quint32 spaceId)
    : CSpaceTask(spaceId, TT_LogPoller, QStringLiteral("CLogPollerTask"), QString(), -1)
{
}

CLogPollerTask::~CLogPollerTask()
{
    withdraw();
}

// The Space behind the task, or null with the assertion "m_TaskSpace".
QSharedPointer<CSpace> CLogPollerTask::space() const
{
    return SyncTask::runSpace(*this);
}

bool CLogPollerTask::canContinue(bool checkTimeout, bool yield)
{
    const QSharedPointer<CSpace> taskSpace = space();
    if (!taskSpace)
        return false;
    return CSpaceTask::canContinue(checkTimeout, yield) && sNetworkState()->getSyncState() == CNetworkState::eSyncOnline
        && taskSpace->isTransferOutPossible();
}

qint64 CLogPollerTask::pollDelay(qint64 pollInterval)
{
    if (pollInterval == 0)
        return DefaultPollInterval;
    return qMax(pollInterval, MinimumPollInterval);
}

qint64 CLogPollerTask::failureDelay(bool hostServerError, qint64 failedDuration, qint64 pollInterval)
{
    const qint64 base = hostServerError ? UnreachableDelay : pollDelay(pollInterval);
    return qMax(base, 2 * failedDuration);
}

void CLogPollerTask::performTask()
{
    const QSharedPointer<CSpace> taskSpace = space();
    if (!taskSpace)
        return;
    CSpace &space = *taskSpace;
    const CPath folder = settings()->getTransferInPath(getSpaceID());
    if (folder.isEmpty() || !CFile::ensureDirectory(folder)) {
        ZQ_CRITICAL << "Cannot create the download folder of Space" << getSpaceID() << folder.toString();
        schedule(pollDelay(space.getPollInterval()));
        return;
    }
    CHostTransfer transfer(CHostTransfer::UploadProgress | CHostTransfer::DownloadProgress);
    transfer.setStopCheck([this] { return isWithdrawn(); });
    const CTransferUrl spaceUrl = space.getSpaceURL();
    bool ok = true;
    bool fetched = false;
    bool hostServerError = false;
    qint64 failedDuration = 0;
    for (int pass = 0; pass < PassesPerRun; ++pass) {
        if (!canContinue(false, true))
            return;
        QString position = space.getLogPosition();
        QString nextPosition;
        QByteArray messageID;
        const qint64 start = CClock::monotonicNow();
        ok = transfer.getLog(QString(), spaceUrl, folder, position, nextPosition, messageID, space.getLogPageSize());
        if (!ok)
            failedDuration = CClock::monotonicNow() - start;
        const ATransfer result = transfer.getResult();
        space.printDebugResult(result);
        bool handled = false;
        space.setTransferResult(result, handled);
        if (!ok) {
            hostServerError = result.isHostServerError();
            // A restore request the Space took over ends the run like the
            // end of the log.
            ok = handled;
            fetched = false;
            break;
        }
        if (nextPosition.isEmpty()) {
            fetched = false;
            break;
        }
        if (!storeMessage(space, messageID, position, nextPosition)) {
            ok = false;
            hostServerError = false;
            failedDuration = 0;
            break;
        }
        fetched = true;
        if (isTimedOut())
            break;
    }
    const qint64 pollInterval = space.getPollInterval();
    if (!ok) {
        schedule(failureDelay(hostServerError, failedDuration, pollInterval));
        return;
    }
    if (fetched) {
        scheduleAsap(0, false);
        return;
    }
    schedule(pollDelay(pollInterval));
    sHistory()->reachedEndOfLog(getSpaceID());
    sSpaceFileCacheManager()->reachedEndOfLog(getSpaceID());
}

bool CLogPollerTask::storeMessage(CSpace &space, const QByteArray &messageID, const QString &position,
                                  const QString &nextPosition)
{
    // The transfer-in task removes files without rows inside a transaction
    // too: a file still there now stays until its row is committed.
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    if (!messageID.isEmpty()) {
        const CPath file =
            globalIDFilePath(settings()->getTransferInPath(getSpaceID()), QString::fromLatin1(messageID));
        if (file.isEmpty() || !QFileInfo::exists(file.toString())) {
            ZQ_WARNING << "The file of the message" << messageID << "of Space" << getSpaceID()
                       << "is gone before it was recorded; it is fetched again";
            return false;
        }
    }
    CDBAPI api;
    if (!api.insertTransferIn(getSpaceID(), messageID, position, nextPosition) || !guard.commit()) {
        ZQ_CRITICAL << "Failed to record the message" << messageID << "of Space" << getSpaceID() << "at" << position;
        return false;
    }
    space.setLogPosition(nextPosition, false);
    if (!messageID.isEmpty())
        space.triggerTransferIn();
    return true;
}
