#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSharedPointer>
#include <QTemporaryDir>

#include "../core/CFakeCoreServices.h"
#include "../db/CDBTestDatabase.h"
#include "core/CHistory.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceTask.h"
#include "core/CSwitchBoard.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBFileFlag.h"
#include "db/CDBQuery.h"
#include "db/CDBVersionFlag.h"
#include "sync/CArchiveManager.h"
#include "sync/CFSDBOperations.h"

// A Space task that does nothing; it only identifies a task.
class CIdleSpaceTask : public CSpaceTask
{
public:
    explicit CIdleSpaceTask(quint32 spaceID)
        : CSpaceTask(spaceID, CTask::TT_Archiver, QStringLiteral("Archiver"), QString(), -1)
    {
    }
    ~CIdleSpaceTask() override { withdraw(); }
    void performTask() override {}
};

// What the sync-engine tests share: a database made by the schema code, the
// core doubles, a Space registry with one started Space whose folder is a
// temporary folder on disk, and a recording double of its task queues.
class CSyncTestFixture
{
public:
    bool init(int phase = CSpace::P_ACTIVE, int mode = CSpace::M_Normal)
    {
        if (!m_Database.create())
            return false;
        m_Folder.reset(new QTemporaryDir);
        m_Root = CPath::fromLocalPath(m_Folder->path() + QStringLiteral("/Work"));
        if (!QDir().mkpath(m_Root.toString()))
            return false;
        m_Services.reset(new CFakeCoreServices);
        CSwitchBoard::instance();
        m_Archive.reset(new CArchiveManager(CPath::fromLocalPath(m_Folder->path() + QStringLiteral("/versionCache"))));
        m_Archive->setCacheSize(0);
        m_Manager.reset(new CSpaceManager);
        // The history is made ready once per process, as the start does.
        if (!sHistory()->checkHistoryInitialized() && !sHistory()->initHistory())
            return false;
        m_Scheduler.m_Calls.clear();
        m_SpaceID = insertSpace(phase, mode, m_Root.toString());
        m_Space = m_Manager->getSpace(m_SpaceID, 0, __FILE__, __LINE__);
        if (!m_Space)
            return false;
        m_Space->setTaskScheduler(&m_Scheduler);
        m_Space->setStarted(true);
        // Signals the new Space queued to the hub arrive before the test.
        QCoreApplication::processEvents();
        m_Scheduler.m_Calls.clear();
        return true;
    }

    // The Space anew, in another phase or mode, with an empty database.
    bool reload(int phase, int mode = CSpace::M_Normal)
    {
        cleanup();
        return init(phase, mode);
    }

    void cleanup()
    {
        if (m_SpaceID)
            sHistory()->removeSpaceMessages(m_SpaceID);
        m_Space.reset();
        // The archive's clean-up walks the Spaces on a worker: it ends
        // before the Space manager goes.
        if (m_Archive)
            m_Archive->getCleanupTask()->withdraw();
        m_Manager.reset();
        m_Archive.reset();
        m_Services.reset();
        m_Folder.reset();
        QCoreApplication::processEvents();
    }

    quint32 insertSpace(int phase, int mode, const QString &root)
    {
        CUserDataCrypter crypter(m_Services->m_UserName);
        QByteArray url;
        QByteArray key;
        crypter.encrypt("https://host/s", url);
        crypter.encrypt(QByteArray(32, 'k').toBase64(), key);
        CDBAPI api;
        quint32 id = 0;
        api.insertSpace(id, 1, quint32(phase), 0, mode, QStringLiteral("Work"), url,
                        QByteArray("GLOBAL") + QByteArray::number(++m_Counter), root, QString(), 10, key,
                        CSpace::JM_DownloadCurrentVersions, 0, QByteArray(), 0, QDateTime::fromMSecsSinceEpoch(1000),
                        0);
        return id;
    }

    // A stored row of the Space (ID 0 when stored is false).
    CDBFile makeFile(const QString &path, const QString &name, quint32 flags, bool stored = true)
    {
        CDBFile file;
        file.setSpaceID(m_SpaceID);
        file.setPath(path);
        file.setName(name);
        file.setFlags(flags);
        file.setGlobalID(QByteArray("FILEGLOBAL") + QByteArray::number(++m_Counter));
        file.setCreateTime(1000.0);
        file.setCreatorID(1);
        if (flags & CDBFileFlag::Trashed) {
            file.setTrasherID(1);
            file.setTrashTime(3000.0);
        }
        if (stored && !file.insert())
            return CDBFile();
        return file;
    }

    CDBVersion makeVersion(const CDBFile &file, const QByteArray &resourceID, quint32 flags = 0)
    {
        CDBVersion version;
        version.setSpaceID(m_SpaceID);
        version.setFileID(file.getID());
        version.setFlags(flags);
        version.setSize(10);
        version.setGlobalID(QByteArray("VERSIONGLOBAL") + QByteArray::number(++m_Counter));
        version.setResourceID(resourceID);
        version.setFingerprint(QByteArray(16, 'f'));
        version.setCreateTime(2000.0);
        version.setCreatorID(1);
        if (!version.insert())
            return CDBVersion();
        return version;
    }

    static QByteArray resource(const char *name) { return QByteArray(name).leftJustified(30, '0'); }

    static int count(const QString &table, const QString &condition = QStringLiteral("1"))
    {
        return CDBTestDatabase::count(table, condition);
    }

    // The events of a queue table of the Space, in row order.
    QList<CEvent> storedEvents(const QString &table) const
    {
        QList<CEvent> events;
        CDBQuery rows = CDBQuery::create(
            QStringLiteral("SELECT ID, Event FROM %1 WHERE SpaceID = %2 ORDER BY ID").arg(table).arg(m_SpaceID));
        rows.execute();
        while (rows.next()) {
            CEvent event;
            event.fromBinary(rows.getByteArray(QStringLiteral("Event")));
            event.setUInt(CEvent::AK_EventID, rows.getUInt(QStringLiteral("ID")));
            events.append(event);
        }
        return events;
    }

    bool writeFile(const QString &relative, const QByteArray &content) const
    {
        QFile file(m_Root.toString() + QLatin1Char('/') + relative);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    // The local path of a Space-relative path "a/b.txt".
    QString pathOf(const QString &relative) const { return m_Root.toString() + QLatin1Char('/') + relative; }

    // The folder text and name of a Space-relative path "a/b.txt".
    static QPair<QString, QString> splitPath(const QString &relative)
    {
        const int slash = relative.lastIndexOf(QLatin1Char('/'));
        const QString folder = slash < 0 ? QStringLiteral("/") : QLatin1Char('/') + relative.left(slash) + QLatin1Char('/');
        return { folder, relative.mid(slash + 1) };
    }

    // An event as the scanner stores it, with the entry's state on disk.
    CEvent fsEvent(CEvent::EventType type, const QString &relative, bool isDirectory = false) const
    {
        CEvent event(type);
        event.header.setCreator(m_SpaceID);
        const QPair<QString, QString> place = splitPath(relative);
        event.setBool(CEvent::AK_FS_IsDirectory, isDirectory);
        event.setString(CEvent::AK_FS_FilePath, place.first);
        event.setString(CEvent::AK_FS_FileName, place.second);
        const QFileInfo info(pathOf(relative));
        if (info.exists() && !isDirectory) {
            event.setUInt64(CEvent::AK_FS_FileSize, quint64(info.size()));
            event.setDateTime(CEvent::AK_FS_FileModifyTime, info.lastModified().toUTC());
        }
        return event;
    }

    CLogCapture &log() { return m_Database.log(); }

    CDBTestDatabase m_Database;
    QScopedPointer<QTemporaryDir> m_Folder;
    QScopedPointer<CFakeCoreServices> m_Services;
    QScopedPointer<CArchiveManager> m_Archive;
    QScopedPointer<CSpaceManager> m_Manager;
    CRecordingScheduler m_Scheduler;
    QSharedPointer<CSpace> m_Space;
    CPath m_Root;
    quint32 m_SpaceID = 0;
    int m_Counter = 0;
};
