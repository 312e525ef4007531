/*
 * Takes the place of the sync layer in core tests and keeps its calls as lines of text. The
 * services and the space states they make write to one list through record(), and a test reads it
 * with calls(). The states hold a plain pointer to the double, so it must outlive them. The folder
 * watchers stand apart: they keep their own changes and write nothing to the list.
 */
#pragma once

#include <QMutex>
#include <QStringList>

#include "core/CSpace.h"
#include "core/ISyncServices.h"

// A recording double of the sync layer's services, for tests of the core
// that link no sync library: it installs itself while it lives, records each
// call ("<call> <Space id>") and gives each Space a state without parts, no
// sync tasks, and a folder watcher that only reports whether it runs.
class CRecordingSyncServices : public ISyncServices
{
public:
    // The previous services are read before this object installs itself; the other way round, the
    // destructor would put back a pointer to itself. Nested doubles must end in reverse order of
    // their creation.
    CRecordingSyncServices()
        : m_Previous(ISyncServices::current())
    {
        ISyncServices::install(this);
    }
    ~CRecordingSyncServices() override { ISyncServices::install(m_Previous); }
    // A copy's destructor would put the previous services back while the original is still in use.
    CRecordingSyncServices(const CRecordingSyncServices &) = delete;
    CRecordingSyncServices &operator=(const CRecordingSyncServices &) = delete;

    // Hands out a copy taken under the lock, so the caller can go through it while other threads
    // record.
    QStringList calls() const
    {
        QMutexLocker locker(&m_Mutex);
        return m_Calls;
    }
    // For example, "versionExists" for space 7 becomes "versionExists 7". Calls that belong to no
    // single space use 0.
    void record(const QString &call, quint32 spaceID)
    {
        QMutexLocker locker(&m_Mutex);
        m_Calls.append(QStringLiteral("%1 %2").arg(call).arg(spaceID));
    }

    class CState : public ISpaceSyncState
    {
    public:
        CState(CRecordingSyncServices *services, quint32 spaceID)
            : m_Services(services)
            , m_SpaceID(spaceID)
        {
        }
        // This and the next three return null, so a test can only take paths that cope with a
        // state without these parts.
        CDelayedEventManager *delayedEventManager() override { return nullptr; }
        CGuiEventManager *guiEventManager() override { return nullptr; }
        CVersionCache *versionCache() override { return nullptr; }
        CSpaceFileCache *spaceFileCache() override { return nullptr; }
        void startVersionCache() override { record("startVersionCache"); }
        void removeStaleRestores() override { record("removeStaleRestores"); }
        // The flag picks the text: for space 5, true records "resetPublished 5" and false
        // "resetLoading 5".
        void resetRuntimeState(bool published) override
        {
            record(published ? "resetPublished" : "resetLoading");
        }
        void clearFileCache() override { record("clearFileCache"); }

    private:
        void record(const char *call) { m_Services->record(QLatin1String(call), m_SpaceID); }

        CRecordingSyncServices *const m_Services;
        const quint32 m_SpaceID;
    };

    class CWatcher : public ISpaceFolderWatcher
    {
    public:
        bool start() override { return m_Running = true; }
        void stop() override { m_Running = false; }
        bool isRunning() const override { return m_Running; }
        // Keeps repeated ids and their order, and accepts every space.
        bool spaceRunnabilityChanged(quint32 spaceID) override
        {
            m_Changes.append(spaceID);
            return true;
        }
        // The swap hands over the list and leaves an empty one, so a change is reported once.
        QList<quint32> takeRunnabilityChanges() override
        {
            QList<quint32> changes;
            changes.swap(m_Changes);
            return changes;
        }

    private:
        bool m_Running = false;
        QList<quint32> m_Changes;
    };

    std::unique_ptr<ISpaceSyncState> makeSpaceState(CSpace *space) override
    {
        return std::make_unique<CState>(this, space->getSpaceID());
    }
    std::vector<std::unique_ptr<CTask>> makeTasks(quint32) override { return {}; }
    std::unique_ptr<ISpaceFolderWatcher> makeFolderWatcher(CSpaceManager *) override
    {
        return std::make_unique<CWatcher>();
    }
    bool versionExists(quint32 spaceID, const QByteArray &) override
    {
        record(QStringLiteral("versionExists"), spaceID);
        return false;
    }
    // Fails without writing to either output pointer, in line with versionExists(), which finds
    // nothing.
    bool copyVersionOut(quint32 spaceID, const QByteArray &, const QByteArray &, const CPath &, QByteArray *,
                        qint64 *, bool) override
    {
        record(QStringLiteral("copyVersionOut"), spaceID);
        return false;
    }
    bool removeVersionCache(const QSharedPointer<CSpace> &) override
    {
        // Recorded with 0 although a space is passed, so a test has to expect "removeVersionCache
        // 0".
        record(QStringLiteral("removeVersionCache"), 0);
        return true;
    }
    void startVersionCacheCleanup() override { record(QStringLiteral("startVersionCacheCleanup"), 0); }
    void dropSpaceFileCache(quint32 spaceID) override
    {
        record(QStringLiteral("dropSpaceFileCache"), spaceID);
    }
    bool getRidOfDirectory(const CPath &, int, bool) override
    {
        record(QStringLiteral("getRidOfDirectory"), 0);
        return true;
    }
    bool getRidOfFile(const CPath &) override
    {
        record(QStringLiteral("getRidOfFile"), 0);
        return true;
    }

private:
    ISyncServices *const m_Previous;
    // Mutable so that calls(), which is const, can lock it.
    mutable QMutex m_Mutex;
    QStringList m_Calls;
};
