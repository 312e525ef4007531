#include <QSignalSpy>
#include <QtTest>

#include "CMemberTestSupport.h"
#include "CTestEnvironment.h"
#include "core/CNotificationEvent.h"

// Member events from the Space log applied by the user manager, forged ones
// included, and the registry as the events' creator source.
class CMemberEventsTest : public QObject
{
    Q_OBJECT

    CMemberFixture m_World;

    using U = CSpaceUser;
    using N = CNotificationEvent;

    static quint32 addMember(quint32 spaceID, const QString &name, int status, quint32 rights,
                             const QString &deviceGlobalID = QString(), int deviceStatus = 0)
    {
        const quint32 id = CMemberFixture::member(spaceID, CMemberFixture::address(name), status, rights);
        if (!deviceGlobalID.isEmpty())
            CMemberFixture::device(id, deviceGlobalID, deviceStatus);
        return id;
    }

    static CEvent setUserData(const QString &creator, const QString &name, const QString &email, quint32 rights,
                              const QString &fullName = QString())
    {
        CEvent event = CMemberFixture::remoteEvent(CEvent::ET_SetUserData, creator, name, email);
        event.setUserDataEvent.setUserRights(rights);
        if (!fullName.isEmpty())
            event.setMetaData(CEvent::AK_UserMetaData, CMetaData(QStringLiteral("com.korvalink.name"), fullName));
        return event;
    }

    // "added <id>" and "removed <id>" in the order the manager emits them.
    QStringList recordMemberSignals()
    {
        m_Signals.clear();
        connect(sUserManager(), &CUserManager::doUserAdded, this,
                [this](quint32, quint32 id) { m_Signals << QStringLiteral("added %1").arg(id); });
        connect(sUserManager(), &CUserManager::doUserRemoved, this,
                [this](quint32, quint32 id) { m_Signals << QStringLiteral("removed %1").arg(id); });
        return m_Signals;
    }
    QStringList m_Signals;

private slots:
    void init() { QVERIFY(m_World.setUp()); }
    void cleanup()
    {
        disconnect(sUserManager(), nullptr, this, nullptr);
        m_World.tearDown();
    }

    void joinInALeftSpaceOnlyUpdatesTheAddressBook()
    {
        const quint32 id = m_World.insertSpace(CSpace::P_USER_LEFT_ARCHIVE);
        CMemberFixture::loadSpaces();
        const int members = CDBTestDatabase::count(QStringLiteral("tbl_user"));
        QVERIFY(sUserManager()->handleJoinSpace(id, CMemberFixture::joinEvent(QStringLiteral("DEVICE-ERIN"),
                                                                              QStringLiteral("erin"))));
        QVERIFY(sUserManager()->findAddressID(QStringLiteral("erin"), QString()) != 0);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_user")), members);
        QVERIFY(!sUserManager()->handleJoinSpace(9999, CMemberFixture::joinEvent(QStringLiteral("DEVICE-ERIN"),
                                                                                 QStringLiteral("erin"))));
    }

    void joinOfANewDevice_data()
    {
        QTest::addColumn<int>("existing");
        QTest::addColumn<bool>("deviceAdded");
        QTest::addColumn<int>("statusAfter");
        QTest::addColumn<uint>("rightsAfter");
        // The joiner declares 0x7FF; an administrator (alice) is known.
        QTest::newRow("new person") << -1 << true << int(U::U_ACTIVE) << 0u;
        QTest::newRow("invited") << int(U::U_INVITED) << true << int(U::U_ACTIVE) << 0x541u;
        QTest::newRow("left") << int(U::U_INACTIVE) << true << int(U::U_ACTIVE) << 0x541u;
        QTest::newRow("kicked") << int(U::U_KICKED) << false << int(U::U_KICKED) << 0x541u;
    }

    void joinOfANewDevice()
    {
        QFETCH(int, existing);
        QFETCH(bool, deviceAdded);
        QFETCH(int, statusAfter);
        QFETCH(uint, rightsAfter);
        const quint32 id = m_World.insertSpace();
        if (existing >= 0)
            addMember(id, QStringLiteral("erin"), existing, 0x541);
        CMemberFixture::loadSpaces();
        recordMemberSignals();

        QVERIFY(sUserManager()->handleJoinSpace(
            id, CMemberFixture::joinEvent(QStringLiteral("DEVICE-ERIN"), QStringLiteral("erin"), QString(), 0x7FF)));
        QSharedPointer<CSpace> space = CMemberFixture::space(id);
        const CSpaceUser *erin = space->getUserByRegName(QStringLiteral("erin"));
        QVERIFY(erin);
        QCOMPARE(int(erin->getUserStatus()), statusAfter);
        QCOMPARE(erin->getUserRights(), rightsAfter);
        QCOMPARE(erin->findDeviceByGlobalID(QStringLiteral("DEVICE-ERIN")) != nullptr, deviceAdded);
        QCOMPARE(m_Signals, deviceAdded ? QStringList { QStringLiteral("added %1").arg(erin->getID()) } : QStringList());
        QCOMPARE(m_World.m_Database.log().contains(QStringLiteral("Kicked user trying to join the space:")),
                 !deviceAdded);
        QCOMPARE(m_World.takeNotificationTypes(),
                 deviceAdded ? QList<int>({ N::NET_UserJoined }) : QList<int>());
        if (deviceAdded) {
            const CUserDevice *device = erin->findDeviceByGlobalID(QStringLiteral("DEVICE-ERIN"));
            QCOMPARE(device->getRegServerDeviceID(), 11u);
            QCOMPARE(device->getDeviceName(), QStringLiteral("pc"));
        }
    }

    // A member who left (or was dropped) and has a device on record comes
    // back only after an invitation from someone who may invite; a join
    // holding only the Space key is logged and ignored.
    void joinOfADepartedMember_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("hasDevice");
        QTest::addColumn<QString>("joiningDevice");
        QTest::addColumn<QString>("invitedBy");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("left, new device") << int(U::U_INACTIVE) << true << "DEVICE-EVIL" << "" << false;
        QTest::newRow("left, known device") << int(U::U_INACTIVE) << true << "DEVICE-BOB" << "" << false;
        QTest::newRow("dropped, new device") << int(U::U_NOT_IN_SPACE) << true << "DEVICE-EVIL" << "" << false;
        QTest::newRow("left, invited by one who may not")
            << int(U::U_INACTIVE) << true << "DEVICE-EVIL" << "DEVICE-SAM" << false;
        QTest::newRow("left, invited again") << int(U::U_INACTIVE) << true << "DEVICE-BOB2" << "DEVICE-ALICE" << true;
        QTest::newRow("dropped, invited again")
            << int(U::U_NOT_IN_SPACE) << true << "DEVICE-BOB" << "DEVICE-ALICE" << true;
        QTest::newRow("invitee") << int(U::U_INVITED) << false << "DEVICE-BOB" << "" << true;
        QTest::newRow("entry without a device") << int(U::U_INACTIVE) << false << "DEVICE-BOB" << "" << true;
    }

    void joinOfADepartedMember()
    {
        QFETCH(int, status);
        QFETCH(bool, hasDevice);
        QFETCH(QString, joiningDevice);
        QFETCH(QString, invitedBy);
        QFETCH(bool, accepted);
        const quint32 id = m_World.insertSpace();
        addMember(id, QStringLiteral("sam"), U::U_ACTIVE, 0x541, QStringLiteral("DEVICE-SAM"));
        // The device went with its member (devices are active, left or kicked).
        const quint32 bob = addMember(id, QStringLiteral("bob"), status, 0x7FF,
                                      hasDevice ? QStringLiteral("DEVICE-BOB") : QString(), U::U_INACTIVE);
        CMemberFixture::loadSpaces();
        QCOMPARE(CMemberFixture::user(id, bob)->getDevices().size(), hasDevice ? 1 : 0);
        if (!invitedBy.isEmpty()) {
            CAssertSpy asserts;
            sUserManager()->handleInviteUser(
                id, CMemberFixture::remoteEvent(CEvent::ET_InviteUser, invitedBy, QStringLiteral("bob")));
        }
        const int statusBefore = int(CMemberFixture::user(id, bob)->getUserStatus());

        QVERIFY(sUserManager()->handleJoinSpace(
            id, CMemberFixture::joinEvent(joiningDevice, QStringLiteral("bob"), QString(), 0x7FF)));
        const CSpaceUser *member = CMemberFixture::user(id, bob);
        QVERIFY(member);
        QCOMPARE(member->getUserStatus() == U::U_ACTIVE, accepted);
        QCOMPARE(member->findDeviceByGlobalID(joiningDevice) != nullptr, accepted || joiningDevice == "DEVICE-BOB");
        QCOMPARE(m_World.m_Database.log().contains(QStringLiteral("Join of a member who left")), !accepted);
        // A device new to a known member is looked up; a join ignored before
        // that is not, and a returning member's earlier device is his already.
        const bool earlierDevice = hasDevice && joiningDevice == QLatin1String("DEVICE-BOB");
        QCOMPARE(m_World.m_RegServer.m_DeviceKeyQueries,
                 accepted && !earlierDevice ? QStringList { QStringLiteral("KorvalinkMaster 11") } : QStringList());
        if (accepted)
            return;
        QCOMPARE(int(member->getUserStatus()), statusBefore);
        QCOMPARE(CMemberFixture::userColumn(bob, QStringLiteral("UserStatus")).toInt(), statusBefore);
        // Nor does the refused joiner's device speak for the member.
        CEvent kick = CMemberFixture::remoteEvent(CEvent::ET_KickUser, joiningDevice, QStringLiteral("alice"));
        sUserManager()->handleKickUser(id, kick);
        QCOMPARE(CMemberFixture::space(id)->getPhase(), CSpace::P_ACTIVE);
        QCOMPARE(CMemberFixture::space(id)->getUserByRegName(QStringLiteral("alice"))->getUserStatus(), U::U_ACTIVE);
    }

    // A member invited back, or an active administrator named by a device
    // new to her, comes in only from a device that holds a key at the
    // member's registration server (the one on record, not the one the join
    // names); the question is asked with no Space lock held, and without an
    // answer the join waits with nothing written. Until the device passes,
    // it speaks for nobody.
    void newDeviceNeedsItsKey_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<bool>("accepted");
        for (const char *member : { "bob", "carol" }) {
            const QByteArray who = member == QByteArray("bob") ? "invited back, " : "new device of an admin, ";
            const QString name = QString::fromLatin1(member);
            QTest::newRow(QByteArray(who + "held").constData()) << name << QList<int> { ICoreRegServer::DK_Held }
                                                                << true;
            QTest::newRow(QByteArray(who + "missing").constData())
                << name << QList<int> { ICoreRegServer::DK_Missing } << false;
            QTest::newRow(QByteArray(who + "no answer, then held").constData())
                << name << QList<int> { ICoreRegServer::DK_NoAnswer, ICoreRegServer::DK_Held } << true;
            QTest::newRow(QByteArray(who + "no answer, then missing").constData())
                << name << QList<int> { ICoreRegServer::DK_NoAnswer, ICoreRegServer::DK_Missing } << false;
        }
    }

    void newDeviceNeedsItsKey()
    {
        QFETCH(QString, member);
        QFETCH(QList<int>, answers);
        QFETCH(bool, accepted);
        const quint32 id = m_World.insertSpace();
        const bool invitedBack = member == QLatin1String("bob");
        const quint32 userID = invitedBack
            ? addMember(id, member, U::U_INACTIVE, 0x7FF, QStringLiteral("DEVICE-BOB"), U::U_INACTIVE)
            : addMember(id, member, U::U_ACTIVE, 0x7FF, QStringLiteral("DEVICE-CAROL"));
        const QString server = invitedBack ? QStringLiteral("BobServer") : QStringLiteral("CarolServer");
        quint32 addressID = 0;
        bool changed = false;
        QVERIFY(sUserManager()->addOrUpdateAddress(member, server, QString(), CUserManager::AM_SetVisible, addressID,
                                                   changed, false));
        CMemberFixture::loadSpaces();
        if (invitedBack)
            sUserManager()->handleInviteUser(
                id, CMemberFixture::remoteEvent(CEvent::ET_InviteUser, QStringLiteral("DEVICE-ALICE"), member));
        const U::UStatus before = CMemberFixture::user(id, userID)->getUserStatus();
        QCOMPARE(before, invitedBack ? U::U_INVITED : U::U_ACTIVE);
        int locksHeld = -1;
        m_World.m_RegServer.m_OnDeviceKeyQuery = [&locksHeld] { locksHeld = CSpace::locksHeldByCurrentThread(); };
        // The forged join names a server of its own choosing.
        const CEvent join = CMemberFixture::joinEvent(QStringLiteral("DEVICE-EVIL"), member);

        for (int i = 0; i < answers.size(); ++i) {
            m_World.m_RegServer.m_DeviceKeyAnswer = answers.at(i);
            const bool answered = answers.at(i) != ICoreRegServer::DK_NoAnswer;
            QCOMPARE(sUserManager()->handleJoinSpace(id, join), answered);
            QCOMPARE(locksHeld, 0);
            const CSpaceUser *joiner = CMemberFixture::user(id, userID);
            QCOMPARE(joiner->findDeviceByGlobalID(QStringLiteral("DEVICE-EVIL")) != nullptr, answered && accepted);
            QCOMPARE(joiner->getUserStatus(), answered && accepted ? U::U_ACTIVE : before);
            if (!answered || !accepted)
                QCOMPARE(sUserManager()->getAddress(addressID).getRegServerName(), server);
        }
        QCOMPARE(m_World.m_RegServer.m_DeviceKeyQueries.size(), answers.size());
        QCOMPARE(m_World.m_RegServer.m_DeviceKeyQueries.first(), server + QStringLiteral(" 11"));
        QCOMPARE(m_World.m_Database.log().contains(QStringLiteral("Join waits for the member's registration server")),
                 answers.first() == ICoreRegServer::DK_NoAnswer);
        QCOMPARE(m_World.m_Database.log().contains(QStringLiteral("without a key at his registration server")),
                 !accepted);
        m_World.m_RegServer.m_OnDeviceKeyQuery = nullptr;
        if (accepted)
            return;
        // The refused device removes nobody: the local user stays in.
        sUserManager()->handleKickUser(
            id, CMemberFixture::remoteEvent(CEvent::ET_KickUser, QStringLiteral("DEVICE-EVIL"), QStringLiteral("alice")));
        QCOMPARE(CMemberFixture::space(id)->getPhase(), CSpace::P_ACTIVE);
        QCOMPARE(CMemberFixture::space(id)->getUserByRegName(QStringLiteral("alice"))->getUserStatus(), U::U_ACTIVE);
    }

    // The key question vouches for a device id, not for whose device it is:
    // a join naming the registration-server device id of a device this Space
    // has on record for somebody else at that server is ignored unasked.
    // carol is an active administrator; the device of id 41 belongs to the
    // holder.
    void joinNamingAnotherMembersDevice_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<int>("holderStatus");
        QTest::addColumn<QString>("holderServer");
        QTest::addColumn<QString>("named");
        QTest::addColumn<bool>("refused");
        const QString home = QStringLiteral("KorvalinkMaster");
        QTest::newRow("a reader's device") << "rita" << int(U::U_ACTIVE) << home << "carol" << true;
        QTest::newRow("a kicked member's device") << "kim" << int(U::U_KICKED) << home << "carol" << true;
        QTest::newRow("the device of one who left") << "leo" << int(U::U_INACTIVE) << home << "carol" << true;
        QTest::newRow("the local user's device") << "alice" << int(U::U_ACTIVE) << home << "carol" << true;
        QTest::newRow("a newcomer with a member's device") << "rita" << int(U::U_ACTIVE) << home << "zed" << true;
        QTest::newRow("the same id at another server")
            << "rita" << int(U::U_ACTIVE) << QStringLiteral("OtherServer") << "carol" << false;
        QTest::newRow("her own earlier device") << "carol" << int(U::U_ACTIVE) << home << "carol" << false;
    }

    void joinNamingAnotherMembersDevice()
    {
        QFETCH(QString, holder);
        QFETCH(int, holderStatus);
        QFETCH(QString, holderServer);
        QFETCH(QString, named);
        QFETCH(bool, refused);
        quint32 self = 0;
        const quint32 id = m_World.insertSpace(CSpace::P_ACTIVE, 0x541, U::U_ACTIVE, &self);
        const quint32 carol = addMember(id, QStringLiteral("carol"), U::U_ACTIVE, 0x7FF, QStringLiteral("DEVICE-CAROL"));
        const int deviceStatus = holderStatus == U::U_KICKED ? 5 : holderStatus == U::U_INACTIVE ? 4 : 0;
        if (holder == QLatin1String("alice"))
            dbtest::exec(QStringLiteral("UPDATE tbl_device SET RegServerDeviceID = 41 WHERE DeviceUserID = %1").arg(self));
        else if (holder == QLatin1String("carol"))
            CMemberFixture::device(carol, QStringLiteral("DEVICE-CAROL-OLD"), 4, 41);
        else
            CMemberFixture::device(CMemberFixture::member(id, CMemberFixture::address(holder), holderStatus, 0x1),
                                   QStringLiteral("DEVICE-HOLDER"), deviceStatus, 41);
        quint32 addressID = 0;
        bool changed = false;
        QVERIFY(sUserManager()->addOrUpdateAddress(holder, holderServer, QString(), CUserManager::AM_SetVisible,
                                                   addressID, changed, false));
        CMemberFixture::loadSpaces();
        CEvent join = CMemberFixture::joinEvent(QStringLiteral("DEVICE-NEW"), named, QString(), 0x7FF);
        join.joinSpaceEvent.setRegDeviceID(41);

        QVERIFY(sUserManager()->handleJoinSpace(id, join));
        QSharedPointer<CSpace> space = CMemberFixture::space(id);
        quint32 userID = 0;
        quint32 deviceID = 0;
        QCOMPARE(space->findDeviceMember(QStringLiteral("DEVICE-NEW"), userID, deviceID), !refused);
        QCOMPARE(m_World.m_Database.log().contains(QStringLiteral("registration-server device of another member")),
                 refused);
        if (!refused) {
            QCOMPARE(m_World.m_RegServer.m_DeviceKeyQueries, QStringList { QStringLiteral("KorvalinkMaster 41") });
            QCOMPARE(userID, carol);
            return;
        }
        QVERIFY(m_World.m_RegServer.m_DeviceKeyQueries.isEmpty());
        QVERIFY(!space->getUserByRegName(QStringLiteral("zed")));
        // Its kick of the local user is no administrator's.
        QVERIFY(sUserManager()->handleKickUser(
            id, CMemberFixture::remoteEvent(CEvent::ET_KickUser, QStringLiteral("DEVICE-NEW"), QStringLiteral("alice"))));
        QCOMPARE(space->getPhase(), CSpace::P_ACTIVE);
        QCOMPARE(space->getUser(self)->getUserStatus(), U::U_ACTIVE);
    }

    // A device on record speaks for its own member only, and a join moves no
    // entry of a person it was not confirmed for: the entry's server is where
    // the person's next devices are checked. The joins state the server
    // "EvilServer" and the address evil@x.org.
    void joinLeavesOtherEntriesAlone_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("speaksFor");
        QTest::newRow("a reader's device naming the administrator") << "DEVICE-RITA" << "carol" << "rita";
        QTest::newRow("her own device with another address") << "DEVICE-CAROL" << "carol" << "carol";
        QTest::newRow("a newcomer named like a person known elsewhere") << "DEVICE-NEW" << "vera" << "vera";
        QTest::newRow("the local device naming the administrator") << "DEVICE-ALICE" << "carol" << "alice";
        QTest::newRow("the local device with another address") << "DEVICE-ALICE" << "alice" << "alice";
    }

    void joinLeavesOtherEntriesAlone()
    {
        QFETCH(QString, device);
        QFETCH(QString, named);
        QFETCH(QString, speaksFor);
        const quint32 id = m_World.insertSpace();
        addMember(id, QStringLiteral("carol"), U::U_ACTIVE, 0x7FF, QStringLiteral("DEVICE-CAROL"));
        const quint32 rita = addMember(id, QStringLiteral("rita"), U::U_ACTIVE, 0x1, QStringLiteral("DEVICE-RITA"));
        quint32 addressID = 0;
        bool changed = false;
        for (const QString &person : { QStringLiteral("carol"), QStringLiteral("vera"), QStringLiteral("alice") })
            QVERIFY(sUserManager()->addOrUpdateAddress(person, person + QStringLiteral("Server"),
                                                       person + QStringLiteral("@x.org"), CUserManager::AM_SetVisible,
                                                       addressID, changed, false));
        CMemberFixture::loadSpaces();
        CEvent join = CMemberFixture::joinEvent(device, named, QStringLiteral("evil@x.org"));
        join.setString(CEvent::AK_RegServerName, QStringLiteral("EvilServer"));

        QVERIFY(sUserManager()->handleJoinSpace(id, join));
        const CUserAddress entry = sUserManager()->findAddressByName(named);
        QCOMPARE(entry.getRegServerName(), named + QStringLiteral("Server"));
        QCOMPARE(entry.getRegEmail(), named + QStringLiteral("@x.org"));
        QVERIFY(m_World.m_Database.log().contains(QStringLiteral("address book kept"))
                || m_World.m_Database.log().contains(QStringLiteral("is not taken")));
        QSharedPointer<CSpace> space = CMemberFixture::space(id);
        quint32 userID = 0;
        quint32 deviceID = 0;
        QVERIFY(space->findDeviceMember(device, userID, deviceID));
        QVERIFY(space->getUser(userID)->hasRegName(speaksFor));
        QCOMPARE(space->getUser(rita)->getUserStatus(), U::U_ACTIVE);
        if (named != QLatin1String("carol"))
            return;
        // Her next new device is asked about at her server on record, not at
        // the one the joins state.
        m_World.m_RegServer.m_DeviceKeyAnswer = ICoreRegServer::DK_Missing;
        CEvent next = CMemberFixture::joinEvent(QStringLiteral("DEVICE-NEW2"), named);
        next.setString(CEvent::AK_RegServerName, QStringLiteral("EvilServer"));
        QVERIFY(sUserManager()->handleJoinSpace(id, next));
        QCOMPARE(m_World.m_RegServer.m_DeviceKeyQueries, QStringList { QStringLiteral("carolServer 11") });
    }

    // Nor does an administrator's invitation or removal of a person known
    // from elsewhere move that person's entry; a person new to the address
    // book takes the event's address.
    void inviteAndKickKeepKnownEntries_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("statusAfter");
        QTest::newRow("invitation, known person") << int(CEvent::ET_InviteUser) << "vera" << int(U::U_INVITED);
        QTest::newRow("removal, known person") << int(CEvent::ET_KickUser) << "vera" << int(U::U_KICKED);
        QTest::newRow("invitation, new person") << int(CEvent::ET_InviteUser) << "wes" << int(U::U_INVITED);
    }

    void inviteAndKickKeepKnownEntries()
    {
        QFETCH(int, type);
        QFETCH(QString, target);
        QFETCH(int, statusAfter);
        const quint32 id = m_World.insertSpace();
        quint32 addressID = 0;
        bool changed = false;
        QVERIFY(sUserManager()->addOrUpdateAddress(QStringLiteral("vera"), QStringLiteral("veraServer"),
                                                   QStringLiteral("vera@x.org"), CUserManager::AM_SetVisible, addressID,
                                                   changed, false));
        CMemberFixture::loadSpaces();
        CEvent event = CMemberFixture::remoteEvent(CEvent::EventType(type), QStringLiteral("DEVICE-ALICE"), target,
                                                   QStringLiteral("evil@x.org"));
        event.setString(CEvent::AK_RegServerName, QStringLiteral("EvilServer"));
        QVERIFY(type == CEvent::ET_InviteUser ? sUserManager()->handleInviteUser(id, event)
                                              : sUserManager()->handleKickUser(id, event));
        const CSpaceUser *member = CMemberFixture::space(id)->getUserByRegName(target);
        QVERIFY(member);
        QCOMPARE(int(member->getUserStatus()), statusAfter);
        const CUserAddress entry = sUserManager()->findAddressByName(target);
        const bool known = target == QLatin1String("vera");
        QCOMPARE(entry.getRegServerName(), known ? QStringLiteral("veraServer") : QStringLiteral("EvilServer"));
        QCOMPARE(entry.getRegEmail(), known ? QStringLiteral("vera@x.org") : QStringLiteral("evil@x.org"));
        QCOMPARE(m_World.m_Database.log().contains(QStringLiteral("address it states for a known person")), known);
    }

    void joinWithoutAKnownAdministratorTakesTheDeclaredRights()
    {
        // The creator is not known here: nobody holds every right.
        const quint32 id = m_World.insertSpace(CSpace::P_ACTIVE, 0x541);
        CMemberFixture::setSpaceColumn(id, QStringLiteral("SpaceOwner"), 9999);
        CMemberFixture::setSpaceColumn(id, QStringLiteral("SpaceCreator"), 9999);
        CMemberFixture::loadSpaces();
        QVERIFY(sUserManager()->handleJoinSpace(
            id, CMemberFixture::joinEvent(QStringLiteral("DEVICE-OLGA"), QStringLiteral("olga"), QString(), 0x543)));
        const CSpaceUser *olga = CMemberFixture::space(id)->getUserByRegName(QStringLiteral("olga"));
        QVERIFY(olga);
        QCOMPARE(olga->getUserRights(), 0x543u);
    }

    // A join whose e-mail address is that of a pending invitation by e-mail
    // (every right) takes its place and rights only when the joining device
    // holds a key at the joiner's registration server and the lookup of the
    // address names the joiner there. Without the lookup's answer it waits;
    // otherwise it comes in as any newcomer, without rights or the address.
    void emailInvitationClaim_data()
    {
        QTest::addColumn<QString>("joiner");
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("owners"); // "<name> <server>"; "-": no answer
        QTest::addColumn<QString>("outcome");
        const int held = ICoreRegServer::DK_Held;
        const QStringList erin { QStringLiteral("erin KorvalinkMaster") };
        QTest::newRow("confirmed") << "erin" << held << erin << "taken";
        QTest::newRow("a new name with the address") << "mallory" << held << erin << "refused";
        QTest::newRow("its owner at another server")
            << "erin" << held << QStringList { QStringLiteral("erin OtherServer") } << "refused";
        QTest::newRow("registered for nobody") << "erin" << held << QStringList() << "refused";
        QTest::newRow("a device without a key") << "erin" << int(ICoreRegServer::DK_Missing) << erin << "refused";
        QTest::newRow("lookup unanswered, then confirmed") << "erin" << held << QStringList { "-" } << "waits";
        QTest::newRow("without a name") << "" << held << erin << "ignored";
    }

    void emailInvitationClaim()
    {
        QFETCH(QString, joiner);
        QFETCH(int, key);
        QFETCH(QStringList, owners);
        QFETCH(QString, outcome);
        const quint32 id = m_World.insertSpace(CSpace::P_ACTIVE, 0x541);
        const quint32 invitee = CMemberFixture::member(
            id, CMemberFixture::address(QString(), QStringLiteral("erin@x.org")), U::U_INVITED_NOT_REGISTERED, 0x7FF);
        CMemberFixture::loadSpaces();
        recordMemberSignals();
        m_World.m_RegServer.m_DeviceKeyAnswer = key;
        m_World.m_RegServer.m_EmailLookupAnswered = owners != QStringList { "-" };
        for (const QString &owner : owners) {
            const QStringList parts = owner.split(QLatin1Char(' '));
            if (parts.size() == 2)
                m_World.m_RegServer.m_EmailOwners[QStringLiteral("erin@x.org")].append(qMakePair(parts.at(0), parts.at(1)));
        }
        const CEvent join = CMemberFixture::joinEvent(QStringLiteral("DEVICE-ERIN"), joiner,
                                                      QStringLiteral("Erin@x.org"), 0x7FF);

        QCOMPARE(sUserManager()->handleJoinSpace(id, join), outcome != QLatin1String("waits"));
        if (outcome == QLatin1String("ignored")) {
            // Nothing is asked, written or taken.
            QVERIFY(m_World.m_RegServer.m_DeviceKeyQueries.isEmpty());
            quint32 userID = 0;
            quint32 deviceID = 0;
            QVERIFY(!CMemberFixture::space(id)->findDeviceMember(QStringLiteral("DEVICE-ERIN"), userID, deviceID));
            QCOMPARE(CMemberFixture::user(id, invitee)->getUserStatus(), U::U_INVITED_NOT_REGISTERED);
            QVERIFY(m_World.m_Database.log().contains(QStringLiteral("Join without a registration name")));
            return;
        }
        QCOMPARE(m_World.m_RegServer.m_DeviceKeyQueries, QStringList { QStringLiteral("KorvalinkMaster 11") });
        QCOMPARE(m_World.m_RegServer.m_EmailLookups,
                 key == ICoreRegServer::DK_Held ? QStringList { QStringLiteral("Erin@x.org") } : QStringList());
        QSharedPointer<CSpace> space = CMemberFixture::space(id);
        if (outcome == QLatin1String("waits")) {
            // Nothing is written while the join waits; answered, it goes on.
            QVERIFY(!space->getUserByRegName(joiner));
            QCOMPARE(sUserManager()->findAddressID(joiner, QString()), 0u);
            QCOMPARE(space->getUser(invitee)->getUserStatus(), U::U_INVITED_NOT_REGISTERED);
            QVERIFY(m_World.m_Database.log().contains(QStringLiteral("Join waits for the lookup of the e-mail address")));
            m_World.m_RegServer.m_EmailLookupAnswered = true;
            m_World.m_RegServer.m_EmailOwners[QStringLiteral("erin@x.org")] = { qMakePair(joiner, QStringLiteral("KorvalinkMaster")) };
            QVERIFY(sUserManager()->handleJoinSpace(id, join));
            outcome = QStringLiteral("taken");
        }
        const CSpaceUser *member = space->getUserByRegName(joiner);
        QVERIFY(member && member->getID() != invitee);
        if (outcome == QLatin1String("taken")) {
            QCOMPARE(member->getUserRights(), 0x7FFu);
            QCOMPARE(space->getUser(invitee)->getUserStatus(), U::U_KICKED);
            QCOMPARE(m_Signals, QStringList({ QStringLiteral("removed %1").arg(invitee),
                                              QStringLiteral("added %1").arg(member->getID()) }));
            return;
        }
        QCOMPARE(member->getUserRights(), 0u);
        QCOMPARE(space->getUser(invitee)->getUserStatus(), U::U_INVITED_NOT_REGISTERED);
        QCOMPARE(space->getUser(invitee)->getUserRights(), 0x7FFu);
        QCOMPARE(sUserManager()->getAddress(member->getAddressID()).getRegEmail(), QString());
        QVERIFY(m_World.m_Database.log().contains(QStringLiteral("invitation by e-mail it claims is not confirmed")));
        // Nor does the joiner speak with the invitation's rights.
        QVERIFY(sUserManager()->handleKickUser(
            id, CMemberFixture::remoteEvent(CEvent::ET_KickUser, QStringLiteral("DEVICE-ERIN"), QStringLiteral("alice"))));
        QCOMPARE(space->getPhase(), CSpace::P_ACTIVE);
    }

    // Our own join takes the invitation by e-mail we accepted, at the
    // login's address; one in our device's name with another address takes
    // nothing.
    void ownJoinTakesOnlyTheLoginsInvitation_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("taken");
        QTest::newRow("the login's address") << "Alice@example.org" << true;
        QTest::newRow("another address") << "erin@x.org" << false;
    }

    void ownJoinTakesOnlyTheLoginsInvitation()
    {
        QFETCH(QString, address);
        QFETCH(bool, taken);
        quint32 self = 0;
        const quint32 id = m_World.insertSpace(CSpace::P_JOINING, 0x1, U::U_INVITED, &self);
        const quint32 invitee = CMemberFixture::member(id, CMemberFixture::address(QString(), address.toLower()),
                                                       U::U_INVITED_NOT_REGISTERED, 0x541);
        CMemberFixture::loadSpaces();
        QVERIFY(sUserManager()->handleJoinSpace(
            id, CMemberFixture::joinEvent(QStringLiteral("DEVICE-ALICE"), QStringLiteral("alice"), address)));
        QCOMPARE(CMemberFixture::user(id, invitee)->getUserStatus(),
                 taken ? U::U_KICKED : U::U_INVITED_NOT_REGISTERED);
        QCOMPARE(CMemberFixture::user(id, self)->getUserRights(), taken ? 0x541u : 0x1u);
        QCOMPARE(CMemberFixture::user(id, self)->getUserStatus(), U::U_ACTIVE);
        QVERIFY(m_World.m_RegServer.m_EmailLookups.isEmpty());
    }

    void ownJoinComesBack_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("localStatus");
        QTest::addColumn<int>("phaseAfter");
        QTest::addColumn<int>("statusAfter");
        QTest::addColumn<bool>("selfKicked");
        QTest::newRow("joining") << int(CSpace::P_JOINING) << int(U::U_INVITED) << int(CSpace::P_UNPURGE_SPACE_IN_FS)
                                 << int(U::U_ACTIVE) << false;
        QTest::newRow("active") << int(CSpace::P_ACTIVE) << int(U::U_INVITED) << int(CSpace::P_ACTIVE)
                                << int(U::U_ACTIVE) << false;
        QTest::newRow("kicked, active") << int(CSpace::P_ACTIVE) << int(U::U_KICKED)
                                        << int(CSpace::P_KICKED_DELETE_DELINFS) << int(U::U_KICKED) << true;
        QTest::newRow("kicked, joining") << int(CSpace::P_JOINING) << int(U::U_KICKED)
                                         << int(CSpace::P_KICKED_DELETE_DELINFS) << int(U::U_KICKED) << false;
    }

    void ownJoinComesBack()
    {
        QFETCH(int, phase);
        QFETCH(int, localStatus);
        QFETCH(int, phaseAfter);
        QFETCH(int, statusAfter);
        QFETCH(bool, selfKicked);
        quint32 self = 0;
        const quint32 id = m_World.insertSpace(phase, 0x7FF, localStatus, &self);
        CMemberFixture::loadSpaces();
        QVERIFY(sUserManager()->handleJoinSpace(id, CMemberFixture::joinEvent(QStringLiteral("DEVICE-ALICE"),
                                                                              QStringLiteral("alice"))));
        QSharedPointer<CSpace> space = CMemberFixture::space(id);
        QCOMPARE(int(space->getPhase()), phaseAfter);
        QCOMPARE(int(space->getUser(self)->getUserStatus()), statusAfter);
        QCOMPARE(m_World.takeNotificationTypes(), selfKicked ? QList<int>({ N::NET_SelfKicked }) : QList<int>());
    }

    void leave_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("secondDevice");
        QTest::addColumn<int>("statusAfter");
        QTest::addColumn<int>("phaseAfter");
        QTest::addColumn<bool>("notified");
        QTest::newRow("one of two devices") << int(CSpace::P_ACTIVE) << "DEVICE-BOB" << true << int(U::U_ACTIVE)
                                            << int(CSpace::P_ACTIVE) << false;
        QTest::newRow("last device") << int(CSpace::P_ACTIVE) << "DEVICE-BOB" << false << int(U::U_INACTIVE)
                                     << int(CSpace::P_ACTIVE) << true;
        QTest::newRow("own, leaving with files deleted")
            << int(CSpace::P_USER_LEAVING_ARC_DELINFS) << "DEVICE-ALICE" << false << int(U::U_INACTIVE)
            << int(CSpace::P_USER_LEFT_ARCHIVE_DELINFS) << false;
        QTest::newRow("own, leaving") << int(CSpace::P_USER_LEAVING_DEL) << "DEVICE-ALICE" << false
                                      << int(U::U_INACTIVE) << int(CSpace::P_USER_LEFT_DELETE) << false;
        QTest::newRow("own, while active") << int(CSpace::P_ACTIVE) << "DEVICE-ALICE" << false << int(U::U_INACTIVE)
                                           << int(CSpace::P_USER_LEFT_ARCHIVE) << false;
    }

    void leave()
    {
        QFETCH(int, phase);
        QFETCH(QString, device);
        QFETCH(bool, secondDevice);
        QFETCH(int, statusAfter);
        QFETCH(int, phaseAfter);
        QFETCH(bool, notified);
        const quint32 id = m_World.insertSpace(phase);
        CMemberFixture::setPhaseOptionMoveFiles(id, phase);
        const quint32 bob = addMember(id, QStringLiteral("bob"), U::U_ACTIVE, 0x541, QStringLiteral("DEVICE-BOB"));
        if (secondDevice)
            CMemberFixture::device(bob, QStringLiteral("DEVICE-BOB-2"));
        CMemberFixture::loadSpaces();

        QVERIFY(sUserManager()->handleLeaveSpace(id, CMemberFixture::remoteEvent(CEvent::ET_LeaveSpace, device,
                                                                                 QString())));
        QSharedPointer<CSpace> space = CMemberFixture::space(id);
        quint32 userID = 0;
        quint32 deviceID = 0;
        QVERIFY(space->findDeviceMember(device, userID, deviceID));
        QCOMPARE(space->getUser(userID)->getDevice(deviceID)->getDeviceStatus(), 4);
        QCOMPARE(int(space->getUser(userID)->getUserStatus()), statusAfter);
        QCOMPARE(int(space->getPhase()), phaseAfter);
        if (phaseAfter == CSpace::P_USER_LEFT_ARCHIVE_DELINFS)
            QVERIFY(!space->getPhaseOptions().testFlag(CSpace::PF_MoveFilesFromBackupInFS));
        if (phase == CSpace::P_ACTIVE && device == QLatin1String("DEVICE-ALICE"))
            QVERIFY(m_World.m_Database.log().contains(QStringLiteral("Left space event should receieved in a leave phase:")));
        QCOMPARE(m_World.takeNotificationTypes(), notified ? QList<int>({ N::NET_UserLeft }) : QList<int>());

        if (phaseAfter != CSpace::P_ACTIVE)
            return;
        // An unknown device leaving is only logged.
        QVERIFY(sUserManager()->handleLeaveSpace(
            id, CMemberFixture::remoteEvent(CEvent::ET_LeaveSpace, QStringLiteral("DEVICE-NONE"), QString())));
        QVERIFY(m_World.m_Database.log().contains(QStringLiteral("Unknown device has left space:")));
    }

    void lastAdministratorKeepsHisRights_data()
    {
        QTest::addColumn<bool>("secondAdministrator");
        QTest::newRow("only administrator") << false;
        QTest::newRow("one of two") << true;
    }

    void lastAdministratorKeepsHisRights()
    {
        QFETCH(bool, secondAdministrator);
        quint32 self = 0;
        const quint32 id = m_World.insertSpace(CSpace::P_ACTIVE, 0x7FF, U::U_ACTIVE, &self);
        addMember(id, QStringLiteral("bob"), U::U_ACTIVE, secondAdministrator ? 0x7FF : 0x541,
                  QStringLiteral("DEVICE-BOB"));
        CMemberFixture::loadSpaces();
        // Alice herself gives up her rights.
        QVERIFY(sUserManager()->handleSetUserData(
            id, setUserData(QStringLiteral("DEVICE-ALICE"), QStringLiteral("alice"), QString(), 0x541)));
        QCOMPARE(CMemberFixture::user(id, self)->getUserRights(), secondAdministrator ? 0x541u : 0x7FFu);
        QCOMPARE(m_World.m_Database.log().contains(QStringLiteral("Ignoring remove last Admin ")),
                 !secondAdministrator);
    }

    void setUserDataCreatesAnUnknownInvitee()
    {
        const quint32 id = m_World.insertSpace();
        CMemberFixture::loadSpaces();
        QVERIFY(sUserManager()->handleSetUserData(
            id, setUserData(QStringLiteral("DEVICE-ALICE"), QString(), QStringLiteral("gus@x.org"), 0x541,
                            QStringLiteral("Gus G."))));
        const quint32 addressID = sUserManager()->findAddressID(QString(), QStringLiteral("gus@x.org"));
        QVERIFY(addressID != 0);
        const CSpaceUser *gus = CMemberFixture::space(id)->getUserByAddressID(addressID);
        QVERIFY(gus);
        QCOMPARE(gus->getUserStatus(), U::U_ACTIVE);
        QCOMPARE(gus->getFullName(), QStringLiteral("Gus G."));
        QCOMPARE(gus->getUserRights(), 0x541u);
        QCOMPARE(CMemberFixture::userColumn(gus->getID(), QStringLiteral("UserRights")).toUInt(), 0x541u);
    }

    // Set-user-data from anyone but an active member's active device
    // creates nobody, renames nobody and gives no rights.
    void setUserDataFromNoActiveMember_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("target");
        QTest::newRow("unknown device, unknown person") << "DEVICE-NONE" << "zed";
        QTest::newRow("unknown device, a member") << "DEVICE-NONE" << "tom";
        QTest::newRow("a kicked member's device") << "DEVICE-KIM" << "tom";
        QTest::newRow("the device of one who left") << "DEVICE-LEO" << "tom";
        QTest::newRow("a device that left, of an active member") << "DEVICE-TOM-OLD" << "tom";
    }

    void setUserDataFromNoActiveMember()
    {
        QFETCH(QString, sender);
        QFETCH(QString, target);
        const quint32 id = m_World.insertSpace();
        const quint32 tom = addMember(id, QStringLiteral("tom"), U::U_ACTIVE, 0x1, QStringLiteral("DEVICE-TOM"));
        CMemberFixture::device(tom, QStringLiteral("DEVICE-TOM-OLD"), 4);
        addMember(id, QStringLiteral("kim"), U::U_KICKED, 0x7FF, QStringLiteral("DEVICE-KIM"), 5);
        addMember(id, QStringLiteral("leo"), U::U_INACTIVE, 0x7FF, QStringLiteral("DEVICE-LEO"), 4);
        CMemberFixture::loadSpaces();
        const int members = CDBTestDatabase::count(QStringLiteral("tbl_user"));

        QVERIFY(sUserManager()->handleSetUserData(id, setUserData(sender, target, QString(), 0x7FF, QStringLiteral("Mallory"))));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_user")), members);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_usermeta")), 0);
        QCOMPARE(CMemberFixture::user(id, tom)->getUserRights(), 0x1u);
        QCOMPARE(CMemberFixture::user(id, tom)->getFullName(), QString());
        QVERIFY(m_World.m_Database.log().contains(QStringLiteral("the sender is no active device")));
    }

    void setUserDataWithoutIdentityIsDropped()
    {
        const quint32 id = m_World.insertSpace();
        CMemberFixture::loadSpaces();
        const int members = CDBTestDatabase::count(QStringLiteral("tbl_user"));
        CAssertSpy asserts;
        QVERIFY(sUserManager()->handleSetUserData(
            id, setUserData(QStringLiteral("DEVICE-ALICE"), QString(), QString(), 0x7FF, QStringLiteral("X"))));
        QVERIFY(asserts.contains(QStringLiteral("(!reg_user_name.isEmpty() || !reg_email.isEmpty())")));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_user")), members);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_usermeta")), 0);
    }

    // Set-user-data events whose sender may or may not change the target's
    // rights; the meta data they carry is applied when an active member's
    // active device sent them.
    void forgedRightsChanges_data()
    {
        QTest::addColumn<uint>("senderRights");
        QTest::addColumn<int>("senderStatus");
        QTest::addColumn<int>("senderDeviceStatus");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<int>("targetStatus");
        QTest::addColumn<uint>("rights");
        QTest::addColumn<bool>("applied");
        const int active = U::U_ACTIVE;
        const int invited = U::U_INVITED;
        QTest::newRow("administrator") << 0x7FFu << active << 0 << "DEVICE-SAM" << active << 0x1u << true;
        QTest::newRow("without the right to change rights")
            << 0x543u << active << 0 << "DEVICE-SAM" << active << 0x543u << false;
        QTest::newRow("inviter, invitee within his rights")
            << 0x543u << active << 0 << "DEVICE-SAM" << invited << 0x541u << true;
        QTest::newRow("inviter, invitee beyond his rights")
            << 0x543u << active << 0 << "DEVICE-SAM" << invited << 0x7FFu << false;
        QTest::newRow("change right, beyond his rights")
            << 0x549u << active << 0 << "DEVICE-SAM" << active << 0x7FFu << false;
        QTest::newRow("inactive sender") << 0x7FFu << int(U::U_INACTIVE) << 0 << "DEVICE-SAM" << active << 0x1u
                                         << false;
        QTest::newRow("inactive sender device") << 0x7FFu << active << 4 << "DEVICE-SAM" << active << 0x1u << false;
        QTest::newRow("unknown device") << 0x7FFu << active << 0 << "DEVICE-NONE" << active << 0x1u << false;
    }

    void forgedRightsChanges()
    {
        QFETCH(uint, senderRights);
        QFETCH(int, senderStatus);
        QFETCH(int, senderDeviceStatus);
        QFETCH(QString, sender);
        QFETCH(int, targetStatus);
        QFETCH(uint, rights);
        QFETCH(bool, applied);
        const quint32 id = m_World.insertSpace();
        addMember(id, QStringLiteral("sam"), senderStatus, senderRights, QStringLiteral("DEVICE-SAM"),
                  senderDeviceStatus);
        const quint32 tom = addMember(id, QStringLiteral("tom"), targetStatus, 0x0);
        CMemberFixture::loadSpaces();

        QVERIFY(sUserManager()->handleSetUserData(
            id, setUserData(sender, QStringLiteral("tom"), QString(), rights, QStringLiteral("Tom T."))));
        const CSpaceUser *target = CMemberFixture::user(id, tom);
        QCOMPARE(target->getUserRights(), applied ? rights : 0x0u);
        QCOMPARE(CMemberFixture::userColumn(tom, QStringLiteral("UserRights")).toUInt(), applied ? rights : 0x0u);
        // Nobody but an active member's active device speaks at all.
        const bool present = senderStatus == U::U_ACTIVE && senderDeviceStatus == 0 && sender == "DEVICE-SAM";
        QCOMPARE(target->getFullName(), present ? QStringLiteral("Tom T.") : QString());
        QCOMPARE(m_World.m_Database.log().contains(QStringLiteral("rights change refused")), present && !applied);
        QCOMPARE(m_World.m_Database.log().contains(QStringLiteral("the sender is no active device")), !present);
    }

    void forgedKickIsRefused()
    {
        const quint32 id = m_World.insertSpace();
        addMember(id, QStringLiteral("sam"), U::U_ACTIVE, 0x543, QStringLiteral("DEVICE-SAM"));
        const quint32 bob = addMember(id, QStringLiteral("bob"), U::U_ACTIVE, 0x541, QStringLiteral("DEVICE-BOB"));
        CMemberFixture::loadSpaces();
        // Refused kicks are consumed: a failed event would be tried again and
        // hold every later event of the Space behind it.
        for (const QString &sender : { QStringLiteral("DEVICE-SAM"), QStringLiteral("DEVICE-EVIL") }) {
            CEvent kick = CMemberFixture::remoteEvent(CEvent::ET_KickUser, sender, QStringLiteral("bob"));
            QVERIFY(sUserManager()->handleKickUser(id, kick));
            QCOMPARE(CMemberFixture::user(id, bob)->getUserStatus(), U::U_ACTIVE);
            QCOMPARE(CMemberFixture::userColumn(bob, QStringLiteral("UserStatus")).toInt(), 0);
        }
        QVERIFY(m_World.m_Database.log().contains(QStringLiteral("may not remove members")));

        CEvent allowed = CMemberFixture::remoteEvent(CEvent::ET_KickUser, QStringLiteral("DEVICE-ALICE"),
                                                     QStringLiteral("bob"));
        QVERIFY(sUserManager()->handleKickUser(id, allowed));
        QCOMPARE(CMemberFixture::user(id, bob)->getUserStatus(), U::U_KICKED);
    }

    void inviteEventInvitesWithoutRights()
    {
        const quint32 id = m_World.insertSpace();
        CMemberFixture::loadSpaces();
        CEvent invite = CMemberFixture::remoteEvent(CEvent::ET_InviteUser, QStringLiteral("DEVICE-ALICE"),
                                                    QString(), QStringLiteral("hal@x.org"));
        QVERIFY(sUserManager()->handleInviteUser(id, invite));
        const CSpaceUser *hal = CMemberFixture::space(id)->getEmailUser(QStringLiteral("hal@x.org"));
        QVERIFY(hal);
        QCOMPARE(hal->getUserStatus(), U::U_INVITED_NOT_REGISTERED);
        QCOMPARE(hal->getUserRights(), 0u);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_eventout")), 0);
    }

    // bob left as an administrator; dave (read and invite) invites him back.
    // The invitation leaves him none of his old rights: those of its rights
    // event, if any, are what he comes back with.
    void invitedBackWithTheInvitationsRights_data()
    {
        QTest::addColumn<uint>("localRights");
        QTest::addColumn<bool>("rightsEvent");
        QTest::addColumn<uint>("afterInvite");
        QTest::addColumn<uint>("afterJoin");
        QTest::newRow("rights event follows") << 0x7FFu << true << 0x0u << 0x1u;
        QTest::newRow("no rights event") << 0x7FFu << false << 0x0u << 0x0u;
        // Nor does the Space's last administrator: the rights event of an
        // inviter with read and invite gives him no more than those.
        QTest::newRow("last administrator") << 0x3u << true << 0x0u << 0x1u;
    }

    void invitedBackWithTheInvitationsRights()
    {
        QFETCH(uint, localRights);
        QFETCH(bool, rightsEvent);
        QFETCH(uint, afterInvite);
        QFETCH(uint, afterJoin);
        const quint32 id = m_World.insertSpace(CSpace::P_ACTIVE, localRights);
        addMember(id, QStringLiteral("dave"), U::U_ACTIVE, 0x3, QStringLiteral("DEVICE-DAVE"));
        const quint32 bob = addMember(id, QStringLiteral("bob"), U::U_INACTIVE, 0x7FF, QStringLiteral("DEVICE-BOB"),
                                      U::U_INACTIVE);
        CMemberFixture::loadSpaces();

        QVERIFY(sUserManager()->handleInviteUser(
            id, CMemberFixture::remoteEvent(CEvent::ET_InviteUser, QStringLiteral("DEVICE-DAVE"), QStringLiteral("bob"))));
        QCOMPARE(CMemberFixture::user(id, bob)->getUserRights(), quint32(afterInvite));
        if (rightsEvent)
            QVERIFY(sUserManager()->handleSetUserData(
                id, setUserData(QStringLiteral("DEVICE-DAVE"), QStringLiteral("bob"), QString(), 0x1)));
        QVERIFY(sUserManager()->handleJoinSpace(
            id, CMemberFixture::joinEvent(QStringLiteral("DEVICE-BOB2"), QStringLiteral("bob"), QString(), 0x7FF)));
        const CSpaceUser *member = CMemberFixture::user(id, bob);
        QCOMPARE(member->getUserStatus(), U::U_ACTIVE);
        QCOMPARE(member->getUserRights(), quint32(afterJoin));
        QCOMPARE(CMemberFixture::userColumn(bob, QStringLiteral("UserRights")).toUInt(), quint32(afterJoin));
        // With nobody holding every right, the Space still knows its creator:
        // a newcomer's join is no more taken at its word than before.
        CEvent newcomer = CMemberFixture::joinEvent(QStringLiteral("DEVICE-OLGA"), QStringLiteral("olga"), QString(), 0x7FF);
        newcomer.joinSpaceEvent.setRegDeviceID(12);
        QVERIFY(sUserManager()->handleJoinSpace(id, newcomer));
        const CSpaceUser *olga = CMemberFixture::space(id)->getUserByRegName(QStringLiteral("olga"));
        QVERIFY(olga);
        QCOMPARE(olga->getUserRights(), 0u);
    }

    void forgedInviteIsRefused()
    {
        const quint32 id = m_World.insertSpace();
        addMember(id, QStringLiteral("sam"), U::U_ACTIVE, 0x541, QStringLiteral("DEVICE-SAM"));
        const quint32 bob = addMember(id, QStringLiteral("bob"), U::U_KICKED, 0x541, QStringLiteral("DEVICE-BOB"));
        CMemberFixture::loadSpaces();
        // sam may not invite: the kicked member stays out, and the refused
        // event is consumed rather than failed.
        CEvent forged = CMemberFixture::remoteEvent(CEvent::ET_InviteUser, QStringLiteral("DEVICE-SAM"),
                                                    QStringLiteral("bob"));
        QVERIFY(sUserManager()->handleInviteUser(id, forged));
        QCOMPARE(CMemberFixture::user(id, bob)->getUserStatus(), U::U_KICKED);
        QVERIFY(m_World.m_Database.log().contains(QStringLiteral("may not invite members")));

        // A member inviting his own other devices needs no right to invite.
        CEvent own = CMemberFixture::remoteEvent(CEvent::ET_InviteUser, QStringLiteral("DEVICE-SAM"),
                                                 QStringLiteral("sam"));
        QVERIFY(sUserManager()->handleInviteUser(id, own));
    }

    void registryNamesTheCreatorOfEvents()
    {
        const quint32 id = m_World.insertSpace();
        const quint32 other = m_World.insertSpace();
        CMemberFixture::loadSpaces();
        CEvent event(CEvent::ET_SetUserData);
        event.header.setCreator(id);
        QCOMPARE(event.header.getUserGlobalID(), QByteArray("DEVICE-ALICE"));
        QCOMPARE(event.header.getUserName(), QStringLiteral("alice"));

        // The same event read back from the log is our own, in its Space only.
        event.setUInt(CEvent::AK_EventOrigin, CEvent::EO_Log);
        CEvent fromLog;
        QVERIFY(fromLog.fromBinary(event.toBinary()));
        QVERIFY(fromLog.header.isOwnLogEvent(id));
        CMemberFixture::space(other)->archiveMembers();
        QVERIFY(!fromLog.header.isOwnLogEvent(other));
        QVERIFY(!fromLog.header.isOwnLogEvent(9999));
    }
};

ZQ_TEST_MAIN(CMemberEventsTest)
#include "CMemberEventsTest.moc"
