#include <QtTest>

#include "../core/CMemberTestSupport.h"
#include "CRegServerTestWorld.h"
#include "CTestEnvironment.h"
#include "RegServerCom/CInvitationSenderTask.h"
#include "RegServerCom/CRejectMessage.h"
#include "core/CNotificationCenter.h"
#include "core/CTaskManager.h"
#include "db/CDBAPI.h"

// The sender of queued member messages against the test registration
// server "home": a job the server keeps refusing is retried with a growing
// pause and then dropped, without holding the jobs behind it.
class CInvitationSenderTaskTest : public QObject
{
    Q_OBJECT

    CMemberFixture f;
    CRegServerTestWorld w;

    static CRegServer *client() { return CRegServerTestWorld::client(); }
    static CInvitationSenderTask &sender() { return client()->invitationSenderTask(); }

    static bool queueRefusal(const QString &inviter)
    {
        QSharedPointer<CRejectMessage> job(new CRejectMessage(0, 0));
        job->rejectUserName = inviter;
        job->rejectRegServerName = QStringLiteral("home");
        job->rejectSpaceName = QStringLiteral("Docs");
        job->rejectGlobalSpaceID = QStringLiteral("SPACE00000000000000000000000001");
        return client()->addInvitationJob(job);
    }

    static int queued() { return dbtest::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_regservermessage")).toInt(); }

    static int failedTries(quint32 afterID = 0)
    {
        const QSharedPointer<CRegServerMessage> job = client()->getCurrentInvitationJob(afterID);
        return job ? job->getFailedTries() : -1;
    }

    // "type user" of the events raised since the last call.
    QStringList takeEvents()
    {
        f.m_Clock.advance(CNotificationCenter::BatchLimitMs + 1000);
        QStringList events;
        for (const CNotification &notification : sNotificationCenter()->getNotifications()) {
            for (const CNotificationCache &cache : notification.getCaches()) {
                for (const CNotificationEvent &event : cache.getEvents())
                    events << QStringLiteral("%1 %2").arg(event.getType()).arg(event.getUserName());
            }
            sNotificationCenter()->removeNotification(notification);
        }
        sNotificationCenter()->getNotifications();
        return events;
    }

private slots:
    void initTestCase()
    {
        sTaskManager()->stop();
        QVERIFY(f.setUp());
        QVERIFY(w.startServers(&f.m_Database));
        {
            // The login's first start opens the history, which the fixture
            // opened already.
            CAssertSpy historyOpenedTwice;
            QVERIFY(w.logIn(QStringLiteral("alice"), QStringLiteral("pw")));
        }
        CDBAPI().setCurrentLogin(client()->getRegistrationID());
    }

    void cleanupTestCase()
    {
        w.stopServers();
        f.tearDown();
        sTaskManager()->stop();
    }

    void init()
    {
        QVERIFY(dbtest::exec(QStringLiteral("DELETE FROM tbl_regservermessage")));
        sender().unschedule();
        takeEvents();
        w.clearRequests();
    }

    // Both jobs are tried in every round although the first is refused;
    // the pause doubles from five minutes, the count survives in the row,
    // and after six refusals each job is dropped with a notification that
    // names its receiver.
    void refusedJobsAreRetriedThenDropped()
    {
        QVERIFY(w.m_Home.addRule(QStringLiteral("getdeviceid"),
                                 { { "primarycode", -99999 }, { "times", 2 * CInvitationSenderTask::MaxFailedTries } }));
        QVERIFY(queueRefusal(QStringLiteral("carol")));
        QVERIFY(queueRefusal(QStringLiteral("dave")));
        const quint32 first = client()->getCurrentInvitationJob(0)->getRowID();
        for (int round = 1; round < CInvitationSenderTask::MaxFailedTries; ++round) {
            w.clearRequests();
            QCOMPARE(CRegServerTestWorld::runOnce(sender()), qint64(0));
            QCOMPARE(CRegServerTestWorld::commands(w.m_Home), (QStringList { "getdeviceid", "getdeviceid" }));
            QCOMPARE(failedTries(), round);
            QCOMPARE(failedTries(first), round);
            // Nothing is due before the pause is over.
            const qint64 pause = CInvitationSenderTask::FailedSendDelayMSecs << (round - 1);
            QCOMPARE(CRegServerTestWorld::runOnce(sender()), pause);
            QCOMPARE(CRegServerTestWorld::commands(w.m_Home).size(), 2);
            f.m_Clock.advance(pause);
        }
        QVERIFY(takeEvents().isEmpty());
        QCOMPARE(queued(), 2);
        QCOMPARE(CRegServerTestWorld::runOnce(sender()), qint64(0));
        QCOMPARE(queued(), 0);
        QStringList events = takeEvents();
        events.sort();
        QCOMPARE(events, (QStringList { QStringLiteral("%1 carol").arg(CNotificationEvent::NET_MessageDropped),
                                        QStringLiteral("%1 dave").arg(CNotificationEvent::NET_MessageDropped) }));
        QCOMPARE(CRegServerTestWorld::runOnce(sender()), qint64(-1));
    }

    // While the server does not answer nothing counts: the round ends at
    // the first job and comes back after five minutes.
    void noAnswerCountsNothing()
    {
        QVERIFY(w.m_Home.addRule(QStringLiteral("getdeviceid"), { { "status", 503 }, { "times", 1 } }));
        QVERIFY(queueRefusal(QStringLiteral("carol")));
        QVERIFY(queueRefusal(QStringLiteral("dave")));
        QCOMPARE(CRegServerTestWorld::runOnce(sender()), CInvitationSenderTask::FailedSendDelayMSecs);
        QCOMPARE(CRegServerTestWorld::commands(w.m_Home), QStringList { "getdeviceid" });
        QCOMPARE(failedTries(), 0);
        QCOMPARE(queued(), 2);
        QVERIFY(takeEvents().isEmpty());
    }
};

ZQ_TEST_MAIN(CInvitationSenderTaskTest)
#include "CInvitationSenderTaskTest.moc"
