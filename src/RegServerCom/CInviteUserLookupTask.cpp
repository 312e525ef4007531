#include "RegServerCom/CInviteUserLookupTask.h"

#include "threading/logging/CLogStream.h"

CInviteUserLookupTask::CInviteUserLookupTask(CRegServer *owner)
    : CTask(QStringLiteral("CInviteUserLookupTask"), TT_InviteUserLookup, QString(), -1)
    , m_Owner(owner)
{
}

CInviteUserLookupTask::~CInviteUserLookupTask()
{
    withdraw();
}

void CInviteUserLookupTask::performTask()
{
    ZQ_TRACE << "nothing to do";
}
