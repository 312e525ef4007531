#include "RegServerCom/CChangeRegEmailTask.h"

#include "threading/logging/CLogStream.h"

CChangeRegEmailTask::CChangeRegEmailTask(CRegServer *owner)
    : CTask(QStringLiteral("CChangeRegEmailTask"), TT_ChangeRegEmail, QString(), -1)
    , m_Owner(owner)
{
}

CChangeRegEmailTask::~CChangeRegEmailTask()
{
    withdraw();
}

void CChangeRegEmailTask::performTask()
{
    ZQ_TRACE << "nothing to do";
}
