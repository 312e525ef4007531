#pragma once

#include "sync/CGenerateEvent.h"

// The event group of one user action in the GUI. A group that is dropped
// before its hand-over (an action that stops early) gives back the Space
// locks its events took, so later actions on the Space are not refused;
// after the hand-over its id is a fresh one that holds nothing.
class CGuiEventGroup : public CGenerateEvent
{
public:
    CGuiEventGroup() = default;
    ~CGuiEventGroup();
    CGuiEventGroup(const CGuiEventGroup &) = delete;
    CGuiEventGroup &operator=(const CGuiEventGroup &) = delete;
};
