#include <QSignalSpy>
#include <QtTest>

#include "../core/CMemberTestSupport.h"
#include "CTestEnvironment.h"
#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegServerPollerTask.h"
#include "core/CNotificationEvent.h"
#include "core/CServer.h"
#include "core/CServerIterator.h"
#include "cryptography/CStaticKeyCrypter.h"

namespace {

// The poller with the message box replaced: a handled message is recorded
// as deleted instead of being deleted at the server.
class CBoxlessPoller : public CRegServerPollerTask
{
public:
    CBoxlessPoller() : CRegServerPollerTask(sRegServer()) {}
    bool acknowledgeMessage(int messageID) override
    {
        m_Deleted.append(messageID);
        return true;
    }
    QList<int> m_Deleted;
};

QString element(const char *name, const QString &value)
{
    return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(name), value.toHtmlEscaped());
}

QString armoured(const QString &body)
{
    QString text;
    CRegServer::armourDocument(body, text);
    return text;
}

QString invitationBody(int command, const QByteArray &globalSpaceID, const QString &spaceKey = QStringLiteral("key"),
                       const QString &regServer = QStringLiteral("KorvalinkMaster"))
{
    return element("Command", QString::number(command)) + element("UserName", QStringLiteral("bob"))
        + element("RegServerName", regServer) + element("GlobalSpaceID", QString::fromLatin1(globalSpaceID))
        + element("SpaceName", QStringLiteral("Shared")) + element("SpaceURL", QStringLiteral("https://h/s"))
        + element("SpaceKey", spaceKey) + element("SpaceRights", QStringLiteral("1"));
}

} // namespace

// The handling of member messages taken out of the message box: the
// armour, the wrapping, the limits of outside XML, the kinds and the checks
// of who sent them, on Spaces and servers of the real registry.
class CRegServerReceivedTest : public QObject
{
    Q_OBJECT

    CMemberFixture m_World;
    using U = CSpaceUser;

    bool process(CBoxlessPoller &poller, int id, const QString &text, bool *newInvitation = nullptr)
    {
        bool flag = false;
        const bool done = poller.processRegServerMessage(id, text, flag);
        if (newInvitation)
            *newInvitation = flag;
        return done;
    }

    static int invitationRows()
    {
        return dbtest::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_invitation")).toInt();
    }

    static QByteArray globalID(quint32 spaceID) { return CMemberFixture::space(spaceID)->getGlobalID(); }

    static quint32 insertServer(const QString &name, const QByteArray &url, const QByteArray &globalID,
                                quint32 repositoryID)
    {
        CDBAPI api;
        quint32 id = 0;
        api.insertServer(id, 1, name, globalID, QStringLiteral("bob"), encryptFor(QStringLiteral("alice"), url),
                         QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC), repositoryID, QStringLiteral("c1"), QString(), 0,
                         2000);
        return id;
    }

    static QString serverUrl(const QByteArray &globalID)
    {
        QSharedPointer<CServer> server = sSpaceManager()->getServerByGlobalID(globalID);
        if (!server)
            return QString();
        const QString url = server->getServerURL().asString();
        server->unlock();
        return url;
    }

    // A Space where bob (device DEVICE-BOB) is an active member with the
    // given rights, and carl an active member without rights.
    quint32 sharedSpace(quint32 bobRights, int phase = CSpace::P_ACTIVE, quint32 *carl = nullptr)
    {
        const quint32 id = m_World.insertSpace(phase);
        const quint32 bob = CMemberFixture::member(id, CMemberFixture::address(QStringLiteral("bob")), U::U_ACTIVE,
                                                   bobRights);
        CMemberFixture::device(bob, QStringLiteral("DEVICE-BOB"));
        const quint32 c = CMemberFixture::member(id, CMemberFixture::address(QStringLiteral("carl")), U::U_ACTIVE, 1);
        CMemberFixture::device(c, QStringLiteral("DEVICE-CARL"));
        if (carl)
            *carl = c;
        return id;
    }

private slots:
    void init()
    {
        QVERIFY(m_World.setUp());
        sSettings()->setSetting(SettingID::AutoAcceptInvitation, false);
        dbtest::exec(QStringLiteral("DELETE FROM tbl_invitation"));
        m_World.m_Database.log().clear();
    }
    void cleanup()
    {
        for (int i = sRegServer()->getInvitationCount() - 1; i >= 0; --i)
            sRegServer()->removeInvitation(sRegServer()->getInvitation(i)->getRowID());
        m_World.tearDown();
    }

    void armourAndWrapping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("done");
        const QString body = element("Command", QStringLiteral("999"));
        QTest::newRow("literal separators") << armoured(body) << true;
        QString realBreaks = armoured(body);
        realBreaks.replace(QLatin1String("\\r\\n"), QLatin1String("\r\n"));
        QTest::newRow("real CR LF stays") << realBreaks << false;
        QString badVersion = armoured(body);
        badVersion.replace(QLatin1String("Version: 1.0"), QLatin1String("Version: 10"));
        QTest::newRow("version shape stays") << badVersion << false;
        QString notHex = armoured(body);
        notHex.replace(notHex.indexOf(QLatin1String("3c")), 2, QLatin1String("zz"));
        QTest::newRow("non-hex stays") << notHex << false;
        QTest::newRow("declaration removed")
            << armoured(QStringLiteral("<?xml version=\"1.0\"?>") + body) << true;
        QTest::newRow("not XML deleted") << armoured(QStringLiteral("<Command>1")) << true;
        QTest::newRow("deep deleted") << armoured(QStringLiteral("<a>").repeated(30000) + QStringLiteral("</a>").repeated(30000))
                                      << true;
        QTest::newRow("larger than 16 MiB deleted")
            << armoured(element("Command", QString(CXMLReader::MaxSize, QLatin1Char('x')))) << true;
    }

    void armourAndWrapping()
    {
        QFETCH(QString, text);
        QFETCH(bool, done);
        CBoxlessPoller poller;
        QCOMPARE(process(poller, 7, text), done);
        QCOMPARE(poller.m_Deleted, done ? QList<int>({ 7 }) : QList<int>());
        // Documents are never written to the log.
        QVERIFY(!m_World.m_Database.log().contains(QLatin1String("<Command>")));
    }

    void wrappedDocumentShape()
    {
        QString document;
        QVERIFY(CRegServerPollerTask::unwrapMessage(
            armoured(QStringLiteral("<?xml version=\"1.0\"?>") + element("Command", QStringLiteral("103"))), document));
        QCOMPARE(document, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><document distributor=\"Wpj\" "
                                          "version=\"1.0\"><Command>103</Command></document>"));
    }

    void invitationsAreStoredOnce()
    {
        const QByteArray global = "REMOTE-SPACE";
        CBoxlessPoller poller;
        bool fresh = false;
        // 100 with auto-accept off is kept like 101.
        QVERIFY(process(poller, 10, armoured(invitationBody(100, global)), &fresh));
        QVERIFY(fresh);
        QCOMPARE(invitationRows(), 1);
        QCOMPARE(sRegServer()->getInvitationCount(), 1);
        QCOMPARE(m_World.takeNotificationTypes(), QList<int>({ CNotificationEvent::NET_InvitationReceived }));

        // The same message again: nothing new.
        QVERIFY(process(poller, 10, armoured(invitationBody(101, global)), &fresh));
        QVERIFY(!fresh);
        QCOMPARE(invitationRows(), 1);
        QVERIFY(m_World.takeNotificationTypes().isEmpty());

        // Under a new message id it replaces the stored row and entry.
        const quint32 oldRow = sRegServer()->getInvitation(0)->getRowID();
        QVERIFY(process(poller, 11, armoured(invitationBody(101, global)), &fresh));
        QVERIFY(fresh);
        QCOMPARE(invitationRows(), 1);
        QCOMPARE(sRegServer()->getInvitationCount(), 1);
        QVERIFY(sRegServer()->getInvitation(0)->getRowID() != oldRow);
        QCOMPARE(sRegServer()->getInvitation(0)->getServerMessageID(), 11u);
        QCOMPARE(poller.m_Deleted, QList<int>({ 10, 10, 11 }));
    }

    void invitationForAKnownSpace()
    {
        const quint32 id = m_World.insertSpace();
        CMemberFixture::loadSpaces();
        CBoxlessPoller poller;
        QVERIFY(process(poller, 3, armoured(invitationBody(101, globalID(id)))));
        QCOMPARE(poller.m_Deleted, QList<int>({ 3 }));
        QCOMPARE(invitationRows(), 0);
        QVERIFY(m_World.takeNotificationTypes().isEmpty());
    }

    void ownCopyOpensWithThePasswordHash()
    {
        const QByteArray hash = CRegServer::getPasswordSHA256(QStringLiteral("pw"));
        QByteArray sealed;
        QVERIFY(CStaticKeyCrypter(hash).encrypt("the-space-key", sealed));
        const QString text = armoured(invitationBody(102, "OWN-SPACE", QString::fromLatin1(sealed.toHex())));
        CBoxlessPoller poller;

        sRegServer()->setSHA256PassWd(CRegServer::getPasswordSHA256(QStringLiteral("other")));
        QVERIFY(process(poller, 5, text));
        QCOMPARE(invitationRows(), 0);
        QVERIFY(m_World.m_Database.log().contains(QLatin1String("password does not match")));

        sRegServer()->setSHA256PassWd(hash);
        QVERIFY(process(poller, 6, text));
        QCOMPARE(poller.m_Deleted, QList<int>({ 5, 6 }));
        QCOMPARE(invitationRows(), 1);
        const QString stored = dbtest::scalar(QStringLiteral("SELECT MessageText FROM tbl_invitation")).toString();
        QVERIFY(stored.contains(QLatin1String("<SpaceKey>the-space-key</SpaceKey>")));
        QVERIFY(stored.contains(QLatin1String("<Command>100</Command>")));
        QCOMPARE(sRegServer()->getInvitation(0)->SpaceKey, QStringLiteral("the-space-key"));
        sRegServer()->setSHA256PassWd(QByteArray());
    }

    void kickNeedsAnEntitledSender_data()
    {
        QTest::addColumn<quint32>("bobRights");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("kicked");
        QTest::newRow("may remove") << quint32(0x7) << "DEVICE-BOB" << "bob" << true;
        QTest::newRow("without the right") << quint32(0x3) << "DEVICE-BOB" << "bob" << false;
        QTest::newRow("name of another member") << quint32(0x7) << "DEVICE-BOB" << "alice" << false;
        QTest::newRow("unknown device") << quint32(0x7) << "DEVICE-NONE" << "bob" << false;
    }

    void kickNeedsAnEntitledSender()
    {
        QFETCH(quint32, bobRights);
        QFETCH(QString, device);
        QFETCH(QString, sender);
        QFETCH(bool, kicked);
        quint32 carl = 0;
        const quint32 id = sharedSpace(bobRights, CSpace::P_ACTIVE, &carl);
        CMemberFixture::loadSpaces();
        const QString body = element("Command", QStringLiteral("104")) + element("GlobalDeviceID", device)
            + element("UserName", sender) + element("GlobalSpaceID", QString::fromLatin1(globalID(id)))
            + element("KickTime", QStringLiteral("5000")) + element("KickUserName", QStringLiteral("carl"))
            + element("KickRegServerName", QStringLiteral("KorvalinkMaster"));
        CBoxlessPoller poller;
        QVERIFY(process(poller, 4, armoured(body)));
        QCOMPARE(poller.m_Deleted, QList<int>({ 4 }));
        QCOMPARE(CMemberFixture::user(id, carl)->getUserStatus(), kicked ? U::U_KICKED : U::U_ACTIVE);
    }

    void spaceDeletion_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<quint32>("bobRights");
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("expectedPhase");
        QTest::addColumn<bool>("signalled");
        QTest::newRow("administrator") << int(CSpace::P_ACTIVE) << quint32(0x7FF) << "DEVICE-BOB"
                                       << int(CSpace::P_SERVER_GONE) << true;
        QTest::newRow("member without the right") << int(CSpace::P_ACTIVE) << quint32(0x7) << "DEVICE-BOB"
                                                  << int(CSpace::P_ACTIVE) << false;
        QTest::newRow("from this device") << int(CSpace::P_ACTIVE) << quint32(0x7FF) << "DEVICE-ALICE"
                                          << int(CSpace::P_ACTIVE) << false;
        QTest::newRow("server gone already") << int(CSpace::P_SERVER_GONE) << quint32(0x7FF) << "DEVICE-BOB"
                                             << int(CSpace::P_SERVER_GONE) << false;
    }

    void spaceDeletion()
    {
        QFETCH(int, phase);
        QFETCH(quint32, bobRights);
        QFETCH(QString, device);
        QFETCH(int, expectedPhase);
        QFETCH(bool, signalled);
        const quint32 id = sharedSpace(bobRights, phase);
        CMemberFixture::loadSpaces();
        CBoxlessPoller poller;
        QSignalSpy deleted(&poller, &CRegServerPollerTask::doSpaceDeletedOnServer);
        const QString body = element("Command", QStringLiteral("105")) + element("GlobalDeviceID", device)
            + element("UserName", device == QLatin1String("DEVICE-ALICE") ? QStringLiteral("alice") : QStringLiteral("bob"))
            + element("GlobalSpaceID", QString::fromLatin1(globalID(id)));
        QVERIFY(process(poller, 8, armoured(body)));
        QCOMPARE(poller.m_Deleted, QList<int>({ 8 }));
        QCOMPARE(int(CMemberFixture::space(id)->getPhase()), expectedPhase);
        QCOMPARE(deleted.count(), signalled ? 1 : 0);
    }

    void serverChange_data()
    {
        QTest::addColumn<QByteArray>("server");
        QTest::addColumn<QString>("newUrl");
        QTest::addColumn<bool>("moved");
        QTest::newRow("same kind") << QByteArray("SRV-DAV") << "davs://new.example/dav/" << true;
        QTest::newRow("unknown server") << QByteArray("SRV-NONE") << "davs://new.example/dav/" << false;
        QTest::newRow("other kind") << QByteArray("SRV-DAV") << "zq2s://new.example/" << false;
        QTest::newRow("https to http") << QByteArray("SRV-DAV") << "dav://new.example/dav/" << false;
        QTest::newRow("not a URL") << QByteArray("SRV-DAV") << "::" << false;
    }

    void serverChange()
    {
        QFETCH(QByteArray, server);
        QFETCH(QString, newUrl);
        QFETCH(bool, moved);
        const QString oldUrl = QStringLiteral("davs://old.example/dav/");
        insertServer(QStringLiteral("Dav"), oldUrl.toLatin1(), "SRV-DAV", 0);
        const quint32 id = m_World.insertSpace();
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET DepotGlobalID = 'SRV-DAV' WHERE ID = %1").arg(id));
        sSpaceManager()->loadServers();
        CMemberFixture::loadSpaces();

        // The notice other clients read holds exactly its four elements.
        QString text;
        CRegServer::buildServerChangeDocument(server, newUrl, 2000, text);
        QString body;
        QVERIFY(CRegServer::unarmourDocument(text, body));
        QCOMPARE(body, element("Command", QStringLiteral("107")) + element("GlobalServerID", QString::fromLatin1(server))
                     + element("ServerURL", newUrl) + element("LogPageSize", QStringLiteral("2000")));

        CBoxlessPoller poller;
        QVERIFY(process(poller, 9, text));
        QCOMPARE(poller.m_Deleted, QList<int>({ 9 }));
        const QString expected = moved ? newUrl : oldUrl;
        QCOMPARE(serverUrl("SRV-DAV"), expected);
        const QString spaceUrl = CMemberFixture::space(id)->getSpaceURL().asString();
        QVERIFY2(spaceUrl.contains(QLatin1String("new.example")) == moved, qPrintable(spaceUrl));
        dbtest::exec(QStringLiteral("DELETE FROM tbl_server"));
    }

    void serverRevocation_data()
    {
        QTest::addColumn<QString>("depot");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("owner") << "77" << "bob" << true;
        QTest::newRow("not the owner") << "77" << "mallory" << false;
        QTest::newRow("unknown depot") << "78" << "bob" << false;
    }

    void serverRevocation()
    {
        QFETCH(QString, depot);
        QFETCH(QString, sender);
        QFETCH(bool, deleted);
        insertServer(QStringLiteral("Hosted"), "zq2s://host.example/", "SRV-HOST", 77);
        sSpaceManager()->loadServers();
        CBoxlessPoller poller;
        const QString body = element("Command", QStringLiteral("110")) + element("UserName", sender)
            + element("HostUrl", QStringLiteral("x")) + element("DepotID", depot);
        QVERIFY(process(poller, 12, armoured(body)));
        QCOMPARE(serverUrl("SRV-HOST").isEmpty(), deleted);
        QCOMPARE(m_World.takeNotificationTypes(),
                 deleted ? QList<int>({ CNotificationEvent::NET_ServerAccessRevoked }) : QList<int>());
        dbtest::exec(QStringLiteral("DELETE FROM tbl_server"));
        sSpaceManager()->loadServers();
    }

    void unknownKindsAreDeleted_data()
    {
        QTest::addColumn<QString>("body");
        QTest::newRow("unknown kind") << element("Command", QStringLiteral("108"));
        QTest::newRow("no Command") << element("UserName", QStringLiteral("bob"));
        QTest::newRow("decline for an unknown Space")
            << element("Command", QStringLiteral("103")) + element("GlobalSpaceID", QStringLiteral("NONE"));
        QTest::newRow("own copy without key") << invitationBody(102, "X", QString());
    }

    void unknownKindsAreDeleted()
    {
        QFETCH(QString, body);
        CBoxlessPoller poller;
        QVERIFY(process(poller, 2, armoured(body)));
        QCOMPARE(poller.m_Deleted, QList<int>({ 2 }));
        QCOMPARE(invitationRows(), 0);
        QVERIFY(m_World.takeNotificationTypes().isEmpty());
    }
};

ZQ_TEST_MAIN(CRegServerReceivedTest)
#include "CRegServerReceivedTest.moc"
