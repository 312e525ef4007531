#pragma once

#include "core/CTask.h"

class CSpaceManager;

// Moves the Spaces of the registry through their phases (joining, leaving,
// archiving, deleting). Owned by the Space registry, started with it and
// scheduled at once after every phase change. The phase steps come with the
// life cycle of the Spaces and servers; until then a run does nothing.
class CSpacePhaseTask : public CTask
{
public:
    explicit CSpacePhaseTask(CSpaceManager *manager);
    ~CSpacePhaseTask() override;

    void performTask() override;

private:
    CSpaceManager *m_Manager;
};
