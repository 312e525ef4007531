/*
 * Tests how the network state object reacts to its setting, to the registration server's answers
 * and to the system's online signal, and that the switchboard passes signals on. All cases share
 * one process-wide object, one fake server and one manual clock. Qt Test runs the slots in the
 * order of their declaration, and later cases build on the state earlier ones leave, so they
 * cannot be reordered freely. The ping interval is moved by hand, while polls and retries are
 * awaited in real time.
 */
#include <QNetworkConfigurationManager>
#include <QSignalSpy>
#include <QtConcurrent>
#include <QtTest>

#include "CFakeCoreServices.h"
#include "CTestEnvironment.h"
#include "core/CNetworkState.h"
#include "core/CSwitchBoard.h"
#include "kernel/CSettings.h"
#include "misc/CManualClock.h"

using N = CNetworkState;

class CNetworkStateTest : public QObject
{
    Q_OBJECT

private:
    CManualClock m_Clock;
    // Its counters run on through all cases, so later cases compare pings with a count taken just
    // before.
    CFakeRegServer m_RegServer;

private slots:
    void initTestCase()
    {
        // Qt's own polls of the network configurations come sooner.
        qputenv("QT_BEARER_POLL_TIMEOUT", "200");
        CClock::install(&m_Clock);
        // Has to be stored before the first sNetworkState() call below, since the first case
        // expects the object to start offline.
        sSettings()->setSetting(SettingID::Online, false);
        m_RegServer.m_Started = false;
        ICoreRegServer::install(&m_RegServer);
        sNetworkState()->setRetryDelayMs(10);
        // A fixed answer keeps the result independent of the network of the machine running the
        // test.
        sNetworkState()->setOnlineProbe([] { return true; });
    }

    void syncStateFollowsSetting()
    {
        QCOMPARE(sNetworkState()->getSyncState(), N::eSyncOffline);
        QSignalSpy spy(sNetworkState(), &N::doSyncStateChanged);
        sNetworkState()->setSyncState(N::eSyncOnline);
        QCOMPARE(spy.count(), 1);
        QVERIFY(sSettings()->getBool(SettingID::Online));
        // The setting is changed behind the object's back. Its state is still online, so the next
        // call is no change and emits nothing, yet it must store the value.
        sSettings()->setSetting(SettingID::Online, false);
        sNetworkState()->setSyncState(N::eSyncOnline);
        QCOMPARE(spy.count(), 1);
        QVERIFY(sSettings()->getBool(SettingID::Online)); // written again
    }

    void notStartedReportsReachable()
    {
        QVERIFY(sNetworkState()->checkRegServer(QString()));
        QCOMPARE(m_RegServer.m_Pings.load(), 0);
        // The later ping cases need a started server; before this the check answers true without a
        // ping.
        m_RegServer.m_Started = true;
    }

    void regserverStateChanges()
    {
        QSignalSpy spy(sNetworkState(), &N::doRegserverStateChanged);
        // The state already counts as online, so nothing is emitted. Going offline and back then
        // gives two signals but one sync, on the return.
        sNetworkState()->setRegserverState(N::eNetworkOnline);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(m_RegServer.m_SyncNowCalls.load(), 0);
        sNetworkState()->setRegserverState(N::eNetworkOffline);
        sNetworkState()->setRegserverState(N::eNetworkOnline);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(m_RegServer.m_SyncNowCalls.load(), 1);
        // The cast values 7 and -1 must leave the server state and its signal count as they were.
        sNetworkState()->setRegserverState(static_cast<N::ENetworkState>(7));
        sNetworkState()->setSyncState(static_cast<N::ESyncState>(-1));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(sNetworkState()->getRegserverState(), N::eNetworkOnline);
    }

    // Qt also completes its own periodic polls of the system's network
    // configurations, with or without a change: they ping nobody.
    void configurationPollsPingNobody()
    {
        QNetworkConfigurationManager probe;
        QSignalSpy polls(&probe, &QNetworkConfigurationManager::updateCompleted);
        // The first update, with the configurations it adds and the check it
        // ends in, is over with its completion.
        if (!polls.wait(30000))
            QSKIP("no bearer engine polls the network configurations here");
        const int before = m_RegServer.m_Pings.load();
        for (int poll = 1; poll <= 3; ++poll) {
            // Opens the ping interval in each round, so a missing ping cannot be explained by the
            // time limit.
            m_Clock.advance(N::MinCheckIntervalMs);
            QVERIFY(polls.wait(30000));
        }
        QCOMPARE(m_RegServer.m_Pings.load(), before);
    }

    void pingsAtMostEveryTwoSeconds()
    {
        // Lets the first signal ping whatever ran before; the second comes 1000 ms later, inside
        // the interval, and adds none.
        m_Clock.advance(N::MinCheckIntervalMs);
        const int before = m_RegServer.m_Pings.load();
        sNetworkState()->onOnlineStateChanged(true);
        m_Clock.advance(1000);
        sNetworkState()->onOnlineStateChanged(true);
        QCOMPARE(m_RegServer.m_Pings.load(), before + 1);
    }

    // The system says online but the ping finds no connection: offline, and
    // one more check later.
    void failedPingRetriesOnce()
    {
        m_RegServer.m_PingResult = ICoreRegServer::NoConnection;
        m_Clock.advance(N::MinCheckIntervalMs);
        const int before = m_RegServer.m_Pings.load();
        sNetworkState()->onOnlineStateChanged(true);
        QCOMPARE(sNetworkState()->getRegserverState(), N::eNetworkOffline);
        // The delayed check is subject to the interval too, so the clock must move before it can
        // ping. The comparison allows further retries.
        m_Clock.advance(N::MinCheckIntervalMs);
        QTRY_VERIFY(m_RegServer.m_Pings.load() >= before + 2);
        m_RegServer.m_PingResult = 1;
    }

    void hubIsOneObjectAndCarriesValues()
    {
        // Two pool threads ask for the hub, and both must get the object that the main thread
        // sees.
        QFuture<CSwitchBoard *> a = QtConcurrent::run([] { return sSwitchBoard(); });
        QFuture<CSwitchBoard *> b = QtConcurrent::run([] { return sSwitchBoard(); });
        QCOMPARE(a.result(), b.result());
        QCOMPARE(a.result(), sSwitchBoard());

        QSignalSpy spy(sSwitchBoard(), &CSwitchBoard::doSyncStateChanged);
        QSignalSpy files(sSwitchBoard(), &CSwitchBoard::fileEntryChanged);
        CDBFile file;
        QThread *thread = QThread::create([&file] { emit sSwitchBoard()->fileEntryChanged(file); });
        // Emits only because the first case left the state online.
        sNetworkState()->setSyncState(N::eSyncOffline);
        thread->start();
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.first().first().value<N::ESyncState>(), N::eSyncOffline);
        QTRY_COMPARE(files.count(), 1);
        // The thread uses the local file by reference and must not be deleted while running, so it
        // has to end first.
        thread->wait();
        delete thread;
        // Queued signals find their argument types by registered name; without it they are not
        // delivered.
        QVERIFY(QMetaType::type("FileDelayType") != QMetaType::UnknownType);
        QVERIFY(QMetaType::type("CInviteMemberList") != QMetaType::UnknownType);
    }

    void cleanupTestCase()
    {
        // The process-wide slots would otherwise keep pointing at members of this test object
        // after its end.
        ICoreRegServer::install(nullptr);
        CClock::install(nullptr);
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in a source file.
ZQ_TEST_MAIN(CNetworkStateTest)
#include "CNetworkStateTest.moc"
