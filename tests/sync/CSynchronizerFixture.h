/*
 * Builds a whole Space in a new database for synchroniser tests and takes it down again. init()
 * installs the clock, the login and the event creator source globally, inserts the Space with its
 * members, and then fetches the Space object from its manager; cleanup() withdraws all of these in
 * a set order. In between, a test stores file and version rows, builds events as another member or
 * as this device, and reads the outcome back from the tables, the folder and the notification
 * center. One running counter keeps the generated global IDs apart, and the ID of the inserted
 * Space ties the rows and events together.
 */
#pragma once

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSharedPointer>
#include <QTemporaryDir>

#include "../core/CFakeCoreServices.h"
#include "../db/CDBTestDatabase.h"
#include "../events/CEventTestSupport.h"
#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CNotification.h"
#include "core/CNotificationCenter.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CSwitchBoard.h"
#include "core/CUserManager.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBFaultInjection.h"
#include "db/CDBFileFlag.h"
#include "db/CDBQuery.h"
#include "db/CDBVersionFlag.h"
#include "kernel/CSettings.h"
#include "kernel/ICurrentLogin.h"
#include "kernel/SettingData.h"
#include "misc/CManualClock.h"
#include "sync/CArchiveManager.h"
#include "sync/CSynchronizer.h"
#include "sync/CVersionCache.h"

// Answers with constants, so the login does not depend on the machine. init() installs the
// fixture's own instance by pointer, and cleanup() must put null in its place before the fixture
// goes.
class CSynchronizerTestLogin : public ICurrentLogin
{
public:
    quint32 getDeviceID() const override { return 7; }
    QString getDistributor() const override { return QString(); }
};

// Names a fixed device and its owner as the creator of the events made
// while it is registered: an event of another member.
class CFixedCreatorSource : public IEventCreatorSource
{
public:
    CFixedCreatorSource(const QString &device, const QString &name) : m_Device(device), m_Name(name) {}
    QString getLocalDeviceGlobalID(quint32) const override { return m_Device; }
    // Reports success whatever device or Space is asked about, so building an event needs no
    // device row for the creator.
    QString getDeviceOwnerName(quint32, const QString &, bool &ok) const override
    {
        ok = true;
        return m_Name;
    }

private:
    QString m_Device;
    QString m_Name;
};

// The synchroniser's world: a schema-made database, a Space "Work" whose
// folder is a temporary folder, its version cache, the real Space registry
// and notification center (on a manual clock), and members:
// alice (the local user, all rights, device DEVICE-ALICE), bob (may change
// files, DEVICE-BOB), carol (kicked), erin (left), dave (no rights).
class CSynchronizerFixture
{
public:
    // The defaults give a running Space with a fully entitled local user. A test changes single
    // fields and passes the struct to init() or reload().
    struct Settings
    {
        int phase = CSpace::P_ACTIVE;
        int mode = CSpace::M_Normal;
        // insertSpace() casts both counts to quint32, so -1 is stored as 4294967295.
        int serverVersionCount = -1;
        int archiveVersionCount = -1;
        // Sets the eleven lowest bits. Bob's 0x400 is the highest of them on its own.
        quint32 localRights = 0x7FF;
    };

    bool init() { return init(Settings()); }

    // The steps build on each other: the folder must exist before the archive gets its path, the
    // services before insertSpace() encrypts with their user name, and the manager before the
    // Space can be fetched. It returns false at the first checked step that fails.
    bool init(const Settings &settings)
    {
        if (!m_Database.create())
            return false;
        m_Folder.reset(new QTemporaryDir);
        m_Root = CPath::fromLocalPath(m_Folder->path() + QStringLiteral("/Work"));
        if (!QDir().mkpath(m_Root.toString()) || !QDir().mkpath(m_Folder->path() + QStringLiteral("/src")))
            return false;
        // Installed before the services, the manager and the Space are made, so that whatever they
        // ask of CClock during set-up already comes from the manual clock.
        CClock::install(&m_Clock);
        m_Services.reset(new CFakeCoreServices);
        ICurrentLogin::install(&m_Login);
        CSwitchBoard::instance();
        sSettings()->setSetting(SettingID::DisplayFullName, false);
        sUserManager()->loadAddressBook();
        m_Archive.reset(new CArchiveManager(CPath::fromLocalPath(m_Folder->path() + QStringLiteral("/versionCache"))));
        m_Archive->setCacheSize(0);
        m_Manager.reset(new CSpaceManager);
        // The source comes from the manager, so it can be set only once the manager exists, and
        // cleanup() clears it before the manager is destroyed.
        setEventCreatorSource(m_Manager->getEventCreatorSource());
        if (!sHistory()->checkHistoryInitialized() && !sHistory()->initHistory())
            return false;
        // The rows are complete before getSpace() is called below, so the Space object is first
        // fetched with its members, devices and rights in place.
        m_SpaceID = insertSpace(settings);
        if (m_SpaceID == 0)
            return false;
        m_Space = m_Manager->getSpace(m_SpaceID, 0, __FILE__, __LINE__);
        if (!m_Space)
            return false;
        // Set before the Space is started, so that what starting it schedules goes to the
        // recorder. The Space gets a plain pointer to a member of this fixture.
        m_Space->setTaskScheduler(&m_Scheduler);
        m_Space->setStarted(true);
        // Delivers what the set-up has queued. The recorded calls and the notifications are
        // dropped after that, so a test sees what it caused itself and not the noise of starting
        // the Space.
        QCoreApplication::processEvents();
        m_Scheduler.m_Calls.clear();
        takeNotifications();
        return true;
    }

    // Gives a test a second world with other settings. Rows, IDs and the Space pointer taken
    // before the call belong to the old one. The counter runs on, so new global IDs differ from
    // the earlier ones.
    bool reload(const Settings &settings)
    {
        cleanup();
        return init(settings);
    }

    void cleanup()
    {
        // Comes first, so that a fault a test has left armed does not strike the database work of
        // the clean-up itself.
        CDBConnection::current()->faultInjection().clear();
        takeNotifications();
        // The ID is 0 when no Space was inserted, and then there are no messages to remove.
        if (m_SpaceID)
            sHistory()->removeSpaceMessages(m_SpaceID);
        // The fixture gives up its reference before the manager that handed out the Space is
        // destroyed.
        m_Space.reset();
        setEventCreatorSource(nullptr);
        // The archive's clean-up walks the Spaces on a worker: it ends
        // before the Space manager goes.
        if (m_Archive)
            m_Archive->getCleanupTask()->withdraw();
        m_Manager.reset();
        m_Archive.reset();
        // The installed login, and the clock below, are members of this fixture. Without the reset
        // the globals would keep pointing at them after the fixture is gone.
        ICurrentLogin::install(nullptr);
        m_Services.reset();
        CClock::install(nullptr);
        // Deletes the temporary folder with the Space's files and the version cache, so it has to
        // follow the archive that works in it.
        m_Folder.reset();
        m_SpaceID = 0;
        QCoreApplication::processEvents();
    }

    // Inserts the Space row first, because the members need its ID, and fills in the columns that
    // refer to members once those exist. Returns 0 if the Space row cannot be inserted.
    quint32 insertSpace(const Settings &settings)
    {
        // The URL and the key are stored encrypted for the user name of the fake services, so
        // m_Services must be set by now.
        CUserDataCrypter crypter(m_Services->m_UserName);
        QByteArray url;
        QByteArray key;
        crypter.encrypt("https://host/s", url);
        // The key is 32 equal bytes, which make 44 characters of Base64 before encryption.
        crypter.encrypt(QByteArray(32, 'k').toBase64(), key);
        CDBAPI api;
        quint32 id = 0;
        if (!api.insertSpace(id, 1, quint32(settings.phase), 0, settings.mode, QStringLiteral("Work"), url,
                             QByteArray("GLOBAL") + QByteArray::number(++m_Counter), m_Root.toString(), QString(), 10,
                             key, CSpace::JM_DownloadCurrentVersions, quint32(settings.serverVersionCount),
                             QByteArray(), 0, QDateTime::fromMSecsSinceEpoch(1000), 0))
            return 0;
        setSpaceColumn(id, QStringLiteral("ArchiveVersionCount"), quint32(settings.archiveVersionCount));
        setSpaceColumn(id, QStringLiteral("TransferEnabled"), 1);
        const quint32 alice = member(id, QStringLiteral("alice"), CSpaceUser::U_ACTIVE, settings.localRights);
        // Kept for later: makeFile() and the version builders enter this device as creator, and as
        // trasher of a trashed file.
        m_LocalDevice = device(alice, QStringLiteral("DEVICE-ALICE"));
        setSpaceColumn(id, QStringLiteral("LocalUser"), alice);
        setSpaceColumn(id, QStringLiteral("LocalDevice"), m_LocalDevice);
        setSpaceColumn(id, QStringLiteral("SpaceCreator"), alice);
        setSpaceColumn(id, QStringLiteral("SpaceOwner"), alice);
        device(member(id, QStringLiteral("bob"), CSpaceUser::U_ACTIVE, 0x400), QStringLiteral("DEVICE-BOB"));
        // Carol and Erin keep the full rights value, so their status alone tells them from an
        // active member. Dave is the reverse case, active with rights 0.
        device(member(id, QStringLiteral("carol"), CSpaceUser::U_KICKED, 0x7FF), QStringLiteral("DEVICE-CAROL"));
        device(member(id, QStringLiteral("erin"), CSpaceUser::U_INACTIVE, 0x7FF), QStringLiteral("DEVICE-ERIN"));
        device(member(id, QStringLiteral("dave"), CSpaceUser::U_ACTIVE, 0), QStringLiteral("DEVICE-DAVE"));
        return id;
    }

    // The address comes first because the user row refers to it by ID. The ID returned is the
    // member's in this Space, not the one in the address book.
    static quint32 member(quint32 spaceID, const QString &name, int status, quint32 rights)
    {
        quint32 addressID = 0;
        bool changed = false;
        sUserManager()->addOrUpdateAddress(name, QString(), QString(), CUserManager::AM_SetVisible, addressID, changed,
                                           false);
        CDBAPI api;
        quint32 id = 0;
        api.insertUser(status, spaceID, addressID, QDateTime::fromMSecsSinceEpoch(2000), rights, id);
        return id;
    }

    static quint32 device(quint32 userID, const QString &globalID)
    {
        CDBAPI api;
        quint32 id = 0;
        api.insertDevice(userID, globalID, 0, 0, QDateTime::fromMSecsSinceEpoch(3000), 1, QStringLiteral("pc"),
                         QStringLiteral("Linux"), id);
        return id;
    }

    // Column and value become part of the statement text, so this suits plain column names and
    // numbers: ID 3, "TransferEnabled" and 1 give UPDATE tbl_space SET TransferEnabled = 1 WHERE
    // ID = 3. insertSpace() calls it before init() fetches the Space object.
    static void setSpaceColumn(quint32 spaceID, const QString &column, quint32 value)
    {
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET %1 = %2 WHERE ID = %3").arg(column).arg(value).arg(spaceID));
    }

    // An event of another member's device, read from the log.
    CEvent remoteEvent(CEvent::EventType type, const QString &device = QStringLiteral("DEVICE-BOB"),
                       const QString &name = QStringLiteral("bob")) const
    {
        CEvent event(type);
        {
            // Declared before the scope so that it outlives it: locals are destroyed in reverse
            // order, and the scope holds a pointer to this source. The inner block confines both
            // to the setCreator() call.
            CFixedCreatorSource source(device, name);
            CCreatorSourceScope scope(&source);
            event.header.setCreator(m_SpaceID);
        }
        event.setUInt(CEvent::AK_EventOrigin, CEvent::EO_Log);
        return event;
    }

    // An event of this device, with the origin given.
    CEvent ownEvent(CEvent::EventType type, CEvent::EventOrigin origin = CEvent::EO_Log) const
    {
        CEvent event(type);
        // Asks the creator source that init() took from the Space manager, which is why the event
        // counts as made by this device.
        event.header.setCreator(m_SpaceID);
        event.setUInt(CEvent::AK_EventOrigin, origin);
        return event;
    }

    // A file's move as a member sends it (origin EO_Log) or as this device
    // makes it; an empty new path or name stays as it is.
    CEvent fileMoveEvent(const CDBFile &file, const QString &newPath, const QString &newName,
        CEvent::EventOrigin origin = CEvent::EO_Log) const
    {
        // The origin also picks the creator: EO_Log gives an event of Bob's device, and each other
        // origin one of this device. With an empty path and the name "b.txt" the result is Bob's
        // rename within the same folder.
        CEvent event = origin == CEvent::EO_Log ? remoteEvent(CEvent::ET_MoveFile)
                                                : ownEvent(CEvent::ET_MoveFile, origin);
        event.setByteArray(CEvent::AK_FileGlobalID, file.getGlobalID());
        // An empty value leaves the attribute out altogether instead of storing an empty string.
        if (!newPath.isEmpty())
            event.setString(CEvent::AK_FileNewPath, newPath);
        if (!newName.isEmpty())
            event.setString(CEvent::AK_FileNewName, newName);
        // Taken from the row as it was read, while the target is fixed as not trashed. For a
        // trashed file the event therefore brings it back out of the trash.
        event.setBool(CEvent::AK_SourceTrashed, file.isTrashed());
        event.setBool(CEvent::AK_TargetTrashed, false);
        return event;
    }

    // A folder's move in its folder (newName empty: it keeps its name) as a
    // member sends it, or this device's own read back from the log.
    CEvent folderMoveEvent(
        const QString &path, const QString &name, const QString &newName, bool own = false) const
    {
        CEvent event = own ? ownEvent(CEvent::ET_MoveDirectory) : remoteEvent(CEvent::ET_MoveDirectory);
        event.setString(CEvent::AK_FilePath, path);
        event.setString(CEvent::AK_FileName, name);
        // Set even when empty, unlike in fileMoveEvent(), where an empty name leaves the attribute
        // out.
        event.setString(CEvent::AK_FileNewName, newName);
        event.setUInt(CEvent::AK_FilePermissions, 0x7755);
        event.setByteArray(CEvent::AK_FileCreatorID, "DEVICE-BOB");
        event.setDateTime(CEvent::AK_FileCreateTime, QDateTime::fromMSecsSinceEpoch(5000000, Qt::UTC));
        // The path must end with a slash, since the parts are simply joined: "/" and "docs" give
        // "/docs/".
        event.setString(CEvent::AK_FileDeletePath, path + name + QLatin1Char('/'));
        event.setUInt(CEvent::AK_FileDeletePathCount, 1);
        return event;
    }

    // The version attributes of a create event; the creator device is the
    // event's own.
    static void describeVersion(CEvent &event, const QByteArray &fileGlobalID, const QByteArray &versionGlobalID,
                                const QString &path, const QString &name, const QByteArray &resourceID,
                                const QByteArray &parentGlobalID = QByteArray())
    {
        // Read from the event's header, so the event must already have its creator, as those from
        // remoteEvent() and ownEvent() do.
        const QByteArray device = event.header.getUserGlobalID();
        event.setByteArray(CEvent::AK_FileGlobalID, fileGlobalID);
        event.setByteArray(CEvent::AK_VersionGlobalID, versionGlobalID);
        event.setString(CEvent::AK_FilePath, path);
        event.setString(CEvent::AK_FileName, name);
        event.setUInt(CEvent::AK_FileAttributes, 0);
        event.setUInt(CEvent::AK_FilePermissions, 0x6644);
        event.setDateTime(CEvent::AK_FileCreateTime, QDateTime::fromMSecsSinceEpoch(5000000, Qt::UTC));
        event.setByteArray(CEvent::AK_FileCreatorID, device);
        event.setDateTime(CEvent::AK_VersionCreateTime, QDateTime::fromMSecsSinceEpoch(6000000, Qt::UTC));
        event.setByteArray(CEvent::AK_VersionCreatorID, device);
        // Size and fingerprint are the fixed values that makeVersion() stores too, not those of
        // real content. A caller whose content matters overwrites both afterwards.
        event.setUInt64(CEvent::AK_FileSize, 5);
        event.setByteArray(CEvent::AK_FileFingerPrint, QByteArray(16, 'f'));
        event.setByteArray(CEvent::AK_ResourceGlobalID, resourceID);
        // Left out when empty, so a file's first version names no parent.
        if (!parentGlobalID.isEmpty())
            event.setByteArray(CEvent::AK_ParentVersionGlobalID, parentGlobalID);
    }

    // Content in the Space's version cache as the entry of the version; its
    // resource ID.
    QByteArray cacheContent(const QByteArray &versionGlobalID, const QByteArray &data)
    {
        // The version's global ID serves as the file name, so it has to be one the file system
        // accepts. The src folder was made by init() beside the Space's folder, so these sources
        // do not show up among its files.
        const QString source = m_Folder->path() + QStringLiteral("/src/") + QString::fromLatin1(versionGlobalID);
        QFile file(source);
        // A failed or short write ends here with an empty result, which is how each failure in
        // this method is reported.
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            return QByteArray();
        // Closing writes out what QFile still buffers; copyIn() opens the file by its path and
        // might otherwise find it incomplete.
        file.close();
        QByteArray resource;
        QByteArray md5;
        if (!m_Archive->copyIn(m_SpaceID, CPath::fromLocalPath(source), versionGlobalID, &resource, &md5))
            return QByteArray();
        if (!m_Space->getVersionCache()->endPackage(resource, false))
            return QByteArray();
        return resource;
    }

    // Stored rows of the Space.
    CDBFile makeFile(const QString &path, const QString &name, quint32 flags = CDBFileFlag::Visible)
    {
        // Stores a row and nothing else: no file in the folder and no current version. A failed
        // insert gives a default CDBFile.
        CDBFile file;
        file.setSpaceID(m_SpaceID);
        file.setPath(path);
        file.setName(name);
        file.setFlags(flags);
        file.setGlobalID(QByteArray("FILEGLOBAL") + QByteArray::number(++m_Counter));
        file.setCreateTime(1000.0);
        file.setCreatorID(m_LocalDevice);
        file.setPermissions((flags & CDBFileFlag::Directory) ? 0x7755 : 0x6644);
        // Trasher and trash time are filled in only together with the flag, so a row in view
        // carries no traces of the trash.
        if (flags & CDBFileFlag::Trashed) {
            file.setTrasherID(m_LocalDevice);
            file.setTrashTime(3000.0);
        }
        if (!file.insert())
            return CDBFile();
        return file;
    }

    CDBVersion makeVersion(const CDBFile &file, quint32 versionNo, const QByteArray &resourceID = QByteArray(),
                           quint32 flags = 0)
    {
        // Stores a row whose content is not in the version cache, and does not make it the file's
        // current version. makeStoredVersion() is the one that stores content as well.
        CDBVersion version;
        version.setSpaceID(m_SpaceID);
        version.setFileID(file.getID());
        version.setFlags(flags);
        version.setSize(5);
        version.setVersionNo(versionNo);
        version.setGlobalID(QByteArray("VERSIONGLOBAL") + QByteArray::number(++m_Counter));
        // The made-up ID is "RESOURCE" filled with R to 30 characters plus the counter already
        // raised for the global ID: with 12 it has 32 characters and ends in 12.
        version.setResourceID(resourceID.isEmpty() ? QByteArray("RESOURCE").leftJustified(30, 'R') + QByteArray::number(m_Counter)
                                                   : resourceID);
        version.setFingerprint(QByteArray(16, 'f'));
        version.setCreateTime(2000.0);
        version.setCreatorID(m_LocalDevice);
        if (!version.insert())
            return CDBVersion();
        return version;
    }

    // A version whose content is in the version cache, with its size and
    // digest.
    CDBVersion makeStoredVersion(const CDBFile &file, quint32 versionNo, const QByteArray &content, quint32 flags = 0)
    {
        // Made up front because the cache entry and the row must carry the same global ID.
        const QByteArray globalID = QByteArray("STOREDVERSION") + QByteArray::number(++m_Counter);
        CDBVersion version;
        version.setSpaceID(m_SpaceID);
        version.setFileID(file.getID());
        version.setFlags(flags | CDBVersionFlag::Archived);
        version.setSize(content.size());
        version.setVersionNo(versionNo);
        version.setGlobalID(globalID);
        version.setResourceID(cacheContent(globalID, content));
        version.setFingerprint(QCryptographicHash::hash(content, QCryptographicHash::Md5));
        // Grows with the version number, so version 2 gets 2002.0 and is later than version 1 with
        // 2001.0.
        version.setCreateTime(2000.0 + versionNo);
        version.setCreatorID(m_LocalDevice);
        // An empty resource ID means that the content did not reach the cache, and then no row is
        // inserted for it.
        if (version.getResourceID().isEmpty() || !version.insert())
            return CDBVersion();
        return version;
    }

    // A file whose current version is stored; with onDisk the folder holds
    // that version too.
    CDBFile makeStoredFile(const QString &path, const QString &name, const QByteArray &content, bool onDisk)
    {
        // The version needs the file's ID and the file needs the version's, so the file is
        // inserted first and the link is set by UPDATE.
        const CDBFile stored = makeFile(path, name);
        const CDBVersion version = makeStoredVersion(stored, 1, content);
        setFileColumn(stored.getID(), QStringLiteral("CurrentVersionID"), version.getID());
        setFileColumn(stored.getID(), QStringLiteral("VersionNo"), 1);
        if (onDisk) {
            QDir().mkpath(m_Root.toString() + path);
            if (!writeInSpace(path + name, content))
                return CDBFile();
            // Set only when the file has really been written. Otherwise the row says that the
            // version is current but not in the folder.
            setFileColumn(stored.getID(), QStringLiteral("CurrentVersionIDInFS"), version.getID());
        }
        // Read again, because the object from makeFile() was filled before the columns were
        // updated.
        return file(stored.getID());
    }

    static void setFileColumn(quint32 fileID, const QString &column, qint64 value)
    {
        dbtest::exec(QStringLiteral("UPDATE tbl_file SET %1 = %2 WHERE ID = %3").arg(column).arg(value).arg(fileID));
    }

    static CDBFile file(quint32 id) { return CDBFile::getByID(id); }
    static CDBVersion version(const QByteArray &globalID) { return CDBVersion::getByGlobalID(globalID); }

    // The default condition is true for each row, so the whole table is counted.
    static int count(const QString &table, const QString &condition = QStringLiteral("1"))
    {
        return CDBTestDatabase::count(table, condition);
    }

    // Lists the queued outgoing events of this Space in the order of their insertion. A failed
    // query gives an empty list, just like an empty queue.
    QList<CEvent> eventsOut() const
    {
        QList<CEvent> events;
        CDBQuery rows = CDBQuery::createUnprepared(
            QStringLiteral("SELECT Event FROM tbl_eventout WHERE SpaceID = %1 ORDER BY ID").arg(m_SpaceID));
        if (!rows.execute())
            return events;
        while (rows.next()) {
            CEvent event;
            event.fromBinary(rows.getByteArray(QStringLiteral("Event")));
            events.append(event);
        }
        return events;
    }

    // The notifications published once the batch has closed; the center is
    // empty afterwards.
    QList<CNotificationEvent> takeNotifications()
    {
        // Goes one second past the batch limit so that an open batch counts as closed. Each call
        // therefore moves the manual clock on, including those in init() and cleanup().
        m_Clock.advance(CNotificationCenter::BatchLimitMs + 1000);
        QList<CNotificationEvent> events;
        for (const CNotification &notification : sNotificationCenter()->getNotifications()) {
            for (const CNotificationCache &cache : notification.getCaches())
                events.append(cache.getEvents());
            sNotificationCenter()->removeNotification(notification);
        }
        sNotificationCenter()->getNotifications();
        return events;
    }

    QByteArray readInSpace(const QString &relative) const
    {
        QFile file(m_Root.toString() + relative);
        // The marker tells a file that is absent or cannot be opened from an empty one, which
        // gives an empty array.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    bool writeInSpace(const QString &relative, const QByteArray &data) const
    {
        // The relative path starts with a slash, as in "/a.txt", since the root has none at its
        // end. Opening replaces existing content but does not create folders.
        QFile file(m_Root.toString() + relative);
        return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
    }

    CLogCapture &log() { return m_Database.log(); }

    // Declared first and so destroyed last. If cleanup() was not called, the Space still goes
    // before the scheduler, the manager and the archive declared above it.
    CDBTestDatabase m_Database;
    CManualClock m_Clock;
    CSynchronizerTestLogin m_Login;
    QScopedPointer<QTemporaryDir> m_Folder;
    QScopedPointer<CFakeCoreServices> m_Services;
    QScopedPointer<CArchiveManager> m_Archive;
    QScopedPointer<CSpaceManager> m_Manager;
    CRecordingScheduler m_Scheduler;
    QSharedPointer<CSpace> m_Space;
    CPath m_Root;
    // 0 stands for no Space, both before init() and after cleanup().
    quint32 m_SpaceID = 0;
    quint32 m_LocalDevice = 0;
    // Shared by Spaces, files and versions and not reset by cleanup(), so no number is given out
    // twice by one fixture.
    int m_Counter = 0;
};
