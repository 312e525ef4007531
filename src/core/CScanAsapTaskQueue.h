#pragma once

#include "core/CAsapTaskQueue.h"

// The queue of the Space scan tasks ("SCANA"), on two threads of its own.
class CScanAsapTaskQueue : public CAsapTaskQueue
{
public:
    CScanAsapTaskQueue();
};
