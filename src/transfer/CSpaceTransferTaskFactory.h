#pragma once

#include "core/ISpaceTransferTasks.h"

// The program's transfer tasks of a Space: the transfer-out task, the message
// builder (which reads the transfer-out task's failed-run flag, so it comes
// second), the delete task, the statistics and log pollers, the transfer-in
// task and the downloader.
class CSpaceTransferTaskFactory : public ISpaceTransferTasks
{
public:
    std::vector<std::unique_ptr<CTask>> makeTasks(quint32 spaceId) override;
};
