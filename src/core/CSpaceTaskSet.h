#pragma once

#include <QHash>
#include <QSet>
#include <QList>
#include <atomic>
#include <memory>
#include <vector>

#include "core/CSpaceTaskScheduler.h"

class CTask;

// The background tasks of one Space: one instance of each per-Space task,
// built for the Space id, reached by its task-type bit. The Space manager
// installs a set on every Space it holds (CSpace::setTaskScheduler) and
// withdraws it when the Space leaves the registry. Tasks shared by all
// Spaces (the phase task) are reached through the same bits but not owned.
class CSpaceTaskSet : public CSpaceTaskScheduler
{
public:
    explicit CSpaceTaskSet(quint32 spaceId, const QList<CTask *> &sharedTasks = QList<CTask *>());
    // Withdraws every task first, so that none is run or scheduled while
    // the others go.
    ~CSpaceTaskSet() override;
    CSpaceTaskSet(const CSpaceTaskSet &) = delete;
    CSpaceTaskSet &operator=(const CSpaceTaskSet &) = delete;

    void scheduleAsap(quint32 taskBit, bool highPriority) override;
    void schedule(quint32 taskBit, qint64 delay) override;
    void unschedule(quint32 taskBit) override;

    // Every owned task leaves its queue and coordinator for good; later
    // requests do nothing. For a Space that leaves the registry.
    void withdrawAll();
    bool isWithdrawn() const { return m_Withdrawn.load(); }

    quint32 getSpaceID() const { return m_SpaceID; }
    // The task of a type bit, owned or shared; null for a bit without task.
    CTask *getTask(quint32 taskBit) const { return m_ByType.value(taskBit); }
    // The task of a bit as its class; null when there is none or it is of
    // another class.
    template <typename T>
    T *task(quint32 taskBit) const
    {
        return dynamic_cast<T *>(getTask(taskBit));
    }

private:
    template <typename T>
    T *add(std::unique_ptr<T> task);

    const quint32 m_SpaceID;
    std::vector<std::unique_ptr<CTask>> m_Owned;
    QHash<quint32, CTask *> m_ByType;
    QSet<quint32> m_SharedTypes;
    std::atomic<bool> m_Withdrawn { false };
};
