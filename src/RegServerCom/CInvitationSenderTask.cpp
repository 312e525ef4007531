#include "RegServerCom/CInvitationSenderTask.h"

#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegServerMessage.h"
#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "threading/logging/CLogStream.h"

CInvitationSenderTask::CInvitationSenderTask(CRegServer *owner)
    : CTask(QStringLiteral("CInvitationSenderTask"), TT_InvitationSender, QString(), -1)
    , m_Owner(owner)
{
}

CInvitationSenderTask::~CInvitationSenderTask()
{
    withdraw();
}

bool CInvitationSenderTask::isRegServerReachable() const
{
    return sNetworkState()->getRegserverState() != CNetworkState::eNetworkOffline;
}

void CInvitationSenderTask::performTask()
{
    quint32 afterID = 0;
    bool attempted = false;
    while (QSharedPointer<CRegServerMessage> job = m_Owner->getCurrentInvitationJob(afterID)) {
        afterID = job->getRowID();
        if (job->getMessageType() == CRegServerMessage::MT_Invitation) {
            if (job->SpaceID == 0) {
                ZQ_CRITICAL << "Missing SpaceID in invitation message" << job->getRowID() << job->getMessageType();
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
        if (!job->send()) {
            schedule(FailedSendDelayMSecs);
            return;
        }
        m_Owner->invitationJobDone(job->getRowID());
    }
    if (attempted)
        scheduleAsap(0, false);
}
