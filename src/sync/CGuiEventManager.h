#pragma once

#include <QtGlobal>

// The queue of one Space's GUI-requested operations. The queue itself comes
// with the synchroniser; the Space already resets it with its run-time state.
class CGuiEventManager
{
public:
    explicit CGuiEventManager(quint32 spaceID);

    quint32 getSpaceID() const { return m_SpaceID; }
    // Discards the queued GUI events, finishing each.
    void clear();

private:
    const quint32 m_SpaceID;
};
