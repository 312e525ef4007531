/*
 * Reads one log message a pass, records it in the database and moves the Space's position on,
 * until the log ends, something fails or the run's time is up. How the loop ended picks the next
 * start: a failure waits failureDelay, a fetched message asks for another run at once, and the end
 * of the log waits pollDelay and is announced to the history, the file cache and the counter here.
 * An unreadable entry must pass noteUnreadable and then passUnreadable before the position moves.
 * Counters and skip notices are kept per Space in globals behind one mutex; the skip rule is
 * shared by all Spaces.
 */
#include "transfer/CLogPollerTask.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <atomic>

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

namespace {

QAtomicInt g_SkipPolls(CLogPollerTask::DefaultSkipPolls);
std::atomic<qint64> g_SkipAfterMSecs { CLogPollerTask::DefaultSkipAfterMSecs };

QMutex g_EndOfLogMutex;
QHash<quint32, quint64> g_EndOfLogReads;
// Until when the Space's status tells of a skipped entry.
QHash<quint32, qint64> g_SkipNoticeUntil;

} // namespace

quint64 CLogPollerTask::endOfLogReads(quint32 spaceId)
{
    QMutexLocker locker(&g_EndOfLogMutex);
    // Gives 0 for a Space never counted, without adding an entry for it.
    return g_EndOfLogReads.value(spaceId);
}

void CLogPollerTask::noteEndOfLog(quint32 spaceId)
{
    QMutexLocker locker(&g_EndOfLogMutex);
    ++g_EndOfLogReads[spaceId];
}

bool CLogPollerTask::skipRuleMet(int polls, qint64 firstSeen)
{
    // Both halves must hold. With the defaults, five polls 20 s apart span only 80 s, so the entry
    // stays until 600 s have passed since firstSeen.
    return polls >= g_SkipPolls.loadRelaxed() && CClock::monotonicNow() - firstSeen >= g_SkipAfterMSecs;
}

void CLogPollerTask::noteSkipped(CSpace &space)
{
    {
        // The block ends the lock before showSkipNotice, which takes the same non-recursive mutex
        // and would otherwise deadlock.
        QMutexLocker locker(&g_EndOfLogMutex);
        g_SkipNoticeUntil[space.getSpaceID()] = CClock::monotonicNow() + SkipNoticeMSecs;
    }
    showSkipNotice(space);
}

void CLogPollerTask::setSkipRule(int polls, qint64 msecs)
{
    g_SkipPolls.storeRelaxed(polls > 0 ? polls : DefaultSkipPolls);
    g_SkipAfterMSecs = msecs > 0 ? msecs : DefaultSkipAfterMSecs;
    QMutexLocker locker(&g_EndOfLogMutex);
    g_SkipNoticeUntil.clear();
}

CLogPollerTask::CLogPollerTask(quint32 spaceId)
    : CSpaceTask(spaceId, TT_LogPoller, QStringLiteral("CLogPollerTask"), QString(), -1)
{
}

CLogPollerTask::~CLogPollerTask()
{
    // Done here, while m_Unreadable and the overrides of this class still exist; in the base
    // destructor they would be gone.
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
    // Zero must be caught before qMax, which would turn it into 20 s instead of 60 s. A stored
    // 5000 or a negative value becomes 20000.
    if (pollInterval == 0)
        return DefaultPollInterval;
    return qMax(pollInterval, MinimumPollInterval);
}

qint64 CLogPollerTask::failureDelay(bool hostServerError, qint64 failedDuration, qint64 pollInterval)
{
    const qint64 base = hostServerError ? UnreachableDelay : pollDelay(pollInterval);
    // A host-server error after a 30 s request waits 60 s, not 10 s, so slow failures are retried
    // less often.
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
        // Leaves without scheduling a next run and without noting an end of the log.
        if (!canContinue(false, true))
            return;
        // Read anew in each pass, because storeMessage and passUnreadable move it on.
        QString position = space.getLogPosition();
        QString nextPosition;
        QByteArray messageID;
        const qint64 start = CClock::monotonicNow();
        ok = transfer.getLog(QString(), spaceUrl, folder, position, nextPosition, messageID, space.getLogPageSize());
        // Only the failing request is timed, not the whole run; failureDelay doubles this value.
        if (!ok)
            failedDuration = CClock::monotonicNow() - start;
        const ATransfer result = transfer.getResult();
        space.printDebugResult(result);
        bool handled = false;
        space.setTransferResult(result, handled);
        const QByteArray unreadable = ok ? QByteArray() : transfer.getUnreadableLogEntry();
        // The order matters: the poll is counted first, and the extra request for the next entry
        // is made only once the skip rule is met.
        if (!unreadable.isEmpty() && noteUnreadable(position, unreadable)
            && passUnreadable(transfer, space, spaceUrl, folder, position)) {
            ok = true;
            fetched = true;
            continue;
        }
        // A successful read ends the count. A failure that reports no unreadable entry, by
        // contrast, leaves polls and firstSeen as they are.
        if (ok)
            m_Unreadable = CUnreadableEntry();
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
        // The position has not moved, so the same message is fetched again. With no host error and
        // a duration of 0, failureDelay comes down to the plain poll delay.
        if (!storeMessage(space, messageID, position, nextPosition)) {
            ok = false;
            hostServerError = false;
            failedDuration = 0;
            break;
        }
        fetched = true;
        // Checked after the message is stored, so running out of time loses no fetched message;
        // fetched stays true and the next run follows at once.
        if (isTimedOut())
            break;
    }
    if (ok)
        showSkipNotice(space);
    const qint64 pollInterval = space.getPollInterval();
    if (!ok) {
        schedule(failureDelay(hostServerError, failedDuration, pollInterval));
        return;
    }
    // Also reached when all 100 passes were used up, since the log may hold more.
    if (fetched) {
        scheduleAsap(0, false);
        return;
    }
    schedule(pollDelay(pollInterval));
    noteEndOfLog(getSpaceID());
    sHistory()->reachedEndOfLog(getSpaceID());
    sSpaceFileCacheManager()->reachedEndOfLog(getSpaceID());
}

bool CLogPollerTask::dropQueuedUpload(quint32 spaceId, const QByteArray &messageID, bool &dropped)
{
    dropped = false;
    // An empty id stands for a position-only step, which has no upload to drop and counts as
    // success.
    if (messageID.isEmpty())
        return true;
    CDBQuery query = CDBQuery::create(
        QStringLiteral("DELETE FROM tbl_transferout WHERE SpaceID = ? AND GlobalID = ? AND Type = ?"));
    query.bindValue(0, QVariant(spaceId));
    query.bindValue(1, messageID);
    query.bindValue(2, QVariant(int(DB_TRANSFEROUT_MESSAGE)));
    // False means the query failed, and storeMessage then gives up before its commit. Finding no
    // row is no failure: that returns true with dropped left false.
    if (!query.execute())
        return false;
    dropped = query.resultCount() > 0;
    if (dropped)
        ZQ_LOG << "The message" << messageID << "of Space" << spaceId << "is in the log already: its upload is done";
    return true;
}

bool CLogPollerTask::noteUnreadable(const QString &position, const QByteArray &digest)
{
    const qint64 now = CClock::monotonicNow();
    if (m_Unreadable.position != position || m_Unreadable.digest != digest) {
        // Other bytes, or another entry: a writer may still be at work.
        m_Unreadable = CUnreadableEntry();
        m_Unreadable.position = position;
        m_Unreadable.digest = digest;
        m_Unreadable.firstSeen = now;
    }
    // A new entry starts at 0, so its first sighting counts as 1 and, by default, the fifth
    // matching poll is the earliest that can pass it over.
    ++m_Unreadable.polls;
    return skipRuleMet(m_Unreadable.polls, m_Unreadable.firstSeen);
}

bool CLogPollerTask::passUnreadable(CHostTransfer &transfer, CSpace &space, const CTransferUrl &spaceUrl,
                                    const CPath &folder, const QString &position)
{
    bool numeric = false;
    // Only an empty or purely numeric position can be stepped over: empty counts as 0 and gives
    // "1", "12" gives "13", while "3_120" is refused and the entry keeps being polled.
    const quint64 slot = position.isEmpty() ? 0 : position.toULongLong(&numeric);
    if (!position.isEmpty() && !numeric)
        return false;
    const QString next = QString::number(slot + 1);
    QString probe = next;
    QString probeNext;
    QByteArray probeID;
    // This read only proves that the next entry holds a message. Nothing of it is recorded here;
    // the next pass fetches it again from the new position. An error or an empty id leaves the
    // position alone.
    if (!transfer.getLog(QString(), spaceUrl, folder, probe, probeNext, probeID, space.getLogPageSize())
        || probeID.isEmpty())
        return false;
    const QString shown = position.isEmpty() ? QStringLiteral("0") : position;
    ZQ_CRITICAL << "Space" << getSpaceID() << ": the log entry at" << shown << "stayed unreadable over"
                << m_Unreadable.polls << "polls and is skipped; the next entry holds a message";
    // The empty id makes storeMessage skip the file check and record just the move to the next
    // slot.
    if (!storeMessage(space, QByteArray(), position, next))
        return false;
    m_Unreadable = CUnreadableEntry();
    noteSkipped(space);
    return true;
}

// Every poll result sets the Space's network status anew: the notice is
// given again at the end of each run while it lasts.
void CLogPollerTask::showSkipNotice(CSpace &space)
{
    {
        // The lock covers the map only and is released before the Space is called. An expired
        // notice is erased on the way, so the map does not keep it.
        QMutexLocker locker(&g_EndOfLogMutex);
        const auto until = g_SkipNoticeUntil.constFind(space.getSpaceID());
        if (until == g_SkipNoticeUntil.constEnd())
            return;
        if (CClock::monotonicNow() >= *until) {
            g_SkipNoticeUntil.erase(until);
            return;
        }
    }
    space.setNetworkError(QCoreApplication::translate("CLogPollerTask",
                                                      "A change of the Space could not be read and was skipped."),
                          false);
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
    bool ownUpload = false;
    // The chain stops at the first failure, so the commit is tried only after both the new row and
    // the removal from the upload queue succeeded.
    if (!api.insertTransferIn(getSpaceID(), messageID, position, nextPosition)
        || !dropQueuedUpload(getSpaceID(), messageID, ownUpload) || !guard.commit()) {
        ZQ_CRITICAL << "Failed to record the message" << messageID << "of Space" << getSpaceID() << "at" << position;
        return false;
    }
    // Only after the commit: removed earlier, a failed commit would leave a queued upload without
    // its file.
    if (ownUpload)
        removeUploadFile(space, messageID);
    // The position in memory follows the committed one. Moved before the commit, it would step
    // past a message that was never recorded.
    space.setLogPosition(nextPosition, false);
    if (!messageID.isEmpty())
        space.triggerTransferIn();
    return true;
}

void CLogPollerTask::removeUploadFile(CSpace &space, const QByteArray &messageID)
{
    const CPath upload = space.getTransferOutPath(QString::fromLatin1(messageID));
    // A file that cannot be removed only brings a warning, as its queue row is already gone and
    // the message is recorded.
    if (CFile::exists(upload) && !CFile::remove(upload))
        ZQ_WARNING << "The upload file of the message" << messageID << "stays:" << upload.toString();
}
