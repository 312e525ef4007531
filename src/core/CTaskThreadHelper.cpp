/*
 * Drives a worker's tasks from its event loop: a pass runs at most one task, then books the next
 * pass with a single-shot timer, until the thread has left the running state and its loop is told
 * to quit.
 */
#include "core/CTaskThreadHelper.h"

#include <QTimer>

#include "core/CTaskQueue.h"
#include "core/CTaskThread.h"
#include "threading/logging/CLogStream.h"

CTaskThreadHelper::CTaskThreadHelper(CTaskThread *thread)
    : m_Thread(thread)
{
}

void CTaskThreadHelper::processTasks()
{
    ZQ_ASSERT(m_Thread);
    if (!m_Thread)
        return;
    CTaskQueue *queue = m_Thread->getTaskQueue();
    ZQ_ASSERT(queue);
    if (!queue)
        return;
    if (m_Thread->getState() != CBasicThread::eRunning) {
        m_Thread->quit();
        return;
    }
    m_Thread->runNextTask();
    // Read again, since the state may have changed while the task ran.
    if (m_Thread->getState() == CBasicThread::eRunning)
        QTimer::singleShot(CTaskQueue::getIdleWaitMs(), this, &CTaskThreadHelper::processTasks);
    else
        m_Thread->quit();
}
