#pragma once

#include "sync/COperation.h"

class CFileSystemWatcherEngine;

// The packet that wakes the watcher's loop when a Space's conditions for
// being watched may have changed: the loop then re-evaluates every watch.
class CDispatch : public COperation
{
public:
    explicit CDispatch(CFileSystemWatcherEngine *engine)
        : m_Engine(engine)
    {
    }

    bool process(quint32 completionKey, quint32 bytesTransferred) override;

private:
    CFileSystemWatcherEngine *m_Engine;
};
