/*
 * Sets up the world that Space member tests run in and gives them short ways to write rows, load
 * them and read the results back. setUp() installs the doubles and the manual clock in
 * process-wide slots before the managers load anything, and tearDown() empties those slots again.
 * In between, a test writes Spaces, members and devices straight to the tables, loads them into
 * the registry and acts on the loaded objects. Outcomes are then read from the tables, from the
 * recorded events or from the notification center.
 */
#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QSharedPointer>
#include <QStringList>

#include "../db/CDBTestDatabase.h"
#include "CFakeCoreServices.h"
#include "CSpaceTestSupport.h"
#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CNotificationCenter.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CSwitchBoard.h"
#include "core/CUserManager.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBFaultInjection.h"
#include "db/CDBQuery.h"
#include "events/CEvent.h"
#include "events/IEventCreatorSource.h"
#include "kernel/CSettings.h"
#include "kernel/ICurrentLogin.h"
#include "kernel/SettingData.h"
#include "misc/CManualClock.h"

class CMemberTestLogin : public ICurrentLogin
{
public:
    // The answers are constants; the distributor equals the server name that remoteEvent() writes,
    // so those events carry the name of the login's own server.
    quint32 getDeviceID() const override { return 7; }
    QString getDistributor() const override { return QStringLiteral("KorvalinkMaster"); }
};

// The member tests' world: a schema-made database, doubles of the login
// (user "alice" on "KorvalinkMaster", device 7), the real Space registry as
// event creator source and the real notification center on a manual clock.
// Spaces are written as rows first and loaded with loadSpaces().
class CMemberFixture
{
public:
    CDBTestDatabase m_Database;
    // setUp() installs the addresses of these three doubles process-wide, so the fixture must stay
    // alive and in place until tearDown() has put null back.
    CFakeRegServer m_RegServer;
    CMemberTestLogin m_Login;
    CManualClock m_Clock;
    // Spaces get their root folder row, as the engine makes them: the GUI's
    // file tree shows only Spaces that have one.
    bool m_WithRootRows = false;

    bool setUp()
    {
        // A failure here returns before anything is installed, while a failure of the history
        // further down comes after the installs, so the doubles then stay until tearDown() runs.
        if (!m_Database.create())
            return false;
        CClock::install(&m_Clock);
        // A fixture object can serve several tests, so recorded lookups and prepared answers of
        // the previous one are reset before the fake is installed.
        m_RegServer.m_DeviceKeyQueries.clear();
        m_RegServer.m_DeviceKeyAnswer = ICoreRegServer::DK_Held;
        m_RegServer.m_DeviceKeyAnswers.clear();
        m_RegServer.m_EmailLookupAnswered = true;
        m_RegServer.m_EmailOwners.clear();
        m_RegServer.m_EmailLookups.clear();
        ICoreRegServer::install(&m_RegServer);
        ICurrentLogin::install(&m_Login);
        CSwitchBoard::instance();
        sSettings()->setSetting(SettingID::DisplayFullName, false);
        sUserManager()->loadAddressBook();
        // The history starts once per process.
        if (!sHistory()->checkHistoryInitialized() && !sHistory()->initHistory())
            return false;
        // The registry looks at the login, so this has to follow ICurrentLogin::install().
        sSpaceManager()->init();
        setEventCreatorSource(sSpaceManager()->getEventCreatorSource());
        // Drops notifications left from before, so that a test sees just its own; it also moves
        // the clock past one batch.
        takeNotificationTypes();
        return true;
    }

    void tearDown()
    {
        // Comes before the clock is removed, because the batch is closed by advancing m_Clock.
        takeNotificationTypes();
        // Takes back faults a test has armed, so they do not hit the next test.
        CDBConnection::current()->faultInjection().clear();
        setEventCreatorSource(nullptr);
        ICurrentLogin::install(nullptr);
        ICoreRegServer::install(nullptr);
        // Without a login the registry drops the Spaces of this database.
        sSpaceManager()->init();
        CClock::install(nullptr);
        // Delivers events still queued now, while the fixture exists, and not in the middle of the
        // next test.
        QCoreApplication::processEvents();
    }

    // The id starts at 0 and the call's own result is not looked at, so a returned 0 means that no
    // id was filled in.
    static quint32 address(const QString &name, const QString &email = QString())
    {
        quint32 id = 0;
        bool changed = false;
        sUserManager()->addOrUpdateAddress(name, QString(), email, CUserManager::AM_SetVisible, id, changed, false);
        return id;
    }

    static quint32 member(quint32 spaceID, quint32 addressID, int status, quint32 rights)
    {
        // The written times rise in a fixed order: Space 1000 ms, member 2000, device 3000, and
        // remoteEvent() 9000000, later than all three.
        CDBAPI api;
        quint32 id = 0;
        api.insertUser(status, spaceID, addressID, QDateTime::fromMSecsSinceEpoch(2000), rights, id);
        return id;
    }

    static quint32 device(quint32 userID, const QString &globalID, int status = 0, quint32 regServerDeviceID = 0)
    {
        CDBAPI api;
        quint32 id = 0;
        api.insertDevice(userID, globalID, status, regServerDeviceID, QDateTime::fromMSecsSinceEpoch(3000), 1,
                         QStringLiteral("pc"), QStringLiteral("Linux"), id);
        return id;
    }

    static void setSpaceColumn(quint32 spaceID, const QString &column, quint32 value)
    {
        // A column name cannot be bound as a value, so it is pasted into the statement: column
        // Phase, value 5 and Space 3 give SET Phase = 5 WHERE ID = 3.
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET %1 = %2 WHERE ID = %3").arg(column).arg(value).arg(spaceID));
    }

    // A Space row of the registration, without members.
    quint32 insertBareSpace(int phase)
    {
        CDBAPI api;
        quint32 id = 0;
        // The counter is raised before use and is not reset by setUp(), so global IDs run GLOBAL1,
        // GLOBAL2 and so on without repeats in one fixture. Name and path are the same for each
        // Space.
        api.insertSpace(id, 1, quint32(phase), 0, 0, QStringLiteral("Team"), encryptFor(QStringLiteral("alice"), "https://host/s"),
                        QByteArray("GLOBAL") + QByteArray::number(++m_Counter), QStringLiteral("/data/Team"), QString(),
                        10, encryptFor(QStringLiteral("alice"), "a2V5"), 1, 0, QByteArray(), 0,
                        QDateTime::fromMSecsSinceEpoch(1000), 0);
        return id;
    }

    // A Space whose local member alice, with the device "DEVICE-ALICE", is
    // its creator and owner.
    quint32 insertSpace(int phase = CSpace::P_ACTIVE, quint32 localRights = 0x7FF, int localStatus = 0,
                        quint32 *localUser = nullptr)
    {
        // The rows refer to each other in a circle: the member needs the Space's ID and the device
        // needs the member's. The Space row therefore comes first and its four reference columns
        // are filled in afterwards.
        const quint32 id = insertBareSpace(phase);
        const quint32 self = member(id, address(QStringLiteral("alice")), localStatus, localRights);
        setSpaceColumn(id, QStringLiteral("LocalUser"), self);
        setSpaceColumn(id, QStringLiteral("LocalDevice"), device(self, QStringLiteral("DEVICE-ALICE")));
        setSpaceColumn(id, QStringLiteral("SpaceCreator"), self);
        setSpaceColumn(id, QStringLiteral("SpaceOwner"), self);
        if (localUser)
            *localUser = self;
        if (m_WithRootRows) {
            CDBAPI api;
            quint32 root = 0;
            // The Space ID in the global ID keeps root rows apart, for example ROOT3 for Space 3.
            api.insertFile(id, 1, 0, 0, QString(), QStringLiteral("/"), "ROOT" + QByteArray::number(id), 0, 0x5, 0,
                           0x755, &root, 1000, 0);
        }
        return id;
    }

    // Options are stored above the phase number.
    static void setPhaseOptionMoveFiles(quint32 spaceID, int phase)
    {
        // The low 16 bits hold the phase and the option sits above them: phase 3 with an option of
        // value 1 would be stored as 0x10003. The whole column is overwritten, and only the row
        // changes, so call this before loadSpaces().
        setSpaceColumn(spaceID, QStringLiteral("Phase"), quint32(phase) | (quint32(CSpace::PF_MoveFilesFromBackupInFS) << 16));
    }

    static void loadSpaces() { sSpaceManager()->init(); }

    static QSharedPointer<CSpace> space(quint32 spaceID) { return sSpaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__); }

    static CSpaceUser *user(quint32 spaceID, quint32 userID)
    {
        // The shared pointer ends with this method, so the returned raw pointer keeps nothing
        // alive; look the user up again after a reload. An unknown Space gives null.
        QSharedPointer<CSpace> found = space(spaceID);
        return found ? found->getUser(userID) : nullptr;
    }

    static QVariant userColumn(quint32 userID, const QString &column)
    {
        // Reads the table and not the loaded CSpaceUser, so a test can tell what was really
        // stored.
        return dbtest::scalar(QStringLiteral("SELECT %1 FROM tbl_user WHERE ID = %2").arg(column).arg(userID));
    }

    // The recorded events of a Space, oldest first.
    static QList<CEvent> eventsOut(quint32 spaceID)
    {
        QList<CEvent> events;
        CDBQuery rows = CDBQuery::createUnprepared(
            QStringLiteral("SELECT Event FROM tbl_eventout WHERE SpaceID = %1 ORDER BY ID").arg(spaceID));
        // A failed query gives the same empty list as a Space without events.
        if (!rows.execute())
            return events;
        while (rows.next()) {
            CEvent event;
            event.fromBinary(rows.getByteArray(QStringLiteral("Event")));
            events.append(event);
        }
        return events;
    }

    static QList<int> eventTypes(quint32 spaceID)
    {
        QList<int> types;
        for (const CEvent &event : eventsOut(spaceID))
            types.append(event.getEventType());
        return types;
    }

    // The notification types published once the batch has closed; the
    // center is empty afterwards.
    QList<int> takeNotificationTypes()
    {
        // One second beyond the limit makes sure the open batch is over. Each call moves the
        // clock, which matters to a test that measures time itself.
        m_Clock.advance(CNotificationCenter::BatchLimitMs + 1000);
        QList<int> types;
        for (const CNotification &notification : sNotificationCenter()->getNotifications()) {
            // One notification can hold several types, so the list may be longer than the number
            // of notifications.
            types.append(notification.getCaches().keys());
            sNotificationCenter()->removeNotification(notification);
        }
        sNotificationCenter()->getNotifications();
        return types;
    }

    // An event of another device, as the synchroniser hands it over.
    static CEvent remoteEvent(CEvent::EventType type, const QString &creatorDevice, const QString &name,
                              const QString &email = QString())
    {
        CEvent event(type);
        event.header.setCreatorGlobalID(creatorDevice.toLatin1());
        event.header.setTimeStamp(QDateTime::fromMSecsSinceEpoch(9000000, Qt::UTC));
        // An empty name or email leaves the attribute out altogether, so tests can build events
        // that lack it.
        if (!name.isEmpty())
            event.setString(CEvent::AK_UserName, name);
        if (!email.isEmpty())
            event.setString(CEvent::AK_RegistrationEmail, email);
        event.setString(CEvent::AK_RegServerName, QStringLiteral("KorvalinkMaster"));
        return event;
    }

    static CEvent joinEvent(const QString &creatorDevice, const QString &name, const QString &email = QString(),
                            quint32 declaredRights = 0)
    {
        CEvent event = remoteEvent(CEvent::ET_JoinSpace, creatorDevice, name, email);
        event.joinSpaceEvent.setUserRights(declaredRights);
        // Device 11 differs from the login's device 7, so the join does not look like one from the
        // local device.
        event.joinSpaceEvent.setRegDeviceID(11);
        event.joinSpaceEvent.setDeviceCatagory(1);
        event.setString(CEvent::AK_DeviceName, QStringLiteral("pc"));
        event.setString(CEvent::AK_DeviceType, QStringLiteral("Linux"));
        return event;
    }

private:
    int m_Counter = 0;
};
