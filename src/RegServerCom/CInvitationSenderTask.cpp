#include "RegServerCom/CInvitationSenderTask.h"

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

void CInvitationSenderTask::performTask()
{
    ZQ_TRACE << "nothing to do";
}
