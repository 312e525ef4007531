#include "RegServerCom/CSendMessageTask.h"

#include "threading/logging/CLogStream.h"

CSendMessageTask::CSendMessageTask(CRegServer *owner)
    : CTask(QStringLiteral("CSendMessageTask"), TT_SendMessage, QString(), -1)
    , m_Owner(owner)
{
}

CSendMessageTask::~CSendMessageTask()
{
    withdraw();
}

void CSendMessageTask::performTask()
{
    ZQ_TRACE << "nothing to do";
}
