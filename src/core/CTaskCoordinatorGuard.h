#pragma once

class CTask;
class CTaskCoordinator;

// Releases the coordinator at the end of a task's run when the task took it.
class CTaskCoordinatorGuard
{
public:
    CTaskCoordinatorGuard(CTaskCoordinator *coordinator, CTask *task);
    virtual ~CTaskCoordinatorGuard();
    CTaskCoordinatorGuard(const CTaskCoordinatorGuard &) = delete;
    CTaskCoordinatorGuard &operator=(const CTaskCoordinatorGuard &) = delete;

    // lockCoordinator for the task; records success.
    bool lock();
    bool isLocked() const { return m_Locked; }
    void setLocked(bool locked) { m_Locked = locked; }

private:
    CTaskCoordinator *m_Coordinator;
    CTask *m_Task;
    bool m_Locked = false;
};
