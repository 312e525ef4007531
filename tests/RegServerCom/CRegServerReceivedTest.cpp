#include <QSignalSpy>
#include <QtTest>

#include "../core/CMemberTestSupport.h"
#include "CTestEnvironment.h"
#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegServerPollerTask.h"
#include "core/CNetworkState.h"
#include "core/CNotificationEvent.h"
#include "core/CServer.h"
#include "core/CServerIterator.h"
#include "cryptography/CEncryptedXMLWriter.h"
#include "cryptography/CStaticKeyCrypter.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CLocking.h"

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

// A Space key of 32 bytes, Base64.
const QString ValidKey = QStringLiteral("MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY=");

QString invitationBody(int command, const QByteArray &globalSpaceID, const QString &spaceKey = ValidKey,
                       const QString &regServer = QStringLiteral("KorvalinkMaster"),
                       const QString &spaceUrl = QStringLiteral("https://h/s"))
{
    return element("Command", QString::number(command)) + element("UserName", QStringLiteral("bob"))
        + element("RegServerName", regServer) + element("GlobalSpaceID", QString::fromLatin1(globalSpaceID))
        + element("SpaceName", QStringLiteral("Shared")) + element("SpaceURL", spaceUrl)
        + element("SpaceKey", spaceKey) + element("SpaceRights", QStringLiteral("1"));
}

const QByteArray RemoteSpace = "REMOTESPACE000000000000000000001";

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
        QTest::addColumn<bool>("unreadable");
        const QString body = element("Command", QStringLiteral("999"));
        const QString separator = QStringLiteral("\\r\\n");
        QTest::newRow("literal separators") << armoured(body) << false;
        QTest::newRow("declaration removed")
            << armoured(QStringLiteral("<?xml version=\"1.0\"?>") + body) << false;
        QString realBreaks = armoured(body);
        realBreaks.replace(separator, QLatin1String("\r\n"));
        QTest::newRow("real CR LF") << realBreaks << true;
        QString badVersion = armoured(body);
        badVersion.replace(QLatin1String("Version: 1.0"), QLatin1String("Version: 10"));
        QTest::newRow("odd version") << badVersion << true;
        QString missingLine = armoured(body);
        missingLine.replace(QLatin1String("Version: 1.0") + separator, QString());
        QTest::newRow("missing line") << missingLine << true;
        QTest::newRow("extra line") << armoured(body) + QLatin1String("more") + separator << true;
        QString notHex = armoured(body);
        notHex.replace(notHex.indexOf(QLatin1String("3c")), 2, QLatin1String("zz"));
        QTest::newRow("non-hex") << notHex << true;
        QTest::newRow("not XML") << armoured(QStringLiteral("<Command>1")) << true;
        QTest::newRow("deep") << armoured(QStringLiteral("<a>").repeated(30000) + QStringLiteral("</a>").repeated(30000))
                              << true;
        QTest::newRow("larger than 16 MiB")
            << armoured(element("Command", QString(CXMLReader::MaxSize, QLatin1Char('x')))) << true;
        QTest::newRow("beyond the member-message limit") << QString(2 * CXMLReader::MaxSize + 201, QLatin1Char('0')) << true;
    }

    // Whatever a message holds, it leaves the box: one that cannot be read
    // is logged by id and length and notified.
    void armourAndWrapping()
    {
        QFETCH(QString, text);
        QFETCH(bool, unreadable);
        CBoxlessPoller poller;
        QVERIFY(process(poller, 7, text));
        QCOMPARE(poller.m_Deleted, QList<int>({ 7 }));
        QCOMPARE(m_World.m_Database.log().contains(QLatin1String("Deleting unreadable message 7 length")), unreadable);
        QCOMPARE(m_World.takeNotificationTypes(),
                 unreadable ? QList<int>({ CNotificationEvent::NET_MessageUnreadable }) : QList<int>());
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
        const QByteArray global = RemoteSpace;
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

    // With auto-accept a join that fails keeps the invitation for the user
    // instead of leaving it in the box, where it would hold the messages
    // behind it.
    void failedAutoAcceptIsKept()
    {
        sSettings()->setSetting(SettingID::AutoAcceptInvitation, true);
        QString body = invitationBody(100, RemoteSpace);
        body.replace(QLatin1String("<SpaceName>Shared</SpaceName>"), element("SpaceName", QStringLiteral("../x")));
        CBoxlessPoller poller;
        QVERIFY(process(poller, 16, armoured(body)));
        sSettings()->setSetting(SettingID::AutoAcceptInvitation, false);
        QCOMPARE(poller.m_Deleted, QList<int>({ 16 }));
        quint32 spaceID = 0;
        QVERIFY(!sSpaceManager()->findSpaceIDByGlobalID(QString::fromLatin1(RemoteSpace), spaceID));
        QCOMPARE(invitationRows(), 1);
        QVERIFY(m_World.m_Database.log().contains(QLatin1String("Failed to accept invitation automatically")));
    }

    // A join made by auto-accept gives back every lock it took: the Space
    // is registered, and another thread gets the database lock at once.
    void successfulAutoAcceptReleasesTheDatabase()
    {
        // Made on the main thread, as the program's start does.
        sNetworkState();
        sSettings()->setSetting(SettingID::AutoAcceptInvitation, true);
        CBoxlessPoller poller;
        QVERIFY(process(poller, 17, armoured(invitationBody(100, RemoteSpace))));
        sSettings()->setSetting(SettingID::AutoAcceptInvitation, false);
        QCOMPARE(poller.m_Deleted, QList<int>({ 17 }));
        quint32 spaceID = 0;
        QVERIFY(sSpaceManager()->findSpaceIDByGlobalID(QString::fromLatin1(RemoteSpace), spaceID));
        QCOMPARE(invitationRows(), 0);
        QVERIFY(!CLocking::global().isOwnedByCurrentThread());
        // The join scheduled the phase task, which sets the Space up: a run
        // that started ends before the lock is tried (and before the
        // database goes), and no further run starts.
        CTask *phaseTask = sSpaceManager()->getSpacePhaseTask();
        phaseTask->unschedule();
        QVERIFY(QTest::qWaitFor([phaseTask] { return !phaseTask->isRunning(); }, 60000));
        phaseTask->unschedule();
        QThread *other = QThread::create([] {
            CLocking::lockDatabase();
            CLocking::unlockDatabase();
        });
        other->start();
        if (!other->wait(60000)) {
            // Left running: it waits for a lock that is never given back.
            QFAIL("the database lock is still held after the join");
        }
        delete other;
    }

    void invitationForAKnownSpace()
    {
        const quint32 id = m_World.insertSpace();
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET GlobalID = '%1' WHERE ID = %2")
                         .arg(QString::fromLatin1(RemoteSpace)).arg(id));
        CMemberFixture::loadSpaces();
        CBoxlessPoller poller;
        QVERIFY(process(poller, 3, armoured(invitationBody(101, globalID(id)))));
        QCOMPARE(poller.m_Deleted, QList<int>({ 3 }));
        QCOMPARE(invitationRows(), 0);
        QVERIFY(m_World.takeNotificationTypes().isEmpty());
    }

    void hostileInvitationFields_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("stored");
        const auto key = [](int bytes) { return QString::fromLatin1(QByteArray(bytes, 'k').toBase64()); };
        QTest::newRow("valid") << invitationBody(100, RemoteSpace) << true;
        QTest::newRow("key of 16 bytes") << invitationBody(100, RemoteSpace, key(16)) << true;
        QTest::newRow("key of 0 bytes") << invitationBody(100, RemoteSpace, key(0)) << false;
        QTest::newRow("key of 15 bytes") << invitationBody(100, RemoteSpace, key(15)) << false;
        QTest::newRow("key of 33 bytes") << invitationBody(100, RemoteSpace, key(33)) << false;
        QTest::newRow("key not Base64") << invitationBody(100, RemoteSpace, "!!not base64!!") << false;
        QTest::newRow("path as Space id") << invitationBody(100, "../../etc") << false;
        QTest::newRow("empty Space id") << invitationBody(100, QByteArray()) << false;
        QTest::newRow("Space id of 30") << invitationBody(100, "REMOTESPACE0000000000000000001") << true;
        QTest::newRow("Space id of 29") << invitationBody(100, "REMOTESPACE000000000000000001") << false;
        QTest::newRow("URL of no supported type") << invitationBody(100, RemoteSpace, ValidKey, "h", "ftp://h/s") << false;
        QTest::newRow("URL without host") << invitationBody(100, RemoteSpace, ValidKey, "h", "davs:///s") << false;
        QTest::newRow("no URL") << invitationBody(100, RemoteSpace, ValidKey, "h", "") << false;
        // Sealed with the invitation password: its key and URL are checked
        // when it is opened for the join.
        QTest::newRow("sealed fields") << invitationBody(101, RemoteSpace, "00ff", "h", "00ff") << true;
        QTest::newRow("sealed, path as Space id") << invitationBody(101, "../../etc", "00ff", "h", "00ff") << false;
    }

    // Invitations are checked before they are stored: one that fails is
    // deleted from the box and never kept.
    void hostileInvitationFields()
    {
        QFETCH(QString, body);
        QFETCH(bool, stored);
        CBoxlessPoller poller;
        QVERIFY(process(poller, 13, armoured(body)));
        QCOMPARE(poller.m_Deleted, QList<int>({ 13 }));
        QCOMPARE(invitationRows(), stored ? 1 : 0);
        QCOMPARE(sRegServer()->getInvitationCount(), stored ? 1 : 0);
        if (!stored)
            QVERIFY(m_World.m_Database.log().contains(QLatin1String("Invitation 13 refused:")));
    }

    // Global ids are kept in upper case: a lower-case id finds the Space
    // of its upper-case form.
    void spaceIdInUpperCase()
    {
        CBoxlessPoller poller;
        QVERIFY(process(poller, 14, armoured(invitationBody(101, RemoteSpace.toLower()))));
        QCOMPARE(sRegServer()->getInvitationCount(), 1);
        QCOMPARE(sRegServer()->getInvitation(0)->getGlobalSpaceID(), RemoteSpace);
        QSharedPointer<CInvitation> found;
        QVERIFY(sRegServer()->findInvitationBySpace(RemoteSpace, found));
    }

    void ownCopyOpensWithThePasswordHash()
    {
        const QByteArray hash = CRegServer::getPasswordSHA256(QStringLiteral("pw"));
        QByteArray sealed;
        QVERIFY(CStaticKeyCrypter(hash).encrypt(ValidKey.toLatin1(), sealed));
        const QString text = armoured(invitationBody(102, "OWNSPACE000000000000000000000001", QString::fromLatin1(sealed.toHex())));
        CBoxlessPoller poller;

        sRegServer()->setSHA256PassWd(CRegServer::getPasswordSHA256(QStringLiteral("other")));
        QVERIFY(process(poller, 5, text));
        QCOMPARE(invitationRows(), 0);
        QVERIFY(m_World.m_Database.log().contains(QLatin1String("password does not match")));

        sRegServer()->setSHA256PassWd(hash);
        QVERIFY(process(poller, 6, text));
        QCOMPARE(poller.m_Deleted, QList<int>({ 5, 6 }));
        QCOMPARE(invitationRows(), 1);
        // Stored encrypted for the login's user: the key is not readable
        // in the row.
        const QString stored = dbtest::scalar(QStringLiteral("SELECT MessageText FROM tbl_invitation")).toString();
        QVERIFY(!stored.contains(ValidKey));
        QVERIFY(!stored.contains(QLatin1String("SpaceKey")));
        QString document;
        bool clear = true;
        QVERIFY(CInvitation::openFromStorage(sRegServer()->getUserName(), stored, document, clear));
        QVERIFY(!clear);
        QVERIFY(document.contains(QStringLiteral("<SpaceKey>%1</SpaceKey>").arg(ValidKey)));
        QVERIFY(document.contains(QLatin1String("<Command>100</Command>")));
        QVERIFY(!CInvitation::openFromStorage(QStringLiteral("someone-else"), stored, document, clear));
        QCOMPARE(sRegServer()->getInvitation(0)->SpaceKey, ValidKey);
        sRegServer()->setSHA256PassWd(QByteArray());
    }

    void kickNeedsAnEntitledSender_data()
    {
        QTest::addColumn<quint32>("bobRights");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("kickTime");
        QTest::addColumn<bool>("kicked");
        // carl joined at 2000 ms.
        QTest::newRow("may remove") << quint32(0x7) << "DEVICE-BOB" << "bob" << "5000" << true;
        QTest::newRow("without the right") << quint32(0x3) << "DEVICE-BOB" << "bob" << "5000" << false;
        QTest::newRow("name of another member") << quint32(0x7) << "DEVICE-BOB" << "alice" << "5000" << false;
        QTest::newRow("unknown device") << quint32(0x7) << "DEVICE-NONE" << "bob" << "5000" << false;
        QTest::newRow("device of another member") << quint32(0x7) << "DEVICE-CARL" << "bob" << "5000" << false;
        QTest::newRow("from before the join") << quint32(0x7) << "DEVICE-BOB" << "bob" << "1000" << false;
        QTest::newRow("at the join") << quint32(0x7) << "DEVICE-BOB" << "bob" << "2000" << false;
        QTest::newRow("no time") << quint32(0x7) << "DEVICE-BOB" << "bob" << "" << false;
    }

    void kickNeedsAnEntitledSender()
    {
        QFETCH(quint32, bobRights);
        QFETCH(QString, device);
        QFETCH(QString, sender);
        QFETCH(QString, kickTime);
        QFETCH(bool, kicked);
        quint32 carl = 0;
        const quint32 id = sharedSpace(bobRights, CSpace::P_ACTIVE, &carl);
        CMemberFixture::loadSpaces();
        const QString body = element("Command", QStringLiteral("104")) + element("GlobalDeviceID", device)
            + element("UserName", sender) + element("GlobalSpaceID", QString::fromLatin1(globalID(id)))
            + element("KickTime", kickTime) + element("KickUserName", QStringLiteral("carl"))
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
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("moved");
        QTest::newRow("same kind") << QByteArray("SRV-DAV") << "davs://new.example/dav/" << "bob" << true;
        QTest::newRow("unknown server") << QByteArray("SRV-NONE") << "davs://new.example/dav/" << "bob" << false;
        QTest::newRow("other kind") << QByteArray("SRV-DAV") << "zq2s://new.example/" << "bob" << false;
        QTest::newRow("https to http") << QByteArray("SRV-DAV") << "dav://new.example/dav/" << "bob" << false;
        QTest::newRow("not a URL") << QByteArray("SRV-DAV") << "::" << "bob" << false;
        QTest::newRow("no sender") << QByteArray("SRV-DAV") << "davs://new.example/dav/" << "" << false;
        QTest::newRow("sender of another server's Space") << QByteArray("SRV-DAV") << "davs://new.example/dav/"
                                                          << "bob elsewhere" << false;
        QTest::newRow("removed sender") << QByteArray("SRV-DAV") << "davs://new.example/dav/" << "carl kicked"
                                        << false;
        QTest::newRow("device of another member") << QByteArray("SRV-DAV") << "davs://new.example/dav/"
                                                  << "bob on carl's device" << false;
    }

    // A server change is applied only when its sender is an active member,
    // with that active device, of a local Space on that server; older
    // clients name no sender, and their changes are left to the user.
    void serverChange()
    {
        QFETCH(QByteArray, server);
        QFETCH(QString, newUrl);
        QFETCH(QString, sender);
        QFETCH(bool, moved);
        const QString oldUrl = QStringLiteral("davs://old.example/dav/");
        insertServer(QStringLiteral("Dav"), oldUrl.toLatin1(), "SRV-DAV", 0);
        quint32 carl = 0;
        const quint32 id = sharedSpace(1, CSpace::P_ACTIVE, &carl);
        const quint32 elsewhere = sharedSpace(1);
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET DepotGlobalID = 'SRV-DAV' WHERE ID = %1").arg(id));
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET DepotGlobalID = 'SRV-OTHER' WHERE ID = %1").arg(elsewhere));
        if (sender == QLatin1String("carl kicked"))
            dbtest::exec(QStringLiteral("UPDATE tbl_user SET UserStatus = %1 WHERE ID = %2").arg(int(U::U_KICKED)).arg(carl));
        sSpaceManager()->loadServers();
        CMemberFixture::loadSpaces();

        QString text = element("Command", QStringLiteral("107")) + element("GlobalServerID", QString::fromLatin1(server))
            + element("ServerURL", newUrl) + element("LogPageSize", QStringLiteral("2000"));
        if (!sender.isEmpty()) {
            const bool isCarl = sender.startsWith(QLatin1String("carl"));
            const bool carlsDevice = isCarl || sender.endsWith(QLatin1String("device"));
            text += element("UserName", isCarl ? QStringLiteral("carl") : QStringLiteral("bob"))
                + element("RegServerName", QStringLiteral("KorvalinkMaster"))
                + element("GlobalSpaceID", QString::fromLatin1(globalID(sender == QLatin1String("bob elsewhere") ? elsewhere : id)))
                + element("GlobalDeviceID", carlsDevice ? QStringLiteral("DEVICE-CARL") : QStringLiteral("DEVICE-BOB"));
        }
        CBoxlessPoller poller;
        QVERIFY(process(poller, 9, armoured(text)));
        QCOMPARE(poller.m_Deleted, QList<int>({ 9 }));
        const QString expected = moved ? newUrl : oldUrl;
        QCOMPARE(serverUrl("SRV-DAV"), expected);
        const QString spaceUrl = CMemberFixture::space(id)->getSpaceURL().asString();
        QVERIFY2(spaceUrl.contains(QLatin1String("new.example")) == moved, qPrintable(spaceUrl));
        if (sender.isEmpty())
            QVERIFY(m_World.m_Database.log().contains(QLatin1String("Server change without a sender ignored")));
        dbtest::exec(QStringLiteral("DELETE FROM tbl_server"));
    }

    // The notice names its sender: the login and a Space on that server
    // shared with the receiver, with this device's global id in it.
    void serverChangeNamesItsSender()
    {
        const quint32 id = sharedSpace(1);
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET DepotGlobalID = 'SRV-DAV' WHERE ID = %1").arg(id));
        CMemberFixture::loadSpaces();
        QByteArray globalSpaceID;
        QString device;
        QVERIFY(sRegServer()->sharedSpaceOnServer("SRV-DAV", CMemberFixture::address(QStringLiteral("bob")), globalSpaceID,
                                                  device));
        QCOMPARE(globalSpaceID, globalID(id));
        QCOMPARE(device, QStringLiteral("DEVICE-ALICE"));
        QVERIFY(!sRegServer()->sharedSpaceOnServer("SRV-NONE", CMemberFixture::address(QStringLiteral("bob")),
                                                   globalSpaceID, device));
    }

    void serverAccess_data()
    {
        QTest::addColumn<bool>("userKey");
        QTest::addColumn<QString>("globalID");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("created");
        const QString fresh = QStringLiteral("SRVNEW0000000000000000000000001");
        QTest::newRow("made for this user") << true << fresh << "zq2s://host.example/" << "Shared" << true;
        QTest::newRow("under the fixed key material") << false << fresh << "zq2s://host.example/" << "Shared" << false;
        QTest::newRow("existing server") << true << "SRVHOST000000000000000000000001" << "zq2s://host.example/"
                                         << "Shared" << false;
        QTest::newRow("path as global id") << true << "../../etc" << "zq2s://host.example/" << "Shared" << false;
        QTest::newRow("URL without host") << true << fresh << "zq2s:///x" << "Shared" << false;
        QTest::newRow("URL of no supported type") << true << fresh << "ftp://host.example/" << "Shared" << false;
        QTest::newRow("name with a line break") << true << fresh << "zq2s://host.example/" << "Sha\nred" << false;
    }

    // Nothing of its sender can be checked: a server access is taken only
    // when the file was made for this user, names a server that does not
    // exist and holds values fit for a server record.
    void serverAccess()
    {
        QFETCH(bool, userKey);
        QFETCH(QString, globalID);
        QFETCH(QString, url);
        QFETCH(QString, name);
        QFETCH(bool, created);
        insertServer(QStringLiteral("Hosted"), "zq2s://host.example/", "SRVHOST000000000000000000000001", 77);
        sSpaceManager()->loadServers();
        CEncryptedXMLWriter writer;
        writer.writeStartDocument();
        writer.writeStartElement(QStringLiteral("document"));
        writer.writeTextElement(QStringLiteral("RepositoryName"), name);
        writer.writeTextElement(QStringLiteral("globalDepotID"), globalID);
        writer.writeTextElement(QStringLiteral("HostUrl"), url);
        writer.writeTextElement(QStringLiteral("OwnerName"), QStringLiteral("bob::KorvalinkMaster"));
        writer.writeEndElement();
        writer.writeEndDocument();
        CUserDataCrypter userCrypter(ICoreRegServer::current()->getUserName());
        CStaticMasterCrypter masterCrypter;
        QByteArray file;
        QVERIFY(userKey ? writer.writeEncrypted(&userCrypter, &file) : writer.writeEncrypted(&masterCrypter, &file));
        const QString body = element("Command", QStringLiteral("109")) + element("UserName", QStringLiteral("bob"))
            + element("File", QString::fromLatin1(file.toBase64()));
        CBoxlessPoller poller;
        QVERIFY(process(poller, 15, armoured(body)));
        QCOMPARE(poller.m_Deleted, QList<int>({ 15 }));
        const int servers = dbtest::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_server")).toInt();
        QCOMPARE(servers, created ? 2 : 1);
        QCOMPARE(m_World.takeNotificationTypes(),
                 created ? QList<int>({ CNotificationEvent::NET_ServerAccessReceived }) : QList<int>());
        dbtest::exec(QStringLiteral("DELETE FROM tbl_server"));
        sSpaceManager()->loadServers();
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
