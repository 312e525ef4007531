#pragma once

#include <QtGlobal>

// What completes in the file-system watcher's wait: a watch whose
// notifications are ready, or a packet posted to the loop. The key is the
// Space id of a watch, 0 for the dispatch packet; bytesTransferred is what
// was read for the operation (0 for a posted packet).
class COperation
{
public:
    virtual ~COperation() = default;
    // False when the operation is finished with (a stopped watch).
    virtual bool process(quint32 completionKey, quint32 bytesTransferred) = 0;
};
