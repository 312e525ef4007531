#pragma once

#include "core/CTask.h"

class CSpaceManager;

// Publishes and unpublishes versions on the servers of the Spaces. Owned by
// the Space registry, which initialises it at start and schedules it when a
// publication changes. The publication steps come with the version cache;
// until then a run does nothing.
class CPublishTask : public CTask
{
public:
    explicit CPublishTask(CSpaceManager *manager);
    ~CPublishTask() override;

    // Prepares the publications left over from the last run of the program.
    void init();
    void performTask() override;

private:
    CSpaceManager *m_Manager;
};
