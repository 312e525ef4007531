/*
 * Folds several requests for a task into one: queue types decide whether a new request counts,
 * then the earlier time and the higher priority win.
 */
#include "core/CTaskInfo.h"

#include "core/CTaskQueue.h"
#include "threading/logging/CLogStream.h"

// Without a queue, time and priority are forced to 0 and -1, so null requests compare equal.
CTaskInfo::CTaskInfo(CTaskQueue *queue, qint64 execTime, int priority)
    : m_Queue(queue)
    , m_ExecTime(queue ? execTime : 0)
    , m_Priority(queue ? qMax(0, priority) : -1)
{
}

void CTaskInfo::merge(const CTaskInfo &request)
{
    if (request.isNull())
        return;
    if (isNull()) {
        *this = request;
    } else {
        const int requestType = request.m_Queue->getType();
        const int ownType = m_Queue->getType();
        // A request for a queue of lower type is dropped whole, including its time and priority.
        if (requestType < ownType)
            return;
        const qint64 execTime = request.m_ExecTime;
        if (requestType == CTaskQueue::Asap || requestType == CTaskQueue::ScanAsap) {
            ZQ_ASSERT((execTime == 0));
            if (ownType != CTaskQueue::Asap && ownType != CTaskQueue::ScanAsap)
                m_Queue = request.m_Queue;
            m_ExecTime = 0;
        } else {
            // The earlier time wins: 5000 merged with 3000 gives 3000.
            m_ExecTime = qMin(m_ExecTime, execTime);
        }
        m_Priority = qMax(m_Priority, request.m_Priority);
    }
    // The queue knows its ASAP partner: merging values never reaches for the
    // process-wide task manager (which would start its threads).
    CTaskQueue *dueNow = m_Queue->getDueNowQueue();
    // A scheduled request with time 0 has nothing to wait for, so it moves to the partner queue,
    // where its priority becomes 0 even if it was 1.
    if (m_Queue->getType() == CTaskQueue::Scheduled && m_ExecTime == 0 && dueNow) {
        m_Queue = dueNow;
        m_Priority = 0;
    }
}

void CTaskInfo::merge(CTaskQueue *queue, qint64 execTime, int priority)
{
    if (!queue)
        return;
    merge(CTaskInfo(queue, execTime, priority));
}
