#pragma once

#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>

#include "sync/CDispatch.h"
#include "sync/CFileSystemWatcherEngine.h"

class CWatch;

// The watcher engine on Linux. One wait set (epoll) per cycle carries a
// wake-up counter (eventfd, key 0) and the change-notification instance of
// every watch (key: its Space id). Packets posted to the loop (the dispatch
// that re-evaluates the watches, the last packet of a removed watch) wait in
// a queue and raise the counter.
//
// Neither mutex is held while the loop waits, nor while a Space is told
// anything.
class CLinuxFileSystemWatcherEngine : public CFileSystemWatcherEngine
{
public:
    explicit CLinuxFileSystemWatcherEngine(CSpaceManager *manager);
    ~CLinuxFileSystemWatcherEngine() override;

    bool spaceRunnabilityChanged(quint32 spaceID) override;
    bool initialize() override;
    bool finalize() override;
    bool process() override;
    bool addWatcher(const CWatchDescriptor &wd) override;
    bool removeWatcher(const CWatchDescriptor &wd) override;
    QList<CWatchDescriptor> getWatchDescriptors() const override;

    // Deletes the watches that are stopped; whether watches remain.
    bool removeStoppedWatches();
    bool requestErrorScanForKey(quint32 spaceID);
    // Enters a watch's instance in the wait set.
    bool registerInstance(int instance, quint32 spaceID);
    // The thread is told to end.
    bool isStopping() const { return isExitRequested(); }

    // For tests and diagnostics.
    bool isInitialized() const;
    bool hasWatch(quint32 spaceID) const;
    // The watch of a Space, for the watcher thread and tests; null when none.
    CWatch *getWatch(quint32 spaceID) const;

private:
    // Under m_PostMutex: queues the packet and raises the wake-up counter.
    bool postLocked(quint32 key, COperation *operation);
    // The loop's two kinds of completion; false when an operation ended and
    // no watch is left.
    bool runPostedPackets();
    bool completeRead(quint32 spaceID);

    CDispatch m_Dispatch { this };
    // Guards the watch table and the wait set's handle; taken before
    // m_PostMutex.
    mutable QMutex m_TableMutex;
    QMap<quint32, CWatch *> m_Watches;
    int m_Poll = -1;
    // Guards the posted packets and the wake-up handle, so that other
    // threads post without waiting for a folder walk under m_TableMutex.
    QMutex m_PostMutex;
    int m_WakeUp = -1;
    QList<QPair<quint32, COperation *>> m_Posted;
    bool m_DispatchPosted = false;
};
