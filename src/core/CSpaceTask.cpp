/*
 * Runs a background task against one Space, fetched at prepare and let go at finish. The base
 * class supplies queueing, time budget and handle; this layer adds the Space reference, guarded by
 * the handle's mutex, and a copy of the Space's name under a lock of its own. While work goes on,
 * canContinue also lets the task give way when the Space's coordinator has high-priority work
 * waiting.
 */
#include "core/CSpaceTask.h"

#include "core/CTaskCoordinator.h"
#include "threading/logging/CLogStream.h"

CSpaceTask::CSpaceTask(quint32 spaceId, quint32 type, const QString &typeName, const QString &description,
                       qint64 timeBudget)
    : CTask(QStringLiteral("%1-%2").arg(typeName).arg(spaceId), type, description, timeBudget)
    , m_SpaceID(spaceId)
{
}

CSpaceTask::~CSpaceTask()
{
    // Must happen here: by the time the base destructor runs, m_TaskSpace and the name mutex are
    // already gone.
    withdraw();
}

void CSpaceTask::prepare()
{
    ICoreSpaces *spaces = ICoreSpaces::current();
    QSharedPointer<ICoreSpace> space = spaces ? spaces->getSpace(m_SpaceID) : QSharedPointer<ICoreSpace>();
    QString name;
    if (space)
        name = space->getName();
    {
        QMutexLocker locker(getHandle().mutex());
        m_TaskSpace = space;
    }
    // When the lookup finds nothing, the name from an earlier run stays, so getInfo can still
    // report it.
    if (space) {
        QMutexLocker locker(&m_NameMutex);
        m_SpaceName = name;
    }
}

bool CSpaceTask::canContinue(bool checkTimeout, bool yield)
{
    if (!CTask::canContinue(checkTimeout, yield))
        return false;
    if (!yield)
        return true;
    QSharedPointer<ICoreSpace> space;
    CTaskInfo current;
    {
        QMutexLocker locker(getHandle().mutex());
        current = getCurrentInfo();
        space = m_TaskSpace;
    }
    // A high-priority run doesn't give way to other waiting work.
    if (current.isHighPriority())
        return true;
    ZQ_ASSERT(!m_TaskSpace.isNull());
    if (!space)
        return true;
    // The coordinator is asked without the task mutex: it takes waiting
    // tasks' mutexes while holding its own.
    CTaskCoordinator *coordinator = space->getTaskCoordinator();
    if (coordinator && coordinator->hasHighPriorityWaiting(this)) {
        // Asks for another run in the same queue at the same priority before stopping, so the
        // remaining work isn't lost.
        addRequest(CTaskInfo(current.getQueue(), 0, current.getPriority()), true);
        return false;
    }
    return true;
}

QStringList CSpaceTask::getInfo(int flags) const
{
    QStringList info = CTask::getInfo(flags);
    if (flags & IF_SpaceName)
        info << getSpaceName();
    return info;
}

CTaskHandle CSpaceTask::start()
{
    return CTask::start();
}

void CSpaceTask::finish()
{
    CTask::finish();
    QMutexLocker locker(getHandle().mutex());
    m_TaskSpace.clear();
}

QString CSpaceTask::getSpaceName() const
{
    QMutexLocker locker(&m_NameMutex);
    return m_SpaceName;
}

QSharedPointer<ICoreSpace> CSpaceTask::getTaskSpace() const
{
    QMutexLocker locker(getHandle().mutex());
    return m_TaskSpace;
}
