/*
 * Drives the user manager and Space objects against a database filled by the fixture, and checks
 * an operation through its return value, the member in memory, the stored row and the queue of
 * outgoing events. A test inserts its rows first and then calls loadSpaces, because the registry
 * that the manager works on is built from them; later changes go through the manager or the Space
 * itself. The local user is alice, on device DEVICE-ALICE where a Space has one. Rights are bit
 * masks, with 0x7FF as the full set, and the test rows often differ by a single bit. IDs of 9999
 * stand for a Space or member that does not exist.
 */
#include <QSignalSpy>
#include <QtTest>
#include <atomic>

#include "CMemberTestSupport.h"
#include "CTestEnvironment.h"
#include "core/CBackup.h"
#include "core/CNotificationEvent.h"
#include "core/CServer.h"
#include "core/CSpaceManager.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "core/CRightMap.h"
#include "db/HistoryKinds.h"

// The user manager's member questions and edits, and the membership changes
// this device makes, on Spaces of the real registry.
class CMemberOperationsTest : public QObject
{
    Q_OBJECT

    CMemberFixture m_World;

    using U = CSpaceUser;

private slots:
    // Qt Test runs this before each test function and again for each data row, so a row starts
    // from a fresh world. When setUp fails, the QVERIFY keeps the test function from being run at
    // all.
    void init() { QVERIFY(m_World.setUp()); }
    void cleanup() { m_World.tearDown(); }

    // The manager answers a missing Space and a missing member in different ways, and the checks
    // below pin down which it is for each query: a false result, an untouched output, a zeroed
    // output or an empty string.
    void queries()
    {
        const quint32 id = m_World.insertSpace();
        const quint32 bob = CMemberFixture::member(id, CMemberFixture::address(QStringLiteral("bob")), U::U_ACTIVE, 0x541);
        const quint32 bobDevice = CMemberFixture::device(bob, QStringLiteral("DEVICE-BOB"));
        CMemberFixture::member(id, CMemberFixture::address(QStringLiteral("carl")), U::U_INVITED, 0x1);
        // This entry goes into the address book but into no member row, so the display name lookup
        // below can find it only there.
        CMemberFixture::address(QStringLiteral("$AB12-3456"), QStringLiteral("inv@x.org"));
        CMemberFixture::loadSpaces();
        CUserManager *manager = sUserManager();

        QCOMPARE(manager->getUserName(id, bob), QStringLiteral("bob"));
        // The output starts with a recognisable value, because a failed lookup must leave it
        // alone. This differs from getUserName, which returns an empty string for the same unknown
        // ID.
        QString name = QStringLiteral("kept");
        QVERIFY(!manager->lookupUserName(id, 9999, name));
        QCOMPARE(name, QStringLiteral("kept"));
        QVERIFY(manager->getUserName(id, 9999).isEmpty());
        QVERIFY(manager->getUserName(9999, bob).isEmpty());

        // Device ID 0 is asked for separately from the unknown ID 9999, and both give an empty
        // name.
        QVERIFY(manager->getUserNameByDeviceID(id, 0).isEmpty());
        QCOMPARE(manager->getUserNameByDeviceID(id, bobDevice), QStringLiteral("bob"));
        QVERIFY(manager->getUserNameByDeviceID(id, 9999).isEmpty());
        QVERIFY(manager->getUserRegNameByDeviceGlobalID(id, QStringLiteral("DEVICE-BOB"), name));
        QCOMPARE(name, QStringLiteral("bob"));
        QVERIFY(!manager->getUserRegNameByDeviceGlobalID(id, QStringLiteral("DEVICE-NONE"), name));
        CUserDevice device;
        QVERIFY(manager->findDeviceByGlobalID(id, QStringLiteral("DEVICE-BOB"), device));
        QCOMPARE(device.getID(), bobDevice);

        // Members first, then the address book, then the name as it is.
        QCOMPARE(manager->getDisplayNameInSpace(id, QStringLiteral("bob")), QStringLiteral("bob"));
        // The name belongs to no member, so the address book decides, and its e-mail address is
        // shown in place of the name.
        QCOMPARE(manager->getDisplayNameInSpace(id, QStringLiteral("$AB12-3456")), QStringLiteral("inv@x.org"));
        QCOMPARE(manager->getDisplayNameInSpace(id, QStringLiteral("stranger")), QStringLiteral("stranger"));

        // The output starts at 1 so that the zero expected for an unmatched name is proved to be
        // written by the call.
        quint32 userID = 1;
        QVERIFY(manager->getUserID(id, QStringLiteral("bob"), userID));
        QCOMPARE(userID, bob);
        // Names are matched with regard to case. The call still succeeds, since the Space exists,
        // and reports "no such member" as ID 0, so a caller has to test the ID as well as the
        // result.
        QVERIFY(manager->getUserID(id, QStringLiteral("Bob"), userID));
        QCOMPARE(userID, 0u);
        quint32 rights = 1;
        // Unlike getUserID, an unknown member makes this call fail, yet it also resets the output:
        // rights goes from 1 to 0.
        QVERIFY(!manager->getUserRights(id, 9999, rights));
        QCOMPARE(rights, 0u);
        // The output starts as a status that bob does not have, so U_ACTIVE afterwards can only
        // come from the call.
        U::UStatus status = U::U_KICKED;
        QVERIFY(manager->getUserStatus(id, bob, status));
        QCOMPARE(status, U::U_ACTIVE);

        QStringList names;
        QVERIFY(manager->getActiveUserNames(id, names));
        // carl is a member too but only invited, so he is left out. The expected order, alice
        // before bob, is part of the comparison.
        QCOMPARE(names, QStringList({ "alice", "bob" }));
        QList<QPair<QString, QString>> members;
        QVERIFY(manager->getActiveMembers(id, members));
        QCOMPARE(members.size(), 2);
        QCOMPARE(members.at(1), qMakePair(QStringLiteral("bob"), QStringLiteral("KorvalinkMaster")));
        QVERIFY(!manager->getActiveUserNames(9999, names));

        // bob is active but holds 0x541, which is not the full set, so alice counts as the last
        // administrator. For an unknown Space the answer is false.
        QVERIFY(manager->isLocalUserLastAdmin(id));
        QVERIFY(!manager->isLocalUserLastAdmin(9999));
        // Every query let go of the Space.
        QCOMPARE(CMemberFixture::space(id)->getLockCount(), 0);
        // A hold left behind by a query would not disturb this single thread, but it would block
        // others that need the Space, so both the count and the write lock are checked.
        QVERIFY(CMemberFixture::space(id)->isWriteLockedByCurrentThread() == false);
    }

    // "result" and "changed" are separate columns because a call can succeed without doing
    // anything, as when the administrator sets the rights he already has. Such a call writes no
    // event.
    void setUserRights_data()
    {
        QTest::addColumn<uint>("localRights");
        QTest::addColumn<bool>("onSelf");
        QTest::addColumn<uint>("rights");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("changed");
        QTest::newRow("administrator keeps his rights") << 0x7FFu << true << 0x7FFu << true << false;
        QTest::newRow("administrator lowers his own") << 0x7FFu << true << 0x541u << false << false;
        QTest::newRow("administrator changes a member") << 0x7FFu << false << 0x1u << true << true;
        // 0x547 lacks the bit 0x8 that 0x549 in the next rows has, and that bit is what permits
        // changing the rights of others. 0x549 still cannot hand out 0x7FF, since this contains
        // bits its holder lacks.
        QTest::newRow("no right to change rights") << 0x547u << false << 0x1u << false << false;
        QTest::newRow("beyond his own rights") << 0x549u << false << 0x7FFu << false << false;
        QTest::newRow("within his own rights") << 0x549u << false << 0x1u << true << true;
    }

    // Compares the rights in memory, in the table and in the outgoing event, so that a refusal
    // which has already altered one of the three is noticed.
    void setUserRights()
    {
        QFETCH(uint, localRights);
        QFETCH(bool, onSelf);
        QFETCH(uint, rights);
        QFETCH(bool, result);
        QFETCH(bool, changed);
        quint32 self = 0;
        const quint32 id = m_World.insertSpace(CSpace::P_ACTIVE, localRights, U::U_ACTIVE, &self);
        const quint32 bob = CMemberFixture::member(id, CMemberFixture::address(QStringLiteral("bob")), U::U_ACTIVE, 0x541);
        CMemberFixture::loadSpaces();
        const quint32 target = onSelf ? self : bob;
        // Read before the call, since a refused or empty change is checked against this value. For
        // "administrator lowers his own" it stays 0x7FF, both in memory and in the row.
        const quint32 before = CMemberFixture::user(id, target)->getUserRights();

        QCOMPARE(sUserManager()->setUserRights(id, target, rights), result);
        const quint32 after = changed ? rights : before;
        QCOMPARE(CMemberFixture::user(id, target)->getUserRights(), after);
        QCOMPARE(CMemberFixture::userColumn(target, QStringLiteral("UserRights")).toUInt(), after);
        const QList<CEvent> events = CMemberFixture::eventsOut(id);
        // The event count follows "changed" and not "result": setting 0x7FF over 0x7FF returns
        // true but tells the other members nothing.
        QCOMPARE(events.size(), changed ? 1 : 0);
        if (changed) {
            QCOMPARE(events.first().getEventType(), CEvent::ET_SetUserData);
            // The flag says that the event carries rights at all. Without it the value in
            // AK_UserRights would not be known to be meant.
            QVERIFY(events.first().getBool(CEvent::AK_HasUserRights));
            QCOMPARE(events.first().getUInt(CEvent::AK_UserRights), rights);
            QCOMPARE(events.first().getString(CEvent::AK_UserName), QStringLiteral("bob"));
        }
        // An unknown member is accepted as nothing to do, while an unknown Space is a failure.
        QVERIFY(sUserManager()->setUserRights(id, 9999, rights));
        QVERIFY(!sUserManager()->setUserRights(9999, bob, rights));
    }

    // Changing the flags for a Space touches the address entries of those who are active or
    // invited, and leaves the entries of members who have left, were kicked or are not in the
    // Space.
    void setSpaceAddressFlagsSkipsMembersGone()
    {
        const quint32 id = m_World.insertSpace();
        QList<quint32> present;
        QList<quint32> gone;
        const QList<int> statuses = { U::U_ACTIVE, U::U_INVITED, U::U_INACTIVE, U::U_KICKED, U::U_NOT_IN_SPACE };
        // Each status gets its own address entry, named after its number, so that the flags found
        // afterwards can be traced to one member.
        for (int status : statuses) {
            const quint32 entry = CMemberFixture::address(QStringLiteral("m%1").arg(status));
            CMemberFixture::member(id, entry, status, 0x1);
            (status <= U::U_INVITED ? present : gone).append(entry);
        }
        // A member without an address entry (ID 0) must not make the call fail, and he must not
        // add to the signal count either.
        CMemberFixture::member(id, 0, U::U_ACTIVE, 0x1);
        CMemberFixture::loadSpaces();
        QSignalSpy updated(sUserManager(), &CUserManager::doAddressUpdated);

        QVERIFY(sUserManager()->setSpaceAddressFlags(id, CUserAddress::A_Invisible));
        for (quint32 entry : present)
            QCOMPARE(sUserManager()->getAddress(entry).getAddressFlags(), int(CUserAddress::A_Invisible));
        for (quint32 entry : gone)
            QCOMPARE(sUserManager()->getAddress(entry).getAddressFlags(), int(CUserAddress::A_None));
        // alice and the two present members, each announced twice.
        QCOMPARE(updated.count(), 6);
        QVERIFY(!sUserManager()->setSpaceAddressFlags(9999, CUserAddress::A_None));
    }

    // Recording a Space's creator needs both his name and his registration server. With either one
    // missing the call succeeds and writes nothing.
    void addCreatorUser()
    {
        const quint32 id = m_World.insertSpace();
        CMemberFixture::loadSpaces();
        const int members = CDBTestDatabase::count(QStringLiteral("tbl_user"));
        const int addresses = CDBTestDatabase::count(QStringLiteral("tbl_addressbook"));
        // Starts at 5 to show that the call resets it: after the calls with an empty name or an
        // empty server the ID is 0.
        quint32 userID = 5;
        QVERIFY(sUserManager()->addCreatorUser(id, QDateTime::currentDateTimeUtc(), QString(), QStringLiteral("S"), userID));
        QVERIFY(sUserManager()->addCreatorUser(id, QDateTime::currentDateTimeUtc(), QStringLiteral("olga"), QString(), userID));
        QCOMPARE(userID, 0u);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_user")), members);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_addressbook")), addresses);

        // A creator known here is an inactive member with every right.
        const quint32 other = m_World.insertBareSpace(CSpace::P_INIT_JOIN);
        CMemberFixture::loadSpaces();
        QVERIFY(sUserManager()->addCreatorUser(other, QDateTime::currentDateTimeUtc(), QStringLiteral("olga"),
                                               QStringLiteral("Other"), userID));
        // The creator becomes a member of his own, and the Space row then refers to him:
        // SpaceCreator holds the same ID that the call reported. His address entry keeps the
        // server name that was passed in.
        QVERIFY(userID != 0);
        QCOMPARE(CMemberFixture::user(other, userID)->getUserStatus(), U::U_INACTIVE);
        QCOMPARE(CMemberFixture::user(other, userID)->getUserRights(), 0x7FFu);
        QCOMPARE(spaceColumn(other, QStringLiteral("SpaceCreator")).toUInt(), userID);
        QCOMPARE(sUserManager()->findAddressByName(QStringLiteral("olga")).getRegServerName(), QStringLiteral("Other"));
        QVERIFY(!sUserManager()->addCreatorUser(9999, QDateTime::currentDateTimeUtc(), QStringLiteral("olga"),
                                                QStringLiteral("Other"), userID));
    }

    // Adding the local user to a Space that has no members yet creates the member and a device for
    // him, makes both the Space's local ones, and queues the events that announce him.
    void addLocalUserToANewSpace()
    {
        const quint32 id = m_World.insertBareSpace(CSpace::P_INIT_JOIN);
        CMemberFixture::loadSpaces();
        QSignalSpy added(sUserManager(), &CUserManager::doUserAdded);
        // A fixed time far from the present, so that the comparison with the join event proves the
        // argument is passed on and the current time is not used.
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(7000000, Qt::UTC);
        quint32 userID = 0;
        QVERIFY(sUserManager()->addLocalUser(id, time, 0x541, true, userID));

        QSharedPointer<CSpace> space = CMemberFixture::space(id);
        QVERIFY(userID != 0);
        // The Space has to know which member is the local user, because its own questions about
        // rights, such as isReadOnly below, depend on him. With 0x541 he is not restricted to
        // reading.
        QCOMPARE(space->getLocalUser(), userID);
        QCOMPARE(space->getUser(userID)->getUserStatus(), U::U_ACTIVE);
        QCOMPARE(space->getUser(userID)->getUserRights(), 0x541u);
        QVERIFY(!space->isReadOnly());
        QCOMPARE(added.count(), 1);
        const QString localDevice = space->getLocalDeviceGlobalID();
        // The device's global ID is generated during the call, so only its length can be checked
        // here. The join event and the device row are then compared with this same value.
        QCOMPARE(localDevice.size(), 32);

        // The rights first, then the join from the new device.
        const QList<CEvent> events = CMemberFixture::eventsOut(id);
        QCOMPARE(CMemberFixture::eventTypes(id), QList<int>({ CEvent::ET_SetUserData, CEvent::ET_JoinSpace }));
        QCOMPARE(events.at(0).getUInt(CEvent::AK_UserRights), 0x541u);
        // The join event carries everything another device needs to enter the new member: name,
        // e-mail address, device data and rights. Its header names the sending device by global
        // ID, which is the device just created.
        const CEvent &join = events.at(1);
        QCOMPARE(QString::fromLatin1(join.header.getUserGlobalID()), localDevice);
        QCOMPARE(join.header.getUserName(), QStringLiteral("alice"));
        QCOMPARE(join.getTimeStamp(), time);
        QCOMPARE(join.getString(CEvent::AK_UserName), QStringLiteral("alice"));
        QCOMPARE(join.getString(CEvent::AK_RegistrationEmail), QStringLiteral("alice@example.org"));
        QCOMPARE(join.getUInt(CEvent::AK_RegDeviceID), 7u);
        QCOMPARE(join.getUInt(CEvent::AK_DeviceCatagory), 1u);
        QCOMPARE(join.getString(CEvent::AK_DeviceName), QStringLiteral("alice-laptop"));
        QString longName;
        // The expected text is asked of the running system, since it differs between machines.
        CSettings::getWindowsVersion(&longName);
        QCOMPARE(join.getString(CEvent::AK_DeviceType), longName);
        QCOMPARE(join.getUInt(CEvent::AK_UserRights), 0x541u);
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT DeviceCatagory FROM tbl_device WHERE DeviceGlobalID = '%1'")
                                    .arg(localDevice))
                     .toInt(),
                 1);
    }

    // When the Space already has a local user and device, no member and no device is added, and
    // the reported ID is 0 in spite of the successful result. One event is still queued.
    void addLocalUserToASpaceWithALocalDevice()
    {
        const quint32 id = m_World.insertSpace(CSpace::P_INIT_RECOVER);
        CMemberFixture::loadSpaces();
        const int members = CDBTestDatabase::count(QStringLiteral("tbl_user"));
        const int devices = CDBTestDatabase::count(QStringLiteral("tbl_device"));
        // Starts at 5, so that the 0 expected below is known to be written by the call.
        quint32 userID = 5;
        QVERIFY(sUserManager()->addLocalUser(id, QDateTime::currentDateTimeUtc(), 0x7FF, false, userID));
        QCOMPARE(userID, 0u);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_user")), members);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_device")), devices);
        const QList<CEvent> events = CMemberFixture::eventsOut(id);
        QCOMPARE(events.size(), 1);
        const QByteArray creator = events.first().header.getUserGlobalID();
        QCOMPARE(creator.size(), 32);
        // The event goes out under a 32 character ID and not under that of the device already in
        // the Space. A change that reuses the existing device as sender would fail here.
        QVERIFY(creator != "DEVICE-ALICE");
        // The last flag but one was false, and no owner is entered for the Space.
        QCOMPARE(spaceColumn(id, QStringLiteral("SpaceOwner")).toUInt(), 0u);
    }

    // An operation that cannot record its outgoing event has to report failure, since the other
    // members would never learn of the change. Both ways of adding a member are tried.
    void failedEventRecordFailsTheOperation()
    {
        const quint32 id = m_World.insertSpace();
        const quint32 fresh = m_World.insertBareSpace(CSpace::P_INIT_JOIN);
        CMemberFixture::loadSpaces();
        CDBConnection::current()->faultInjection().failExecution(QStringLiteral("INSERT INTO tbl_eventout"));
        quint32 userID = 0;
        QVERIFY(!sUserManager()->addLocalUser(fresh, QDateTime::currentDateTimeUtc(), 0x7FF, true, userID));
        // Armed again for the second operation, so that the invitation meets the fault whether or
        // not the first call has used it up.
        CDBConnection::current()->faultInjection().failExecution(QStringLiteral("INSERT INTO tbl_eventout"));
        QVERIFY(!sUserManager()->inviteUser(id, QStringLiteral("bob"), QString(), QString(),
                                            QDateTime::currentDateTimeUtc(), true, 0x541, 3));
        // The fault has to be gone before the test ends, and the count then confirms that neither
        // operation left an event behind.
        CDBConnection::current()->faultInjection().clear();
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_eventout")), 0);
    }

    // "existing" is the status of a member row present beforehand, or -1 for none. "reportsID"
    // says whether the caller gets the member's ID back: true for somebody new to the Space or
    // marked as not in it, false for an active or a kicked member.
    void inviteUser_data()
    {
        QTest::addColumn<int>("existing");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<int>("statusAfter");
        QTest::addColumn<bool>("reportsID");
        QTest::newRow("new by name") << -1 << "bob" << "" << int(U::U_INVITED) << true;
        // Somebody known only by e-mail address gets a status of his own, because there is no
        // registered name yet to tie him to.
        QTest::newRow("new by e-mail") << -1 << "" << "bob@x.org" << int(U::U_INVITED_NOT_REGISTERED) << true;
        QTest::newRow("active member") << int(U::U_ACTIVE) << "bob" << "" << int(U::U_ACTIVE) << false;
        QTest::newRow("kicked member") << int(U::U_KICKED) << "bob" << "" << int(U::U_INVITED) << false;
        QTest::newRow("member not in the Space") << int(U::U_NOT_IN_SPACE) << "bob" << "" << int(U::U_INVITED)
                                                 << true;
    }

    // Whatever the earlier status, the invitation succeeds, announces the member once and queues
    // the same two events. What varies is the status, the rights and the reported ID.
    void inviteUser()
    {
        QFETCH(int, existing);
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(int, statusAfter);
        QFETCH(bool, reportsID);
        const quint32 id = m_World.insertSpace();
        quint32 bob = 0;
        // U_ACTIVE is stored as 0, so the test has to be for -1 and not for zero. A test for "not
        // 0" would leave out the row with the active member.
        if (existing >= 0)
            bob = CMemberFixture::member(id, CMemberFixture::address(name), existing, 0x1);
        CMemberFixture::loadSpaces();
        QSignalSpy added(sUserManager(), &CUserManager::doUserAdded);

        // 99 is no expected result, so both outcomes are visible. For the kicked member it becomes
        // 0, although he is invited again.
        quint32 userID = 99;
        QVERIFY(sUserManager()->inviteUser(id, name, QString(), email, QDateTime::currentDateTimeUtc(), true, 0x541,
                                           3, &userID));
        const CSpaceUser *member = CMemberFixture::space(id)->getUserByNameOrEmail(name, email);
        QVERIFY(member);
        QCOMPARE(int(member->getUserStatus()), statusAfter);
        QCOMPARE(userID, reportsID ? member->getID() : 0u);
        // A member who is not active takes the invitation's rights.
        QCOMPARE(member->getUserRights(), existing == U::U_ACTIVE ? 0x1u : 0x541u);
        QCOMPARE(added.count(), 1);
        QCOMPARE(added.first().at(1).toUInt(), member->getID());
        // An existing member row is reused. A second row for the same person would show up here as
        // a different ID.
        if (bob != 0)
            QCOMPARE(member->getID(), bob);

        const QList<CEvent> events = CMemberFixture::eventsOut(id);
        QCOMPARE(CMemberFixture::eventTypes(id), QList<int>({ CEvent::ET_InviteUser, CEvent::ET_SetUserData }));
        QCOMPARE(events.at(0).getString(CEvent::AK_RegistrationEmail), email);
        // The event carries the rights offered, also for the active member, whose own stay at 0x1
        // in this Space.
        QCOMPARE(events.at(1).getUInt(CEvent::AK_UserRights), 0x541u);
        // Both the invitation and the rights belong to the inviting side, so the sender is alice's
        // device and not one of the invitee.
        QCOMPARE(QString::fromLatin1(events.at(1).header.getUserGlobalID()), QStringLiteral("DEVICE-ALICE"));
    }

    // The local user holds 0x541, which lacks the invite bit 0x2. A refusal must come before
    // anything is written, so the member and event tables are counted after it.
    void inviteNeedsTheRightToInvite()
    {
        const quint32 id = m_World.insertSpace(CSpace::P_ACTIVE, 0x541);
        CMemberFixture::loadSpaces();
        const int members = CDBTestDatabase::count(QStringLiteral("tbl_user"));
        QVERIFY(!sUserManager()->inviteUser(id, QStringLiteral("bob"), QString(), QString(),
                                            QDateTime::currentDateTimeUtc(), true, 0x541, 3));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_user")), members);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_eventout")), 0);
        // His own other devices, and invitations arriving as events, need none.
        QVERIFY(sUserManager()->inviteUser(id, QStringLiteral("alice"), QString(), QString(),
                                           QDateTime::currentDateTimeUtc(), true, 0x541, 3));
        // With the send flag false the right to invite is not asked for. Rights of 0 are granted
        // here, which exceed nobody's own.
        QVERIFY(sUserManager()->inviteUser(id, QStringLiteral("bob"), QString(), QString(),
                                           QDateTime::currentDateTimeUtc(), false, 0, 0));
        {
            // An invitation with neither name nor e-mail address is a programming error: it raises
            // an assertion and also returns false. The spy collects that assertion, and its block
            // ends at once so that it does not cover the calls after it.
            CAssertSpy asserts;
            QVERIFY(!sUserManager()->inviteUser(id, QString(), QString(), QString(), QDateTime::currentDateTimeUtc(),
                                                true, 0x541, 3));
            QVERIFY(asserts.contains(QStringLiteral("(!reg_user_name.isEmpty() || !reg_email.isEmpty())")));
        }
        QVERIFY(!sUserManager()->inviteUser(9999, QStringLiteral("bob"), QString(), QString(),
                                            QDateTime::currentDateTimeUtc(), true, 0x541, 3));
    }

    // With the automatic backup on, invitations (which write the address
    // book under the Space's hold), server moves and server renames run at
    // once: every lock is taken in one order, so all of them finish.
    void invitationsAndServerChangesWithBackupFinish()
    {
        // The backup needs a real directory to write to. It is removed when this object goes out
        // of scope, so the queued backups have to be finished by then.
        QTemporaryDir backups;
        QVERIFY(backups.isValid());
        sSettings()->setSetting(SettingID::BackupPath, backups.path());
        sSettings()->setSetting(SettingID::PerformBackup, 1);
        const quint32 id = m_World.insertSpace();
        // The Space is tied to the server inserted below by the same ID, "DEPOT". It is written as
        // a hexadecimal blob literal because the column holds bytes. Without this link the server
        // changes and the invitations would not meet on the same Space.
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET DepotGlobalID = X'%1' WHERE ID = %2")
                         .arg(QString::fromLatin1(QByteArray("DEPOT").toHex()))
                         .arg(id));
        CDBAPI api;
        quint32 serverID = 0;
        QVERIFY(api.insertServer(serverID, 1, QStringLiteral("Dav"), "DEPOT", QStringLiteral("alice"),
                                 encryptFor(QStringLiteral("alice"), "davs://old/files/"),
                                 QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC), 0, QString(), QString(), 0, 2000));
        CMemberFixture::loadSpaces();

        const int rounds = 15;
        // Counts failures from inside the thread, because the QVERIFY macros only return from the
        // function they stand in and cannot end the test from a lambda. The threads refer to this
        // local variable, so they must have ended before the function returns.
        std::atomic<int> failed { 0 };
        QThread *inviter = QThread::create([id, &failed] {
            for (int i = 0; i < rounds; ++i) {
                // The history ID is 0, so each invitation also writes its history record, which
                // adds to the database work done while the other threads run.
                if (!sUserManager()->inviteUser(id, QStringLiteral("guest%1").arg(i), QString(), QString(),
                                                QDateTime::currentDateTimeUtc(), true, 0x541, 0))
                    ++failed;
            }
        });
        QThread *mover = QThread::create([] {
            for (int i = 0; i < rounds; ++i)
                sSpaceManager()->changeServerURL(QStringLiteral("DEPOT"),
                                                 CTransferUrl(QStringLiteral("davs://host%1/files/").arg(i)));
        });
        QThread *renamer = QThread::create([serverID] {
            for (int i = 0; i < rounds; ++i) {
                // getServer hands the server back locked, so each successful call is paired with
                // the unlock below. On null there is nothing to release, and the round is skipped.
                QSharedPointer<CServer> server = sSpaceManager()->getServer(serverID, __FILE__, __LINE__);
                if (!server)
                    continue;
                // Only the name changes. The current URL is read while the server is held and
                // passed back, so a move made by the other thread is not undone.
                server->setServerParameters(QStringLiteral("Dav %1").arg(i), server->getServerURL(), false);
                server->unlock();
            }
        });
        const QList<QThread *> threads { inviter, mover, renamer };
        // The threads are started together after all three exist, to make their rounds overlap as
        // much as possible.
        for (QThread *thread : threads)
            thread->start();
        for (QThread *thread : threads) {
            // A blocked thread cannot be ended in an orderly way, and deleting a QThread that
            // still runs aborts the program anyway. qFatal stops the whole run with a message that
            // names the likely cause.
            if (!thread->wait(60000))
                qFatal("invitations and server changes still blocked after 60 s (lock-order inversion?)");
        }
        qDeleteAll(threads);
        // Backups are written in the background, so the directory is complete only after this
        // wait. Listing it earlier could find it empty.
        CBackup::waitForQueuedBackups();
        sSettings()->setSetting(SettingID::PerformBackup, 0);
        QCOMPARE(failed.load(), 0);
        QVERIFY(!QDir(backups.path()).entryList(QDir::Files).isEmpty());
        // The server changes must not surface as failed sends to the user, even while the address
        // changes 15 times.
        QCOMPARE(m_World.takeNotificationTypes().count(int(CNotificationEvent::NET_ServerAccessFailedToSend)), 0);
    }

    // A Space that becomes active shows its members in the address book
    // when the local user may read.
    void activationShowsTheMembers_data()
    {
        QTest::addColumn<uint>("rights");
        QTest::addColumn<int>("flagsAfter");
        // The two rows differ in bit 0x1 alone, the right to read. With 0x540 the entry stays
        // hidden after activation.
        QTest::newRow("may read") << 0x541u << int(CUserAddress::A_None);
        QTest::newRow("may not read") << 0x540u << int(CUserAddress::A_Invisible);
    }

    void activationShowsTheMembers()
    {
        QFETCH(uint, rights);
        QFETCH(int, flagsAfter);
        // The Space starts in a phase other than active, since it is the change to P_ACTIVE that
        // updates the address book.
        const quint32 id = m_World.insertSpace(CSpace::P_UNPURGING_SPACE_IN_FS, rights);
        const quint32 bobAddress = CMemberFixture::address(QStringLiteral("bob"));
        CMemberFixture::member(id, bobAddress, U::U_ACTIVE, 0x541);
        // bob is hidden first, so that A_None in the row "may read" is an effect of the activation
        // and not the state he began with.
        QVERIFY(sUserManager()->setAddressFlags(bobAddress, CUserAddress::A_Invisible));
        CMemberFixture::loadSpaces();
        QVERIFY(CMemberFixture::space(id)->setPhaseAndOptions(CSpace::P_ACTIVE, CSpace::PF_None, false));
        QCOMPARE(CMemberFixture::space(id)->getPhase(), CSpace::P_ACTIVE);
        QCOMPARE(sUserManager()->getAddress(bobAddress).getAddressFlags(), flagsAfter);
    }

    // Nobody grants more rights than he holds, his own other devices
    // included; nothing is written for a refused invitation.
    void invitationGrantsNoMoreThanTheInvitersRights_data()
    {
        // "own" are the inviter's rights, "granted" those he offers, and "sent" tells whether the
        // invitation goes out or is only prepared. An offer is accepted when it has no bit outside
        // "own".
        QTest::addColumn<uint>("own");
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("granted");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("beyond own") << 0x543u << "bob" << 0x7FFu << true << false;
        QTest::newRow("prepared beyond own") << 0x3u << "bob" << 0x7FFu << false << false;
        // 0x547 has just the bit 0x4 more than 0x543. A check that compared sizes loosely or
        // looked only for administrators would let this through.
        QTest::newRow("one bit beyond") << 0x543u << "bob" << 0x547u << true << false;
        QTest::newRow("own devices beyond own") << 0x3u << "alice" << 0x7FFu << true << false;
        // 0x1000 lies outside 0x7FF, so not even an administrator can grant it.
        QTest::newRow("beyond every right") << 0x7FFu << "bob" << 0x1000u << true << false;
        QTest::newRow("within own") << 0x543u << "bob" << 0x541u << true << true;
        QTest::newRow("prepared within own") << 0x3u << "bob" << 0x1u << false << true;
        QTest::newRow("all of own") << 0x7FFu << "bob" << 0x7FFu << true << true;
        QTest::newRow("own devices within own") << 0x3u << "alice" << 0x3u << true << true;
    }

    // A refused row must leave the tables as they were and name the reason in the log. This tells
    // it apart from a refusal for another cause, such as a missing right to invite.
    void invitationGrantsNoMoreThanTheInvitersRights()
    {
        QFETCH(uint, own);
        QFETCH(QString, name);
        QFETCH(uint, granted);
        QFETCH(bool, sent);
        QFETCH(bool, accepted);
        const quint32 id = m_World.insertSpace(CSpace::P_ACTIVE, own);
        CMemberFixture::loadSpaces();
        const int members = CDBTestDatabase::count(QStringLiteral("tbl_user"));
        QCOMPARE(sUserManager()->inviteUser(id, name, QString(), QString(), QDateTime::currentDateTimeUtc(), sent,
                                            granted, 3),
                 accepted);
        if (accepted) {
            // A prepared invitation is accepted without a look at the events. In a sent one the
            // last event carries the rights.
            if (sent)
                QCOMPARE(CMemberFixture::eventsOut(id).last().getUInt(CEvent::AK_UserRights), quint32(granted));
            return;
        }
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_user")), members);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_eventout")), 0);
        QVERIFY(m_World.m_Database.log().contains(QStringLiteral("the rights granted exceed the local user's own")));
    }

    // An invitation, prepared or sent, gives a member who is not active the
    // rights it grants, whatever he held before, the Space's last
    // administrator included. The local user holds read and invite (0x3) only.
    void reinvitationSetsTheGrantedRights_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("otherAdministrator");
        QTest::addColumn<uint>("rightsAfter");
        QTest::newRow("left, sent") << int(U::U_INACTIVE) << true << true << 0x1u;
        QTest::newRow("left, prepared") << int(U::U_INACTIVE) << false << true << 0x1u;
        QTest::newRow("kicked, sent") << int(U::U_KICKED) << true << true << 0x1u;
        // The active member keeps 0x7FF, while the event still offers 0x1. An invitation can
        // therefore not be used to lower the rights of somebody who is already taking part.
        QTest::newRow("active keeps his") << int(U::U_ACTIVE) << true << true << 0x7FFu;
        QTest::newRow("last administrator, sent") << int(U::U_INACTIVE) << true << false << 0x1u;
        QTest::newRow("last administrator, prepared") << int(U::U_INACTIVE) << false << false << 0x1u;
    }

    // bob starts with 0x7FF, more than the inviter's 0x3, so the result shows whether the old
    // rights or the granted 0x1 win.
    void reinvitationSetsTheGrantedRights()
    {
        QFETCH(int, status);
        QFETCH(bool, sent);
        QFETCH(bool, otherAdministrator);
        QFETCH(uint, rightsAfter);
        const quint32 id = m_World.insertSpace(CSpace::P_ACTIVE, 0x3);
        // carol is the second administrator. Without her bob is the last one, and the loss of his
        // rights is then expected in the log.
        if (otherAdministrator)
            CMemberFixture::member(id, CMemberFixture::address(QStringLiteral("carol")), U::U_ACTIVE, 0x7FF);
        const quint32 bob = CMemberFixture::member(id, CMemberFixture::address(QStringLiteral("bob")), status, 0x7FF);
        CMemberFixture::loadSpaces();

        QVERIFY(sUserManager()->inviteUser(id, QStringLiteral("bob"), QString(), QString(),
                                           QDateTime::currentDateTimeUtc(), sent, 0x1, 3));
        QCOMPARE(CMemberFixture::user(id, bob)->getUserRights(), quint32(rightsAfter));
        // Memory and table are compared separately, since a change made in only one of them would
        // be lost or come back after the next load.
        QCOMPARE(CMemberFixture::userColumn(bob, QStringLiteral("UserRights")).toUInt(), quint32(rightsAfter));
        QCOMPARE(m_World.m_Database.log().contains(QStringLiteral("Invitation of the last administrator gives him")),
                 !otherAdministrator);
        if (sent)
            QCOMPARE(CMemberFixture::eventsOut(id).last().getUInt(CEvent::AK_UserRights), 0x1u);
    }

    // A caller without a history record of the invitation (a test client,
    // a tool) still sends an invite event that has one.
    void inviteWithoutHistoryRecordWritesItFirst_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<int>("kind");
        QTest::newRow("by name") << "bob" << "" << int(History::H_E_USER_INVITED);
        QTest::newRow("by e-mail") << "" << "bob@x.org" << int(History::H_E_USER_INVITED_BY_EMAIL);
    }

    // Passes history ID 0 and then looks for the record by Space, kind and subject. The subject is
    // the name, or the e-mail address if there is no name.
    void inviteWithoutHistoryRecordWritesItFirst()
    {
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(int, kind);
        const quint32 id = m_World.insertSpace();
        CMemberFixture::loadSpaces();
        // ZQ_TEST_MAIN fails the run on the event layer's "history_id != 0".
        QVERIFY(sUserManager()->inviteUser(id, name, QString(), email, QDateTime::currentDateTimeUtc(), true, 0x541,
                                           0));
        const QString invitee = name.isEmpty() ? email : name;
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_history"),
                                        QStringLiteral("SpaceID = %1 AND Event = %2 AND Subject = '%3'")
                                            .arg(id)
                                            .arg(kind)
                                            .arg(invitee)),
                 1);
        QCOMPARE(CMemberFixture::eventTypes(id), QList<int>({ CEvent::ET_InviteUser, CEvent::ET_SetUserData }));

        // Without its record the event is not sent.
        CDBConnection::current()->faultInjection().failExecution(QStringLiteral("INSERT INTO tbl_history"));
        QVERIFY(!sUserManager()->inviteUser(id, QStringLiteral("carl"), QString(), QString(),
                                            QDateTime::currentDateTimeUtc(), true, 0x541, 0));
        CDBConnection::current()->faultInjection().clear();
        // The list still holds the two events of the first invitation. The failed one for carl has
        // added none.
        QCOMPARE(CMemberFixture::eventTypes(id), QList<int>({ CEvent::ET_InviteUser, CEvent::ET_SetUserData }));
    }

    // The kick arrives from another member's device, so the sender is judged by that device and
    // its owner: the device must be known and active, and the owner must hold the bit 0x4. 0x545
    // has it and 0x54B does not, although it has more bits in all.
    void kickUser_data()
    {
        QTest::addColumn<uint>("kickerRights");
        QTest::addColumn<int>("kickerDeviceStatus");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("warning");
        QTest::newRow("administrator") << 0x7FFu << 0 << "DEVICE-KIM" << true << "";
        QTest::newRow("may remove members") << 0x545u << 0 << "DEVICE-KIM" << true << "";
        QTest::newRow("may not remove members") << 0x54Bu << 0 << "DEVICE-KIM" << false
                                                << "Kick user, sender may not remove members:";
        QTest::newRow("inactive device") << 0x7FFu << 4 << "DEVICE-KIM" << false
                                         << "Kick user, sender device, incorrect status:";
        QTest::newRow("unknown device") << 0x7FFu << 0 << "DEVICE-NONE" << false
                                        << "Kick user, source device not found:";
    }

    // A successful kick marks the member and his device with status 5, in the row as well as in
    // memory, and announces the removal once. A refused one leaves both at 0 and logs its reason.
    void kickUser()
    {
        QFETCH(uint, kickerRights);
        QFETCH(int, kickerDeviceStatus);
        QFETCH(QString, source);
        QFETCH(bool, result);
        QFETCH(QString, warning);
        const quint32 id = m_World.insertSpace();
        const quint32 kim = CMemberFixture::member(id, CMemberFixture::address(QStringLiteral("kim")), U::U_ACTIVE, kickerRights);
        CMemberFixture::device(kim, QStringLiteral("DEVICE-KIM"), kickerDeviceStatus);
        // bob holds 0x7FF and can still be removed by kim with 0x545. What counts is kim's right
        // to remove members, not which of the two has more rights.
        const quint32 bob = CMemberFixture::member(id, CMemberFixture::address(QStringLiteral("bob")), U::U_ACTIVE, 0x7FF);
        const quint32 bobDevice = CMemberFixture::device(bob, QStringLiteral("DEVICE-BOB"));
        CMemberFixture::loadSpaces();
        QSignalSpy removed(sUserManager(), &CUserManager::doUserRemoved);

        QCOMPARE(sUserManager()->kickUser(id, source, QStringLiteral("bob"), QString(), QString(),
                                          QDateTime::currentDateTimeUtc(), false),
                 result);
        const CSpaceUser *target = CMemberFixture::user(id, bob);
        QCOMPARE(target->getUserStatus(), result ? U::U_KICKED : U::U_ACTIVE);
        QCOMPARE(target->getDevice(bobDevice)->getDeviceStatus(), result ? 5 : 0);
        QCOMPARE(CMemberFixture::userColumn(bob, QStringLiteral("UserStatus")).toInt(), result ? 5 : 0);
        QCOMPARE(removed.count(), result ? 1 : 0);
        if (!warning.isEmpty())
            QVERIFY(m_World.m_Database.log().contains(warning));
    }

    // The same kick is tried before and after alice gets the right to remove members. 0x543 lacks
    // 0x4, so the first attempt must fail without a trace.
    void kickByTheLocalUser()
    {
        const quint32 id = m_World.insertSpace(CSpace::P_ACTIVE, 0x543);
        CMemberFixture::member(id, CMemberFixture::address(QStringLiteral("bob")), U::U_ACTIVE, 0x1);
        CMemberFixture::loadSpaces();
        // Without the right to remove members nothing is changed or recorded.
        QVERIFY(!sUserManager()->kickUser(id, QStringLiteral("DEVICE-ALICE"), QStringLiteral("bob"), QString(),
                                          QString(), QDateTime::currentDateTimeUtc(), true));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_eventout")), 0);
        QSharedPointer<CSpace> space = CMemberFixture::space(id);
        // Raises the rights on the member directly and not through the manager, which adds no
        // event. The count of one below therefore stands for the kick alone.
        QVERIFY(space->getUser(space->getLocalUser())->setUserRights(space.data(), false, 0x7FF));

        QVERIFY(sUserManager()->kickUser(id, QStringLiteral("DEVICE-ALICE"), QStringLiteral("bob"), QString(),
                                         QString(), QDateTime::currentDateTimeUtc(), true));
        const QList<CEvent> events = CMemberFixture::eventsOut(id);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().getEventType(), CEvent::ET_KickUser);
        QCOMPARE(events.first().getString(CEvent::AK_UserName), QStringLiteral("bob"));

        // A person never seen is recorded as removed.
        QVERIFY(sUserManager()->kickUser(id, QStringLiteral("DEVICE-ALICE"), QStringLiteral("zed"), QString(),
                                         QString(), QDateTime::currentDateTimeUtc(), false));
        QVERIFY(m_World.m_Database.log().contains(QStringLiteral("Kicking unknown user:")));
        QCOMPARE(CMemberFixture::space(id)->getUserByRegName(QStringLiteral("zed"))->getUserStatus(), U::U_KICKED);
    }

    // An active or archived Space moves on to its deletion, while one that is still joining or
    // recovering keeps its phase. Only in the active one is the user told.
    void kickOfTheLocalUser_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("phaseAfter");
        QTest::addColumn<bool>("notified");
        QTest::newRow("active") << int(CSpace::P_ACTIVE) << int(CSpace::P_KICKED_DELETE_DELINFS) << true;
        QTest::newRow("left, archived") << int(CSpace::P_USER_LEFT_ARCHIVE) << int(CSpace::P_KICKED_DELETE_DELINFS)
                                        << false;
        QTest::newRow("joining") << int(CSpace::P_JOINING) << int(CSpace::P_JOINING) << false;
        QTest::newRow("recovering") << int(CSpace::P_RECOVERING) << int(CSpace::P_RECOVERING) << false;
    }

    // alice is the target and bob's device the sender, so the kick concerns this very device. Her
    // member and device entries are marked as kicked in each row, including those where the phase
    // stays.
    void kickOfTheLocalUser()
    {
        QFETCH(int, phase);
        QFETCH(int, phaseAfter);
        QFETCH(bool, notified);
        quint32 self = 0;
        const quint32 id = m_World.insertSpace(phase, 0x541, U::U_ACTIVE, &self);
        const quint32 bob = CMemberFixture::member(id, CMemberFixture::address(QStringLiteral("bob")), U::U_ACTIVE, 0x7FF);
        CMemberFixture::device(bob, QStringLiteral("DEVICE-BOB"));
        // Sets an option beforehand, so that PF_None below shows that the move to deletion clears
        // it.
        CMemberFixture::setPhaseOptionMoveFiles(id, phase);
        CMemberFixture::loadSpaces();

        QVERIFY(sUserManager()->kickUser(id, QStringLiteral("DEVICE-BOB"), QStringLiteral("alice"), QString(),
                                         QString(), QDateTime::currentDateTimeUtc(), false));
        QSharedPointer<CSpace> space = CMemberFixture::space(id);
        QCOMPARE(int(space->getPhase()), phaseAfter);
        QCOMPARE(space->getUser(self)->getUserStatus(), U::U_KICKED);
        QCOMPARE(space->getUser(self)->getDevice(space->getLocalDevice())->getDeviceStatus(), 5);
        if (phaseAfter == CSpace::P_KICKED_DELETE_DELINFS)
            QCOMPARE(int(space->getPhaseOptions()), int(CSpace::PF_None));
        QCOMPARE(m_World.takeNotificationTypes(),
                 notified ? QList<int>({ CNotificationEvent::NET_SelfKicked }) : QList<int>());
        // The kick came from elsewhere, so nothing is sent back out.
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_eventout")), 0);
    }

    // "archive" chooses between the archiving and the deleting phases, and "deleteLocalFiles"
    // picks the DELINFS variant of either. A Space that was already left keeps its phase, whatever
    // is asked for.
    void leaveSpace_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("archive");
        QTest::addColumn<bool>("deleteLocalFiles");
        QTest::addColumn<int>("phaseAfter");
        QTest::newRow("already left") << int(CSpace::P_USER_LEFT_ARCHIVE) << true << false
                                      << int(CSpace::P_USER_LEFT_ARCHIVE);
        QTest::newRow("archive") << int(CSpace::P_UNPURGING_SPACE_IN_FS) << true << false
                                 << int(CSpace::P_USER_LEAVING_ARC);
        QTest::newRow("archive, delete files") << int(CSpace::P_UNPURGING_SPACE_IN_FS) << true << true
                                               << int(CSpace::P_USER_LEAVING_ARC_DELINFS);
        QTest::newRow("delete") << int(CSpace::P_UNPURGING_SPACE_IN_FS) << false << false
                                << int(CSpace::P_USER_LEAVING_DEL);
        QTest::newRow("delete, delete files") << int(CSpace::P_ACTIVE) << false << true
                                              << int(CSpace::P_USER_LEAVING_DEL_DELINFS);
    }

    // The user's leaving is announced by one event, queued only if the phase really changes.
    // Leaving twice is accepted and does nothing.
    void leaveSpace()
    {
        QFETCH(int, phase);
        QFETCH(bool, archive);
        QFETCH(bool, deleteLocalFiles);
        QFETCH(int, phaseAfter);
        const quint32 id = m_World.insertSpace(phase);
        CMemberFixture::setPhaseOptionMoveFiles(id, phase);
        CMemberFixture::loadSpaces();

        QVERIFY(sUserManager()->leaveSpace(id, archive, deleteLocalFiles));
        QSharedPointer<CSpace> space = CMemberFixture::space(id);
        QCOMPARE(int(space->getPhase()), phaseAfter);
        const bool left = phaseAfter != phase;
        QCOMPARE(CMemberFixture::eventTypes(id), left ? QList<int>({ CEvent::ET_LeaveSpace }) : QList<int>());
        // The option is dropped only if the Space is left and its files are deleted, as there is
        // then nothing to move. In "already left" and in the rows that keep the files it is still
        // set.
        QCOMPARE(space->getPhaseOptions().testFlag(CSpace::PF_MoveFilesFromBackupInFS), !(left && deleteLocalFiles));
        QVERIFY(!sUserManager()->leaveSpace(9999, archive, deleteLocalFiles));
    }

    // With P_SERVER_DELETED the phase stays although files are to be deleted. From P_ACTIVE the
    // flag decides between the two left phases.
    void deleteSpaceWithoutLeaving_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("deleteLocalFiles");
        QTest::addColumn<int>("phaseAfter");
        QTest::newRow("server deleted") << int(CSpace::P_SERVER_DELETED) << true << int(CSpace::P_SERVER_DELETED);
        QTest::newRow("keep files") << int(CSpace::P_ACTIVE) << false << int(CSpace::P_USER_LEFT_DELETE);
        QTest::newRow("delete files") << int(CSpace::P_ACTIVE) << true << int(CSpace::P_USER_LEFT_DELETE_DELINFS);
    }

    // In contrast to leaveSpace, the Space goes straight to a "left" phase and no event is queued,
    // so the other members are not told.
    void deleteSpaceWithoutLeaving()
    {
        QFETCH(int, phase);
        QFETCH(bool, deleteLocalFiles);
        QFETCH(int, phaseAfter);
        const quint32 id = m_World.insertSpace(phase);
        CMemberFixture::loadSpaces();
        QVERIFY(sUserManager()->deleteSpaceWithoutLeaving(id, deleteLocalFiles));
        QCOMPARE(int(CMemberFixture::space(id)->getPhase()), phaseAfter);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_eventout")), 0);
    }
};

// Runs the private slots as tests. They are found through the meta-object code, and as the class
// is defined in a source file, its moc output has to be included here as well.
ZQ_TEST_MAIN(CMemberOperationsTest)
#include "CMemberOperationsTest.moc"
