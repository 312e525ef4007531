/*
 * Builds the tasks of one Space and routes requests to them by type bit. The constructor collects
 * tasks from the transfer and sync services, if present, and then links the shared ones; m_ByType
 * finds both kinds, while m_Owned decides lifetime. Scheduling stops once the set is withdrawn,
 * which the destructor also does before it frees the owned tasks.
 */
#include "core/CSpaceTaskSet.h"

#include "core/CTask.h"
#include "core/ISpaceTransferTasks.h"
#include "core/ISyncServices.h"
#include "threading/logging/CLogStream.h"

CSpaceTaskSet::CSpaceTaskSet(quint32 spaceId, const QList<CTask *> &sharedTasks)
    : m_SpaceID(spaceId)
{
    // The transfer tasks first, then the sync tasks.
    if (ISpaceTransferTasks *transferTasks = ISpaceTransferTasks::current()) {
        for (std::unique_ptr<CTask> &task : transferTasks->makeTasks(spaceId))
            add(std::move(task));
    }
    if (ISyncServices *sync = ISyncServices::current()) {
        for (std::unique_ptr<CTask> &task : sync->makeTasks(spaceId))
            add(std::move(task));
    }
    for (CTask *shared : sharedTasks) {
        // An owned task wins over a shared one of the same type, and among shared duplicates the
        // first stays. Null entries are skipped.
        if (shared && !m_ByType.contains(shared->getType())) {
            m_ByType.insert(shared->getType(), shared);
            m_SharedTypes.insert(shared->getType());
        }
    }
}

CSpaceTaskSet::~CSpaceTaskSet()
{
    withdrawAll();
    // Destroyed in the reverse order of their construction.
    while (!m_Owned.empty())
        m_Owned.pop_back();
}

template <typename T>
T *CSpaceTaskSet::add(std::unique_ptr<T> task)
{
    // Taken before the move, which leaves the unique_ptr empty.
    T *raw = task.get();
    // Types must be unique: a second insert would replace the first task's entry, leaving it owned
    // but unreachable by its bit.
    ZQ_ASSERT(!m_ByType.contains(raw->getType()));
    m_ByType.insert(raw->getType(), raw);
    m_Owned.push_back(std::move(task));
    return raw;
}

void CSpaceTaskSet::scheduleAsap(quint32 taskBit, bool highPriority)
{
    if (isWithdrawn())
        return;
    if (CTask *task = getTask(taskBit))
        task->scheduleAsap(highPriority ? 1 : 0, false);
    else
        ZQ_TRACE << "no task of type" << QString::number(taskBit, 16) << "for space" << m_SpaceID;
}

void CSpaceTaskSet::schedule(quint32 taskBit, qint64 delay)
{
    if (isWithdrawn())
        return;
    if (CTask *task = getTask(taskBit))
        task->schedule(delay);
    else
        ZQ_TRACE << "no task of type" << QString::number(taskBit, 16) << "for space" << m_SpaceID;
}

void CSpaceTaskSet::unschedule(quint32 taskBit)
{
    // A shared task serves every Space: one Space cannot cancel it.
    if (m_SharedTypes.contains(taskBit))
        return;
    if (CTask *task = getTask(taskBit))
        task->unschedule();
}

void CSpaceTaskSet::withdrawAll()
{
    // Set before the loop, so that schedule calls arriving during the withdrawal already return
    // early.
    m_Withdrawn.store(true);
    // Shared tasks belong to their owner and stay; only their link goes.
    for (auto it = m_Owned.rbegin(); it != m_Owned.rend(); ++it)
        (*it)->withdraw();
}
