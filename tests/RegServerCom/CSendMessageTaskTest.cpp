/*
 * Queues notification rows in the database, runs the send and e-mail change tasks by hand, and
 * checks what two test registration servers received, which rows are left and which events were
 * raised. One login and one Space, created in initTestCase, serve all the tests. Before each test,
 * init empties the message table and clears task schedules, events and recorded requests. The
 * user's e-mail address and password are not reset, so the order of the slots matters for the
 * later tests.
 */
#include <QtTest>

#include "../core/CMemberTestSupport.h"
#include "CRegServerTestWorld.h"
#include "CTestEnvironment.h"
#include "RegServerCom/CChangeRegEmailTask.h"
#include "RegServerCom/CSendMessage.h"
#include "RegServerCom/CSendMessageTask.h"
#include "core/CNotificationCenter.h"
#include "core/CTaskManager.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"

// Notification e-mails queued in tbl_notificationmessage and sent through
// the registration servers of their receivers; the notice of a pending
// e-mail change to the user's own devices; the changes of the registration
// e-mail address and of the password.
class CSendMessageTaskTest : public QObject
{
    Q_OBJECT

    CMemberFixture f;
    CRegServerTestWorld w;
    // ID of the one Space the registry holds after initTestCase. The send task handles rows of
    // this Space only, so messages that are to be sent must be queued with it.
    quint32 m_Space = 0;

    static CRegServer *client() { return CRegServerTestWorld::client(); }
    static CSendMessageTask &sendTask() { return client()->sendMessageTask(); }
    static CChangeRegEmailTask &emailTask() { return client()->changeRegEmailTask(); }

    // Gives one text per queued row, oldest first, in the raw form of the column. A failed query
    // gives the same empty list as an empty table.
    static QStringList storedReceivers()
    {
        QStringList texts;
        CDBQuery query = CDBQuery::createUnprepared(QStringLiteral("SELECT Receivers FROM tbl_notificationmessage ORDER BY ID"));
        if (query.execute()) {
            while (query.next())
                texts << query.getString(QStringLiteral("Receivers"));
        }
        return texts;
    }

    // Records which server a user belongs to. The send task groups receivers by that, so a name
    // never passed here, such as "stranger", has no server of its own.
    static void known(const QString &name, const QString &server)
    {
        quint32 id = 0;
        bool changed = false;
        sUserManager()->addOrUpdateAddress(name, server, name + QStringLiteral("@example.org"),
                                           CUserManager::AM_SetVisible, id, changed, false);
    }

    // "type detail" of the events raised since the last call.
    QStringList takeEvents()
    {
        // Events are held back for batching. Moving the test clock past the batch limit makes
        // getNotifications hand them out now, without real waiting.
        f.m_Clock.advance(CNotificationCenter::BatchLimitMs + 1000);
        QStringList events;
        for (const CNotification &notification : sNotificationCenter()->getNotifications()) {
            for (const CNotificationCache &cache : notification.getCaches()) {
                for (const CNotificationEvent &event : cache.getEvents())
                    events << QStringLiteral("%1 %2").arg(event.getType()).arg(event.getDetail());
            }
            // Removed once read, so that the next call reports only newer events. init relies on
            // this to drop what an earlier test left behind.
            sNotificationCenter()->removeNotification(notification);
        }
        sNotificationCenter()->getNotifications();
        return events;
    }

    // The subject holds characters that XML must escape. requestedReceivers parses the envelope as
    // XML, so an unescaped subject in it would break that parse.
    bool queue(const QStringList &receivers)
    {
        return CSendMessage::send(m_Space, 1, 2, QStringLiteral("Subject & <more>"), QStringLiteral("Text"), receivers);
    }

    // The receivers of each "sendNotification" request a server received.
    static QStringList requestedReceivers(CTestRegServer &server)
    {
        QStringList lists;
        for (const QJsonValue &request : server.requests()) {
            const QJsonObject object = request.toObject();
            if (object.value("command").toString() != QLatin1String("sendNotification"))
                continue;
            QDomDocument document;
            document.setContent(object.value("envelope").toString());
            QStringList names;
            const QDomNodeList users = document.elementsByTagName(QStringLiteral("username"));
            for (int i = 0; i < users.size(); ++i)
                names << users.at(i).toElement().text();
            lists << names.join(QLatin1Char(','));
        }
        return lists;
    }

    // Builds a server answer with a result code and the users it failed for. failing(-2, "zed")
    // carries intresult -2 and failurelist zed; without the second argument the list is empty.
    static QString failing(int code, const QString &failures = QString())
    {
        return CRegServerTestWorld::answer(QStringLiteral("<intresult>%1</intresult><failurelist>%2</failurelist>")
                                               .arg(code)
                                               .arg(failures));
    }

private slots:
    void initTestCase()
    {
        // With the manager stopped, a woken task stays scheduled until a test runs it through
        // runOnce. Otherwise the checks on getNextInfo would race with the task's execution.
        sTaskManager()->stop();
        QVERIFY(f.setUp());
        // The servers work on the fixture's database, so the fixture has to be set up first.
        QVERIFY(w.startServers(&f.m_Database));
        {
            // The login's first start opens the history, which the fixture
            // opened already.
            CAssertSpy historyOpenedTwice;
            QVERIFY(w.logIn(QStringLiteral("alice"), QStringLiteral("pw")));
        }
        CDBAPI().setCurrentLogin(client()->getRegistrationID());
        QCOMPARE(client()->getRegistrationID(), 1u);
        // The row must exist before loadSpaces reads the Spaces into the registry. The check that
        // follows makes sure that the registry holds this Space and no other.
        m_Space = f.insertSpace();
        f.loadSpaces();
        QCOMPARE(sSpaceManager()->getSpaceIDs(), QList<quint32> { m_Space });
        // hal on "home" and ola on "other" give the two server groups that the sending tests
        // expect.
        known(QStringLiteral("hal"), QStringLiteral("home"));
        known(QStringLiteral("ola"), QStringLiteral("other"));
    }

    void cleanupTestCase()
    {
        w.stopServers();
        f.tearDown();
        sTaskManager()->stop();
    }

    void init()
    {
        QVERIFY(dbtest::exec(QStringLiteral("DELETE FROM tbl_notificationmessage")));
        // Both tasks start unscheduled. Tests that expect getNextInfo to be null would otherwise
        // see a wake-up from an earlier test.
        sendTask().unschedule();
        emailTask().unschedule();
        // Called only for its effect: pending events are read and thrown away.
        takeEvents();
        w.clearRequests();
        w.m_Db->log().clear();
    }

    void receiversText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        // The prefix ":.:" marks the form with ";,;" between the names. Without the prefix, as in
        // the next row, a plain ";" separates them.
        QTest::newRow("written form") << ":.:anna;,;ben" << QStringList { "anna", "ben" };
        QTest::newRow("older form") << "anna;ben" << QStringList { "anna", "ben" };
        // Without the prefix the text is "a;b;,; c ". Splitting at ";,;" gives "a;b" and " c ",
        // and the blanks around the second name are trimmed. A single ";" stays part of the name.
        QTest::newRow("names with semicolons") << ":.:a;b;,; c " << QStringList { "a;b", "c" };
        QTest::newRow("prefix only once") << ":.::.:x" << QStringList { ":.:x" };
    }

    void receiversText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QCOMPARE(CSendMessage::parseReceivers(text), names);
    }

    void queueing()
    {
        QVERIFY(queue({ QStringLiteral("anna"), QStringLiteral("ben") }));
        QCOMPARE(storedReceivers(), QStringList { ":.:anna;,;ben" });
        QCOMPARE(sendTask().getNextInfo().getExecTime(), qint64(0)); // woken at once
        CAssertSpy asserts;
        // An empty subject and an empty message each fail their own assertion, which the spy
        // records in call order. Both calls return false and store nothing, so the one row from
        // above remains.
        QVERIFY(!CSendMessage::send(m_Space, 0, 0, QString(), QStringLiteral("t"), { QStringLiteral("a") }));
        QVERIFY(!CSendMessage::send(m_Space, 0, 0, QStringLiteral("s"), QString(), { QStringLiteral("a") }));
        QCOMPARE(asserts.expressions(), (QStringList { "!subject.isEmpty()", "!message.isEmpty()" }));
        QCOMPARE(storedReceivers().size(), 1);
    }

    // Inside a caller's transaction the row goes with the transaction and
    // the task is woken only after the commit.
    void queueingInTransaction()
    {
        // The transaction must be on the connection that CSendMessage::send writes through, or the
        // rollback would not take the row away.
        CDBConnection *db = CDBConnection::current();
        QVERIFY(db->begin());
        QVERIFY(queue({ QStringLiteral("anna") }));
        QVERIFY(sendTask().getNextInfo().isNull());
        QVERIFY(db->rollback());
        QVERIFY(storedReceivers().isEmpty());
        // The rollback has to discard the wake-up along with the row, not merely delay it.
        QVERIFY(sendTask().getNextInfo().isNull());

        QVERIFY(db->begin());
        QVERIFY(queue({ QStringLiteral("anna") }));
        QVERIFY(sendTask().getNextInfo().isNull());
        QVERIFY(db->commit());
        QCOMPARE(storedReceivers().size(), 1);
        QCOMPARE(sendTask().getNextInfo().getExecTime(), qint64(0));
    }

    // Each row goes to its own receivers, one request per server in the
    // order of the server names; unknown receivers go through the own
    // server. A message to the user alone raises no "sent" event.
    void rowsAndGroups()
    {
        // The first row is split: hal and stranger go to the home server, ola to the other one.
        // With the two rows below, home gets three requests and other gets one.
        QVERIFY(queue({ QStringLiteral("ola"), QStringLiteral("hal"), QStringLiteral("stranger") }));
        QVERIFY(queue({ QStringLiteral("alice") }));
        QVERIFY(queue({ QStringLiteral("alice"), QStringLiteral("hal") }));
        // runOnce returns the delay until the task wants to run again, and -1 when it has nothing
        // left to do.
        QCOMPARE(CRegServerTestWorld::runOnce(sendTask()), -1);
        QCOMPARE(requestedReceivers(w.m_Home), (QStringList { "hal,stranger", "alice", "alice,hal" }));
        QCOMPARE(requestedReceivers(w.m_Other), QStringList { "ola" });
        QVERIFY(storedReceivers().isEmpty());
        const QStringList events = takeEvents();
        // Four requests went out. The one to alice alone raises no event, which leaves three.
        QCOMPARE(events.size(), 3);
        QCOMPARE(events.count(QStringLiteral("500 ola")), 1);
        for (const QString &event : events)
            QVERIFY2(event.startsWith(QStringLiteral("500 ")), qPrintable(event));
        // The home request of the first row: sent before the other server's.
        const auto firstArrival = [](CTestRegServer &server) {
            for (const QJsonValue &request : server.requests()) {
                if (request.toObject().value("command").toString() == QLatin1String("sendNotification"))
                    return request.toObject().value("receivedUs").toDouble();
            }
            return -1.0;
        };
        const double home = firstArrival(w.m_Home);
        const double other = firstArrival(w.m_Other);
        // A missing home request would give -1 and pass as the earlier one in the next check, so
        // both stamps must be real first.
        QVERIFY(home > 0 && other > 0);
        QVERIFY2(home < other, qPrintable(QStringLiteral("home %1, other %2").arg(home, 0, 'f', 0).arg(other, 0, 'f', 0)));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("event");
        // zed is not among the receivers queued in the test, so the name in the event can only
        // come from the failure list of the answer.
        QTest::newRow("unknown users") << failing(-2, "zed") << false << "501 zed";
        // With an empty failure list the event names the receivers of the failed request. That is
        // hal alone, because ola belongs to the other server's request.
        QTest::newRow("too many") << failing(-8) << false << "502 hal";
        QTest::newRow("general error") << failing(-5) << true << "503 hal";
    }

    // The first server's failure decides the row; after a general error the
    // second server is not asked and the row is tried again in 10 minutes.
    void failures()
    {
        QFETCH(QString, body);
        QFETCH(bool, kept);
        QFETCH(QString, event);
        // The rule answers one request only, which is why the retry at the end succeeds without
        // removing it. It is set on home because that server is asked first, although ola is
        // queued before hal.
        QVERIFY(w.m_Home.addRule(QStringLiteral("sendNotification"), { { "body", body } }));
        QVERIFY(queue({ QStringLiteral("ola"), QStringLiteral("hal") }));
        const qint64 delay = CRegServerTestWorld::runOnce(sendTask());
        QCOMPARE(delay, kept ? CSendMessageTask::SendRetryMSecs : -1);
        QCOMPARE(storedReceivers().size(), kept ? 1 : 0);
        QCOMPARE(requestedReceivers(w.m_Other).size(), kept ? 0 : 1);
        QStringList events = takeEvents();
        QVERIFY2(events.contains(event), qPrintable(events.join(QLatin1Char('/'))));
        // A dropped row gives two events, the failure from home and the one for ola from the other
        // server. A kept row gives only the general error, as the other server was not asked.
        QCOMPARE(events.size(), kept ? 1 : 2);
        if (kept) {
            // The retry sends the whole row again.
            QCOMPARE(CRegServerTestWorld::runOnce(sendTask()), -1);
            QVERIFY(storedReceivers().isEmpty());
        }
    }

    // Rows of Spaces the registry does not hold stay in the table.
    void rowsOfOtherSpacesStay()
    {
        QVERIFY(CSendMessage::send(m_Space + 100, 0, 0, QStringLiteral("s"), QStringLiteral("t"), { QStringLiteral("hal") }));
        // The skipped row asks for no retry either: the result is -1, although hal is a known
        // receiver.
        QCOMPARE(CRegServerTestWorld::runOnce(sendTask()), -1);
        QCOMPARE(storedReceivers().size(), 1);
        QVERIFY(requestedReceivers(w.m_Home).isEmpty());
    }

    // ---- e-mail change --------------------------------------------------------

    void emailChangeTaskIdle()
    {
        // Sets the address directly, with no change pending, so the task must finish without a
        // single request of any kind. This has to run before the tests that leave a pending
        // address behind.
        client()->setUserEmail(QStringLiteral("alice@example.org"));
        QCOMPARE(CRegServerTestWorld::runOnce(emailTask()), -1);
        QVERIFY(w.m_Home.requests().isEmpty());
    }

    void emailChanges()
    {
        QString error;
        // -1: changed at once.
        QVERIFY(w.m_Home.addRule(QStringLiteral("changeEmail"), { { "body", CRegServerTestWorld::answer("<intresult>-1</intresult>") } }));
        QCOMPARE(client()->changeRegistrationEmail(QStringLiteral("now@x.org"), QStringLiteral("alice"), error), -1);
        QCOMPARE(client()->getCurrentUserEmail(), QStringLiteral("now@x.org"));
        QCOMPARE(sUserManager()->findAddressByName(QStringLiteral("alice")).getRegEmail(), QStringLiteral("now@x.org"));
        QVERIFY(emailTask().getNextInfo().isNull());

        // 0: pending; the task is woken once per new address.
        QCOMPARE(client()->changeRegistrationEmail(QStringLiteral("later@x.org"), QStringLiteral("alice"), error), 0);
        bool notified = true;
        QCOMPARE(client()->getNewUserEmail(notified), QStringLiteral("later@x.org"));
        QVERIFY(!notified);
        QCOMPARE(client()->getNewUserEmail(notified), client()->getCurrentUserEmail());
        QCOMPARE(emailTask().getNextInfo().getExecTime(), qint64(0));
        // Unscheduled by hand, so that a wake-up by the repeated request for the same address
        // would show.
        emailTask().unschedule();
        QCOMPARE(client()->changeRegistrationEmail(QStringLiteral("later@x.org"), QStringLiteral("alice"), error), 0);
        QVERIFY(emailTask().getNextInfo().isNull());

        // Refused: the status text.
        QVERIFY(w.m_Home.addRule(QStringLiteral("changeEmail"), { { "body", CRegServerTestWorld::answer("<intresult>-8</intresult>") } }));
        QCOMPARE(client()->changeRegistrationEmail(QStringLiteral("taken@x.org"), QStringLiteral("alice"), error), -8);
        QCOMPARE(error, QStringLiteral("A user is already registered with your chosen email address. Please use a different email address."));
        // A refused change leaves the earlier pending address in place.
        QCOMPARE(client()->getNewUserEmail(notified), QStringLiteral("later@x.org"));
    }

    // The notice goes to the user's devices as an address-change document;
    // a failed one is tried again after a minute.
    void emailChangeNotice()
    {
        QString error;
        // The user has two devices, and each of them must get its own copy of the notice.
        QVERIFY(w.m_Home.addUser(QStringLiteral("alice"), { 901, 902 }));
        QCOMPARE(client()->changeRegistrationEmail(QStringLiteral("notice@x.org"), QStringLiteral("alice"), error), 0);
        // Makes the device lookup fail once, so the first run has nowhere to send the notice and
        // the address stays marked as not notified. The second run finds the rule used up and
        // succeeds.
        QVERIFY(w.m_Home.addRule(QStringLiteral("getdeviceid"), { { "status", 500 } }));
        QCOMPARE(CRegServerTestWorld::runOnce(emailTask()), CChangeRegEmailTask::RetryMSecs);
        QVERIFY(w.logContains(QStringLiteral("Changed email, but notification failed!")));
        // Starts as true, so that the false checked below must have been set by the call.
        bool notified = true;
        client()->getNewUserEmail(notified);
        QVERIFY(!notified);

        QCOMPARE(CRegServerTestWorld::runOnce(emailTask()), -1);
        client()->getNewUserEmail(notified);
        QVERIFY(notified);
        const QStringList box = w.m_Home.box(902);
        // Exactly one document: the failed run delivered nothing and the retry did not send twice.
        QCOMPARE(box.size(), 1);
        QString body;
        QVERIFY(CRegServer::unarmourDocument(box.first(), body));
        QVERIFY(body.contains(QStringLiteral("<NewEmail>notice@x.org</NewEmail>")));
        QCOMPARE(w.m_Home.box(901).size(), 1);
        // Notified: nothing more to do.
        QCOMPARE(CRegServerTestWorld::runOnce(emailTask()), -1);
    }

    // With the background enabled every start schedules the send task: a
    // refused change leaves it alone, an accepted one starts again.
    void passwordChange()
    {
        QString error;
        // Nothing here turns the background off again, and the new password also outlasts the
        // test. A test added after this one starts with both.
        client()->setBackgroundEnabled();
        const QString oldMD5 = client()->getMD5PassWd();
        const QByteArray oldSHA = client()->getSHA256PassWd();
        QVERIFY(w.m_Home.addRule(QStringLiteral("setpassword"), { { "body", CRegServerTestWorld::answer("<intresult>-5</intresult>") } }));
        // Clears any schedule set so far, so that the null check after the refused change proves
        // that no new start took place.
        sendTask().unschedule();
        QCOMPARE(client()->changePassword(QStringLiteral("new"), error), -5);
        QVERIFY(!error.isEmpty());
        QCOMPARE(client()->getMD5PassWd(), oldMD5);
        QCOMPARE(client()->getSHA256PassWd(), oldSHA);
        QVERIFY(sendTask().getNextInfo().isNull());

        QCOMPARE(client()->changePassword(QStringLiteral("new"), error), 0);
        QCOMPARE(sendTask().getNextInfo().getExecTime(), qint64(0));
        QCOMPARE(client()->getMD5PassWd(), CRegServer::getPasswordMD5(QStringLiteral("new")));
        QCOMPARE(client()->getSHA256PassWd(), CRegServer::getPasswordSHA256(QStringLiteral("new")));
        // The new hash must have reached the server too, since client and server have to agree on
        // it for later requests.
        QCOMPARE(w.m_Home.memberInfo(QStringLiteral("alice")).value("md5").toString(),
                 CRegServer::getPasswordMD5(QStringLiteral("new")));
        QCOMPARE(client()->getLoginState(), int(CRegServer::LoginOk));
        QVERIFY(client()->isStarted());
        // The next request authorizes with the new hash.
        QCOMPARE(client()->changeRegistrationEmail(QStringLiteral("after@x.org"), QStringLiteral("alice"), error), 0);
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included here, after
// the class.
ZQ_TEST_MAIN(CSendMessageTaskTest)
#include "CSendMessageTaskTest.moc"
