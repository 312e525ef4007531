#pragma once

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>

#include "core/CSpace.h"
#include "core/ICoreSpaces.h"
#include "db/IScheduleTaskSpace.h"
#include "kernel/CKernel.h"
#include "sync/CFileSystemWatcher.h"

class CDBQuery;
class CEvent;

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
    void start();

    // Empty for the id 0 and for ids of no Space of this registration.
    QSharedPointer<CSpace> getSpace(quint32 spaceID, int mode, const char *file, int line);

    QList<quint32> getSpaceIDs();
    QList<quint32> getActiveSpaceIDs();
    quint32 getFirstSpaceID();
    QStringList getSpaceFolderNames(const QList<quint32> &spaceIDs);

    QString getSpaceName(quint32 spaceID, bool *found = nullptr);
    bool getPhase(quint32 spaceID, CSpace::Phase &phase);
    bool getMode(quint32 spaceID, CSpace::Mode &mode);
    bool getDownloadMode(quint32 spaceID, CSpace::JoinMode &mode);
    bool getLocalUserID(quint32 spaceID, quint32 &userID);
    bool getSpaceOwnerID(quint32 spaceID, quint32 &userID);
    bool isTransferEnabled(quint32 spaceID, bool &enabled);
    bool getGlobalID(quint32 spaceID, QString &globalID);
    CPath getSpaceRoot(quint32 spaceID);
    bool spaceRootExists(quint32 spaceID);
    CPath getTransferPath(quint32 spaceID, bool incoming, const QString &fileName);
    CFSVolumeInfo getSpaceVolumeInfo(quint32 spaceID);

    bool setTransferEnabled(bool enabled, quint32 spaceID);
    void notifyAllSpacesModified();
    void forgetSpace(quint32 spaceID);
    bool removeSpace(quint32 spaceID, bool archive, bool recover, bool deletePackages);

    // Queues one version download unless the resource is queued already
    // (in the history or in the table); false when the row cannot be stored.
    bool addDownload(const QByteArray &resourceID, bool trigger, quint32 spaceID);

    // The only writer of tbl_eventout: the history record, the row and the
    // message builder's schedule (after the outermost commit) in one
    // transaction; false, with nothing kept, when any of them fails.
    bool insertEventOut(CEvent &event, const CSpace &space, quint32 historyID, quint32 fileID, quint32 versionID,
                        const QString &oldPath, const QString &oldName);

    CFileSystemWatcher *getFileSystemWatcher() { return &m_FileSystemWatcher; }

    // The Space last removed for good, or null.
    QSharedPointer<CSpace> getDeletedSpace();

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
    void loadSpaces();
    void takeDeletedSpace(quint32 spaceID);
    static quint32 currentRegistrationID();

    QRecursiveMutex m_Mutex;
    QMap<quint32, QSharedPointer<CSpace>> m_Spaces;
    QSharedPointer<CSpace> m_DeletedSpace;
    CCoreSpacesAdapter m_CoreSpaces { this };
    CScheduleTaskSpacesAdapter m_ScheduleTaskSpaces { this };
    CFileSystemWatcher m_FileSystemWatcher;
};
