#include "RegServerCom/CRegServerPollerTask.h"

#include "threading/logging/CLogStream.h"

CRegServerPollerTask::CRegServerPollerTask(CRegServer *owner)
    : CTask(QStringLiteral("CRegServerPollerTask"), TT_RegServerPoller, QString(), -1)
    , m_Owner(owner)
{
}

CRegServerPollerTask::~CRegServerPollerTask()
{
    withdraw();
}

void CRegServerPollerTask::performTask()
{
    ZQ_TRACE << "nothing to do";
}

void CRegServerPollerTask::loadInvitations()
{
    ZQ_TRACE << "no stored invitations loaded yet";
}
