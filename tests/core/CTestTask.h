#pragma once

#include <QMutex>
#include <QSemaphore>
#include <QStringList>
#include <atomic>
#include <functional>

#include "core/CSpaceScanTask.h"
#include "core/CSpaceTask.h"
#include "core/CTask.h"
#include "threading/threads/CBasicThread.h"

// A task whose work is a function; counts its runs and remembers the thread
// of the last one. Every class derived from it withdraws in its own
// destructor: a worker may still be inside performTask while a destructor
// runs, and must not meet a half-destroyed object.
template <typename Base>
class CTestTaskT : public Base
{
public:
    using Base::Base;
    ~CTestTaskT() override { this->withdraw(); }
    using Base::addRequest;

    void performTask() override
    {
        CBasicThread *thread = CBasicThread::currentBasicThread();
        {
            QMutexLocker locker(&m_Mutex);
            m_LastThread = thread ? thread->getName() : QString();
        }
        if (m_Work)
            m_Work(this);
        ++m_Runs;
    }
    QString lastThread() const
    {
        QMutexLocker locker(&m_Mutex);
        return m_LastThread;
    }

    std::function<void(CTask *)> m_Work;
    std::atomic<int> m_Runs { 0 };

private:
    mutable QMutex m_Mutex;
    QString m_LastThread;
};

class CTestTask : public CTestTaskT<CTask>
{
public:
    explicit CTestTask(const QString &name, quint32 type = CTask::TT_Publish)
        : CTestTaskT<CTask>(name, type, QString(), -1)
    {
    }
    ~CTestTask() override { withdraw(); }
};

// Released by the test to let a blocked run go on.
class CGate
{
public:
    void wait() { m_Semaphore.acquire(); }
    void open(int n = 1) { m_Semaphore.release(n); }

private:
    QSemaphore m_Semaphore;
};
