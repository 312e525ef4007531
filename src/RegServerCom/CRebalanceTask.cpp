#include "RegServerCom/CRebalanceTask.h"

#include "threading/logging/CLogStream.h"

CRebalanceTask::CRebalanceTask(CRegServer *owner)
    : CTask(QStringLiteral("CRebalanceTask"), TT_Rebalance, QString(), -1)
    , m_Owner(owner)
{
}

CRebalanceTask::~CRebalanceTask()
{
    withdraw();
}

void CRebalanceTask::performTask()
{
    ZQ_TRACE << "nothing to do";
}
