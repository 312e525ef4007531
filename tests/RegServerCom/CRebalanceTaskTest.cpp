#include <QtTest>
#include <random>

#include "../IniFile/CTestSigner.h"
#include "CRegServerTestWorld.h"
#include "CScriptedHttpServer.h"
#include "RegServerCom/CGetRegServerListRequest.h"
#include "RegServerCom/CRebalanceTask.h"
#include "core/CServer.h"
#include "core/CSpaceManager.h"
#include "core/CTaskManager.h"
#include "cryptography/CEncryptedXMLWriter.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "misc/CManualClock.h"

// Balancing between registration servers: the list refresh (from the
// installation's list URL after repeated failures), the "getBalanceServer"
// answer and the random delays between runs.
class CRebalanceTaskTest : public QObject
{
    Q_OBJECT

    CRegServerTestWorld w;
    CTestSigner m_Signer;
    CManualClock m_Clock;
    CSpaceManager *m_Spaces = nullptr;
    std::mt19937 m_Random { 20261214 };
    QList<quint32> m_Drawn;

    static CRebalanceTask &task() { return CRegServerTestWorld::client()->rebalanceTask(); }

    QString homeUrl() const { return w.m_Home.url(); }
    QString listUrl() const { return QStringLiteral("http://127.0.0.1:%1/list.ini").arg(w.m_Home.port()); }

    bool writeDistributor(const QString &listUrl)
    {
        const QByteArray text = "code=CURR\r\nreg-server-name=home\r\nreg-server-url=" + homeUrl().toUtf8()
            + "\r\nreg-server-list-url=" + listUrl.toUtf8();
        QFile file((CSettings::getResourcePath() + CPath(QStringLiteral("DISTRIBUTOR"))).toString());
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(m_Signer.sign(text));
        file.close();
        const bool opened = sSettings()->openDistributorFile();
        return file.remove() && opened;
    }

    // Runs the task; the delay it asked for, checked against the random
    // number it drew.
    qint64 run(int firstMinutes, int spanMinutes)
    {
        m_Drawn.clear();
        const qint64 delay = CRegServerTestWorld::runOnce(task());
        if (firstMinutes < 0)
            return m_Drawn.isEmpty() ? delay : -2;
        if (m_Drawn.size() != 1)
            return -2;
        const qint64 expected = (qint64(m_Drawn.first() % quint32(spanMinutes)) + firstMinutes) * 60000;
        return delay == expected && delay % 60000 == 0 && delay >= firstMinutes * 60000
                && delay < (firstMinutes + spanMinutes) * 60000
            ? delay
            : -3;
    }
    bool runFailed() { return run(10, 20) > 0; }
    bool runNormal() { return run(60, 180) > 0; }

    QString twoUrls() const { return homeUrl() + QLatin1Char('|') + homeUrl(); }

    static QByteArray depotDocument()
    {
        CEncryptedXMLWriter writer;
        writer.writeStartDocument();
        writer.writeStartElement(QStringLiteral("document"));
        writer.writeTextElement(QStringLiteral("RepositoryName"), QStringLiteral("anything"));
        writer.writeTextElement(QStringLiteral("globalDepotID"), QStringLiteral("OWNERDEPOT"));
        writer.writeTextElement(QStringLiteral("HostUrl"), QStringLiteral("zq2://depot.example/"));
        writer.writeEndElement();
        writer.writeEndDocument();
        CStaticMasterCrypter master;
        QByteArray document;
        return writer.writeEncrypted(&master, &document) ? document : QByteArray();
    }

private slots:
    void initTestCase()
    {
        sTaskManager()->stop();
        CClock::install(&m_Clock);
        m_Signer.install();
        QVERIFY(w.startServers());
        m_Spaces = new CSpaceManager;
        QVERIFY(writeDistributor(listUrl()));
        QVERIFY(w.logIn(QStringLiteral("owner"), QStringLiteral("pw")));
        task().setRandomSource([this] {
            m_Drawn << quint32(m_Random());
            return m_Drawn.last();
        });
    }

    void cleanupTestCase()
    {
        delete m_Spaces;
        w.stopServers();
        sTaskManager()->stop();
        CClock::install(nullptr);
    }

    // Two URLs for home, the distributor of the login unchanged, and a
    // failure count of 0 (the server gave its list).
    void init()
    {
        QVERIFY(w.m_Home.addFile(QStringLiteral("/list.ini"), QString()));
        QVERIFY(w.client()->setDistributor(QStringLiteral("CURR")));
        QVERIFY(w.client()->setRegServerName(QStringLiteral("home")));
        w.client()->setRegServerList("[home]\nreg-server-url=" + twoUrls().toUtf8() + "\n[other]\nreg-server-url="
                                     + w.m_Other.url().toUtf8() + "\n", true);
        QVERIFY(runNormal());
        QCOMPARE(task().failureCount(), 0);
        w.clearRequests();
        w.m_Db->log().clear();
    }

    // Three failed list requests in a row (count 3 > 2 URLs) make the next
    // run try the list URL; an invalid one is logged and the server asked.
    void listUrlAfterThirdFailure()
    {
        QVERIFY(w.m_Home.addRule(QStringLiteral("getRegServerList"), { { "status", 500 }, { "times", 4 } }));
        QVERIFY(writeDistributor(QString()));
        for (int failure = 1; failure <= 3; ++failure) {
            QVERIFY(runFailed());
            QCOMPARE(task().failureCount(), failure);
        }
        QVERIFY(!w.logContains(QStringLiteral("URL is not valid")));
        QVERIFY(runFailed());
        QVERIFY(w.logContains(QStringLiteral("URL is not valid")));
        QCOMPARE(CRegServerTestWorld::commands(w.m_Home).count("getRegServerList"), 4);
        QCOMPARE(task().failureCount(), 4);

        // A valid list URL: its list is applied, the server is not asked
        // and the count stays.
        QVERIFY(writeDistributor(listUrl()));
        QVERIFY(w.m_Home.addFile(QStringLiteral("/list.ini"),
                                 QStringLiteral("[home]\nreg-server-url=%1\n[third]\nreg-server-url=%1\n").arg(homeUrl())));
        w.clearRequests();
        QVERIFY(runNormal());
        QVERIFY(CRegServerTestWorld::paths(w.m_Home).contains(QStringLiteral("/list.ini")));
        QVERIFY(!CRegServerTestWorld::commands(w.m_Home).contains(QStringLiteral("getRegServerList")));
        QCOMPARE(w.client()->getRegServerEntry(QStringLiteral("third")).name, QStringLiteral("third"));
        QCOMPARE(task().failureCount(), 4);
    }

    // A list URL that gives a text without a list: the list stays as it is.
    void listDownloadFails()
    {
        QVERIFY(w.m_Home.addRule(QStringLiteral("getRegServerList"), { { "status", 500 }, { "times", 3 } }));
        for (int failure = 1; failure <= 3; ++failure)
            QVERIFY(runFailed());
        QVERIFY(w.m_Home.addFile(QStringLiteral("/list.ini"), QStringLiteral("no list here")));
        w.clearRequests();
        QVERIFY(runNormal());
        QVERIFY(CRegServerTestWorld::paths(w.m_Home).contains(QStringLiteral("/list.ini")));
        QCOMPARE(w.client()->getRegServerUrlList(QStringLiteral("home")), twoUrls());
        QVERIFY(w.logContains(QStringLiteral("Corrupted Reg Server List")));
    }

    // A list that does not come over verified https re-points no known
    // server: over plain http to another host it is not even fetched; over
    // loopback http, from the list URL or the server, it adds servers but
    // moves none.
    void listsOverPlainHttp_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("taken");
        QTest::newRow("list URL, http to another host") << "http://0.0.0.0:%1/list.ini" << false;
        QTest::newRow("list URL, loopback http") << "http://127.0.0.1:%1/list.ini" << true;
        QTest::newRow("server's answer, loopback http") << "server" << true;
    }

    void listsOverPlainHttp()
    {
        QFETCH(QString, source);
        QFETCH(bool, taken);
        const QString list = QStringLiteral("[home]\nreg-server-url=https://evil.example/reg/\n[third]\nreg-server-url=%1\n")
                                 .arg(homeUrl());
        if (source == QLatin1String("server")) {
            QVERIFY(w.m_Home.addRule(QStringLiteral("getRegServerList"),
                                     { { "body", CRegServerTestWorld::answer("<list>" + list + "</list>") } }));
        } else {
            // Refused, the list URL leaves the run to the server, which fails
            // once more.
            const int failures = taken ? 3 : 4;
            QVERIFY(w.m_Home.addRule(QStringLiteral("getRegServerList"), { { "status", 500 }, { "times", failures } }));
            QVERIFY(writeDistributor(source.arg(w.m_Home.port())));
            for (int failure = 1; failure <= 3; ++failure)
                QVERIFY(runFailed());
            QVERIFY(w.m_Home.addFile(QStringLiteral("/list.ini"), list));
        }
        QCOMPARE(taken ? runNormal() : runFailed(), true);
        QCOMPARE(w.client()->getRegServerUrlList(QStringLiteral("home")), twoUrls());
        QCOMPARE(w.client()->getRegServerEntry(QStringLiteral("third")).name.isEmpty(), !taken);
        QVERIFY(writeDistributor(listUrl()));
    }

    // Every hop of the list download obeys the transport rule: from the
    // loopback list URL a redirect to plain http on another host is not
    // followed; one to loopback http is, and the list does not count as
    // having come over https.
    void listRedirects_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("fetched");
        QTest::newRow("plain http to another host") << "http://0.0.0.0:%1/moved.ini" << false;
        QTest::newRow("loopback http") << "http://127.0.0.1:%1/moved.ini" << true;
        QTest::newRow("relative") << "/moved.ini" << true;
    }

    void listRedirects()
    {
        QFETCH(QString, target);
        QFETCH(bool, fetched);
        const QByteArray list = "[third]\nreg-server-url=https://third.example/reg/\n";
        CScriptedHttpServer front;
        QVERIFY(front.start());
        front.setHandler([&](const CScriptedHttpServer::Request &request) {
            if (request.path() == "/moved.ini")
                return CScriptedHttpServer::Response(200, list);
            return CScriptedHttpServer::Response(302).withHeader("Location", target.arg(front.port()).toUtf8());
        });
        QVERIFY(writeDistributor(front.baseUrl() + QStringLiteral("/list.ini")));
        QByteArray data;
        bool overVerifiedHttps = true;
        CGetRegServerListRequest request;
        QCOMPARE(request.downloadList(data, &overVerifiedHttps), fetched);
        QCOMPARE(data, fetched ? list : QByteArray());
        if (fetched)
            QVERIFY(!overVerifiedHttps);
        QCOMPARE(front.requestCount(), fetched ? 2 : 1);
        if (!fetched)
            QVERIFY(w.logContains(QStringLiteral("Refused the registration-server list from")));
        QVERIFY(writeDistributor(listUrl()));
    }

    void balanceAnswers_data()
    {
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<QString>("urls");
        QTest::addColumn<QString>("logged");
        const QString single = QStringLiteral("<url>%1</url>").arg(QStringLiteral("http://127.0.0.1:%1/reg/"));
        QTest::newRow("url and current distributor")
            << QJsonObject { { "body", CRegServerTestWorld::answer(single + "<distributor>CURR</distributor>") } }
            << "single" << QString();
        QTest::newRow("no url") << QJsonObject { { "body", CRegServerTestWorld::answer("<distributor>CURR</distributor>") } }
                                << "two" << QString();
        QTest::newRow("empty answer") << QJsonObject { { "mode", "empty" } } << "two" << "Failed to getBalanceServer";
        QTest::newRow("not XML") << QJsonObject { { "body", "<korvalink><url>" } } << "two" << "Failed to parse XML";
        QTest::newRow("nested too deep") << QJsonObject { { "generate", "deep" }, { "count", 30000 } } << "two"
                                         << "Failed to parse XML";
    }

    // Whatever the answer, the account information is read and the next
    // run comes after 60 to 239 minutes.
    void balanceAnswers()
    {
        QFETCH(QJsonObject, rule);
        QFETCH(QString, urls);
        QFETCH(QString, logged);
        if (rule.contains("body"))
            rule.insert("body", rule.value("body").toString().replace("%1", QString::number(w.m_Home.port())));
        QVERIFY(w.m_Home.addRule(QStringLiteral("getBalanceServer"), rule));
        QVERIFY(runNormal());
        QCOMPARE(w.client()->getRegServerUrlList(QStringLiteral("home")), urls == "single" ? homeUrl() : twoUrls());
        QCOMPARE(w.client()->getDistributor(), QStringLiteral("CURR"));
        const QStringList commands = CRegServerTestWorld::commands(w.m_Home);
        QVERIFY(!commands.contains(QStringLiteral("getrepository")));
        QCOMPARE(commands.last(), QStringLiteral("getinfo"));
        if (!logged.isEmpty())
            QVERIFY(w.logContains(logged));
    }

    // Another distributor: the cloud server is fetched with force, and the
    // distributor stored only when that succeeded.
    void distributorChange()
    {
        const QJsonObject rule { { "body", CRegServerTestWorld::answer("<distributor>NEWD</distributor>") } };
        QVERIFY(w.m_Home.addRule(QStringLiteral("getBalanceServer"), rule));
        QVERIFY(runNormal());
        QVERIFY(CRegServerTestWorld::commands(w.m_Home).contains(QStringLiteral("getrepository")));
        QCOMPARE(w.client()->getDistributor(), QStringLiteral("CURR"));
        QVERIFY(w.logContains(QStringLiteral("Failed to get new cloud server for")));

        const QByteArray depot = depotDocument();
        QVERIFY(!depot.isEmpty());
        QVERIFY(w.m_Home.setDepot(depot));
        QVERIFY(w.m_Home.addRule(QStringLiteral("getBalanceServer"), rule));
        QVERIFY(runNormal());
        QCOMPARE(w.client()->getDistributor(), QStringLiteral("NEWD"));
        QVERIFY(w.m_Home.setDepot(QByteArray()));
        QSharedPointer<CServer> server = m_Spaces->getServerByName(CRegServer::cloudServerName(w.client()->getDisplayName()));
        QVERIFY(server);
        server->unlock();
    }

    // A login whose registration server has no entry (an empty name falls
    // back on the distributor's server) ends the run without a schedule.
    void noRunWithoutRegServer()
    {
        QVERIFY(w.client()->setRegServerName(QStringLiteral("nowhere")));
        QCOMPARE(run(-1, 0), -1);
        QVERIFY(w.m_Home.requests().isEmpty());
    }
};

ZQ_TEST_MAIN(CRebalanceTaskTest)
#include "CRebalanceTaskTest.moc"
