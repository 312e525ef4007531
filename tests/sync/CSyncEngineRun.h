#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtTest>

#include "CSynchronizerFixture.h"
#include "core/CSpaceTaskSet.h"
#include "sync/CFileSystemWatcher.h"
#include "sync/CLinuxFileSystemWatcherEngine.h"

// The engine running on a CSynchronizerFixture as it runs in the program: the
// Space's own tasks on the task queues' threads and the registry's
// file-system watcher on inotify, on the real clock. The server's part
// (polling, transfers) stays out, so that the outgoing events stay in
// tbl_eventout. The end-to-end tests and the sync benchmark share it.
class CSyncEngineRun
{
public:
    explicit CSyncEngineRun(CSynchronizerFixture &fixture)
        : f(fixture)
    {
    }

    CSpace *space() const { return f.m_Space.data(); }
    CFileSystemWatcher *watcher() const
    {
        return dynamic_cast<CFileSystemWatcher *>(f.m_Manager->getFileSystemWatcher());
    }

    // The tasks and the watcher take over; true once the Space's folder is
    // watched.
    bool start(int timeoutMs)
    {
        CClock::install(nullptr);
        const QSharedPointer<CSpaceTaskSet> set = f.m_Manager->getTaskSet(f.m_SpaceID);
        if (!set)
            return false;
        for (quint32 bit : { CTask::TT_MessageBuilder, CTask::TT_TransferOut, CTask::TT_TransferDelete,
                             CTask::TT_StatisticsPoller, CTask::TT_LogPoller, CTask::TT_TransferIn,
                             CTask::TT_Downloader }) {
            if (CTask *task = set->getTask(bit))
                task->withdraw();
        }
        space()->setTaskScheduler(set.data());
        if (!watcher()->start())
            return false;
        auto *engine = static_cast<CLinuxFileSystemWatcherEngine *>(watcher()->getEngine());
        return QTest::qWaitFor([&] { return engine->hasWatch(f.m_SpaceID); }, timeoutMs);
    }

    int rows(const char *table) const
    {
        return CSynchronizerFixture::count(QLatin1String(table), QStringLiteral("SpaceID = %1").arg(f.m_SpaceID));
    }

    // No scan waiting or running, no change waiting to be archived or
    // applied, and none of the Space's tasks that do so running.
    bool isIdle() const
    {
        const QSharedPointer<CSpaceTaskSet> set = f.m_Manager->getTaskSet(f.m_SpaceID);
        return set && space()->getNextScanJob().isNone() && !space()->isScanRunning() && !space()->hasChangedPaths()
            && rows("tbl_eventfs") == 0 && rows("tbl_eventin") == 0
            && !set->getTask(CTask::TT_Archiver)->isRunning() && !set->getTask(CTask::TT_Synchronizer)->isRunning()
            && !set->getTask(CTask::TT_Scanner)->isRunning();
    }

    // Waits, running the main thread's events, until the engine is idle.
    bool settled(int timeoutMs) const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            if (isIdle())
                return true;
            QTest::qWait(50);
        }
        return false;
    }

private:
    CSynchronizerFixture &f;
};
