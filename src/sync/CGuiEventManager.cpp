#include "sync/CGuiEventManager.h"

CGuiEventManager::CGuiEventManager(quint32 spaceID)
    : m_SpaceID(spaceID)
{
}

void CGuiEventManager::clear()
{
}
