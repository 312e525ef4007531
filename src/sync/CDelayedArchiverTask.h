#pragma once

#include "sync/CArchiverTask.h"

// Tries the local file-system events of one Space that had to wait
// (tbl_eventfsdelayed: files that changed again or were held open) every
// 30 seconds while any is left.
class CDelayedArchiverTask : public CArchiverTask
{
public:
    explicit CDelayedArchiverTask(quint32 spaceId);
    ~CDelayedArchiverTask() override;

    void performTask() override;
    // Created and modified files only.
    bool checkEvent(const CEvent &event) override;
};
