#include "core/CPublishTask.h"

CPublishTask::CPublishTask(CSpaceManager *manager)
    : CTask(QStringLiteral("CPublishTask"), TT_Publish, QString(), -1)
    , m_Manager(manager)
{
}

CPublishTask::~CPublishTask()
{
    withdraw();
}

void CPublishTask::init()
{
}

void CPublishTask::performTask()
{
    Q_UNUSED(m_Manager)
}
