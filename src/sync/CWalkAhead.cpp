/*
 * Walks a folder tree and hands out its items in batches, either on the caller's thread or ahead
 * of it on one worker thread. The worker fills a bounded queue that next() empties; m_Mutex guards
 * the queue and m_Changed wakes both sides. Only one thread uses the walker in either mode.
 */
#include "sync/CWalkAhead.h"

#include <QMutexLocker>

#include "system/platform/CPlatformError.h"

CWalkAhead::CWalkAhead(const QString &folder, bool recursive, bool ahead, const CPlatformDirWalker::Identity &start)
    : m_Walker(folder, recursive, start)
    , m_Ahead(ahead)
{
    if (!m_Ahead)
        return;
    m_Thread.reset(new QThreadPool);
    m_Thread->setMaxThreadCount(1);
    m_Thread->start([this] { run(); });
}

CWalkAhead::~CWalkAhead()
{
    // The worker uses the members, so it must have finished before they are destroyed.
    stop();
    if (m_Thread)
        m_Thread->waitForDone();
}

void CWalkAhead::stop()
{
    QMutexLocker locker(&m_Mutex);
    m_Stop = true;
    m_Changed.wakeAll();
}

// False means the walk has ended, yet the batch may still hold its last items. Paths are kept as
// offsets because the text may move as it grows.
bool CWalkAhead::walkBatch(Batch &batch)
{
    batch.text.clear();
    batch.items.clear();
    while (batch.items.size() < BatchSize && !m_Stop.load()) {
        const CPlatformDirWalker::Step step = m_Walker.next();
        if (step == CPlatformDirWalker::End)
            return false;
        Item item;
        item.folderFailed = step == CPlatformDirWalker::FolderFailed;
        const QByteArray &relative = m_Walker.relativePath();
        item.pathStart = batch.text.size();
        item.pathLength = relative.size();
        batch.text.append(relative);
        if (item.folderFailed) {
            item.error = m_Walker.error();
        } else {
            item.isFolder = m_Walker.isFolder();
            // For "a/bc" this is 4 - (1 + 1) = 2; without a slash lastIndexOf gives -1 and the
            // whole length remains.
            item.nameLength = relative.size() - (relative.lastIndexOf('/') + 1);
            if (!m_Walker.status(&item.state))
                item.error = CPlatformError::last();
        }
        batch.items.append(item);
    }
    return true;
}

void CWalkAhead::run()
{
    for (;;) {
        Batch batch;
        const bool more = walkBatch(batch);
        QMutexLocker locker(&m_Mutex);
        if (!batch.items.isEmpty())
            m_Batches.push_back(std::move(batch));
        if (!more || m_Stop.load()) {
            m_WalkEnded = true;
            m_Changed.wakeAll();
            return;
        }
        m_Changed.wakeAll();
        while (!m_Stop.load() && m_Batches.size() >= size_t(MaxBatchesAhead))
            m_Changed.wait(&m_Mutex);
    }
}

bool CWalkAhead::next(Batch &batch)
{
    if (!m_Ahead) {
        if (m_Ended)
            return false;
        m_Ended = !walkBatch(batch);
        return !batch.items.isEmpty();
    }
    QMutexLocker locker(&m_Mutex);
    // Batches already queued are still handed out after a stop.
    while (m_Batches.empty() && !m_WalkEnded && !m_Stop.load())
        m_Changed.wait(&m_Mutex);
    if (m_Batches.empty())
        return false;
    batch = std::move(m_Batches.front());
    m_Batches.pop_front();
    m_Changed.wakeAll();
    return true;
}
