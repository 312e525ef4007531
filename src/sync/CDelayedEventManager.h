#pragma once

#include <QtGlobal>

// The delayed remote events of one Space, which wait in tbl_eventdelayed
// until they can be applied. Until the synchroniser delays events, the
// manager only hands them back to the incoming queue.
class CDelayedEventManager
{
public:
    explicit CDelayedEventManager(quint32 spaceID);

    // Moves every delayed event of the Space back into tbl_eventin, in one
    // transaction; false, with nothing moved, on a failure.
    bool initialize();

private:
    const quint32 m_SpaceID;
};
