/*
 * Waits for change notifications and posted packets in one loop and hands each to the watch or
 * dispatch it belongs to. initialize() has to succeed first, since addWatcher() can enter
 * instances only in an open wait set and process() waits on it. Other threads reach the loop
 * through postLocked(), which queues a packet and raises the counter; runPostedPackets() drains
 * that queue, while completeRead() serves the watches with something to read. A removed watch is
 * stopped at once but stays in the table until the loop handles its packet. Where both mutexes are
 * needed, the table mutex is taken first.
 */
#include "sync/CLinuxFileSystemWatcherEngine.h"

#include "sync/CWatch.h"
#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformWatch.h"
#include "threading/logging/CLogStream.h"

namespace {

// Bounds one batch, not the number of watches: with 70 instances ready, one wait returns at most
// 64 keys and the others stay ready for the next.
const int MaxReadyKeys = 64;
// Shares the number range of the Space ids, so no watch may be registered under Space id 0: its
// notifications would be taken for posted packets.
const quint64 DispatchKey = 0;

} // namespace

CLinuxFileSystemWatcherEngine::CLinuxFileSystemWatcherEngine(CSpaceManager *manager)
    : CFileSystemWatcherEngine(manager)
{
}

CLinuxFileSystemWatcherEngine::~CLinuxFileSystemWatcherEngine()
{
    // The loop uses watches outside the table mutex, so the lock alone would not make it right to
    // delete them while the thread runs.
    requestExit();
    // The owner deletes only an engine whose thread has ended.
    if (!isRunning())
        finalize();
}

bool CLinuxFileSystemWatcherEngine::isInitialized() const
{
    QMutexLocker locker(&m_TableMutex);
    return m_Poll >= 0;
}

bool CLinuxFileSystemWatcherEngine::hasWatch(quint32 spaceID) const
{
    QMutexLocker locker(&m_TableMutex);
    return m_Watches.contains(spaceID);
}

CWatch *CLinuxFileSystemWatcherEngine::getWatch(quint32 spaceID) const
{
    // The lock covers the lookup, not the use of the result: a caller must know that nothing
    // deletes the watch meanwhile. An absent Space and a null entry both give null, while
    // hasWatch() is true for a null entry.
    QMutexLocker locker(&m_TableMutex);
    return m_Watches.value(spaceID);
}

bool CLinuxFileSystemWatcherEngine::spaceRunnabilityChanged(quint32 spaceID)
{
    Q_UNUSED(spaceID);
    QMutexLocker locker(&m_PostMutex);
    // Before initialize() and after finalize() there is no loop to wake, and that counts as
    // success.
    if (m_WakeUp < 0)
        return true;
    // One dispatch re-evaluates every Space: a second one waiting adds nothing.
    if (m_DispatchPosted)
        return true;
    if (!postLocked(DispatchKey, &m_Dispatch))
        return false;
    // Set only after the packet is queued; after a failed post the next call must try again
    // instead of relying on a packet that does not exist.
    m_DispatchPosted = true;
    return true;
}

bool CLinuxFileSystemWatcherEngine::postLocked(quint32 key, COperation *operation)
{
    if (m_WakeUp < 0)
        return false;
    // Raising before queuing means a failure leaves no packet behind. The loop cannot see the
    // counter without the packet, because it takes the queue under the same mutex.
    if (!CPlatformWatch::raiseWakeUp(m_WakeUp)) {
        ZQ_CRITICAL << "cannot wake the file-system watcher:" << CPlatformError::lastText();
        return false;
    }
    m_Posted.append(qMakePair(key, operation));
    return true;
}

bool CLinuxFileSystemWatcherEngine::initialize()
{
    QMutexLocker tableLocker(&m_TableMutex);
    QMutexLocker postLocker(&m_PostMutex);
    if (m_Poll >= 0)
        return true;
    const int poll = CPlatformWatch::createPoll();
    if (poll < 0)
        return false;
    const int wakeUp = CPlatformWatch::createWakeUp();
    if (wakeUp < 0 || !CPlatformWatch::addToPoll(poll, wakeUp, DispatchKey)) {
        // The error is kept across the cleanup, as closing the handles may overwrite it before the
        // caller reads it.
        const int error = CPlatformError::last();
        if (wakeUp >= 0)
            CPlatformWatch::close(wakeUp);
        CPlatformWatch::close(poll);
        CPlatformError::set(error);
        return false;
    }
    // The members are set only when both handles work, so m_Poll >= 0 also means that the wake-up
    // counter is in place.
    m_Poll = poll;
    m_WakeUp = wakeUp;
    return true;
}

bool CLinuxFileSystemWatcherEngine::finalize()
{
    // Returns true only when an open wait set was closed without error; a second call finds none
    // and returns false.
    QMutexLocker tableLocker(&m_TableMutex);
    for (CWatch *watch : qAsConst(m_Watches)) {
        if (!watch)
            zqPrintAssert("watch", __FILE__, __LINE__);
        else
            watch->stop();
    }
    qDeleteAll(m_Watches);
    m_Watches.clear();
    QMutexLocker postLocker(&m_PostMutex);
    // The queued packets point to the watches just deleted, so they must go as well.
    m_Posted.clear();
    m_DispatchPosted = false;
    if (m_WakeUp >= 0) {
        CPlatformWatch::close(m_WakeUp);
        m_WakeUp = -1;
    }
    if (m_Poll < 0)
        return false;
    const bool closed = CPlatformWatch::close(m_Poll);
    m_Poll = -1;
    return closed;
}

bool CLinuxFileSystemWatcherEngine::registerInstance(int instance, quint32 spaceID)
{
    // Under the table mutex (addWatcher).
    if (m_Poll < 0) {
        ZQ_CRITICAL << "the file-system watcher has no wait set for Space" << spaceID;
        return false;
    }
    // The Space id given here is the key that process() gets back from the wait and passes to
    // completeRead().
    if (!CPlatformWatch::addToPoll(m_Poll, instance, spaceID)) {
        ZQ_CRITICAL << "cannot wait for the changes of Space" << spaceID << CPlatformError::lastText();
        return false;
    }
    return true;
}

bool CLinuxFileSystemWatcherEngine::addWatcher(const CWatchDescriptor &wd)
{
    if (!wd.isValid()) {
        zqPrintAssert("wd.isValid()", __FILE__, __LINE__);
        return false;
    }
    QMutexLocker locker(&m_TableMutex);
    const auto found = m_Watches.constFind(wd.getSpaceID());
    if (found != m_Watches.constEnd() && !*found) {
        zqPrintAssert("watch", __FILE__, __LINE__);
        return false;
    }
    CWatch *watch = found != m_Watches.constEnd() ? *found : nullptr;
    // A Space whose folder moved is watched anew at its new place.
    if (watch && watch->getDescriptor().getPath() != wd.getPath()) {
        watch->stop();
        m_Watches.remove(wd.getSpaceID());
        delete watch;
        watch = nullptr;
    }
    if (!watch) {
        // The scoped pointer deletes a watch that did not become active; take() hands an active
        // one to the table. A start that misses a subfolder therefore returns false and still
        // leaves an entry, and the next call with the same path finds it incomplete and starts it
        // again.
        QScopedPointer<CWatch> created(new CWatch(this));
        created->setDescriptor(wd);
        const bool started = created->start();
        // A watch on the root that misses folders below it is kept: it
        // reports the rest of the tree, and the next update tries again.
        if (created->isActive())
            m_Watches.insert(wd.getSpaceID(), created.take());
        return started;
    }
    if (watch->isActive() && watch->isComplete())
        return true;
    return watch->start();
}

bool CLinuxFileSystemWatcherEngine::removeWatcher(const CWatchDescriptor &wd)
{
    if (!wd.isValid()) {
        zqPrintAssert("wd.isValid()", __FILE__, __LINE__);
        return false;
    }
    QMutexLocker locker(&m_TableMutex);
    const auto found = m_Watches.constFind(wd.getSpaceID());
    if (found == m_Watches.constEnd())
        return true;
    CWatch *watch = *found;
    if (!watch) {
        zqPrintAssert("watch", __FILE__, __LINE__);
        return false;
    }
    // A watch that is already inactive skips the stop and still gets its packet, so a removal
    // whose post failed can be repeated.
    if (watch->isActive() && !watch->stop()) {
        ZQ_CRITICAL << "cannot stop watching Space" << wd.getSpaceID() << CPlatformError::lastText();
        return false;
    }
    // The loop deletes the watch when its last packet comes back.
    QMutexLocker postLocker(&m_PostMutex);
    return postLocked(wd.getSpaceID(), watch);
}

bool CLinuxFileSystemWatcherEngine::removeStoppedWatches()
{
    QMutexLocker locker(&m_TableMutex);
    for (auto it = m_Watches.begin(); it != m_Watches.end();) {
        CWatch *watch = *it;
        if (!watch) {
            zqPrintAssert("watch", __FILE__, __LINE__);
            it = m_Watches.erase(it);
            continue;
        }
        // Being inactive is not enough: a stopped watch that is still open and has a valid
        // descriptor stays in the table.
        if (!watch->isActive() && (!watch->isOpen() || !watch->getDescriptor().isValid())) {
            delete watch;
            it = m_Watches.erase(it);
        } else {
            ++it;
        }
    }
    return !m_Watches.isEmpty();
}

bool CLinuxFileSystemWatcherEngine::requestErrorScanForKey(quint32 spaceID)
{
    CWatchDescriptor wd;
    {
        QMutexLocker locker(&m_TableMutex);
        CWatch *watch = m_Watches.value(spaceID);
        if (!watch) {
            zqPrintAssert("watch", __FILE__, __LINE__);
            return false;
        }
        // The descriptor is copied so that the scan can be requested after the mutex is released.
        wd = watch->getDescriptor();
    }
    return requestErrorScan(wd);
}

bool CLinuxFileSystemWatcherEngine::process()
{
    quint64 keys[MaxReadyKeys];
    for (;;) {
        if (!shouldWatch())
            return false;
        // The handle is copied under the lock, so that addWatcher() and others can take the mutex
        // while the loop waits.
        int poll = -1;
        {
            QMutexLocker locker(&m_TableMutex);
            poll = m_Poll;
        }
        const int count = CPlatformWatch::wait(poll, keys, MaxReadyKeys, -1);
        // Checked again because the stop request may be what ended the wait; the keys are then
        // dropped unread.
        if (!shouldWatch())
            return false;
        if (count < 0) {
            // The wait set itself failed: the cycle is made again.
            ZQ_CRITICAL << "Error:" << CPlatformError::lastText();
            return false;
        }
        for (int i = 0; i < count; ++i) {
            // The keys were registered from 32-bit Space ids, so the narrowing loses nothing.
            const bool goOn = keys[i] == DispatchKey ? runPostedPackets() : completeRead(quint32(keys[i]));
            // Nothing is left to watch.
            if (!goOn)
                return true;
        }
    }
}

bool CLinuxFileSystemWatcherEngine::runPostedPackets()
{
    QList<QPair<quint32, COperation *>> packets;
    {
        QMutexLocker locker(&m_PostMutex);
        // Clearing the counter and taking the queue under one lock keeps them in step: a packet
        // posted later raises the counter again and is found on the next round.
        if (m_WakeUp >= 0)
            CPlatformWatch::clearWakeUp(m_WakeUp);
        packets.swap(m_Posted);
        // Reset before the dispatch runs, so that a change arriving during it posts another one.
        m_DispatchPosted = false;
    }
    for (const QPair<quint32, COperation *> &packet : qAsConst(packets)) {
        if (packet.first == DispatchKey) {
            // The result is not used: a dispatch does not end the loop, even when it leaves no
            // watch.
            m_Dispatch.process(DispatchKey, 0);
            continue;
        }
        // A watch deleted or replaced since the packet was posted is not
        // touched.
        CWatch *watch = getWatch(packet.first);
        if (!watch || static_cast<COperation *>(watch) != packet.second)
            continue;
        if (!watch->process(packet.first, 0) && !removeStoppedWatches())
            return false;
    }
    return true;
}

bool CLinuxFileSystemWatcherEngine::completeRead(quint32 spaceID)
{
    // A notification of a Space whose watch was removed is ignored.
    CWatch *watch = getWatch(spaceID);
    if (!watch)
        return true;
    const int bytes = watch->read();
    if (bytes == 0)
        return true;
    bool processed = false;
    if (bytes < 0) {
        ZQ_CRITICAL << "cannot read the changes in the folder of Space" << spaceID << CPlatformError::lastText();
        // A descriptor that cannot be read would wake the loop for ever.
        {
            QMutexLocker locker(&m_TableMutex);
            watch->stop();
        }
        setSpaceWatchError(spaceID);
    } else {
        processed = watch->process(spaceID, quint32(bytes));
    }
    // The sweep runs only after a failed read or when the watch reports that it is finished; the
    // loop goes on as long as some watch remains.
    return processed || removeStoppedWatches();
}
