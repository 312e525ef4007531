#pragma once

#include <QtGlobal>
#include <memory>
#include <vector>

class CTask;

// Makes the transfer tasks of one Space (sending, building messages,
// deleting, polling statistics and the log, receiving, downloading) for its
// task set, in the order the set adds them. The transfer layer installs the
// program's factory at start-up; without one a Space has no transfer tasks.
class ISpaceTransferTasks
{
public:
    virtual ~ISpaceTransferTasks() = default;

    virtual std::vector<std::unique_ptr<CTask>> makeTasks(quint32 spaceId) = 0;

    static ISpaceTransferTasks *current();
    static void install(ISpaceTransferTasks *factory);
};
