#include <QtTest>

#include "CMemberTestSupport.h"
#include "CTestEnvironment.h"

// Every member-changing event of the Space log from every kind of sender,
// with what comes of it: applied, refused (and logged), or waiting for the
// registration server's answer.
//
// The Space: the local user alice (0x541), carol (administrator, device 31),
// rita (read, device 41), kim (kicked, device 51 kicked with him, still
// holding the Space key), tom (0x541, the target of rights and user data)
// and a pending invitation by e-mail to erin@x.org with every right. The
// test registration server holds the keys of devices 62 and 91 at
// KorvalinkMaster and 71 at OtherServer, and leaves the lookup of
// erin@x.org unanswered. A sender new to the Space joins first: its join is
// the "join" cell.
class CMemberEventMatrixTest : public QObject
{
    Q_OBJECT

    CMemberFixture m_World;

    using U = CSpaceUser;

    struct CSender
    {
        QString device;
        QString named; // whom its join names
        QString server; // the server its join states
        QString email; // the e-mail address its join states
        quint32 regDeviceID = 0;
        bool new_ = false; // joins first
    };

    static CSender sender(const QString &kind)
    {
        const QString home = QStringLiteral("KorvalinkMaster");
        if (kind == QLatin1String("administrator"))
            return { QStringLiteral("DEVICE-CAROL"), QStringLiteral("carol"), home, QString(), 31, false };
        if (kind == QLatin1String("reader"))
            return { QStringLiteral("DEVICE-RITA"), QStringLiteral("rita"), home, QString(), 41, false };
        if (kind == QLatin1String("kicked, kept the key"))
            return { QStringLiteral("DEVICE-KIM"), QStringLiteral("kim"), home, QString(), 51, false };
        if (kind == QLatin1String("new device of a member, key held"))
            return { QStringLiteral("DEVICE-NEW"), QStringLiteral("carol"), home, QString(), 62, true };
        if (kind == QLatin1String("another member's device id"))
            return { QStringLiteral("DEVICE-TWIN"), QStringLiteral("carol"), home, QString(), 41, true };
        if (kind == QLatin1String("unknown device"))
            return { QStringLiteral("DEVICE-NONE"), QStringLiteral("carol"), home, QString(), 99, true };
        // rita's own device, whose join names the administrator.
        if (kind == QLatin1String("forged name"))
            return { QStringLiteral("DEVICE-RITA"), QStringLiteral("carol"), home, QString(), 41, true };
        // A new name with the address of the pending invitation.
        if (kind == QLatin1String("forged e-mail"))
            return { QStringLiteral("DEVICE-ZED"), QStringLiteral("zed"), home, QStringLiteral("erin@x.org"), 91,
                     true };
        return { QStringLiteral("DEVICE-OTHER"), QStringLiteral("carol"), QStringLiteral("OtherServer"), QString(), 71,
                 true };
    }

    static CEvent joinOf(const CSender &from)
    {
        CEvent join = CMemberFixture::joinEvent(from.device, from.named, from.email, 0x7FF);
        join.setString(CEvent::AK_RegServerName, from.server);
        join.joinSpaceEvent.setRegDeviceID(from.regDeviceID);
        return join;
    }

    static quint32 member(quint32 spaceID, const QString &name, int status, quint32 rights, const QString &device,
                          int deviceStatus, quint32 regDeviceID)
    {
        const quint32 id = CMemberFixture::member(
            spaceID, CMemberFixture::address(name, name + QStringLiteral("@x.org")), status, rights);
        CMemberFixture::device(id, device, deviceStatus, regDeviceID);
        return id;
    }

    // Whether the event took effect.
    bool tookEffect(quint32 spaceID, const QString &event, const CSender &from) const
    {
        QSharedPointer<CSpace> space = CMemberFixture::space(spaceID);
        quint32 userID = 0;
        quint32 deviceID = 0;
        const bool known = space->findDeviceMember(from.device, userID, deviceID);
        const CSpaceUser *speaker = known ? space->getUser(userID) : nullptr;
        const CUserDevice *device = speaker ? speaker->getDevice(deviceID) : nullptr;
        if (event == QLatin1String("join"))
            return speaker && speaker->hasRegName(from.named) && speaker->getUserStatus() == U::U_ACTIVE
                && device->getDeviceStatus() == 0;
        if (event == QLatin1String("invite")) {
            const CSpaceUser *ned = space->getUserByRegName(QStringLiteral("ned"));
            return ned && ned->getUserStatus() == U::U_INVITED;
        }
        if (event == QLatin1String("kick"))
            return space->getUser(space->getLocalUser())->getUserStatus() == U::U_KICKED;
        if (event == QLatin1String("leave"))
            return device && device->getDeviceStatus() == 4;
        const CSpaceUser *tom = space->getUserByRegName(QStringLiteral("tom"));
        if (event == QLatin1String("set rights"))
            return tom->getUserRights() == 0x1;
        if (event == QLatin1String("set user data"))
            return tom->getFullName() == QLatin1String("Tom X");
        const CUserAddress carol = sUserManager()->findAddressByName(QStringLiteral("carol"));
        return carol.getRegServerName() != QLatin1String("KorvalinkMaster")
            || carol.getRegEmail() != QLatin1String("carol@x.org");
    }

    static CEvent eventOf(const QString &event, const CSender &from)
    {
        if (event == QLatin1String("join"))
            return joinOf(from);
        if (event == QLatin1String("invite"))
            return CMemberFixture::remoteEvent(CEvent::ET_InviteUser, from.device, QStringLiteral("ned"));
        if (event == QLatin1String("kick"))
            return CMemberFixture::remoteEvent(CEvent::ET_KickUser, from.device, QStringLiteral("alice"));
        if (event == QLatin1String("leave"))
            return CMemberFixture::remoteEvent(CEvent::ET_LeaveSpace, from.device, QString());
        CEvent data = CMemberFixture::remoteEvent(CEvent::ET_SetUserData, from.device, QStringLiteral("tom"));
        if (event == QLatin1String("set rights"))
            data.setUserDataEvent.setUserRights(0x1);
        if (event == QLatin1String("set user data"))
            data.setMetaData(CEvent::AK_UserMetaData,
                             CMetaData(QStringLiteral("com.korvalink.name"), QStringLiteral("Tom X")));
        if (event != QLatin1String("set address"))
            return data;
        // A join naming the administrator with another server and address.
        CSender claim = from;
        claim.named = QStringLiteral("carol");
        claim.server = QStringLiteral("OtherServer");
        claim.email = QStringLiteral("evil@x.org");
        return joinOf(claim);
    }

    static bool handle(quint32 spaceID, const CEvent &event)
    {
        switch (event.getEventType()) {
        case CEvent::ET_JoinSpace:
            return sUserManager()->handleJoinSpace(spaceID, event);
        case CEvent::ET_InviteUser:
            return sUserManager()->handleInviteUser(spaceID, event);
        case CEvent::ET_KickUser:
            return sUserManager()->handleKickUser(spaceID, event);
        case CEvent::ET_LeaveSpace:
            return sUserManager()->handleLeaveSpace(spaceID, event);
        default:
            return sUserManager()->handleSetUserData(spaceID, event);
        }
    }

private slots:
    void init() { QVERIFY(m_World.setUp()); }
    void cleanup() { m_World.tearDown(); }

    void memberEvents_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("outcome"); // "applied", "waits", or what the refusal logs
        const QStringList events { "join", "invite", "kick", "leave", "set rights", "set user data", "set address" };
        const char *const a = "applied";
        const char *const mayNotInvite = "may not invite members";
        const char *const mayNotKick = "may not remove members";
        const char *const absent = "the sender is no active device";
        const char *const unknownLeaves = "Unknown device has left space:";
        const char *const kept = "address book kept";
        const char *const noKey = "without a key at his registration server";
        const char *const twin = "registration-server device of another member";
        const struct {
            const char *kind;
            const char *cells[7];
        } rows[] = {
            { "administrator", { a, a, a, a, a, a, kept } },
            { "reader", { a, mayNotInvite, mayNotKick, a, "rights change refused", a, kept } },
            { "kicked, kept the key",
              { "Kicked user trying to join", mayNotInvite, mayNotKick, "Kicked device leaving", absent, absent,
                kept } },
            { "new device of a member, key held", { a, a, a, a, a, a, kept } },
            { "another member's device id", { twin, mayNotInvite, mayNotKick, unknownLeaves, absent, absent, twin } },
            { "unknown device", { noKey, mayNotInvite, mayNotKick, unknownLeaves, absent, absent, noKey } },
            { "forged name", { kept, mayNotInvite, mayNotKick, a, "rights change refused", a, kept } },
            // Its own key at the administrator's server passes for hers: the
            // one limit of the key question, which keeps her entry still.
            { "forged e-mail",
              { "waits", mayNotInvite, mayNotKick, unknownLeaves, absent, absent,
                "address it states for a known person" } },
            { "another registration server",
              { noKey, mayNotInvite, mayNotKick, unknownLeaves, absent, absent, noKey } },
        };
        for (const auto &row : rows) {
            for (int i = 0; i < events.size(); ++i)
                QTest::newRow(qPrintable(QStringLiteral("%1 / %2").arg(QLatin1String(row.kind), events.at(i))))
                    << QString::fromLatin1(row.kind) << events.at(i) << QString::fromLatin1(row.cells[i]);
        }
    }

    void memberEvents()
    {
        QFETCH(QString, kind);
        QFETCH(QString, event);
        QFETCH(QString, outcome);
        const quint32 id = m_World.insertSpace(CSpace::P_ACTIVE, 0x541);
        member(id, QStringLiteral("carol"), U::U_ACTIVE, 0x7FF, QStringLiteral("DEVICE-CAROL"), 0, 31);
        member(id, QStringLiteral("rita"), U::U_ACTIVE, 0x1, QStringLiteral("DEVICE-RITA"), 0, 41);
        member(id, QStringLiteral("kim"), U::U_KICKED, 0x7FF, QStringLiteral("DEVICE-KIM"), 5, 51);
        member(id, QStringLiteral("tom"), U::U_ACTIVE, 0x541, QStringLiteral("DEVICE-TOM"), 0, 81);
        CMemberFixture::member(id, CMemberFixture::address(QString(), QStringLiteral("erin@x.org")),
                               U::U_INVITED_NOT_REGISTERED, 0x7FF);
        CMemberFixture::loadSpaces();
        CFakeRegServer &regServer = m_World.m_RegServer;
        regServer.m_DeviceKeyAnswer = ICoreRegServer::DK_Missing;
        regServer.m_DeviceKeyAnswers = { { QStringLiteral("KorvalinkMaster 62"), ICoreRegServer::DK_Held },
                                         { QStringLiteral("KorvalinkMaster 91"), ICoreRegServer::DK_Held },
                                         { QStringLiteral("OtherServer 71"), ICoreRegServer::DK_Held } };
        regServer.m_EmailLookupAnswered = false;
        const CSender from = sender(kind);
        if (from.new_ && event != QLatin1String("join"))
            handle(id, joinOf(from));
        m_World.m_Database.log().clear();

        const bool done = handle(id, eventOf(event, from));
        QCOMPARE(done, outcome != QLatin1String("waits"));
        QCOMPARE(tookEffect(id, event, from), outcome == QLatin1String("applied"));
        if (outcome == QLatin1String("applied") || outcome == QLatin1String("waits"))
            return;
        const QStringList logged = m_World.m_Database.log().lines();
        QVERIFY2(!logged.filter(outcome).isEmpty(), qPrintable(logged.join(QLatin1Char('\n'))));
    }
};

ZQ_TEST_MAIN(CMemberEventMatrixTest)
#include "CMemberEventMatrixTest.moc"
