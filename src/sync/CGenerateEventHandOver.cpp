// How the generator's entries reach the GUI event manager of their Space.

#include "sync/CGenerateEvent.h"

#include "core/CSpace.h"
#include "threading/logging/CLogStream.h"

namespace {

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
    // The Space's GUI event manager queues GUI events once it has its queue.
    ZQ_CRITICAL << "no GUI event queue takes the events of Space" << space.getSpaceID();
    return false;
}

void CGenerateEvent::withdrawEvents(CSpace &space, const CGuiEventEntryList &entries)
{
    if (g_HandOver) {
        g_HandOver->abortEvents(space, entries);
        return;
    }
    ZQ_CRITICAL << "no GUI event queue to withdraw" << entries.size() << "events of Space" << space.getSpaceID();
}
