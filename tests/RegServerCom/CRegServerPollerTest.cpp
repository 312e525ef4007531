#include <QSignalSpy>
#include <QtTest>

#include "../core/CTaskTestSupport.h"
#include "../db/CDBTestDatabase.h"
#include "CTestEnvironment.h"
#include "CTestRegServer.h"
#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CInvitationMessage.h"
#include "RegServerCom/CInvitationSenderTask.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegServerAccess.h"
#include "RegServerCom/CRegServerPollerTask.h"
#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CSwitchBoard.h"
#include "core/CTaskInfo.h"
#include "core/CTaskManager.h"
#include "core/CUserManager.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "events/IEventCreatorSource.h"
#include "kernel/CSettings.h"
#include "misc/CManualClock.h"
#include "threading/logging/CLog.h"
#include "transfer/CHTTPImpl.h"

// The message-box poller and the sending of member messages of the
// registration client, against the test registration server "home" where
// "owner" is logged in on this device and "bob" has the devices 901 and 902.
class CRegServerPollerTest : public QObject
{
    Q_OBJECT

private:
    CDBTestDatabase m_Database;
    CTestRegServer m_Home;
    CSpaceManager *m_Spaces = nullptr;
    int m_Counter = 0;

    static CRegServer *client() { return sRegServer(); }
    static CRegServerPollerTask &poller() { return client()->pollerTask(); }

    // One cycle on the test thread; the next one it schedules is withdrawn
    // so that no worker polls behind the test's back.
    static void poll()
    {
        poller().performTask();
        poller().unschedule();
    }

    static QString answer(const QString &inner)
    {
        return QStringLiteral("<?xml version='1.0' encoding='UTF-8' ?><korvalink>%1</korvalink>").arg(inner);
    }

    QStringList commands()
    {
        QStringList names = m_Home.commands();
        names.removeAll(QString());
        return names;
    }

    // An invitation to a Space of a new global id into the box; the id.
    QString postInvitation(quint32 device)
    {
        const QString globalID = QStringLiteral("BOXSPACE%1").arg(++m_Counter, 24, 10, QLatin1Char('0'));
        m_Home.post(device,
                    armoured(QStringLiteral(
                                 "<Command>101</Command><UserName>bob</UserName><RegServerName>home</RegServerName>"
                                 "<GlobalSpaceID>%1</GlobalSpaceID><SpaceName>Box</SpaceName><SpaceURL>00ff</SpaceURL>"
                                 "<SpaceKey>00ff</SpaceKey><SpaceRights>00ff</SpaceRights>")
                                 .arg(globalID)));
        return globalID;
    }

    // A size of /proc/self/status in bytes ("VmRSS:", "VmHWM:"); -1 unknown.
    static qint64 residentBytes(const QByteArray &field)
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith(field))
                return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
        return -1;
    }

    // The peak resident size starts again from the current one.
    static bool resetPeakResident()
    {
        QFile refs(QStringLiteral("/proc/self/clear_refs"));
        return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
    }

    static QString armoured(const QString &body)
    {
        QString text;
        CRegServer::armourDocument(body, text);
        return text;
    }

    static QString declineFor(const QString &globalSpaceID)
    {
        return armoured(QStringLiteral("<Command>103</Command><UserName>bob</UserName><GlobalSpaceID>%1</GlobalSpaceID>")
                            .arg(globalSpaceID));
    }

    static quint32 address(const QString &name, const QString &email = QString())
    {
        quint32 id = 0;
        bool changed = false;
        sUserManager()->addOrUpdateAddress(name, QStringLiteral("home"), email, CUserManager::AM_SetVisible, id,
                                           changed, false);
        return id;
    }

    static quint32 member(quint32 spaceID, const QString &name, int status, quint32 rights, const QString &device,
                          const QString &email = QString())
    {
        CDBAPI api;
        quint32 id = 0;
        api.insertUser(status, spaceID, address(name, email), QDateTime::fromMSecsSinceEpoch(2000), rights, id);
        if (!device.isEmpty()) {
            quint32 deviceID = 0;
            api.insertDevice(id, device, 0, 0, QDateTime::fromMSecsSinceEpoch(3000), 1, QStringLiteral("pc"),
                             QStringLiteral("Linux"), deviceID);
            if (name == QLatin1String("owner"))
                setSpaceColumn(spaceID, QStringLiteral("LocalDevice"), deviceID);
        }
        return id;
    }

    static void setSpaceColumn(quint32 spaceID, const QString &column, quint32 value)
    {
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET %1 = %2 WHERE ID = %3").arg(column).arg(value).arg(spaceID));
    }

    // A Space of the login whose owner is the local user.
    quint32 ownSpace(int phase, quint32 *localUser = nullptr)
    {
        CUserDataCrypter crypter(client()->getUserName());
        QByteArray url;
        QByteArray key;
        crypter.encrypt("https://host/s", url);
        crypter.encrypt("a2V5", key);
        CDBAPI api;
        quint32 id = 0;
        api.insertSpace(id, client()->getRegistrationID(), quint32(phase), 0, 0, QStringLiteral("Team"), url,
                        "GLOBAL" + QByteArray::number(++m_Counter), QStringLiteral("/data/Team"), QString(), 10, key, 1,
                        0, QByteArray(), 0, QDateTime::fromMSecsSinceEpoch(1000), 0);
        const quint32 self = member(id, QStringLiteral("owner"), CSpaceUser::U_ACTIVE, 0x7FF, QStringLiteral("DEVICE-OWNER"));
        setSpaceColumn(id, QStringLiteral("LocalUser"), self);
        setSpaceColumn(id, QStringLiteral("SpaceCreator"), self);
        setSpaceColumn(id, QStringLiteral("SpaceOwner"), self);
        if (localUser)
            *localUser = self;
        return id;
    }

    static int userStatus(quint32 spaceID, quint32 userID)
    {
        const QSharedPointer<CSpace> space = sSpaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__);
        const CSpaceUser *user = space ? space->getUser(userID) : nullptr;
        return user ? int(user->getUserStatus()) : -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_Database.create());
        QVERIFY(QDir().mkpath(sSettings()->getHomePath().toString()));
        QVERIFY(m_Home.start(QStringLiteral("home")));
        const QJsonObject prints = m_Home.fingerprints();
        sSettings()->setSetting(SettingID::RegServerKeyFingerprints,
                                QStringLiteral("home=%1 home=%2")
                                    .arg(prints.value("publickey").toString(), prints.value("publickey2").toString()));
        client()->setRegServerList("[home]\nreg-server-url=" + m_Home.url().toUtf8() + "\n", true);
        m_Spaces = new CSpaceManager;
        client()->installAsCurrent();
        QVERIFY(client()->setRegServerName(QStringLiteral("home")));

        // A device without a device id polls nothing.
        poll();
        QVERIFY(commands().isEmpty());

        QVERIFY(m_Home.addMember(QStringLiteral("owner"), QStringLiteral("owner@example.org"),
                                 CRegServer::getPasswordMD5(QStringLiteral("pw")), true));
        QVERIFY(m_Home.addMember(QStringLiteral("bob"), QStringLiteral("bob@example.org"), QString(), true));
        QVERIFY(m_Home.addMember(QStringLiteral("twin1"), QStringLiteral("twins@example.org"), QString(), true));
        QVERIFY(m_Home.addMember(QStringLiteral("twin2"), QStringLiteral("twins@example.org"), QString(), true));
        QVERIFY(m_Home.addUser(QStringLiteral("bob"), { 901, 902 }));
        QString url;
        QString error;
        QCOMPARE(client()->login(QStringLiteral("owner"), QStringLiteral("pw"), QString(), url, error, nullptr), 0);
        QCOMPARE(client()->checkIfRegistrationActivated(error), 0);
        QCOMPARE(client()->getLoginState(), int(CRegServer::LoginOk));
        sSpaceManager()->init();
        setEventCreatorSource(sSpaceManager()->getEventCreatorSource());
    }

    void cleanupTestCase()
    {
        setEventCreatorSource(nullptr);
        delete m_Spaces;
        m_Home.stop();
        sTaskManager()->stop();
    }

    void init()
    {
        m_Home.clearRequests();
        m_Database.log().clear();
    }

    void pollInterval_data()
    {
        QTest::addColumn<QString>("interval");
        QTest::addColumn<QString>("factor");
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("inactive");
        QTest::newRow("defaults") << "60" << "5" << 60 << 300;
        QTest::newRow("at least 20 s") << "10" << "5" << 20 << 100;
        QTest::newRow("factor 0") << "60" << "0" << 60 << 60;
        QTest::newRow("fraction rounds") << "60" << "1.25" << 60 << 75;
    }

    void pollInterval()
    {
        QFETCH(QString, interval);
        QFETCH(QString, factor);
        QFETCH(int, active);
        QFETCH(int, inactive);
        sSettings()->setSetting(SettingID::PollInterval, interval);
        sSettings()->setSetting(SettingID::BackgroundPollFactor, factor);
        QCOMPARE(poller().getPollInterval(), active);
        poller().setApplicationInactive(true);
        QCOMPARE(poller().getPollInterval(), inactive);
        poller().setApplicationInactive(false);
        sSettings()->setSetting(SettingID::PollInterval, "60");
        sSettings()->setSetting(SettingID::BackgroundPollFactor, "5");
    }

    void intervallRaisesTheMinimum()
    {
        poller().checkPollInterval(QStringLiteral("600"));
        QCOMPARE(poller().getPollInterval(), 120);
        // Below 100 the setting of 60 stays.
        poller().checkPollInterval(QStringLiteral("50"));
        QCOMPARE(poller().getPollInterval(), 60);
        sSettings()->setting(SettingID::PollInterval).setRange(20, std::numeric_limits<qint64>::max());
    }

    void waitingMessagesInOneCycle()
    {
        const quint32 device = client()->getDeviceID();
        QList<qint32> ids;
        for (int i = 0; i < 3; ++i)
            ids.append(m_Home.post(device, declineFor(QStringLiteral("UNKNOWN%1").arg(i))));
        // An armour with real line breaks cannot be read: it leaves the box
        // like the others and the cycle goes on.
        QString broken = declineFor(QStringLiteral("X"));
        broken.replace(QLatin1String("\\r\\n"), QLatin1String("\r\n"));
        const qint32 unreadable = m_Home.post(device, broken);
        poll();
        QCOMPARE(m_Home.inbox(device), QList<qint32>());
        QCOMPARE(poller().getLastMessageID(), unreadable);
        QCOMPARE(commands(), QStringList({ "getMessage", "deleteMessage", "getMessage", "deleteMessage", "getMessage",
                                           "deleteMessage", "getMessage", "deleteMessage", "getMessage" }));
        QVERIFY(m_Database.log().contains(QStringLiteral("Deleting unreadable message %1").arg(unreadable)));
        // The next cycle finds the box empty.
        m_Home.clearRequests();
        poll();
        QCOMPARE(commands(), QStringList({ "getMessage" }));
        QCOMPARE(m_Home.inbox(device), QList<qint32>());
    }

    // A check the user asked for ends with the next answer: without a new
    // invitation the hub hears doNoNewInvitation, once; a cycle nobody asked
    // for says nothing.
    void userRequestedCheckEndsWithTheAnswer()
    {
        for (qint32 id : m_Home.inbox(client()->getDeviceID()))
            QVERIFY(poller().acknowledgeMessage(id));
        QSignalSpy none(sSwitchBoard(), &CSwitchBoard::doNoNewInvitation);
        QSignalSpy got(sSwitchBoard(), &CSwitchBoard::doGotNewInvitation);
        poll();
        poller().markUserRequestedCheck();
        poll();
        QVERIFY(!poller().isUserRequestedCheck());
        poll();
        QTRY_COMPARE(none.count(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(none.count(), 1);
        QCOMPARE(got.count(), 0);
    }

    // A check asked for while a cycle's request is on its way is not ended
    // by that request's answer, which may predate an invitation sent
    // meanwhile: the cycle after it ends the check.
    void checkAskedDuringARequestWaitsForALaterOne()
    {
        for (qint32 id : m_Home.inbox(client()->getDeviceID()))
            QVERIFY(poller().acknowledgeMessage(id));
        QSignalSpy none(sSwitchBoard(), &CSwitchBoard::doNoNewInvitation);
        QSignalSpy got(sSwitchBoard(), &CSwitchBoard::doGotNewInvitation);
        QVERIFY(m_Home.addRule(QStringLiteral("getMessage"),
                               { { "body", answer(QString()) }, { "delayMs", 2000 }, { "times", 1 } }));
        // The request waits in its own event loop; the check is asked then.
        bool asked = false;
        QTimer::singleShot(700, [&] {
            poller().markUserRequestedCheck();
            asked = true;
        });
        poll();
        QVERIFY(asked);
        QCoreApplication::processEvents();
        QCOMPARE(none.count(), 0);
        QVERIFY(poller().isUserRequestedCheck());
        poll();
        QTRY_COMPARE(none.count(), 1);
        QVERIFY(!poller().isUserRequestedCheck());
        QCOMPARE(got.count(), 0);
        // The pending check may also have asked for a poll of its own.
        QVERIFY(commands().count(QStringLiteral("getMessage")) >= 2);
    }

    void statusesOfTheAnswer()
    {
        // The box of this device is empty from here on.
        for (qint32 id : m_Home.inbox(client()->getDeviceID()))
            QVERIFY(poller().acknowledgeMessage(id));
        QSignalSpy statusChanged(&poller(), &CRegServerPollerTask::doRegistrationStatusChanged);
        QSignalSpy reactivated(&poller(), &CRegServerPollerTask::doUserReactivated);
        // Saves of the cycles on this thread alone: a task of the login
        // (the registration information, the rebalancing) may save on a
        // worker meanwhile when the machine is busy.
        int saved = 0;
        QThread *const testThread = QThread::currentThread();
        const QMetaObject::Connection counting = connect(
            client(), &CRegistrationData::doRegistrationChanged, this,
            [&saved, testThread] { saved += QThread::currentThread() == testThread ? 1 : 0; }, Qt::DirectConnection);
        QVERIFY(m_Home.addRule(QStringLiteral("getMessage"),
                               { { "body", answer(QStringLiteral("<status>-3</status>")) }, { "times", 2 } }));
        poll();
        poll();
        disconnect(counting);
        QCOMPARE(statusChanged.count(), 2);
        QCOMPARE(saved, 1);
        QVERIFY(client()->getLoginFlag(CRegServer::LF_PasswordWrong));

        // The first good answer clears the flags again; a reactivation is
        // announced once.
        client()->changeLoginFlag(CRegServer::LF_UserDisabled, true);
        poll();
        poll();
        QVERIFY(!client()->getLoginFlag(CRegServer::LF_PasswordWrong));
        QVERIFY(!client()->getLoginFlag(CRegServer::LF_UserDisabled));
        QCOMPARE(reactivated.count(), 1);
        QCOMPARE(client()->getLoginState(), int(CRegServer::LoginOk));
    }

    void deviceWithoutIdComesBackAfterTenSeconds()
    {
        CManualClock clock;
        CClock::install(&clock);
        const quint32 device = client()->getDeviceID();
        client()->setDeviceID(0);
        // One run as a worker makes it: the request it leaves is the next.
        poller().unschedule();
        poller().start();
        poller().performTask();
        const CTaskInfo next = poller().getNextInfo();
        const qint64 delay = next.getExecTime() - CClock::nowMSecsSinceEpoch();
        poller().unschedule();
        poller().finish();
        client()->setDeviceID(device);
        CClock::install(nullptr);
        QVERIFY(commands().isEmpty());
        QVERIFY(!next.isNull());
        QCOMPARE(delay, CRegServerPollerTask::NoDeviceDelayMSecs);
    }

    void comingBackFromTheBackground()
    {
        CManualClock clock;
        CClock::install(&clock);
        poll();
        m_Home.clearRequests();
        // Back within the active interval: no poll.
        poller().setApplicationInactive(true);
        clock.advance(30000);
        poller().setApplicationInactive(false);
        QVERIFY(!poller().getQueue() && !poller().isRunning());
        // Back after more than the active interval: a poll at once.
        poller().setApplicationInactive(true);
        clock.advance(40000);
        poller().setApplicationInactive(false);
        QTRY_VERIFY_WITH_TIMEOUT(commands().contains(QStringLiteral("getMessage")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!poller().isRunning(), 30000);
        poller().unschedule();
        CClock::install(nullptr);
    }

    void answersThatEndTheCycle_data()
    {
        QTest::addColumn<QJsonObject>("rule");
        QTest::newRow("no root element") << QJsonObject { { "body", "<html>busy</html>" } };
        QTest::newRow("nested too deep") << QJsonObject { { "generate", "deep" }, { "count", 30000 } };
        QTest::newRow("unknown status") << QJsonObject { { "body", answer(QStringLiteral("<status>-77</status>")) } };
        QTest::newRow("no status") << QJsonObject { { "body", answer(QString()) } };
    }

    void answersThatEndTheCycle()
    {
        QFETCH(QJsonObject, rule);
        // One cycle is counted: no worker may poll besides it, whatever an
        // earlier test left scheduled (the tests from here on poll by hand).
        poller().withdraw();
        m_Home.clearRequests();
        const qint32 id = m_Home.post(client()->getDeviceID(), declineFor(QStringLiteral("Y")));
        QVERIFY(m_Home.addRule(QStringLiteral("getMessage"), rule));
        poll();
        QVERIFY2(commands() == QStringList({ "getMessage" }), qPrintable(commands().join(QLatin1Char(' '))));
        QCOMPARE(client()->getLoginState(), int(CRegServer::LoginOk));
        QVERIFY(poller().acknowledgeMessage(id));
    }

    void controlElements()
    {
        const int level = sLog()->getLogLevel();
        QVERIFY(m_Home.addRule(QStringLiteral("getMessage"),
                               { { "body", answer(QStringLiteral("<status>0</status><debug>7</debug>"
                                                                 "<versionupdate>3</versionupdate>")) } }));
        poll();
        QCOMPARE(sLog()->getLogLevel(), level);
        QCOMPARE(client()->getUpdateAvailable(), 3);
        client()->setUpdateAvailable(0);
    }

    void accountInformationUntilTheCodeIsStored()
    {
        const QString code = client()->getAuthenticationCode();
        QVERIFY(!code.isEmpty());
        client()->setAuthenticationCode(QString());
        poll();
        QCOMPARE(commands(), QStringList({ "getMessage", "getinfo" }));
        QCOMPARE(client()->getAuthenticationCode(), code);
        m_Home.clearRequests();
        poll();
        QCOMPARE(commands(), QStringList({ "getMessage" }));
    }

    void emailChangeRereadsTheAccount()
    {
        QVERIFY(m_Home.addMember(QStringLiteral("owner"), QStringLiteral("new@example.org"),
                                 CRegServer::getPasswordMD5(QStringLiteral("pw")), true));
        QSignalSpy emailChanged(&poller(), &CRegServerPollerTask::doRegEmailChanged);
        // The address in the message is not taken.
        m_Home.post(client()->getDeviceID(),
                    armoured(QStringLiteral("<Command>106</Command><UserName>OWNER::home</UserName>"
                                            "<NewEmail>evil@example.org</NewEmail>")));
        poll();
        QCOMPARE(commands(), QStringList({ "getMessage", "getinfo", "deleteMessage", "getMessage" }));
        QCOMPARE(client()->getCurrentUserEmail(), QStringLiteral("new@example.org"));
        QCOMPARE(emailChanged.count(), 1);
        QCOMPARE(emailChanged.at(0).at(0).toString(), QStringLiteral("new@example.org"));
    }

    // ---- sending member messages ------------------------------------------------

    void spaceHash()
    {
        QCOMPARE(CRegServer::makeSpaceHash(QStringLiteral("abc"), QStringLiteral("bob")),
                 QStringLiteral("3f31c02d6150a1f4a36b06146e653e19"));
    }

    void removingMembers()
    {
        quint32 self = 0;
        const quint32 id = ownSpace(CSpace::P_ACTIVE, &self);
        const quint32 invited = member(id, QStringLiteral("carl"), CSpaceUser::U_INVITED, 1, QString());
        const quint32 bob = member(id, QStringLiteral("bob"), CSpaceUser::U_ACTIVE, 1, QStringLiteral("DEVICE-BOB"));
        const quint32 nodevice = member(id, QStringLiteral("dave"), CSpaceUser::U_ACTIVE, 1, QStringLiteral("DEVICE-DAVE"));
        sSpaceManager()->init();
        int status = -1;
        QString name;

        // Never accepted: only withdrawn.
        QVERIFY(client()->sendKickUser(id, invited, status, name, false));
        QCOMPARE(status, int(CSpaceUser::U_INVITED));
        QCOMPARE(name, QStringLiteral("carl"));
        QCOMPARE(commands(), QStringList({ "revoke" }));
        QCOMPARE(userStatus(id, invited), int(CSpaceUser::U_KICKED));

        // Active: told with a removal document, then removed.
        m_Home.clearRequests();
        QVERIFY(client()->sendKickUser(id, bob, status, name, false));
        QVERIFY(!commands().contains(QStringLiteral("revoke")));
        QVERIFY(commands().contains(QStringLiteral("send")));
        const QStringList box = m_Home.box(901);
        QCOMPARE(box.size(), 1);
        QString body;
        QVERIFY(CRegServer::unarmourDocument(box.first(), body));
        QVERIFY(body.startsWith(QLatin1String("<Command>104</Command>")));
        QVERIFY(body.contains(QLatin1String("<KickUserName>bob</KickUserName>")));
        QCOMPARE(userStatus(id, bob), int(CSpaceUser::U_KICKED));

        // A member without a device (-10) is no error.
        m_Database.log().clear();
        QVERIFY(client()->sendKickUser(id, nodevice, status, name, false));
        QVERIFY(!m_Database.log().contains(QStringLiteral("RegServer error when sending kick message")));
        QCOMPARE(userStatus(id, nodevice), int(CSpaceUser::U_KICKED));

        // Oneself: only the withdrawal.
        m_Home.clearRequests();
        QVERIFY(client()->sendKickUser(id, self, status, name, true));
        QCOMPARE(commands(), QStringList({ "revoke" }));
        QCOMPARE(userStatus(id, self), int(CSpaceUser::U_ACTIVE));
    }

    void preparingInvitationsByAddress_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("prepared");
        QTest::addColumn<QString>("userName");
        QTest::addColumn<int>("found");
        QTest::newRow("one user") << "bob@example.org" << true << "bob" << 1;
        QTest::newRow("two users") << "twins@example.org" << false << "" << 2;
        QTest::newRow("nobody") << "nobody@example.org" << true << "" << 0;
    }

    void preparingInvitationsByAddress()
    {
        QFETCH(QString, email);
        QFETCH(bool, prepared);
        QFETCH(QString, userName);
        QFETCH(int, found);
        const quint32 id = ownSpace(CSpace::P_ACTIVE);
        sSpaceManager()->init();
        CInvitationMessage job(0, id);
        job.invUserEMail = email;
        QCOMPARE(client()->prepareInvitation(job), prepared);
        QCOMPARE(job.invUserName, userName);
        QCOMPARE(job.invFoundUsers, found);
        QCOMPARE(m_Database.log().contains(QStringLiteral("internal invitation errror")), !prepared);
        if (prepared) {
            QCOMPARE(job.invRegServerName, QStringLiteral("home"));
            QVERIFY(job.invCreatedUserID != 0);
            QVERIFY(job.invHistoryID != 0);
        }
    }

    void sendingInvitations()
    {
        const quint32 id = ownSpace(CSpace::P_ACTIVE);
        const quint32 inactive = ownSpace(CSpace::P_ARCHIVED);
        sSpaceManager()->init();
        int status = 0;
        bool recorded = true;

        CInvitationMessage byAddress(0, id);
        byAddress.invUserEMail = QStringLiteral("someone@example.org");
        byAddress.invInviteTime = QDateTime::currentDateTimeUtc();
        sSettings()->setSetting(SettingID::AllowStoreForwardInvitations, false);
        QVERIFY(!client()->sendInvitation(byAddress, status, recorded));
        QCOMPARE(status, -10);
        QVERIFY(!recorded);
        QVERIFY(commands().isEmpty());

        CInvitationMessage archived(0, inactive);
        archived.invUserName = QStringLiteral("bob");
        archived.invRegServerName = QStringLiteral("home");
        QVERIFY(!client()->sendInvitation(archived, status, recorded));
        QCOMPARE(status, -2001);
        QVERIFY(m_Database.log().contains(QStringLiteral("Invited user to non-active space")));

        // An own invitation for future devices: the copy is kept at the
        // server, no e-mail goes out.
        client()->setSHA256PassWd(CRegServer::getPasswordSHA256(QStringLiteral("pw")));
        CInvitationMessage own(0, id);
        own.invOwnInvitation = true;
        own.invFutureDevices = true;
        own.invUserName = client()->getUserName();
        own.invRegServerName = QStringLiteral("home");
        own.invInviteTime = QDateTime::currentDateTimeUtc();
        QVERIFY(client()->sendInvitation(own, status, recorded));
        QCOMPARE(status, 0);
        QCOMPARE(commands(), QStringList({ "sendfd" }));

        // A user invitation goes to every device of the user and by e-mail.
        m_Home.clearRequests();
        CInvitationMessage invite(0, id);
        invite.invUserName = QStringLiteral("bob");
        invite.invRegServerName = QStringLiteral("home");
        invite.invRegisteredDevices = true;
        QVERIFY(client()->prepareInvitation(invite));
        const int before = m_Home.box(902).size();
        QVERIFY(client()->sendInvitation(invite, status, recorded));
        QVERIFY(recorded);
        QVERIFY(commands().contains(QStringLiteral("sendEmail")));
        QCOMPARE(m_Home.box(902).size(), before + 1);
        sSettings()->setSetting(SettingID::AllowStoreForwardInvitations, true);

        // Not delivered for want of an answer: the job stays queued, the
        // invited member stays invited and nothing is reported.
        QSharedPointer<CInvitationMessage> retried(new CInvitationMessage(0, id));
        retried->invUserName = QStringLiteral("carl");
        retried->invRegServerName = QStringLiteral("home");
        retried->invRegisteredDevices = true;
        QVERIFY(client()->prepareInvitation(*retried));
        QVERIFY(m_Home.addRule(QStringLiteral("getdeviceid"), { { "status", 503 } }));
        QVERIFY(!retried->send());
        QCOMPARE(userStatus(id, retried->invCreatedUserID), int(CSpaceUser::U_INVITED));
    }

    // An invitation the server refuses for good is dropped after its last
    // try, and the member it made does not stay invited.
    void droppedInvitationWithdrawsTheMember()
    {
        // Jobs of the cases before would take their turns and refusals, and
        // an unreachable server would count nothing.
        sNetworkState()->setRegserverState(CNetworkState::eNetworkOnline);
        while (const QSharedPointer<CRegServerMessage> earlier = client()->getCurrentInvitationJob(0))
            client()->invitationJobDone(earlier->getRowID());
        const quint32 id = ownSpace(CSpace::P_ACTIVE);
        sSpaceManager()->init();
        QSharedPointer<CInvitationMessage> refused(new CInvitationMessage(0, id));
        refused->invUserName = QStringLiteral("dora");
        refused->invRegServerName = QStringLiteral("home");
        refused->invRegisteredDevices = true;
        QVERIFY(client()->addInvitationJob(refused));
        QCOMPARE(userStatus(id, refused->invCreatedUserID), int(CSpaceUser::U_INVITED));
        QVERIFY(m_Home.addRule(QStringLiteral("getdeviceid"),
                               { { "primarycode", -99999 }, { "times", 4 * CInvitationSenderTask::MaxFailedTries } }));
        CManualClock clock;
        CClock::install(&clock);
        CTask &sender = client()->invitationSenderTask();
        // A try that got no answer (a loaded machine) counts nothing: the
        // sender runs until the job is dropped, within the server's refusals.
        for (int round = 0; round < 4 * CInvitationSenderTask::MaxFailedTries && client()->getCurrentInvitationJob(0);
             ++round) {
            // Adding the job scheduled the sender on a worker too.
            takeTaskFromWorkers(sender);
            // The poller and the reachability check run on the workers
            // meanwhile, on this clock that leaps hours: one of them that
            // got no answer in time marks the server unreachable, and the
            // sender would then wait instead of trying.
            sNetworkState()->setRegserverState(CNetworkState::eNetworkOnline);
            sender.start();
            sender.performTask();
            sender.unschedule();
            sender.finish();
            clock.advance(CInvitationSenderTask::FailedSendDelayMSecs << qMin(round, CInvitationSenderTask::MaxFailedTries));
        }
        CClock::install(nullptr);
        QTRY_VERIFY(!client()->getCurrentInvitationJob(0));
        QTRY_COMPARE(userStatus(id, refused->invCreatedUserID), int(CSpaceUser::U_NOT_IN_SPACE));
    }

    void unreadableMessagesLeaveTheBox_data()
    {
        QTest::addColumn<QString>("text");
        const QString body = QStringLiteral("<Command>103</Command><GlobalSpaceID>X</GlobalSpaceID>");
        QTest::newRow("plain text") << "hello, not an invitation";
        QString realBreaks = armoured(body);
        realBreaks.replace(QLatin1String("\\r\\n"), QLatin1String("\r\n"));
        QTest::newRow("real line breaks") << realBreaks;
        QString version = armoured(body);
        version.replace(QLatin1String("Version: 1.0"), QLatin1String("Version: 1.0.0"));
        QTest::newRow("odd version") << version;
        QTest::newRow("document the reader refuses")
            << armoured(QStringLiteral("<a>").repeated(30000) + QStringLiteral("</a>").repeated(30000));
    }

    // A message the poll cannot read is deleted and the cycle goes on: the
    // invitation behind it is stored in the same cycle.
    void unreadableMessagesLeaveTheBox()
    {
        QFETCH(QString, text);
        const quint32 device = client()->getDeviceID();
        const qint32 bad = m_Home.post(device, text);
        const QString globalID = postInvitation(device);
        const int before = client()->getInvitationCount();
        poll();
        QCOMPARE(m_Home.inbox(device), QList<qint32>());
        QCOMPARE(client()->getInvitationCount(), before + 1);
        QSharedPointer<CInvitation> stored;
        QVERIFY(client()->findInvitationBySpace(globalID.toLatin1(), stored));
        QVERIFY(m_Database.log().contains(QStringLiteral("Deleting unreadable message %1").arg(bad)));
    }

    // A poll answer over the answer limit is refused unread, yet its
    // message id and status are read from its first and last bytes,
    // wherever they stand beside the message: the message is deleted and
    // the invitation behind it stored in the same cycle, while memory grows
    // by no more than the limit and a margin.
    void oversizedAnswerLeavesTheBox_data()
    {
        QTest::addColumn<QString>("order");
        QTest::newRow("status, id, message") << "status,messageid,message";
        QTest::newRow("id, message, status") << "messageid,message,status";
        QTest::newRow("status, message, id") << "status,message,messageid";
        QTest::newRow("message, id, status") << "message,messageid,status";
        QTest::newRow("message, status, id") << "message,status,messageid";
        QTest::newRow("id, status, message") << "messageid,status,message";
    }

    void oversizedAnswerLeavesTheBox()
    {
        QFETCH(QString, order);
        const quint32 device = client()->getDeviceID();
        const qint32 huge = m_Home.postFiller(device, int(CRegServerAccess::MaxAnswerBytes) + 1024 * 1024, order);
        QVERIFY(huge > 0);
        const QString globalID = postInvitation(device);
        const int before = client()->getInvitationCount();
        const qint64 baseline = residentBytes(QByteArrayLiteral("VmRSS:"));
        const bool peakReset = resetPeakResident();
        poll();
        QCOMPARE(m_Home.inbox(device), QList<qint32>());
        QCOMPARE(client()->getInvitationCount(), before + 1);
        QSharedPointer<CInvitation> stored;
        QVERIFY(client()->findInvitationBySpace(globalID.toLatin1(), stored));
        QVERIFY(m_Database.log().contains(QStringLiteral("Deleting unreadable message %1").arg(huge)));
        if (!peakReset)
            QSKIP("the peak resident size cannot be reset here");
#ifdef __SANITIZE_ADDRESS__
        // AddressSanitizer keeps freed blocks in its quarantine, so the
        // pieces read past the limit still count here.
        Q_UNUSED(baseline)
#else
        const qint64 growth = residentBytes(QByteArrayLiteral("VmHWM:")) - baseline;
        QVERIFY2(growth <= CRegServerAccess::MaxAnswerBytes + 12 * 1024 * 1024, QByteArray::number(growth).constData());
#endif
    }

    // An answer whose status follows a message too large to be read past
    // (here under a lowered answer limit): the status is asked for again
    // after the message, and the message is deleted unread, also when the
    // next answer is too large as well. The box is never blocked.
    void statusBeyondTheReadPastLeavesTheBox_data()
    {
        QTest::addColumn<int>("hugeMessages");
        QTest::newRow("one") << 1;
        QTest::newRow("two in a row") << 2;
    }

    void statusBeyondTheReadPastLeavesTheBox()
    {
        QFETCH(int, hugeMessages);
        const qint64 limit = 64 * 1024;
        CRegServerAccess::setAnswerLimit(limit);
        const quint32 device = client()->getDeviceID();
        QList<qint32> huge;
        for (int i = 0; i < hugeMessages; ++i)
            huge << m_Home.postFiller(device, int(limit * (CHTTPImpl::MaxSkimmedReplyFactor + 4)),
                                      QStringLiteral("messageid,message,status"));
        const QString globalID = postInvitation(device);
        const int before = client()->getInvitationCount();
        poll();
        CRegServerAccess::setAnswerLimit(0);
        QCOMPARE(m_Home.inbox(device), QList<qint32>());
        QCOMPARE(client()->getInvitationCount(), before + 1);
        QSharedPointer<CInvitation> stored;
        QVERIFY(client()->findInvitationBySpace(globalID.toLatin1(), stored));
        for (qint32 id : qAsConst(huge))
            QVERIFY(m_Database.log().contains(QStringLiteral("Deleting unreadable message %1").arg(id)));
    }

    // A forged "device removed" needs the server's TLS key: over plain http
    // the poll reaches no host but loopback, so no one on the way can
    // answer it, and the login stays.
    void forgedAnswerOverPlainHttp()
    {
        client()->setRegServerList("[home]\nreg-server-url=http://192.0.2.1:" + QByteArray::number(m_Home.port())
                                   + "/reg/\n", true);
        const quint32 device = client()->getDeviceID();
        poll();
        QCOMPARE(client()->getDeviceID(), device);
        QCOMPARE(client()->getLoginState(), int(CRegServer::LoginOk));
        QVERIFY(m_Database.log().contains(QStringLiteral("Refused to contact")));
        client()->setRegServerList("[home]\nreg-server-url=" + m_Home.url().toUtf8() + "\n", true);
    }

    // Last: it gives the login a media server.
    void bannersAfterTheCycle()
    {
        QVERIFY(client()->setDistributor(QStringLiteral("testdist")));
        client()->setRegServerList("[home]\nreg-server-url=" + m_Home.url().toUtf8() + "\nmedia-server-url="
                                   + m_Home.url().toUtf8() + "\n", true);
        // The cycles below are counted one by one: no worker may poll in
        // between, whatever schedules the task.
        poller().withdraw();
        // Without banners the first cycle fetches them; the server has none.
        poll();
        m_Home.clearRequests();
        poll();
        QVERIFY2(commands() == QStringList({ "getMessage" }), qPrintable(commands().join(QLatin1Char(' '))));
        QVERIFY(m_Home.addRule(QStringLiteral("getMessage"),
                               { { "body", answer(QStringLiteral("<status>0</status><mediaresult>-11</mediaresult>")) } }));
        m_Home.clearRequests();
        poll();
        QCOMPARE(commands(), QStringList({ "getMessage", "getMediaUpdate" }));
        // A cycle without an answer fetches nothing, although banners are
        // needed.
        m_Home.clearRequests();
        client()->mediaHandler().resetMediaList();
        QVERIFY(m_Home.addRule(QStringLiteral("getMessage"), { { "status", 503 }, { "times", 5 } }));
        poll();
        QVERIFY(commands().contains(QStringLiteral("getMessage")));
        QVERIFY(!commands().contains(QStringLiteral("getMediaUpdate")));
    }
};

ZQ_TEST_MAIN(CRegServerPollerTest)
#include "CRegServerPollerTest.moc"
