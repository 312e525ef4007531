/*
 * Creates a new set of tasks for one Space id and hands their ownership to the caller in the
 * vector.
 */
#include "transfer/CSpaceTransferTaskFactory.h"

#include "transfer/CDownloaderTask.h"
#include "transfer/CLogPollerTask.h"
#include "transfer/CMessageBuilderTask.h"
#include "transfer/CStatisticsPollerTask.h"
#include "transfer/CTransferDeleteTask.h"
#include "transfer/CTransferInTask.h"
#include "transfer/CTransferOutTask.h"

std::vector<std::unique_ptr<CTask>> CSpaceTransferTaskFactory::makeTasks(quint32 spaceId)
{
    std::vector<std::unique_ptr<CTask>> tasks;
    auto transferOut = std::make_unique<CTransferOutTask>(spaceId);
    // Taken before the move, which leaves transferOut null. The pointer stays valid when the
    // vector grows, since the task itself does not move, but it must not be used after the
    // transfer-out task is destroyed.
    CTransferOutTask *transferOutTask = transferOut.get();
    tasks.push_back(std::move(transferOut));
    tasks.push_back(std::make_unique<CMessageBuilderTask>(spaceId, transferOutTask));
    tasks.push_back(std::make_unique<CTransferDeleteTask>(spaceId));
    tasks.push_back(std::make_unique<CStatisticsPollerTask>(spaceId));
    tasks.push_back(std::make_unique<CLogPollerTask>(spaceId));
    tasks.push_back(std::make_unique<CTransferInTask>(spaceId));
    tasks.push_back(std::make_unique<CDownloaderTask>(spaceId));
    return tasks;
}
