#include "core/CSpacePhaseTask.h"

CSpacePhaseTask::CSpacePhaseTask(CSpaceManager *manager)
    : CTask(QStringLiteral("CSpacePhaseTask"), TT_SpacePhase, QString(), -1)
    , m_Manager(manager)
{
}

CSpacePhaseTask::~CSpacePhaseTask()
{
    withdraw();
}

void CSpacePhaseTask::performTask()
{
    Q_UNUSED(m_Manager)
}
