#pragma once

#include <QtTest>

#include "core/CTask.h"

// Takes a task away from the workers before a test runs it on its own
// thread: a run a worker started (owners schedule their tasks themselves)
// ends first, and the next run it asked for is dropped. Two runs at once
// would share the task's state.
inline void takeTaskFromWorkers(CTask &task)
{
    task.unschedule();
    QTest::qWaitFor([&task] { return !task.isRunning(); }, 60000);
    task.unschedule();
}
