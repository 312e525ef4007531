/*
 * Checks how an invite-user lookup gathers its result from scripted registration servers. A test
 * queues answers at the home and other servers, runs the lookup, then compares the member list,
 * the error text and the requests the servers recorded. Queued rules are used up in order, one
 * request each unless a rule states a number of times, so the order of the script calls matters.
 * Servers and login are set up once and shared by the tests; between them the recorded requests
 * and the log are cleared. The last test drives the queue task step by step instead of calling the
 * lookup.
 */
#include <QtTest>

#include "CRegServerTestWorld.h"
#include "RegServerCom/CInviteUserLookupTask.h"
#include "RegServerCom/CRegServerAccess.h"
#include "RegServerCom/CRegLookupPhrase.h"
#include "core/CSwitchBoard.h"
#include "core/CTaskManager.h"
#include "core/CUserManager.h"
#include "cryptography/WOLQCache.h"

// The invite-user lookup against the own registration server ("home"), the
// other registration server it names ("other") and servers the client does
// not know.
class CRegLookupPhraseTest : public QObject
{
    Q_OBJECT

    CRegServerTestWorld w;

    // Names and e-mails go into the XML unescaped, so test data must not contain characters such
    // as < or &. An empty list gives an empty userlist element, the answer for "nobody found".
    static QString users(const QList<QPair<QString, QString>> &list)
    {
        QString xml = QStringLiteral("<userlist>");
        for (const auto &user : list)
            xml += QStringLiteral("<enduser><username>%1</username><email>%2</email></enduser>").arg(user.first, user.second);
        return xml + QStringLiteral("</userlist>");
    }

    // Server names are inserted exactly as given, blanks included, which lets a test check that
    // the client trims them.
    static QString askOther(const QStringList &servers)
    {
        QString xml = QStringLiteral("<askotherserver>");
        for (const QString &server : servers)
            xml += QStringLiteral("<regservername>%1</regservername>").arg(server);
        return xml + QStringLiteral("</askotherserver>");
    }

    // Queues one answer for the next search request that this server gets; the lookup by e-mail
    // uses another command and needs its own rule.
    bool script(CTestRegServer &server, const QString &inner)
    {
        return server.addRule(QStringLiteral("search"), { { "body", CRegServerTestWorld::answer(inner) } });
    }

    static QStringList describe(const CInviteMemberList &list)
    {
        QStringList texts;
        for (const CInviteMember &member : list)
            texts << QStringLiteral("%1|%2|%3").arg(member.getRegName(), member.getEmail(), member.getRegServerName());
        return texts;
    }

    // The retry pause of 1 s, measured on the running clock.
    static bool isPause(qint64 delay) { return delay > 500 && delay <= 1000; }

    // The false selects the search command; true would send lookupemail, as
    // foreignStatusLeavesTheLogin shows. The return value is the lookup's own status, while
    // trouble at other servers is reported through the error text.
    static int lookup(const QString &phrase, CInviteMemberList &result, QString &error)
    {
        CRegLookupPhrase lookup;
        return lookup.lookupPhrase(false, phrase, result, error);
    }

private slots:
    void initTestCase()
    {
        // The task manager is stopped before anything else, so that taskRetriesAndDelivers can
        // step the queue task itself with runOnce and count its attempts.
        sTaskManager()->stop();
        QVERIFY(w.startServers());
        QVERIFY(w.logIn(QStringLiteral("owner"), QStringLiteral("pw")));
        // QSignalSpy can only record a signal argument whose type is registered, so this has to
        // come before the spy in taskRetriesAndDelivers is made.
        qRegisterMetaType<CInviteMemberList>("CInviteMemberList");
    }

    void cleanupTestCase()
    {
        w.stopServers();
        sTaskManager()->stop();
    }

    // Runs before each test function and each data row. The tests compare complete request lists,
    // so a request left over from an earlier row would make them fail.
    void init()
    {
        w.clearRequests();
        w.m_Db->log().clear();
    }

    void addressesInsidePhrase_data()
    {
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<QStringList>("addresses");
        QTest::newRow("name, bracketed and bare") << "Anna Lee <anna@x.org>, ben@y.org"
                                                  << QStringList { "anna@x.org", "ben@y.org" };
        // A phrase that is nothing but an address yields no further address, because it is already
        // in the list; this saves a second, identical request.
        QTest::newRow("the phrase itself") << "anna@x.org" << QStringList();
        // Duplicates are found without regard to letter case, and the spelling that came first is
        // kept.
        QTest::newRow("same address twice, other case") << "A@x.org; a@X.org" << QStringList { "A@x.org" };
        QTest::newRow("quotes and ampersand") << "\"A & B\" <a&b@x.org>" << QStringList { "a&b@x.org" };
        // Only a@b is taken: the b already belongs to the first address and does not start a
        // second one, b@c.
        QTest::newRow("chained at signs") << "a@b@c" << QStringList { "a@b" };
        QTest::newRow("no local part") << "@x.org" << QStringList();
        QTest::newRow("no domain") << "anna@ ben" << QStringList();
        QTest::newRow("unicode letters") << "J\u00fcrg <j\u00fcrg@b\u00e4r.ch>" << QStringList { "j\u00fcrg@b\u00e4r.ch" };
    }

    void addressesInsidePhrase()
    {
        QFETCH(QString, phrase);
        QFETCH(QStringList, addresses);
        QStringList phrases { phrase };
        CRegLookupPhrase::appendAddressesInPhrase(phrase, phrases);
        QCOMPARE(phrases.mid(1), addresses);
    }

    // Nothing found as typed: each address inside is looked up in order,
    // and one that finds nobody is offered for an invitation by e-mail.
    void addressesTriedInOrder()
    {
        QVERIFY(script(w.m_Home, users({})));
        QVERIFY(script(w.m_Home, users({ { "anna", "anna@x.org" } })));
        QVERIFY(script(w.m_Home, users({})));
        const QString phrase = QStringLiteral("Anna Lee <anna@x.org>, ben@y.org");
        CInviteMemberList result;
        QString error;
        QCOMPARE(lookup(phrase, result, error), 0);
        QCOMPARE(error, QString());
        QCOMPARE(CRegServerTestWorld::requestValues(w.m_Home, "search", "searchphrase"),
                 (QStringList { phrase, "anna@x.org", "ben@y.org" }));
        // The own server gets this flag as true in each request, a server that it names gets
        // false; see otherServersMerged.
        QCOMPARE(CRegServerTestWorld::requestValues(w.m_Home, "search", "askzqns"), (QStringList { "true", "true", "true" }));
        // Anna was found and carries her name and server. Ben was not, so only his address is
        // listed. The whole phrase found nobody either, but is no address and leaves no entry.
        QCOMPARE(describe(result), (QStringList { "anna|anna@x.org|home", "|ben@y.org|" }));
    }

    // No rule is queued, so the test server's default answer finds nobody. Since the phrase is
    // itself the address, there is one request and, unlike in addressesTriedInOrder, no invitation
    // entry.
    void singleAddressFindsNothing()
    {
        CInviteMemberList result;
        QString error;
        QCOMPARE(lookup(QStringLiteral("nobody@x.org"), result, error), 0);
        QVERIFY(result.isEmpty());
        QCOMPARE(error, QString());
        QCOMPARE(CRegServerTestWorld::commands(w.m_Home), QStringList { "search" });
    }

    // The own server's name is skipped; the users of both servers come
    // merged and sorted by e-mail, letter case ignored; a user named twice
    // is offered once.
    void otherServersMerged()
    {
        // The blanks around "other" must be trimmed before the name is matched with the known
        // servers. Amy is reported by both servers with the same address.
        QVERIFY(script(w.m_Home, users({ { "amy", "a@x.org" } }) + askOther({ "home", " other " })));
        QVERIFY(script(w.m_Other, users({ { "cid", "c@x.org" }, { "bob", "B@x.org" }, { "amy", "a@x.org" } })));
        CInviteMemberList result;
        QString error;
        QCOMPARE(lookup(QStringLiteral("x.org"), result, error), 0);
        QCOMPARE(error, QString());
        QCOMPARE(describe(result), (QStringList { "amy|a@x.org|home", "bob|B@x.org|other", "cid|c@x.org|other" }));
        QCOMPARE(CRegServerTestWorld::commands(w.m_Home), QStringList { "search" });
        QCOMPARE(CRegServerTestWorld::commands(w.m_Other), QStringList { "search" });
        QCOMPARE(CRegServerTestWorld::requestValues(w.m_Other, "search", "askzqns"), QStringList { "false" });
    }

    void otherServersFindNobody_data()
    {
        QTest::addColumn<QStringList>("named");
        QTest::addColumn<bool>("otherRefuses");
        QTest::addColumn<QString>("error");
        QTest::newRow("refusing server") << QStringList { "other" } << true
                                         << "Access denied by Registration Server(s): other.";
        QTest::newRow("unknown server") << QStringList { "nowhere" } << false
                                        << "Not authorized to contact Registration Server(s): nowhere.";
        // Just one text is reported when both kinds of trouble occur, and the unknown server wins
        // even though the refusing one is named first.
        QTest::newRow("unknown beats refusing") << QStringList { "other", "nowhere" } << true
                                                << "Not authorized to contact Registration Server(s): nowhere.";
        // An answer without users is no error, so the text stays empty.
        QTest::newRow("answering server") << QStringList { "other" } << false << QString();
    }

    void otherServersFindNobody()
    {
        QFETCH(QStringList, named);
        QFETCH(bool, otherRefuses);
        QFETCH(QString, error);
        // Home finds nobody in these rows; the error texts are therefore checked for an empty
        // result only.
        QVERIFY(script(w.m_Home, users({}) + askOther(named)));
        if (otherRefuses)
            QVERIFY(w.m_Other.addRule(QStringLiteral("search"), { { "primarycode", -24909 } }));
        CInviteMemberList result;
        QString text;
        // Neither a refusing nor an unknown server changes the status: it is 0 in each row, and
        // callers have to look at the text as well.
        QCOMPARE(lookup(QStringLiteral("someone"), result, text), 0);
        QVERIFY(result.isEmpty());
        QCOMPARE(text, error);
        if (named.contains("nowhere"))
            QVERIFY(w.logContains(QStringLiteral("Reg Server not in list")));
    }

    // Another failure at another server ends the lookup with its text; the
    // lookup's own status stays 0.
    void otherServerFails()
    {
        QVERIFY(script(w.m_Home, users({ { "amy", "a@x.org" } }) + askOther({ "other" })));
        QVERIFY(w.m_Other.addRule(QStringLiteral("search"), { { "status", 500 } }));
        CInviteMemberList result;
        QString error;
        QCOMPARE(lookup(QStringLiteral("a"), result, error), 0);
        QVERIFY(!error.isEmpty());
        // What home had already found is kept although the other server failed afterwards.
        QCOMPARE(describe(result), QStringList { "amy|a@x.org|home" });
    }

    void foreignStatusLeavesTheLogin_data()
    {
        QTest::addColumn<bool>("byEmail");
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<QString>("text");
        const QList<QPair<const char *, QJsonObject>> answers {
            { "device not found", { { "primarycode", -24915 } } },
            { "device removed", { { "primarycode", -24903 } } },
            { "result -10", { { "body", CRegServerTestWorld::answer("<intresult>-10</intresult>") } } },
            { "password incorrect", { { "primarycode", -24902 } } },
            { "result -3", { { "body", CRegServerTestWorld::answer("<intresult>-3</intresult>") } } },
            { "not activated", { { "primarycode", -24901 } } },
        };
        // Matched with the answers above by index, so both lists must keep the same order. A
        // primary code and a plain result can mean the same: -24915 and -10 both give "Device not
        // found.", -24902 and -3 both give "Password incorrect."
        const QStringList texts { "Device not found.", "Your device has been removed.", "Device not found.",
                                  "Password incorrect.", "Password incorrect.", "Registration not yet activated." };
        // Each answer makes two rows, one for each lookup command: six answers give twelve rows.
        for (int i = 0; i < answers.size(); ++i) {
            QTest::addRow("lookup, %s", answers.at(i).first) << false << answers.at(i).second << texts.at(i);
            QTest::addRow("e-mail lookup, %s", answers.at(i).first) << true << answers.at(i).second << texts.at(i);
        }
    }

    // Whatever another registration server answers, it only becomes the
    // lookup's error text: this device's login at home stays as it is.
    void foreignStatusLeavesTheLogin()
    {
        QFETCH(bool, byEmail);
        QFETCH(QJsonObject, rule);
        QFETCH(QString, text);
        const QString command = byEmail ? QStringLiteral("lookupemail") : QStringLiteral("search");
        // Home finds nobody and names the other server, so the status under test comes from the
        // other server alone.
        QVERIFY(w.m_Home.addRule(command, { { "body", CRegServerTestWorld::answer(users({}) + askOther({ "other" })) } }));
        QVERIFY(w.m_Other.addRule(command, rule));
        const quint32 device = w.client()->getDeviceID();
        const QString deviceKey = CRegServerAccess::deviceKeyName(device, QStringLiteral("home"));
        // Checked before the lookup too; otherwise the same check at the end could not show that
        // the lookup left the key in place.
        QVERIFY(WOLQCache::instance()->keyExist(deviceKey, 0));
        CInviteMemberList result;
        QString error;
        CRegLookupPhrase lookup;
        QCOMPARE(lookup.lookupPhrase(byEmail, QStringLiteral("a@x.org"), result, error), 0);
        QCOMPARE(error, text);
        // The device rows must not cost the id or the device key, the password rows must not set
        // LF_PasswordWrong, and the "not activated" row must not clear LF_Activated.
        QCOMPARE(w.client()->getDeviceID(), device);
        QCOMPARE(w.client()->getLoginState(), int(CRegServer::LoginOk));
        QVERIFY(w.client()->getLoginFlag(CRegServer::LF_Activated));
        QVERIFY(!w.client()->getLoginFlag(CRegServer::LF_PasswordWrong));
        QVERIFY(WOLQCache::instance()->keyExist(deviceKey, 0));
        // One request at each server: the failure is not retried, and the phrase, being a bare
        // address, leads to no second lookup.
        QCOMPARE(CRegServerTestWorld::commands(w.m_Other), QStringList { command });
        QCOMPARE(CRegServerTestWorld::commands(w.m_Home), QStringList { command });
    }

    // The owners of an address that a join claims: the users the e-mail
    // lookup finds for exactly that address, with the server that named
    // them; a lookup that got no answer is told apart from one that found
    // nobody.
    void emailOwners_data()
    {
        QTest::addColumn<QJsonObject>("home");
        QTest::addColumn<QJsonObject>("other");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QStringList>("owners");
        const auto body = [](const QString &inner) {
            return QJsonObject { { "body", CRegServerTestWorld::answer(inner) } };
        };
        // An empty object means that no rule is queued at the other server for that row.
        const QJsonObject none;
        QTest::newRow("registered at home") << body(users({ { "erin", "Erin@x.org" } })) << none << true
                                            << QStringList { "erin home" };
        QTest::newRow("registered at another server")
            << body(users({}) + askOther({ "other" })) << body(users({ { "erin", "erin@x.org" } })) << true
            << QStringList { "erin other" };
        // The server may return users with other addresses; they are dropped here, yet the lookup
        // still counts as answered.
        QTest::newRow("only other addresses found") << body(users({ { "mallory", "m@x.org" } })) << none << true
                                                    << QStringList();
        // A refusal is an answer: true with no owners. The 503 in the next row gives false, so the
        // caller can tell that nothing is known about the address.
        QTest::newRow("access denied") << QJsonObject { { "primarycode", -24909 } } << none << true << QStringList();
        QTest::newRow("server unavailable") << QJsonObject { { "status", 503 } } << none << false << QStringList();
    }

    void emailOwners()
    {
        QFETCH(QJsonObject, home);
        QFETCH(QJsonObject, other);
        QFETCH(bool, answered);
        QFETCH(QStringList, owners);
        QVERIFY(w.m_Home.addRule(QStringLiteral("lookupemail"), home));
        if (!other.isEmpty())
            QVERIFY(w.m_Other.addRule(QStringLiteral("lookupemail"), other));
        QList<QPair<QString, QString>> found;
        QCOMPARE(w.client()->lookupEmailOwners(QStringLiteral("erin@x.org"), found), answered);
        QStringList texts;
        for (const auto &owner : found)
            texts << owner.first + QLatin1Char(' ') + owner.second;
        QCOMPARE(texts, owners);
        QCOMPARE(CRegServerTestWorld::commands(w.m_Home), QStringList { "lookupemail" });
    }

    // A known user found with another e-mail or server updates the address
    // book; unknown users are not added.
    void addressBookLearns()
    {
        quint32 id = 0;
        bool changed = false;
        // Dora has to be in the address book before the lookup, because only known names are
        // updated. The old address differs from the one in the answer, so the change becomes
        // visible.
        QVERIFY(sUserManager()->addOrUpdateAddress(QStringLiteral("dora"), QStringLiteral("home"),
                                                   QStringLiteral("old@x.org"), CUserManager::AM_SetVisible, id, changed,
                                                   false));
        QVERIFY(script(w.m_Home, users({ { "dora", "new@x.org" }, { "eve", "eve@x.org" } })));
        CInviteMemberList result;
        QString error;
        QCOMPARE(lookup(QStringLiteral("x.org"), result, error), 0);
        QCOMPARE(sUserManager()->findAddressByName(QStringLiteral("dora")).getRegEmail(), QStringLiteral("new@x.org"));
        // An id of 0 means that the address book has no entry of that name.
        QCOMPARE(sUserManager()->findAddressByName(QStringLiteral("eve")).getID(), 0u);
    }

    // The queue task: a phrase whose answers are refused as no valid answer
    // is tried three times and then delivered with the error text; one that
    // fails once is delivered once with its users. Answers beyond the
    // outside-XML limits take that path without a crash.
    void taskRetriesAndDelivers()
    {
        // The signal carries the phrase, the error text and the member list, in this order; the
        // checks below read them by index.
        QSignalSpy done(sSwitchBoard(), &CSwitchBoard::doInviteUserSearchDone);
        CInviteUserLookupTask &task = w.client()->inviteUserLookupTask();
        // The rule holds for three requests, exactly the number of attempts the task makes.
        QVERIFY(w.m_Home.addRule(QStringLiteral("search"), { { "generate", "deep" }, { "count", 30000 }, { "times", 3 } }));
        w.client()->addLookupRequest(QStringLiteral("deep"));
        // runOnce returns 0 when the task wants to go on at once, a positive number of
        // milliseconds to wait, and -1 when nothing is queued.
        QCOMPARE(CRegServerTestWorld::runOnce(task), 0);    // first attempt, into the retries
        QVERIFY(isPause(CRegServerTestWorld::runOnce(task))); // the retries come back after 1 s
        QCOMPARE(CRegServerTestWorld::runOnce(task), 0);    // second attempt
        QVERIFY(isPause(CRegServerTestWorld::runOnce(task)));
        QCOMPARE(CRegServerTestWorld::runOnce(task), 0);    // third: delivered
        // Waits with the event loop running, so a signal that is delivered late is still counted.
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toString(), QStringLiteral("deep"));
        QVERIFY(!done.at(0).at(1).toString().isEmpty());
        QVERIFY(done.at(0).at(2).value<CInviteMemberList>().isEmpty());
        // After the third failure the request is gone from the queue and does not come back as
        // another retry.
        QCOMPARE(CRegServerTestWorld::runOnce(task), -1);
        QCOMPARE(CRegServerTestWorld::commands(w.m_Home).count("search"), 3);

        done.clear();
        w.clearRequests();
        // Without a "times" value the rule serves a single request; the second attempt then meets
        // the scripted user list.
        QVERIFY(w.m_Home.addRule(QStringLiteral("search"), { { "generate", "deep" }, { "count", 30000 } }));
        QVERIFY(script(w.m_Home, users({ { "fay", "fay@x.org" } })));
        w.client()->addLookupRequest(QStringLiteral("fay"));
        QCOMPARE(CRegServerTestWorld::runOnce(task), 0);
        QVERIFY(isPause(CRegServerTestWorld::runOnce(task)));
        QCOMPARE(CRegServerTestWorld::runOnce(task), 0);
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toString(), QStringLiteral("fay"));
        QCOMPARE(done.at(0).at(1).toString(), QString());
        QCOMPARE(describe(done.at(0).at(2).value<CInviteMemberList>()), QStringList { "fay|fay@x.org|home" });
        QCOMPARE(CRegServerTestWorld::runOnce(task), -1);
        // The failed first attempt must not have produced a delivery of its own.
        QCOMPARE(done.count(), 1);
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the generated moc code has to be included
// after it for the program to link.
ZQ_TEST_MAIN(CRegLookupPhraseTest)
#include "CRegLookupPhraseTest.moc"
