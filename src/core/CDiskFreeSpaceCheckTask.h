#pragma once

#include "core/CTask.h"

class CDiskFreeSpaceCheck;

// Runs the disk free-space check: every 10 minutes, every 5 while warnings
// exist, 2 minutes after a failed check.
class CDiskFreeSpaceCheckTask : public CTask
{
public:
    explicit CDiskFreeSpaceCheckTask(CDiskFreeSpaceCheck *checker);
    ~CDiskFreeSpaceCheckTask() override;

    void performTask() override;

private:
    CDiskFreeSpaceCheck *m_Checker;
};
