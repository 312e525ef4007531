#pragma once

#include <QList>
#include <QMap>
#include <QMutex>
#include <QRecursiveMutex>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>
#include <memory>

#include "core/CPublishTask.h"
#include "core/CServer.h"
#include "core/CServerIterator.h"
#include "core/CSpace.h"
#include "core/CSpaceIterator.h"
#include "core/CSpacePhaseTask.h"
#include "core/CSpaceTaskSet.h"
#include "core/ICoreSpaces.h"
#include "core/ISpaceFolderWatcher.h"
#include "db/IScheduleTaskSpace.h"
#include "events/IEventCreatorSource.h"
#include "kernel/CKernel.h"

class CDBQuery;
class CEvent;
class QDomElement;

// The registry of the Spaces of the current registration. Every other part
// of the program reaches a Space through getSpace: by id, already locked in
// the mode asked for. The registry mutex guards only its maps; no database
// work and no Space lock is taken while it is held.
class CSpaceManager : public QObject, public CKernel
{
    Q_OBJECT

public:
    CSpaceManager();
    ~CSpaceManager() override;

    void init();
    // Enables every Space, starts the watcher, the publish and the phase
    // task; reports Spaces whose folder is missing once.
    void start();
    void updateAllSpaceTasks();

    // Empty for the id 0 and for ids of no Space of this registration.
    QSharedPointer<CSpace> getSpace(quint32 spaceID, int mode, const char *file, int line);

    // Iterators over the ids of this moment.
    CSpaceIterator getSpaceIterator();
    CSpaceIterator getSpaceIteratorForURL(const QString &url);

    QList<quint32> getSpaceIDs();
    QList<quint32> getActiveSpaceIDs();
    quint32 getFirstSpaceID();
    // 0 when no Space has the global id.
    quint32 getSpaceIDByGlobalID(const QString &globalID);
    bool findSpaceIDByGlobalID(const QString &globalID, quint32 &spaceID);
    QList<quint32> getSpaceIDsByDepotGlobalID(const QString &depotGlobalID);
    QStringList getSpaceFolderNames(const QList<quint32> &spaceIDs);

    QString getSpaceName(quint32 spaceID, bool *found = nullptr);
    bool getPhase(quint32 spaceID, CSpace::Phase &phase);
    bool getMode(quint32 spaceID, CSpace::Mode &mode);
    bool getDownloadMode(quint32 spaceID, CSpace::JoinMode &mode);
    bool getLocalUserID(quint32 spaceID, quint32 &userID);
    bool getSpaceOwnerID(quint32 spaceID, quint32 &userID);
    bool getLocalUserRights(quint32 spaceID, quint32 &rights);
    QString getLocalDeviceGlobalID(quint32 spaceID);
    // Assigns the Space's URL only when it differs from the one given.
    bool getSpaceURL(quint32 spaceID, CTransferUrl &url);
    bool isTransferEnabled(quint32 spaceID, bool &enabled);
    bool getGlobalID(quint32 spaceID, QString &globalID);
    CPath getSpaceRoot(quint32 spaceID);
    bool spaceRootExists(quint32 spaceID);
    CPath getTransferPath(quint32 spaceID, bool incoming, const QString &fileName);
    CFSVolumeInfo getSpaceVolumeInfo(quint32 spaceID);

    bool setTransferEnabled(bool enabled, quint32 spaceID);
    void requestScan(quint32 spaceID, CScanJob::ScanType type);
    void notifyAllSpacesModified();
    void triggerPublishTask();
    // Writes a new account backup when the setting asks for one.
    void performBackup();
    void forgetSpace(quint32 spaceID);
    // Loads the Space again from its row and registers the new object in
    // place of the old one in one step, so that no lookup misses the Space
    // meanwhile. Null (and the Space forgotten) when its row cannot be read.
    QSharedPointer<CSpace> reloadSpace(quint32 spaceID);
    bool removeSpace(quint32 spaceID, bool archive, bool recover, bool deletePackages);

    // Queues one version download unless the resource is queued already
    // (in the history or in the table); false when the row cannot be stored.
    // With trigger, the Space's downloader is scheduled (after the outermost
    // commit when a transaction is open).
    bool addDownload(const QByteArray &resourceID, bool trigger, quint32 spaceID);
    bool requestDownload(const QByteArray &resourceID, quint32 spaceID) { return addDownload(resourceID, true, spaceID); }
    void triggerDownloader(quint32 spaceID);
    // Queues, in one transaction, the uncached resources of the versions of
    // the files of a filter kind (CDBFileFlag): versionOnDisk 0 any file, 1
    // files whose version is in the folder, 2 those whose version is not;
    // versionSelector 1 current versions, 2 the others.
    bool queueVersionDownloads(quint32 spaceID, int fileFilterKind, int versionOnDisk, int versionSelector);
    // The current versions of the visible files: without unpurge only those
    // missing in the folder, with it all, followed by the unpurge request.
    bool downloadCurrentVersions(quint32 spaceID, bool unpurge);
    // Every version of the visible files, trashed ones included.
    bool downloadAllVersions(quint32 spaceID, bool unpurge);
    // After joining: what the Space's download mode asks for.
    bool startJoinDownload(quint32 spaceID);

    // The only writer of tbl_eventout: the history record, the row and the
    // message builder's schedule (after the outermost commit) in one
    // transaction; false, with nothing kept, when any of them fails.
    bool insertEventOut(CEvent &event, const CSpace &space, quint32 historyID, quint32 fileID, quint32 versionID,
                        const QString &oldPath, const QString &oldName);

    // The watcher of the Spaces' folders; null when the program has no sync
    // layer (ISyncServices).
    ISpaceFolderWatcher *getFileSystemWatcher() { return m_FileSystemWatcher.get(); }
    CSpacePhaseTask *getSpacePhaseTask() { return &m_SpacePhaseTask; }
    CPublishTask *getPublishTask() { return &m_PublishTask; }
    // The tasks of a Space the registry holds; null for any other id.
    QSharedPointer<CSpaceTaskSet> getTaskSet(quint32 spaceID);

    // The Space last removed for good, or null.
    QSharedPointer<CSpace> getDeletedSpace();

    // ---- servers of the registration ----------------------------------------
    // Servers are handed out locked by the calling thread; release each with
    // CServer::unlock before the handle goes.
    void loadServers();
    QSharedPointer<CServer> getServer(quint32 serverID, const char *file, int line);
    // With filter, only the kinds of server the settings enable.
    CServerIterator getServerIterator(bool filter);
    QSharedPointer<CServer> getServerByName(const QString &name);
    QSharedPointer<CServer> getServerByGlobalID(const QByteArray &globalID);
    QString getServerName(quint32 serverID);
    bool createServer(quint32 &serverID, const QString &name, const CTransferUrl &serverURL, int logPageSize);
    // name: wanted on entry (empty: the server's own), stored on return.
    bool createServerInternal(const CServer &newServer, QString &name, bool replaceSameName, bool backup,
                              bool &created);
    // A refused import stores nothing; errorText receives why, in words for
    // the user.
    bool importServerFromFile(const CPath &file, bool personalCloud, QString &name, bool &created,
                              QString *errorText = nullptr);
    bool importServerFromData(const QByteArray &data, bool personalCloud, QString &name, bool replaceSameName,
                              bool backup, bool &created, QString *errorText = nullptr);
    bool importServerFromBackup(const QDomElement &element, bool personalCloud, QString &name, bool backup,
                                bool &created, QString *errorText = nullptr);
    bool deleteServer(quint32 serverID);
    bool deleteServerByRepositoryID(quint32 repositoryID, QString &name);
    // Both always succeed; a global id no server has changes nothing.
    bool changeServerURL(const QString &globalID, const CTransferUrl &url);
    bool moveSpacesToServer(const QString &globalID, const CTransferUrl &url);

signals:
    void doSpaceDeleted(quint32 space_id);
    void doSpacesNotFound();

private:
    class CCoreSpacesAdapter : public ICoreSpaces
    {
    public:
        explicit CCoreSpacesAdapter(CSpaceManager *manager)
            : m_Manager(manager)
        {
        }
        QSharedPointer<ICoreSpace> getSpace(quint32 spaceId) override;
        QList<quint32> getSpaceIDs() override { return m_Manager->getSpaceIDs(); }
        QList<quint32> getActiveSpaceIDs() override { return m_Manager->getActiveSpaceIDs(); }
        CFSVolumeInfo getSpaceVolumeInfo(quint32 spaceId) override { return m_Manager->getSpaceVolumeInfo(spaceId); }
        bool validateFolder(const QString &path, QString *errorText) override;

    private:
        CSpaceManager *m_Manager;
    };

    class CScheduleTaskSpacesAdapter : public IScheduleTaskSpaces
    {
    public:
        explicit CScheduleTaskSpacesAdapter(CSpaceManager *manager)
            : m_Manager(manager)
        {
        }
        QSharedPointer<IScheduleTaskSpace> getSpace(quint32 spaceId) override;

    private:
        CSpaceManager *m_Manager;
    };

    QSharedPointer<CSpace> lookupSpace(quint32 spaceID, int mode, const CDBQuery *row, const char *file, int line);
    // The object registered for the id (the deleted Space's too), or null.
    QSharedPointer<CSpace> registeredSpace(quint32 spaceID);
    // Builds the Space from its row, starts its version cache, resets its
    // run-time state and registers it; called under the database lock.
    // Objects the registry lets go of meanwhile go to `released`: the caller
    // drops them after the database lock (a Space's end takes its managers'
    // locks, which come before the database's).
    QSharedPointer<CSpace> loadSpace(quint32 spaceID, const CDBQuery &row, QList<QSharedPointer<CSpace>> &released);
    void loadSpaces();
    // The ids of the Spaces whose root is missing.
    QList<quint32> checkSpaceRoots();
    void takeDeletedSpace(quint32 spaceID);
    // A Space's own tasks: built for every Space the registry holds and
    // withdrawn when it leaves; withdrawn sets are kept until the registry
    // goes, since a trigger running on another thread may still reach one.
    QSharedPointer<CSpaceTaskSet> makeTaskSet(quint32 spaceID);
    void installTaskSet(const QSharedPointer<CSpace> &space, const QSharedPointer<CSpaceTaskSet> &set);
    void retireTaskSet(const QSharedPointer<CSpace> &space);
    bool checkDownloadPhase(quint32 spaceID);
    bool finishVersionDownloads(quint32 spaceID, bool unpurge);
    void scheduleDownloader(quint32 spaceID);
    static quint32 currentRegistrationID();
    QSharedPointer<CServer> lookupServer(quint32 serverID, const CDBQuery *row, const char *file, int line);
    // The first server the predicate accepts, still locked.
    template <typename Predicate>
    QSharedPointer<CServer> findServer(Predicate accepts);

    QRecursiveMutex m_Mutex;
    QMap<quint32, QSharedPointer<CSpace>> m_Spaces;
    QMap<quint32, QSharedPointer<CServer>> m_Servers;
    QSharedPointer<CSpace> m_DeletedSpace;
    QMap<quint32, QSharedPointer<CSpaceTaskSet>> m_TaskSets;
    QList<QSharedPointer<CSpaceTaskSet>> m_RetiredTaskSets;
    CCoreSpacesAdapter m_CoreSpaces { this };
    CScheduleTaskSpacesAdapter m_ScheduleTaskSpaces { this };
    // Destroyed in reverse order: the watcher first, the phase task last.
    CSpacePhaseTask m_SpacePhaseTask { this };
    CPublishTask m_PublishTask { this };
    std::unique_ptr<ISpaceFolderWatcher> m_FileSystemWatcher;

public:
    // The event model learns the local device of a Space and its member
    // here; start-up registers it with setEventCreatorSource.
    IEventCreatorSource *getEventCreatorSource() { return &m_EventCreatorSource; }

private:
    // createServerInternal for an import, with errorText on failure.
    bool storeImportedServer(const CServer &server, QString &name, bool replaceSameName, bool backup, bool &created,
                             QString *errorText);
    class CEventCreatorSourceAdapter : public IEventCreatorSource
    {
    public:
        explicit CEventCreatorSourceAdapter(CSpaceManager *manager)
            : m_Manager(manager)
        {
        }
        // Withdraws its registration.
        ~CEventCreatorSourceAdapter() override;
        QString getLocalDeviceGlobalID(quint32 spaceID) const override;
        QString getDeviceOwnerName(quint32 spaceID, const QString &deviceGlobalID, bool &ok) const override;

    private:
        CSpaceManager *m_Manager;
    };

    CEventCreatorSourceAdapter m_EventCreatorSource { this };
};
