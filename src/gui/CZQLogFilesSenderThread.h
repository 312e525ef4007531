#pragma once

#include "threading/threads/CBasicThread.h"

// The worker thread of the log-files sender: an event loop and nothing else.
class CZQLogFilesSenderThread : public CBasicThread
{
    Q_OBJECT

public:
    CZQLogFilesSenderThread();
};
