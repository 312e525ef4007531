/*
 * Pairs a successful lock with one unlock in the destructor; with a null coordinator, lock returns
 * false and the destructor does nothing.
 */
#include "core/CTaskCoordinatorGuard.h"

#include "core/CTaskCoordinator.h"

CTaskCoordinatorGuard::CTaskCoordinatorGuard(CTaskCoordinator *coordinator, CTask *task)
    : m_Coordinator(coordinator)
    , m_Task(task)
{
}

CTaskCoordinatorGuard::~CTaskCoordinatorGuard()
{
    if (m_Locked && m_Coordinator)
        m_Coordinator->unlockCoordinator(m_Task);
}

bool CTaskCoordinatorGuard::lock()
{
    m_Locked = m_Coordinator && m_Coordinator->lockCoordinator(m_Task);
    return m_Locked;
}
