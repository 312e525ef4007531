#pragma once

#include <QtGlobal>

class CTaskQueue;

// One request to run a task: the queue, the due time (ms since the epoch,
// 0 = as soon as possible) and the priority (0 normal, 1 high; -1 when null).
// Requests made before a run are merged into one.
class CTaskInfo
{
public:
    CTaskInfo() = default;
    CTaskInfo(CTaskQueue *queue, qint64 execTime, int priority);

    bool isNull() const { return m_Queue == nullptr; }
    CTaskQueue *getQueue() const { return m_Queue; }
    qint64 getExecTime() const { return m_ExecTime; }
    int getPriority() const { return m_Priority; }
    bool isHighPriority() const { return m_Priority == 1; }
    void clear() { *this = CTaskInfo(); }

    void merge(const CTaskInfo &request);
    void merge(CTaskQueue *queue, qint64 execTime, int priority);

    bool operator==(const CTaskInfo &other) const
    {
        return m_Queue == other.m_Queue && m_ExecTime == other.m_ExecTime && m_Priority == other.m_Priority;
    }
    bool operator!=(const CTaskInfo &other) const { return !(*this == other); }

private:
    CTaskQueue *m_Queue = nullptr;
    qint64 m_ExecTime = 0;
    int m_Priority = -1;
};
