/*
 * Zips queued files one at a time on a worker thread started on demand. add() starts a thread when
 * no loop is running, the thread drains the queue in zipQueued(), and finish() blocks until no
 * loop runs. Queue, current file and thread pointers are shared under m_Mutex, which the loop
 * gives up while it zips. A thread cannot delete itself, so the loop parks it in m_Ended for a
 * later add() or finish() to delete.
 */
#include "threading/logging/CLogZipper.h"

#include "misc/CLogBackup.h"
#include "threading/logging/CLogStream.h"
#include "threading/threads/CBasicThread.h"

class CLogZipper::CZipThread : public CBasicThread
{
public:
    explicit CZipThread(CLogZipper *zipper)
        : CBasicThread(false, QStringLiteral("LogZipper"))
        , m_Zipper(zipper)
    {
    }

protected:
    void runMethod() override { m_Zipper->zipQueued(); }

private:
    CLogZipper *const m_Zipper;
};

CLogZipper::CLogZipper(std::function<void(const CPath &file)> zipped)
    : m_Zipped(std::move(zipped))
{
}

CLogZipper::~CLogZipper()
{
    finish();
}

void CLogZipper::add(const CPath &folder, const CPath &file)
{
    QMutexLocker locker(&m_Mutex);
    m_Queue.append(qMakePair(folder, file));
    deleteFinishedThreads();
    if (m_Thread)
        return; // its loop takes the file before it ends
    m_Thread = new CZipThread(this);
    m_Thread->startThread();
}

bool CLogZipper::contains(const CPath &file) const
{
    QMutexLocker locker(&m_Mutex);
    if (m_Current == file)
        return true;
    for (const QPair<CPath, CPath> &job : m_Queue) {
        if (job.second == file)
            return true;
    }
    return false;
}

void CLogZipper::finish()
{
    forever {
        QList<CZipThread *> ended;
        {
            QMutexLocker locker(&m_Mutex);
            while (m_Thread)
                m_Idle.wait(&m_Mutex);
            if (m_Ended.isEmpty())
                return;
            ended.swap(m_Ended);
        }
        // An ended thread may still write its last log line: wait for it
        // without holding m_Mutex. A file handed over meanwhile started
        // another thread, which the next round waits for.
        for (CZipThread *thread : qAsConst(ended)) {
            thread->wait();
            delete thread;
        }
    }
}

void CLogZipper::deleteFinishedThreads()
{
    for (auto it = m_Ended.begin(); it != m_Ended.end();) {
        // The destructor of a running thread waits for it, here with m_Mutex held, so such a
        // thread stays listed for a later call.
        if ((*it)->isFinished()) {
            delete *it;
            it = m_Ended.erase(it);
        } else {
            ++it;
        }
    }
}

void CLogZipper::zipQueued()
{
    QMutexLocker locker(&m_Mutex);
    while (!m_Queue.isEmpty()) {
        const QPair<CPath, CPath> job = m_Queue.takeFirst();
        // Set under the same lock as the removal from the queue, so contains() sees the file
        // without a gap.
        m_Current = job.second;
        locker.unlock();
        bool ok = false;
        {
            QReadLocker zipLocker(&m_ZipLock);
            ok = CLogBackup::backupLog(job.first, job.second);
        }
        ZQ_ASSERT(ok);
        if (ok && m_Zipped)
            m_Zipped(job.second);
        locker.relock();
        m_Current = CPath();
    }
    // The queue was found empty under this same lock: an add() that follows sees m_Thread null and
    // starts a new thread.
    m_Ended.append(m_Thread);
    m_Thread = nullptr;
    m_Idle.wakeAll();
}
