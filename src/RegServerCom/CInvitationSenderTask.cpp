/*
 * Walks the queue of member messages by ascending position and sends those that are due. Each job
 * is either reported done, left waiting for a later time, or counted as refused and finally
 * dropped. A run that stops early for an unreachable or silent server schedules the next one
 * itself; a run that reaches the end of the queue chooses the next start from what it met on the
 * way. The retry time kept in each job links one run to the next.
 */
#include "RegServerCom/CInvitationSenderTask.h"

#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegServerMessage.h"
#include "core/CNetworkState.h"
#include "core/CNotificationCenter.h"
#include "core/CNotificationEvent.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "misc/CClock.h"
#include "threading/logging/CLogStream.h"

CInvitationSenderTask::CInvitationSenderTask(CRegServer *owner)
    : CTask(QStringLiteral("CInvitationSenderTask"), TT_InvitationSender, QString(), -1)
    , m_Owner(owner)
{
}

CInvitationSenderTask::~CInvitationSenderTask()
{
    // By the time the CTask destructor runs, this class's performTask is already gone, so the task
    // has to be withdrawn here.
    withdraw();
}

bool CInvitationSenderTask::isRegServerReachable() const
{
    // Only the offline state holds the jobs back; in any other state a send is tried.
    return sNetworkState()->getRegserverState() != CNetworkState::eNetworkOffline;
}

void CInvitationSenderTask::performTask()
{
    quint32 afterID = 0;
    bool attempted = false;
    qint64 nextRetry = 0;
    while (QSharedPointer<CRegServerMessage> job = m_Owner->getCurrentInvitationJob(afterID)) {
        // Moves the search past this job whatever becomes of it. Without this a waiting job would
        // be found again and again and the loop would not end.
        afterID = job->getRowID();
        // A job the server refused waits for its turn; the others go.
        const qint64 now = CClock::nowMSecsSinceEpoch();
        if (job->getRetryAfter() > now) {
            // Zero stands for no waiting job yet, so it must not enter the minimum. Jobs due at
            // 9000 and 7000 leave 7000.
            nextRetry = nextRetry == 0 ? job->getRetryAfter() : qMin(nextRetry, job->getRetryAfter());
            continue;
        }
        // Only invitations depend on a local Space; other message types go straight to sending.
        if (job->getMessageType() == CRegServerMessage::MT_Invitation) {
            if (job->SpaceID == 0) {
                ZQ_CRITICAL << "Missing SpaceID in invitation message" << job->getRowID() << job->getMessageType();
                // A job without a usable Space could not be sent in a later run either, so it is
                // taken out instead of retried.
                m_Owner->invitationJobDone(job->getRowID());
                continue;
            }
            const QSharedPointer<CSpace> space = spaceManager()->getSpace(job->SpaceID, 0, __FILE__, __LINE__);
            if (!space) {
                ZQ_CRITICAL << "Failed to get space with SpaceID" << job->SpaceID << job->getRowID()
                            << job->getMessageType();
                m_Owner->invitationJobDone(job->getRowID());
                continue;
            }
            // The Space is not set up yet; later jobs may still go.
            if (space->getSpaceOwner() == 0) {
                schedule(NoOwnerDelayMSecs);
                continue;
            }
        }
        attempted = true;
        if (!canContinue(false, true))
            return;
        if (!isRegServerReachable()) {
            schedule(OfflineDelayMSecs);
            return;
        }
        if (job->send()) {
            m_Owner->invitationJobDone(job->getRowID());
            continue;
        }
        // Without an answer every job would fail alike: nothing counts.
        if (CRegServerMessage::isNoAnswer(job->getLastStatus())) {
            schedule(FailedSendDelayMSecs);
            // Ending the run here leaves this job and those behind it in the queue with their
            // tries unchanged.
            return;
        }
        // A dropped job returns false and must not set a retry time.
        if (countRefusal(*job))
            nextRetry = nextRetry == 0 ? job->getRetryAfter() : qMin(nextRetry, job->getRetryAfter());
    }
    // The extra run picks up jobs queued in the meantime. If it finds only waiting jobs, it
    // attempts nothing and sleeps until the earliest one is due; qMax covers a time that has
    // passed since the loop looked.
    if (attempted)
        scheduleAsap(0, false);
    else if (nextRetry != 0)
        schedule(qMax<qint64>(0, nextRetry - CClock::nowMSecsSinceEpoch()));
}

bool CInvitationSenderTask::countRefusal(CRegServerMessage &job)
{
    const int tries = job.getFailedTries() + 1;
    if (tries >= MaxFailedTries) {
        ZQ_CRITICAL << "RegServerMessage" << job.getRowID() << "refused" << tries << "times, dropped; last status"
                    << job.getLastStatus();
        CNotificationEvent event(CNotificationEvent::NET_MessageDropped);
        event.setUserName(job.getReceiver());
        sNotificationCenter()->addEvent(event);
        // The receiver is read and the job abandoned before the owner is told that it is done.
        job.dropped();
        m_Owner->invitationJobDone(job.getRowID());
        return false;
    }
    // The first refusal waits 300000 ms, or 5 minutes, and the next ones 10, 20, 40 and 80; the
    // sixth drops the job and gets no pause.
    const qint64 pause = FailedSendDelayMSecs << (tries - 1);
    ZQ_WARNING << "RegServerMessage" << job.getRowID() << "refused with" << job.getLastStatus() << "- try" << tries
               << "of" << MaxFailedTries << ", again in" << pause / 1000 << "s";
    // The job must hold the new values before the owner is given it, and performTask reads the
    // retry time from it right afterwards.
    job.setRetry(tries, CClock::nowMSecsSinceEpoch() + pause);
    m_Owner->updateInvitationJob(job);
    return true;
}
