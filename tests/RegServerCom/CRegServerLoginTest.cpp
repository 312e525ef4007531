#include <QSignalSpy>
#include <QtConcurrent>
#include <QtTest>

#include "../core/CSpaceTestSupport.h"
#include "../db/CDBTestDatabase.h"
#include "CTestEnvironment.h"
#include "CTestRegServer.h"
#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CSendMessage.h"
#include "core/CHistory.h"
#include "core/CNetworkState.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceTaskScheduler.h"
#include "core/CSwitchBoard.h"
#include "core/CTaskManager.h"
#include "core/CTaskQueue.h"
#include "core/CUserManager.h"
#include "sync/CFileSystemWatcher.h"
#include "db/CDBAPI.h"
#include "kernel/CSettings.h"
#include "misc/CManualClock.h"

namespace {

const QString User = QStringLiteral("alice");
const QString Md5 = QStringLiteral("5f4dcc3b5aa765d61d8327deb882cf99");

struct Login
{
    quint32 device = 7;
    QString md5 = Md5;
    bool activated = true;
    bool passwordWrong = false;
    bool disabled = false;
    QString clientSettings;
};

// Writes a login record with the flags of login, the way it is stored.
class CLoginWriter : public CLoginData
{
public:
    explicit CLoginWriter(const Login &login)
    {
        setUserName(User);
        setUserEmail(User + QStringLiteral("@example.org"));
        setDeviceID(login.device);
        setMD5PassWd(login.md5);
        setClientSettings(login.clientSettings);
        m_Activated = login.activated;
        m_PasswordWrong = login.passwordWrong;
        m_UserDisabled = login.disabled;
    }
};

void setLogin(CRegServer &client, const Login &login)
{
    QString error;
    QVERIFY2(client.unpackLoginData(CLoginWriter(login).packLoginData(), error), qPrintable(error));
}

// Records what a Space asks of its tasks.
class CSpaceTaskRecorder : public CSpaceTaskScheduler
{
public:
    void scheduleAsap(quint32 taskBit, bool) override { asap.append(taskBit); }
    void schedule(quint32, qint64) override {}
    void unschedule(quint32) override {}
    QList<quint32> asap;
};

enum TaskBit : int {
    Poller = 1,
    SendMessage = 2,
    Rebalance = 4,
    ChangeEmail = 8,
    InvitationSender = 16,
};

QList<QPair<int, CTask *>> regServerTasks(CRegServer &client)
{
    return { { Poller, &client.pollerTask() },
             { SendMessage, &client.sendMessageTask() },
             { Rebalance, &client.rebalanceTask() },
             { ChangeEmail, &client.changeRegEmailTask() },
             { InvitationSender, &client.invitationSenderTask() } };
}

// The tasks waiting in the ASAP queue, as TaskBit bits.
int queuedAsap(CRegServer &client)
{
    int bits = 0;
    for (const auto &task : regServerTasks(client))
        bits |= task.second->getQueue() == sTaskManager()->getAsapQueue() ? task.first : 0;
    return bits;
}

// The tasks still waiting for a delayed run, as TaskBit bits.
int queuedLater(CRegServer &client)
{
    int bits = 0;
    for (const auto &task : regServerTasks(client))
        bits |= task.second->getQueue() == sTaskManager()->getScheduleQueue() ? task.first : 0;
    return bits;
}

void delayAll(CRegServer &client)
{
    for (const auto &task : regServerTasks(client)) {
        task.second->unschedule();
        task.second->schedule(3600000);
    }
}

} // namespace

// The client object: the login state derived from the login record, the start
// of a login and of the background tasks, the registration-server tasks and
// sync-now by that state, and the seam the core reaches it through. The task
// threads are stopped, so whatever is scheduled stays in its queue.
class CRegServerLoginTest : public QObject
{
    Q_OBJECT

private:
    CDBTestDatabase m_Database;
    CManualClock m_Clock;
    QTemporaryDir m_SpaceRoot;
    quint32 m_SpaceID = 0;
    quint32 m_BrokenInvitation = 0;
    CSpaceTaskRecorder m_SpaceTasks;

    static int currentRows() { return CDBTestDatabase::count(QStringLiteral("tbl_registration"), QStringLiteral("Current = 1")); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_Database.create());
        QVERIFY(QDir().mkpath(sSettings()->getHomePath().toString()));
        QVERIFY(sTaskManager()->stop());
        CClock::install(&m_Clock);
    }

    void cleanupTestCase()
    {
        // Before the Space's folder goes.
        sSpaceManager()->getFileSystemWatcher()->stop();
        CClock::install(nullptr);
    }

    void loginState_data()
    {
        QTest::addColumn<quint32>("device");
        QTest::addColumn<QString>("md5");
        QTest::addColumn<bool>("activated");
        QTest::addColumn<bool>("passwordWrong");
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<int>("state");
        QTest::newRow("no device id") << 0u << Md5 << true << false << false << 0;
        QTest::newRow("no hash, whatever the flags") << 7u << QString() << true << true << true << 0;
        QTest::newRow("not activated before password wrong") << 7u << Md5 << false << true << true << 1;
        QTest::newRow("password wrong before disabled") << 7u << Md5 << true << true << true << 2;
        QTest::newRow("disabled") << 7u << Md5 << true << false << true << 3;
        QTest::newRow("logged in") << 7u << Md5 << true << false << false << 4;
    }

    void loginState()
    {
        QFETCH(quint32, device);
        QFETCH(QString, md5);
        QFETCH(bool, activated);
        QFETCH(bool, passwordWrong);
        QFETCH(bool, disabled);
        QFETCH(int, state);
        CRegServer client;
        Login login;
        login.device = device;
        login.md5 = md5;
        login.activated = activated;
        login.passwordWrong = passwordWrong;
        login.disabled = disabled;
        setLogin(client, login);
        QCOMPARE(client.getLoginState(), state);
        QCOMPARE(client.isUserDisabled(), disabled);
    }

    void tasksByLoginState_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("scheduled");
        QTest::addColumn<int>("syncNowScheduled");
        const int all = Poller | SendMessage | Rebalance | ChangeEmail | InvitationSender;
        QTest::newRow("no device") << 0 << 0 << 0;
        QTest::newRow("not activated") << 1 << 0 << 0;
        QTest::newRow("password wrong") << 2 << 0 << 0;
        QTest::newRow("disabled: the poller only") << 3 << int(Poller) << int(Poller);
        QTest::newRow("logged in") << 4 << all << (all & ~Rebalance);
    }

    // Every task waits for a delayed run first: "cancelled" takes it out of
    // its queue, "scheduled" moves it to the ASAP queue, and sync-now leaves
    // the balancing task alone.
    void tasksByLoginState()
    {
        QFETCH(int, state);
        QFETCH(int, scheduled);
        QFETCH(int, syncNowScheduled);
        CRegServer client;
        Login login;
        login.device = state == 0 ? 0 : 7;
        login.activated = state != 1;
        login.passwordWrong = state == 2;
        login.disabled = state == 3;
        setLogin(client, login);
        QCOMPARE(client.getLoginState(), state);

        delayAll(client);
        client.scheduleTasks();
        QCOMPARE(queuedAsap(client), scheduled);
        QCOMPARE(queuedLater(client), 0);

        delayAll(client);
        client.syncNow();
        QCOMPARE(queuedAsap(client), syncNowScheduled);
        QCOMPARE(queuedLater(client), int(Rebalance));
    }

    void syncNowCompleteThroughTheHub()
    {
        QSignalSpy done(sSwitchBoard(), &CSwitchBoard::doSyncNowDone);
        CSyncNowComplete task;
        QCOMPARE(task.getName(), QStringLiteral("CSyncNowComplete"));
        QCOMPARE(task.getType(), quint32(CTask::TT_SyncNowComplete));
        task.performTask();
        QTRY_COMPARE(done.count(), 1);
    }

    void updateAvailableThroughTheHub()
    {
        QSignalSpy changed(sSwitchBoard(), &CSwitchBoard::doUpdateAvailableChanged);
        CRegServer client;
        client.setUpdateAvailable(0);
        client.setUpdateAvailable(3);
        client.setUpdateAvailable(3);
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(client.getUpdateAvailable(), 3);
    }

    // ---- the process-wide client, from its installation on, in order

    void installedByTheStartUp()
    {
        sRegServer()->installAsCurrent();
        QCOMPARE(ICoreRegServer::current(), static_cast<ICoreRegServer *>(sRegServer()));
        QCOMPARE(ICurrentLogin::current(), static_cast<ICurrentLogin *>(sRegServer()));
    }

    void nothingStartsBeforeTheLogin()
    {
        Login login;
        login.passwordWrong = true;
        login.clientSettings = QStringLiteral("poll-interval=95\n");
        setLogin(*sRegServer(), login);
        sRegServer()->saveRegistrationData();
        QVERIFY(sRegServer()->getRegistrationID() != 0);
        CDBAPI().setCurrentLogin(0);

        CTestSpaceRow row;
        row.registrationID = sRegServer()->getRegistrationID();
        row.root = m_SpaceRoot.path();
        m_SpaceID = insertTestSpace(User, row);
        QVERIFY(m_SpaceID != 0);

        // Two stored invitations: one reads, one does not.
        quint32 invitationID = 0;
        QVERIFY(CDBAPI().insertInvitation(0, row.registrationID, 11,
                                          QStringLiteral("<document><Command>100</Command><SpaceURL>zq2s://host/s</SpaceURL>"
                                                         "<SpaceKey>a2V5</SpaceKey><SpaceRights>2047</SpaceRights></document>"),
                                          invitationID));
        QVERIFY(CDBAPI().insertInvitation(0, row.registrationID, 12, QStringLiteral("<document>"), m_BrokenInvitation));

        sRegServer()->start();
        QVERIFY(!sRegServer()->isStarted());
        QCOMPARE(currentRows(), 0);
        QVERIFY(!sHistory()->checkHistoryInitialized());
        QVERIFY(sSpaceManager()->getSpaceIDs().isEmpty());
        QCOMPARE(sSettings()->getInt(SettingID::PollInterval), 60);
        QCOMPARE(queuedAsap(*sRegServer()), 0);
    }

    // The password becomes right: the state is 4, and start runs from three
    // threads at once. The history asserts when it is initialised twice.
    // The background is not enabled yet: no task, no started Space.
    void firstStartOnceFromThreeThreads()
    {
        Login login;
        login.clientSettings = QStringLiteral("poll-interval=95\n");
        setLogin(*sRegServer(), login);
        QCOMPARE(sRegServer()->getLoginState(), int(CRegServer::LoginOk));

        QList<QFuture<void>> starts;
        for (int i = 0; i < 2; ++i)
            starts.append(QtConcurrent::run([] { sRegServer()->start(); }));
        sRegServer()->start();
        for (QFuture<void> &start : starts)
            start.waitForFinished();

        QVERIFY(sRegServer()->isStarted());
        QCOMPARE(currentRows(), 1);
        QCOMPARE(sSettings()->getInt(SettingID::PollInterval), 95);
        QCOMPARE(sUserManager()->findAddressByName(User).getUserRegName(), User);
        QCOMPARE(sSpaceManager()->getSpaceIDs(), QList<quint32>() << m_SpaceID);
        QVERIFY(sHistory()->checkHistoryInitialized());
        QCOMPARE(sHistory()->getFilterTask()->getQueue(), sTaskManager()->getAsapQueue());
        QSharedPointer<CSpace> space = sSpaceManager()->getSpace(m_SpaceID, 0, __FILE__, __LINE__);
        QVERIFY(space && !space->isStarted());
        QCOMPARE(queuedAsap(*sRegServer()), 0);
    }

    void backgroundStartsOnceEnabled()
    {
        QSignalSpy invitations(sSwitchBoard(), &CSwitchBoard::doGotNewInvitation);
        sRegServer()->setBackgroundEnabled();
        sRegServer()->start();
        QCOMPARE(sRegServer()->getInvitationCount(), 1);
        QCOMPARE(sRegServer()->getInvitation(0)->getServerMessageID(), 11u);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_invitation"), QStringLiteral("ID = %1").arg(m_BrokenInvitation)), 0);
        QCOMPARE(invitations.count(), 1);
        QCOMPARE(invitations.first().first().toBool(), false);
        // The row stored in clear was written back encrypted, under its id.
        const quint32 rowID = sRegServer()->getInvitation(0)->getRowID();
        const QString stored =
            dbtest::scalar(QStringLiteral("SELECT MessageText FROM tbl_invitation WHERE ID = %1").arg(rowID)).toString();
        QVERIFY(!stored.contains(QLatin1String("a2V5")));
        QString document;
        bool clear = true;
        QVERIFY(CInvitation::openFromStorage(User, stored, document, clear));
        QVERIFY(!clear);
        QVERIFY(document.contains(QLatin1String("<SpaceKey>a2V5</SpaceKey>")));
        // Once: a second start loads nothing again.
        sRegServer()->start();
        QCOMPARE(invitations.count(), 1);
        QSharedPointer<CSpace> space = sSpaceManager()->getSpace(m_SpaceID, 0, __FILE__, __LINE__);
        QVERIFY(space && space->isStarted());
        QCOMPARE(queuedAsap(*sRegServer()), Poller | SendMessage | Rebalance | ChangeEmail | InvitationSender);
    }

    void passwordWrongChangesOnlyWhenItDiffers()
    {
        QSignalSpy saved(sRegServer(), &CRegistrationData::doRegistrationChanged);
        // A restart would move the delayed tasks to the ASAP queue.
        delayAll(*sRegServer());
        sRegServer()->setPasswordWrong(false);
        QCOMPARE(saved.count(), 0);
        QCOMPARE(queuedAsap(*sRegServer()), 0);

        sRegServer()->setPasswordWrong(true);
        QCOMPARE(saved.count(), 1);
        QCOMPARE(sRegServer()->getLoginState(), int(CRegServer::LoginPasswordWrong));
        QCOMPARE(queuedAsap(*sRegServer()), 0); // the restart cancelled them
        sRegServer()->setPasswordWrong(true);
        QCOMPARE(saved.count(), 1);

        sRegServer()->setPasswordWrong(false);
        QCOMPARE(saved.count(), 2);
        QCOMPARE(queuedAsap(*sRegServer()), Poller | SendMessage | Rebalance | ChangeEmail | InvitationSender);
        QVERIFY(sRegServer()->isStarted());
    }

    void syncNowSchedulesTheSpaceTasks()
    {
        QSharedPointer<CSpace> space = sSpaceManager()->getSpace(m_SpaceID, 0, __FILE__, __LINE__);
        QVERIFY(space);
        space->setTaskScheduler(&m_SpaceTasks);
        sRegServer()->syncNow();
        QCOMPARE(m_SpaceTasks.asap, QList<quint32>() << CTask::TT_LogPoller << CTask::TT_Downloader
                                                     << CTask::TT_MessageBuilder << CTask::TT_TransferOut);

        m_SpaceTasks.asap.clear();
        Login disabled;
        disabled.disabled = true;
        setLogin(*sRegServer(), disabled);
        delayAll(*sRegServer());
        sRegServer()->syncNow();
        QVERIFY(m_SpaceTasks.asap.isEmpty());
        QCOMPARE(queuedAsap(*sRegServer()), int(Poller));
        QCOMPARE(queuedLater(*sRegServer()), int(Rebalance));
        setLogin(*sRegServer(), Login());
        space->setTaskScheduler(nullptr);
    }

    void messagesQueuedForTheSendTask()
    {
        sRegServer()->sendMessageTask().unschedule();
        ICoreRegServer *core = ICoreRegServer::current();
        QVERIFY(core->sendMessage(m_SpaceID, 2, 3, QStringLiteral("text"), { QStringLiteral("anna"), QStringLiteral("ben") },
                                  QStringLiteral("subject")));
        QCOMPARE(sRegServer()->sendMessageTask().getQueue(), sTaskManager()->getAsapQueue());
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT Receivers FROM tbl_notificationmessage")).toString(),
                 QStringLiteral(":.:anna;,;ben"));
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT Subject || '/' || MessageText || '/' || Type FROM "
                                               "tbl_notificationmessage")).toString(),
                 QStringLiteral("subject/text/1"));
    }

    void emptyMessagesAreRefused_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("assertion");
        QTest::newRow("no subject") << QString() << QStringLiteral("text") << QStringLiteral("!subject.isEmpty()");
        QTest::newRow("no text") << QStringLiteral("subject") << QString() << QStringLiteral("!message.isEmpty()");
    }

    void emptyMessagesAreRefused()
    {
        QFETCH(QString, subject);
        QFETCH(QString, text);
        QFETCH(QString, assertion);
        const int rows = CDBTestDatabase::count(QStringLiteral("tbl_notificationmessage"));
        CAssertSpy spy;
        QVERIFY(!CSendMessage::send(0, 0, 0, subject, text, { User }));
        QCOMPARE(spy.expressions(), QStringList() << assertion);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_notificationmessage")), rows);
    }

    // A network state due for a check pings the registration server of the
    // login at its ping URL, through the installed client.
    void networkStatePingsThroughTheClient()
    {
        CTestRegServer home;
        QVERIFY(home.start(QStringLiteral("home")));
        QVERIFY(sRegServer()->setRegServerName(QStringLiteral("home")));
        sRegServer()->setRegServerList(
            QStringLiteral("[home]\nreg-server-url=%1\nping-url=%1\n").arg(home.url()).toUtf8(), true);
        QVERIFY(home.addRule(QString(), { { "body", "<korvalink><intresult>0</intresult></korvalink>" }, { "mode", "clear" } }));
        sNetworkState()->setOnlineProbe([] { return true; });

        m_Clock.advance(CNetworkState::MinCheckIntervalMs);
        QVERIFY(sNetworkState()->checkRegServer(User));
        QVERIFY2(home.requests().size() == 1, QJsonDocument(home.requests()).toJson().constData());

        home.stop();
        m_Clock.advance(CNetworkState::MinCheckIntervalMs);
        QVERIFY(!sNetworkState()->checkRegServer(User));
        QCOMPARE(sNetworkState()->getRegserverState(), CNetworkState::eNetworkOffline);
    }
};

ZQ_TEST_MAIN(CRegServerLoginTest)
#include "CRegServerLoginTest.moc"
