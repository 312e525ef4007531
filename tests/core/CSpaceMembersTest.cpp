/*
 * Writes rows into a test database, loads a CSpace from them and checks that the object in memory,
 * the rows and the recorded events agree after a change. init() prepares the database and services
 * a test needs, and cleanup() undoes state that would leak into the next one. The static helpers
 * write past any CSpace already in memory, so a test first adds its rows and then calls load().
 * The later tests turn from members to the Space's root folder: when it counts as lost, and when
 * it may be found again on another drive.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "../db/CDBTestDatabase.h"
#include "CFakeCoreServices.h"
#include "CTestEnvironment.h"
#include "core/CGlobal.h"
#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CSwitchBoard.h"
#include "core/CUserManager.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBFaultInjection.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "system/platform/CPlatformDrives.h"

// A Space with its members loaded from rows: the local user "alice" and the
// people each test adds.
class CSpaceMembersTest : public QObject
{
    Q_OBJECT

    CDBTestDatabase m_Database;
    // Owned by this class: init() creates it and cleanup() deletes it. insertSpace() reads the
    // user name from it, so it must exist before a Space row is made.
    CFakeCoreServices *m_Services = nullptr;

    // Gives the ID of the address book entry, which member() then stores in the member row. The
    // result of the call is dropped, so an ID of 0 is the sign that no entry was made.
    static quint32 address(const QString &name, const QString &email = QString())
    {
        quint32 id = 0;
        bool changed = false;
        sUserManager()->addOrUpdateAddress(name, QString(), email, CUserManager::AM_SetVisible, id, changed, false);
        return id;
    }

    // Inserts the member row directly, without a row in tbl_eventout. The tests that count events
    // rely on this, as they expect 0 events after their members are set up.
    static quint32 member(quint32 spaceID, quint32 addressID, int status, quint32 rights)
    {
        CDBAPI api;
        quint32 id = 0;
        api.insertUser(status, spaceID, addressID, QDateTime::fromMSecsSinceEpoch(2000), rights, id);
        return id;
    }

    // The tests use status 0 for an active device. regServerDeviceID matters where devices are
    // compared: two devices of one member with the same number, such as 7 and 7, stand for the
    // same machine.
    static quint32 device(quint32 userID, const QString &globalID, int status, quint32 regServerDeviceID = 0)
    {
        CDBAPI api;
        quint32 id = 0;
        api.insertDevice(userID, globalID, status, regServerDeviceID, QDateTime::fromMSecsSinceEpoch(3000), 1,
                         QStringLiteral("pc"), QStringLiteral("Linux"), id);
        return id;
    }

    // The member IDs can't be filled in here, because member() needs the ID of this row first.
    // Local user, local device, creator and owner are therefore set afterwards with
    // setSpaceColumn().
    quint32 insertSpace(const QString &root = QStringLiteral("/data/Team"), quint32 phase = 5, int mode = 0)
    {
        // The URL and key columns hold encrypted values, made with the user name of the services
        // that are current in the test.
        CUserDataCrypter crypter(m_Services->m_UserName);
        QByteArray url;
        QByteArray key;
        crypter.encrypt("https://host/s", url);
        crypter.encrypt("a2V5", key);
        CDBAPI api;
        quint32 id = 0;
        api.insertSpace(id, 1, phase, 0, mode, QStringLiteral("Team"), url, "GLOBAL00000000000000000000000001",
                        root, QString(), 10, key, 1, 0, QByteArray(), 0, QDateTime::fromMSecsSinceEpoch(1000), 0);
        return id;
    }

    // The column name goes into the SQL as plain text and the value as a number, so this suits
    // integer columns. A CSpace loaded earlier doesn't see the change.
    static void setSpaceColumn(quint32 spaceID, const QString &column, quint32 value)
    {
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET %1 = %2 WHERE ID = %3").arg(column).arg(value).arg(spaceID));
    }

    // Builds a new CSpace at every call and returns a null pointer if the query fails or the row
    // is absent. Assigning the result over an older pointer drops that Space, so tests fetch their
    // CSpaceUser pointers after the last load().
    static QSharedPointer<CSpace> load(quint32 id)
    {
        QSharedPointer<CSpace> space(new CSpace(id));
        CDBAPI api;
        CDBQuery row = api.getSpace(id);
        // next() also moves the query onto its first row, which loadFromRow() then reads.
        if (!row.isActive() || !row.next())
            return QSharedPointer<CSpace>();
        space->loadFromRow(row);
        return space;
    }

    // Reads the stored value past the CSpace, so that a test can tell a change in memory from one
    // that reached the row.
    static QVariant userColumn(quint32 userID, const QString &column)
    {
        return dbtest::scalar(QStringLiteral("SELECT %1 FROM tbl_user WHERE ID = %2").arg(column).arg(userID));
    }

    static int eventsOut(quint32 spaceID)
    {
        return CDBTestDatabase::count(QStringLiteral("tbl_eventout"), QStringLiteral("SpaceID = %1").arg(spaceID));
    }

    // A Space whose local member alice holds the given rights.
    QSharedPointer<CSpace> spaceWithLocalUser(quint32 localRights, quint32 *spaceID = nullptr,
                                              quint32 *localUser = nullptr)
    {
        // The order follows the IDs: the member needs the Space's ID, the device needs the
        // member's, and the three columns need both. The Space is loaded last so that it sees
        // them.
        const quint32 id = insertSpace();
        const quint32 self = member(id, address(QStringLiteral("alice")), CSpaceUser::U_ACTIVE, localRights);
        const quint32 selfDevice = device(self, QStringLiteral("DEVICE-ALICE"), 0);
        setSpaceColumn(id, QStringLiteral("LocalUser"), self);
        setSpaceColumn(id, QStringLiteral("LocalDevice"), selfDevice);
        setSpaceColumn(id, QStringLiteral("SpaceCreator"), self);
        if (spaceID)
            *spaceID = id;
        if (localUser)
            *localUser = self;
        return load(id);
    }

private slots:
    // The address book is loaded after the new database exists and before a helper adds to it.
    // DisplayFullName is switched off so that names come out as registered: "olga" is expected
    // although her full name is "Olga O.".
    void init()
    {
        QVERIFY(m_Database.create());
        m_Services = new CFakeCoreServices;
        CSwitchBoard::instance();
        QVERIFY(sSettings()->setSetting(SettingID::DisplayFullName, false));
        sUserManager()->loadAddressBook();
    }

    // A failed QVERIFY or QCOMPARE leaves the test function at once and skips the clear() calls in
    // it. Drive roots and injected faults are therefore reset here too, or they would reach the
    // next test. Events still queued are delivered before that test starts.
    void cleanup()
    {
        CPlatformDrives::resetTestDriveRoots();
        CDBConnection::current()->faultInjection().clear();
        delete m_Services;
        m_Services = nullptr;
        QCoreApplication::processEvents();
    }

    // The owner starts with rights 0x1 and no SpaceCreator is set, so loading itself has to fill
    // in the creator and raise the rights.
    void loadingReadsMembersDevicesAndMeta()
    {
        const quint32 id = insertSpace();
        const quint32 owner = member(id, address(QStringLiteral("olga")), CSpaceUser::U_ACTIVE, 0x1);
        const quint32 ownerDevice = device(owner, QStringLiteral("DEVICE-OLGA"), 0);
        quint32 metaID = 0;
        CDBAPI api;
        api.insertUserMeta(owner, QStringLiteral("com.korvalink.name"), QStringLiteral("Olga O."), metaID);
        setSpaceColumn(id, QStringLiteral("SpaceOwner"), owner);
        setSpaceColumn(id, QStringLiteral("LocalUser"), owner);
        setSpaceColumn(id, QStringLiteral("LocalDevice"), ownerDevice);

        QSharedPointer<CSpace> space = load(id);
        // A creator of 0 becomes the owner, who gets every right in memory
        // and in his row; the local user may now change files.
        QCOMPARE(space->getSpaceCreator(), owner);
        QCOMPARE(space->getUser(owner)->getUserRights(), quint32(0x7FF));
        QCOMPARE(userColumn(owner, QStringLiteral("UserRights")).toUInt(), 0x7FFu);
        QVERIFY(!space->isReadOnly());
        // The full name comes from the user meta row, while the two name getters further down
        // still return the registered name because of the setting made in init().
        QCOMPARE(space->getUser(owner)->getFullName(), QStringLiteral("Olga O."));
        QCOMPARE(space->getLocalDeviceGlobalID(), QStringLiteral("DEVICE-OLGA"));
        quint32 userID = 0;
        quint32 deviceID = 0;
        QVERIFY(space->findDeviceMember(QStringLiteral("DEVICE-OLGA"), userID, deviceID));
        QCOMPARE(userID, owner);
        QCOMPARE(deviceID, ownerDevice);
        QCOMPARE(space->getDeviceGlobalIDByDeviceID(ownerDevice), QStringLiteral("DEVICE-OLGA"));
        QCOMPARE(space->getSpaceCreatorName(false), QStringLiteral("olga"));
        QCOMPARE(space->getSpaceOwnerName(true), QStringLiteral("olga"));
        // Olga is the sole member and holds 0x7FF after loading, so no other admin is left besides
        // her.
        QVERIFY(space->isLocalUserLastAdmin());
        QVERIFY(!space->getUser(9999));
    }

    // Covers three outcomes for bob in turn: no change, a change that fails halfway, and one that
    // succeeds. Events are recorded here because the second argument is true.
    void setUserRightsWritesRowAndEventTogether()
    {
        quint32 id = 0;
        QSharedPointer<CSpace> space = spaceWithLocalUser(0x7FF, &id);
        const quint32 bob = member(id, address(QStringLiteral("bob")), CSpaceUser::U_ACTIVE, 0x541);
        space = load(id);
        CSpaceUser *user = space->getUser(bob);
        QVERIFY(user);

        // The current rights: nothing written, nothing recorded.
        QVERIFY(user->setUserRights(space.data(), true, 0x541));
        QCOMPARE(eventsOut(id), 0);

        // A failed event record rolls the row back and keeps the object.
        CDBConnection::current()->faultInjection().failExecution(QStringLiteral("INSERT INTO tbl_eventout"));
        // The fault hits the event insert, not the update of tbl_user. The old 0x541 in the row
        // therefore shows that both writes share one transaction, and the object must still match
        // the row.
        QVERIFY(!user->setUserRights(space.data(), true, 0x1));
        CDBConnection::current()->faultInjection().clear();
        QCOMPARE(userColumn(bob, QStringLiteral("UserRights")).toUInt(), 0x541u);
        QCOMPARE(user->getUserRights(), quint32(0x541));
        QCOMPARE(eventsOut(id), 0);

        // The spy starts after the failed attempt, so its count of 1 belongs to the successful
        // call alone.
        QSignalSpy modified(user, &CSpaceUser::doUserModified);
        QVERIFY(user->setUserRights(space.data(), true, 0x1));
        QCOMPARE(userColumn(bob, QStringLiteral("UserRights")).toUInt(), 0x1u);
        QCOMPARE(user->getUserRights(), quint32(0x1));
        QCOMPARE(eventsOut(id), 1);
        QCOMPARE(modified.count(), 1);
        // Bob now has 0x1 and is no admin, while alice still has 0x7FF and is the last one.
        QVERIFY(!space->isLastAdmin(bob));
        QVERIFY(space->isLocalUserLastAdmin());

        // The local user's own rights drive the Space's read-only state.
        CSpaceUser *self = space->getUser(space->getLocalUser());
        // The mask takes 0x400 out of 0x541 and leaves 0x141. That is enough to make the Space
        // read-only for alice and to end her being an admin, without loading it again.
        QVERIFY(self->setUserRights(space.data(), false, 0x541 & ~0x400u));
        QVERIFY(space->isReadOnly());
        QVERIFY(!space->isLocalUserLastAdmin());
    }

    // Follows one meta value through insert, unchanged write, update, failed update and removal.
    // The steps build on each other: the event counts 1, 1 and 2 and the row counts 1 and 0 depend
    // on their order.
    void setUserMetaData()
    {
        quint32 id = 0;
        QSharedPointer<CSpace> space = spaceWithLocalUser(0x7FF, &id);
        CSpaceUser *self = space->getUser(space->getLocalUser());
        QVERIFY(self);
        QVERIFY(self->setUserMetaData(space.data(), true, QStringLiteral("com.korvalink.name"), QStringLiteral("Al")));
        QCOMPARE(eventsOut(id), 1);

        // Created after the first write, so a count of 0 proves that the two calls below send no
        // signal.
        QSignalSpy modified(self, &CSpaceUser::doUserModified);
        // Unchanged value, or removing an absent name: nothing at all.
        QVERIFY(self->setUserMetaData(space.data(), true, QStringLiteral("com.korvalink.name"), QStringLiteral("Al")));
        QVERIFY(self->setUserMetaData(space.data(), true, QStringLiteral("com.korvalink.phone"), QString()));
        QCOMPARE(modified.count(), 0);
        QCOMPARE(eventsOut(id), 1);

        // The key in upper case updates the stored lower-case value.
        QVERIFY(self->setUserMetaData(space.data(), true, QStringLiteral("COM.KORVALINK.NAME"), QStringLiteral("Alice A.")));
        QCOMPARE(self->getFullName(), QStringLiteral("Alice A."));
        // The count covers the whole table: a key compared with case would have added a second
        // row. The next check shows that the stored name keeps its lower-case spelling.
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_usermeta")), 1);
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT UserMetaName FROM tbl_usermeta")).toString(),
                 QStringLiteral("com.korvalink.name"));
        QCOMPARE(eventsOut(id), 2);

        // A failed write keeps the cached full name.
        CDBConnection::current()->faultInjection().failExecution(QStringLiteral("UPDATE tbl_usermeta"));
        // The fault matches an UPDATE, so it takes effect because the name already has a row from
        // the steps before. For a new name the write would be an insert and pass.
        QVERIFY(!self->setUserMetaData(space.data(), false, QStringLiteral("com.korvalink.name"), QStringLiteral("X")));
        CDBConnection::current()->faultInjection().clear();
        QCOMPARE(self->getFullName(), QStringLiteral("Alice A."));

        // An empty value removes it.
        QVERIFY(self->setUserMetaData(space.data(), false, QStringLiteral("com.korvalink.name"), QString()));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_usermeta")), 0);
        QVERIFY(self->getFullName().isEmpty());

        // The table is empty at this point, so the profile read back can't owe anything to the
        // earlier values.
        const CUserProfile profile(QStringLiteral("Al"), QString(), QStringLiteral("123"), QString(), QString());
        QVERIFY(self->setUserProfile(profile, space.data()));
        QCOMPARE(self->getUserProfile(), profile);
    }

    // With rights 0x0 the local user sees other members as a number but still sees his own name.
    void displayNameWithoutReadRight()
    {
        quint32 id = 0;
        QSharedPointer<CSpace> space = spaceWithLocalUser(0x0, &id);
        // Kept in a variable because the placeholder name shows the address ID, not the ID of the
        // member row.
        const quint32 bobAddress = address(QStringLiteral("bob2"));
        const quint32 bob = member(id, bobAddress, CSpaceUser::U_ACTIVE, 0x541);
        space = load(id);
        QCOMPARE(space->getUser(bob)->getDisplayName(*space), QStringLiteral("User #%1").arg(bobAddress));
        QCOMPARE(space->getUser(space->getLocalUser())->getDisplayName(*space), QStringLiteral("alice"));

        CSpaceUser *self = space->getUser(space->getLocalUser());
        // Granting 0x1 changes bob's displayed name in the same loaded Space, so the name has to
        // follow the local user's current rights.
        QVERIFY(self->setUserRights(space.data(), false, 0x1));
        QCOMPARE(space->getUser(bob)->getDisplayName(*space), QStringLiteral("bob2"));
    }

    // Carl has DEVICE-C1 on machine 7 and DEVICE-C2 on machine 8. Adding DEVICE-C3 as active on
    // machine 7 sets C1 to status 4 with a leave time and leaves C2 at 0, so two of the three
    // devices stay active.
    void activeDeviceRetiresOlderDevicesOfTheSameMachine()
    {
        quint32 id = 0;
        QSharedPointer<CSpace> space = spaceWithLocalUser(0x7FF, &id);
        const quint32 carl = member(id, address(QStringLiteral("carl")), CSpaceUser::U_ACTIVE, 0x541);
        const quint32 old = device(carl, QStringLiteral("DEVICE-C1"), 0, 7);
        const quint32 other = device(carl, QStringLiteral("DEVICE-C2"), 0, 8);
        space = load(id);

        quint32 fresh = 0;
        QVERIFY(space->addUserDevice(carl, QStringLiteral("DEVICE-C3"), 0, 7, QDateTime::currentDateTimeUtc(), 1,
                                     QStringLiteral("pc"), QStringLiteral("Linux"), fresh));
        CSpaceUser *user = space->getUser(carl);
        QCOMPARE(user->getDevice(old)->getDeviceStatus(), 4);
        QCOMPARE(user->getDevice(other)->getDeviceStatus(), 0);
        QCOMPARE(user->getDevice(fresh)->getDeviceStatus(), 0);
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT DeviceStatus FROM tbl_device WHERE ID = %1").arg(old)).toInt(), 4);
        QVERIFY(dbtest::scalar(QStringLiteral("SELECT LeaveTime FROM tbl_device WHERE ID = %1").arg(old)).toDouble() > 0);
        QCOMPARE(user->countActiveDevices(), 2);

        // Starts at -1 so that the 1 must come from the call. With C2 set to 5, C3 is the one
        // active device left.
        int active = -1;
        QVERIFY(space->setUserDeviceStatus(carl, other, 5, QDateTime::currentDateTimeUtc(), &active));
        QCOMPARE(active, 1);
        // An unknown device or member gives false instead of a new row or a crash.
        QVERIFY(!space->setUserDeviceStatus(carl, 9999, 5, QDateTime::currentDateTimeUtc(), &active));
        QVERIFY(!space->addUserDevice(9999, QStringLiteral("DEVICE-X"), 0, 0, QDateTime::currentDateTimeUtc(), 1,
                                      QString(), QString(), fresh));
    }

    // Pairs a new status with the tbl_user column that must receive the time of the change. Active
    // and not in space share JoinTime.
    void statusTimeColumns_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("timeColumn");
        QTest::newRow("active") << int(CSpaceUser::U_ACTIVE) << "JoinTime";
        QTest::newRow("invited") << int(CSpaceUser::U_INVITED) << "InviteTime";
        QTest::newRow("kicked") << int(CSpaceUser::U_KICKED) << "KickTime";
        QTest::newRow("not in space") << int(CSpaceUser::U_NOT_IN_SPACE) << "JoinTime";
    }

    void statusTimeColumns()
    {
        QFETCH(int, status);
        QFETCH(QString, timeColumn);
        quint32 id = 0;
        QSharedPointer<CSpace> space = spaceWithLocalUser(0x7FF, &id);
        // Dora starts as U_INACTIVE, which is not among the data rows, so every row is a real
        // change of status.
        const quint32 dora = member(id, address(QStringLiteral("dora")), CSpaceUser::U_INACTIVE, 0);
        space = load(id);
        // Times are stored as milliseconds since the epoch. 5000000 differs from the 2000 that
        // member() passes, so a time left over from the insert can't satisfy the checks.
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(5000000, Qt::UTC);
        QVERIFY(space->setUserStatus(dora, time, static_cast<CSpaceUser::UStatus>(status)));
        QCOMPARE(userColumn(dora, timeColumn).toDouble(), 5000000.0);
        QCOMPARE(userColumn(dora, QStringLiteral("LastActiveTime")).toDouble(), 5000000.0);
        QCOMPARE(int(space->getUser(dora)->getUserStatus()), status);
        QVERIFY(!space->setUserStatus(9999, time, CSpaceUser::U_ACTIVE));
    }

    // A status of -1 means that the person has no member row beforehand, and a statusAfter of -1
    // that none may appear. An unknown device is accepted for a new, invited or active person and
    // makes him active; for one who was kicked, left or is not in the Space it changes nothing.
    void unknownDeviceOfAMember_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("created");
        QTest::addColumn<int>("statusAfter");
        QTest::newRow("new person") << -1 << "erin" << true << int(CSpaceUser::U_ACTIVE);
        QTest::newRow("invited") << int(CSpaceUser::U_INVITED) << "erin" << true << int(CSpaceUser::U_ACTIVE);
        QTest::newRow("active") << int(CSpaceUser::U_ACTIVE) << "erin" << true << int(CSpaceUser::U_ACTIVE);
        QTest::newRow("kicked") << int(CSpaceUser::U_KICKED) << "erin" << false << int(CSpaceUser::U_KICKED);
        QTest::newRow("left") << int(CSpaceUser::U_INACTIVE) << "erin" << false << int(CSpaceUser::U_INACTIVE);
        QTest::newRow("not in space") << int(CSpaceUser::U_NOT_IN_SPACE) << "erin" << false
                                      << int(CSpaceUser::U_NOT_IN_SPACE);
        QTest::newRow("no name") << -1 << "" << false << -1;
    }

    void unknownDeviceOfAMember()
    {
        QFETCH(int, status);
        QFETCH(QString, name);
        QFETCH(bool, created);
        QFETCH(int, statusAfter);
        quint32 id = 0;
        QSharedPointer<CSpace> space = spaceWithLocalUser(0x7FF, &id);
        // Relies on the U_ values not being negative, since -1 marks the missing member.
        if (status >= 0)
            member(id, address(name), status, 0x1);
        space = load(id);
        // Counted after the setup, so that alice and her device are included and the checks below
        // measure just what the lookup adds.
        const int members = CDBTestDatabase::count(QStringLiteral("tbl_user"));
        const int devices = CDBTestDatabase::count(QStringLiteral("tbl_device"));

        // The lookup may create the device, and for a new person the member as well. It returns 0
        // if it refuses.
        const quint32 deviceID = space->getDeviceIDByDeviceGlobalID(QStringLiteral("DEVICE-NEW"), name);
        QCOMPARE(deviceID != 0, created);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_device")), devices + (created ? 1 : 0));
        if (statusAfter < 0) {
            QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_user")), members);
            return;
        }
        CSpaceUser *user = space->getUserByRegName(name);
        QVERIFY(user);
        QCOMPARE(int(user->getUserStatus()), statusAfter);
        QCOMPARE(userColumn(user->getID(), QStringLiteral("UserStatus")).toInt(), statusAfter);
        if (created) {
            // A person created by the lookup gets no rights, while an invited or active one keeps
            // the 0x1 of his row.
            QCOMPARE(user->getUserRights(), status < 0 ? 0u : 0x1u);
            // Known from now on: the same id without creating anything.
            QCOMPARE(space->getDeviceIDByDeviceGlobalID(QStringLiteral("DEVICE-NEW"), name), deviceID);
            QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_device")), devices + 1);
        }
    }

    void archiveMembers_data()
    {
        QTest::addColumn<bool>("creatorIsLocalUser");
        QTest::newRow("creator and local user") << false;
        QTest::newRow("creator is the local user") << true;
    }

    // Archiving keeps the creator and the local user, as inactive members without devices, and
    // drops the rest. With fred as creator two remain, alice and fred; with alice as creator she
    // alone remains. Gina is neither, so she goes in both cases.
    void archiveMembers()
    {
        QFETCH(bool, creatorIsLocalUser);
        quint32 id = 0;
        quint32 self = 0;
        QSharedPointer<CSpace> space = spaceWithLocalUser(0x541, &id, &self);
        const quint32 fred = member(id, address(QStringLiteral("fred")), CSpaceUser::U_ACTIVE, 0x7FF);
        device(fred, QStringLiteral("DEVICE-F"), 0);
        member(id, address(QStringLiteral("gina")), CSpaceUser::U_ACTIVE, 0x1);
        setSpaceColumn(id, QStringLiteral("SpaceCreator"), creatorIsLocalUser ? self : fred);
        space = load(id);

        QVERIFY(space->archiveMembers());
        const QMap<quint32, CSpaceUser *> users = space->getUsers();
        QCOMPARE(users.size(), creatorIsLocalUser ? 1 : 2);
        // Iterating over a QMap yields its values, here the members, and not the keys.
        for (CSpaceUser *user : users) {
            QCOMPARE(user->getUserStatus(), CSpaceUser::U_INACTIVE);
            QVERIFY(user->getDevices().isEmpty());
        }
        QVERIFY(users.contains(self));
        quint32 userID = 0;
        quint32 deviceID = 0;
        // The lookup by global device ID must forget alice's device too, not just her own device
        // list.
        QVERIFY(!space->findDeviceMember(QStringLiteral("DEVICE-ALICE"), userID, deviceID));
        QVERIFY(space->getLocalDeviceGlobalID().isEmpty());
    }

    // The drives are plain folders named "F:" and "G:" in a temporary directory. The root
    // "E:/Team/Docs" is missing, and its part after the drive, "/Team/Docs", exists under F: but
    // not under G:. One match is unambiguous, so the Space moves there.
    void missingRootFoundOnOneOtherDrive()
    {
        QTemporaryDir drives;
        QVERIFY(drives.isValid());
        const QString f = drives.path() + QStringLiteral("/F:");
        const QString g = drives.path() + QStringLiteral("/G:");
        QVERIFY(QDir().mkpath(f + QStringLiteral("/Team/Docs")));
        QVERIFY(QDir().mkpath(g));
        CPlatformDrives::setTestDriveRoots({ QStringLiteral("E:/"), f, g });

        const quint32 id = insertSpace(QStringLiteral("E:/Team/Docs"));
        QSharedPointer<CSpace> space = load(id);
        QVERIFY(space->checkSpaceRoot(true, false));
        const CPath moved = CPath(f + QStringLiteral("/Team/Docs"));
        QCOMPARE(space->getSpaceRoot(), moved);
        // The old root is kept in memory and in the row, next to the new one.
        QCOMPARE(space->getPreviousSpaceRoot(), CPath(QStringLiteral("E:/Team/Docs")));
        QCOMPARE(space->getStatusFlags() & CSpace::SF_SpacePathNotFound, 0u);
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT SpaceRoot FROM tbl_space WHERE ID = %1").arg(id)).toString(),
                 moved.toString());
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT PreviousSpaceRoot FROM tbl_space WHERE ID = %1").arg(id))
                     .toString(),
                 QStringLiteral("E:/Team/Docs"));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_spacemeta"),
                                        QStringLiteral("SpaceMetaName = 'com.korvalink.space-file-system'")),
                 1);
    }

    // Lists the cases in which the root must stay as it is: a match on both drives, a search that
    // is switched off, and two roots that have no drive letter to exchange.
    void missingRootNotMoved_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<bool>("search");
        QTest::newRow("two candidates") << "E:/Team/Docs" << true;
        QTest::newRow("search off") << "E:/Team/Docs" << false;
        QTest::newRow("unc root") << "//server/share/Team/Docs" << true;
        QTest::newRow("linux root") << "/nowhere/Team/Docs" << true;
    }

    void missingRootNotMoved()
    {
        QFETCH(QString, root);
        QFETCH(bool, search);
        QTemporaryDir drives;
        const QString f = drives.path() + QStringLiteral("/F:");
        const QString g = drives.path() + QStringLiteral("/G:");
        QVERIFY(QDir().mkpath(f + QStringLiteral("/Team/Docs")));
        QVERIFY(QDir().mkpath(g + QStringLiteral("/Team/Docs")));
        // Made under F: alone. If "//server" were cut off like a drive letter, "/share/Team/Docs"
        // would be a single match and the network root would wrongly move.
        QVERIFY(QDir().mkpath(f + QStringLiteral("/share/Team/Docs")));
        CPlatformDrives::setTestDriveRoots({ f, g });

        const quint32 id = insertSpace(root);
        QSharedPointer<CSpace> space = load(id);
        QVERIFY(!space->checkSpaceRoot(search, false));
        QCOMPARE(space->getSpaceRoot(), CPath(root));
        // The mask leaves this one flag, so other status flags don't affect the comparison.
        QCOMPARE(space->getStatusFlags() & CSpace::SF_SpacePathNotFound, quint32(CSpace::SF_SpacePathNotFound));
    }

    // A root replaced by a symbolic link (the scan and the watch follow
    // none) is a root not found, with its status, not a silent retry loop.
    void rootReplacedByALinkIsNotFound()
    {
        QTemporaryDir place;
        const QString root = place.path() + QStringLiteral("/Team");
        const QString moved = place.path() + QStringLiteral("/Team-real");
        QVERIFY(QDir().mkpath(root));
        const quint32 id = insertSpace(root);
        QSharedPointer<CSpace> space = load(id);
        // Shows that the folder is accepted first, so the later refusal comes from the link.
        QVERIFY(space->checkSpaceRoot(false, false));
        QVERIFY(QDir().rename(root, moved));
        // The first argument is the target and the second the name of the link. The root path thus
        // still exists and leads to a real folder, so a plain test for existence would pass.
        QVERIFY(QFile::link(moved, root));
        QVERIFY(!space->checkSpaceRoot(false, false));
        QCOMPARE(space->getStatusFlags() & CSpace::SF_SpacePathNotFound, quint32(CSpace::SF_SpacePathNotFound));
        QCOMPARE(space->getStatusText(), QStringLiteral("Space Path Not Found"));
        // The flag and the text would be the same for a folder that is simply gone; the log line
        // proves that the link was the reason.
        QVERIFY(m_Database.log().contains("the Space folder is a symbolic link"));
        // The real folder back in its place: found again.
        QVERIFY(QFile::remove(root));
        QVERIFY(QDir().rename(moved, root));
        QVERIFY(space->checkSpaceRoot(false, false));
        QCOMPARE(space->getStatusFlags() & CSpace::SF_SpacePathNotFound, 0u);
    }

    void pureMetaSpaceWithMissingRootIsFine()
    {
        const quint32 id = insertSpace(QStringLiteral("/nowhere/Team"), 5, CSpace::M_PureMeta);
        QSharedPointer<CSpace> space = load(id);
        // Set by hand so that the check has something to clear; a return value of true alone
        // wouldn't show that the flag is reset. The root really is missing, which a Space in
        // M_PureMeta mode tolerates.
        space->setStatusFlags(CSpace::SF_SpacePathNotFound);
        QVERIFY(space->checkSpaceRoot(true, true));
        QCOMPARE(space->getStatusFlags() & CSpace::SF_SpacePathNotFound, 0u);
    }

    // The folder exists, so the check succeeds even with the flag for a full disk set. What it
    // leaves out is the ".directory" file.
    void decorationSkippedWithoutFreeSpace()
    {
        QTemporaryDir root;
        const quint32 id = insertSpace(root.path());
        QSharedPointer<CSpace> space = load(id);
        space->setStatusFlags(CSpace::SF_NoDiskFreeSpace);
        QVERIFY(space->checkSpaceRoot(false, true));
        QVERIFY(!QFileInfo::exists(root.path() + QStringLiteral("/.directory")));
    }
};

// The Q_OBJECT class is defined in a .cpp file, so the output of moc has to be included here,
// after the class.
ZQ_TEST_MAIN(CSpaceMembersTest)
#include "CSpaceMembersTest.moc"
