#pragma once

#include <QMutex>
#include <QWaitCondition>

#include "core/CFSNotificationBuffer.h"
#include "fs/CFSFilter.h"
#include "kernel/CKernel.h"
#include "misc/CPath.h"
#include "sync/CWatchDescriptor.h"
#include "threading/threads/CBasicThread.h"

class CSpace;
class CSpaceManager;

// The watcher thread, "FileSystemWatcher". While no Space may be watched it
// waits on its wait condition (woken by every change of a Space's
// runnability, re-testing every 50 s); otherwise it runs cycles of the
// platform engine: initialize, add the watches, wait for and process
// notifications, finalize. The platform engine supplies the seven
// operations below.
//
// The engine never holds its own mutex while it takes a Space lock.
class CFileSystemWatcherEngine : public CBasicThread, public CKernel
{
public:
    static constexpr unsigned long IdleWaitMs = 50000;
    // After a failed cycle, the next one starts no sooner than this.
    static constexpr unsigned long FailedCycleWaitMs = 1000;

    explicit CFileSystemWatcherEngine(CSpaceManager *manager);
    ~CFileSystemWatcherEngine() override;

    // The thread may go on and at least one Space may be watched.
    virtual bool shouldWatch();
    // Wakes the loop so that it re-evaluates the watches.
    virtual bool spaceRunnabilityChanged(quint32 spaceID) = 0;
    virtual bool initialize() = 0;
    virtual bool finalize() = 0;
    // The notification loop of one cycle.
    virtual bool process() = 0;
    virtual bool addWatcher(const CWatchDescriptor &wd) = 0;
    virtual bool removeWatcher(const CWatchDescriptor &wd) = 0;
    // The descriptors of the watches in place.
    virtual QList<CWatchDescriptor> getWatchDescriptors() const = 0;

    // Ends the wait of a thread that has no Space to watch.
    void wakeUp();
    // Asks the thread to end and wakes it wherever it waits.
    void requestExit();

    bool hasWatchableSpaces();
    // Adds the watches of the Spaces that may be watched and removes the
    // others, and those of Spaces that are gone; the Spaces' watch-error
    // flag follows the result.
    bool updateWatchers();
    void setAllSpacesWatchError();
    // The watch of a Space failed: flag 0x200, and the first time a scan
    // of the kind ST_Error, so that no change goes unnoticed.
    void setSpaceWatchError(quint32 spaceID);
    // names: the changed entries' names per folder; left: those of them
    // whose entry left them.
    bool notifyChangedPaths(const CWatchDescriptor &wd, const CPathList &paths,
                            const CChangedNames &names = CChangedNames(), const CChangedNames &left = CChangedNames());
    bool requestErrorScan(const CWatchDescriptor &wd);

    // The built-in ignore patterns only: the filter file does not apply.
    CFSFilter *getFilter() { return &m_Filter; }
    CSpaceManager *getSpaceManager() const { return m_Manager; }

protected:
    void runMethod() override;
    // The thread is told to end (cheap; for loops that must not wait long).
    bool isExitRequested() const;

private:
    // Waits until a Space may be watched or the thread must end.
    void waitForWatchableSpaces(unsigned long maxWaitMs);
    void setWatchError(CSpace *space, bool on);

    CSpaceManager *const m_Manager;
    CFSFilter m_Filter;
    QMutex m_Mutex;
    QWaitCondition m_Condition;
    // Raised under m_Mutex by every wake-up, so that none is lost between
    // the test for watchable Spaces and the wait.
    quint64 m_WakeUps = 0;
};
