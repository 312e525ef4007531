// How the generator's entries reach the GUI event manager of their Space.

#include "sync/CGenerateEvent.h"

#include "core/CSpace.h"
#include "sync/CGuiEventManager.h"

namespace {

// Routes GUI events to the IHandOver last given to setHandOver, or straight to the Space's own
// CGuiEventManager while none is set. The pointer is not owned here, so its object must outlive
// its registration.
CGenerateEvent::IHandOver *g_HandOver = nullptr;

} // namespace

void CGenerateEvent::setHandOver(IHandOver *handOver)
{
    g_HandOver = handOver;
}

bool CGenerateEvent::handOverEvents(CSpace &space, const CGuiEventEntryList &entries)
{
    if (g_HandOver)
        return g_HandOver->addEvents(space, entries);
    space.getGuiEventManager()->addEvents(entries);
    // The manager returns no result: a failed commit shows up in its finished signals, not here.
    return true;
}

void CGenerateEvent::withdrawEvents(CSpace &space, const CGuiEventEntryList &entries)
{
    if (g_HandOver) {
        g_HandOver->abortEvents(space, entries);
        return;
    }
    space.getGuiEventManager()->abortEvents(entries);
}
