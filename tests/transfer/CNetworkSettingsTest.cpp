/*
 * Checks how stored proxy settings become the proxy the application really uses. A test writes
 * settings with store(), applies them with reinit() and asks Qt's proxy classes what now holds;
 * other tests call getProxyFactoryForPacfile() directly, mostly with scripts from a local scripted
 * server. The settings file, the proxy configuration and the script cache are shared by the whole
 * process, so init() puts them back before each test. Finding the system proxy depends on the
 * environment, so that test starts this same executable again, and initTestCase() turns the second
 * process aside before it sets anything up.
 */
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "../core/CFakeCoreServices.h"
#include "CRecordingLog.h"
#include "CScriptedHttpServer.h"
#include "CTestEnvironment.h"
#include "IniFile/CIniFileSettings.h"
#include "core/CGlobal.h"
#include "core/CSwitchBoard.h"
#include "kernel/CSettings.h"
#include "transfer/CAutoConfigProxyFactory.h"
#include "transfer/CNetworkSettings.h"
#include "transfer/CServerTrustStore.h"

using Response = CScriptedHttpServer::Response;

namespace {

// The answer holds two entries, the proxy and DIRECT. Most tests compare the first one;
// localPacFile counts both.
const QByteArray PacScript = "function FindProxyForURL(url, host) { return 'PROXY pac.example:3128; DIRECT'; }";
// Being set is what marks the child process; its value is not read.
const char *const ChildVariable = "KL_FIND_SYSTEM_PROXY_CHILD";
// The "excluded host" row lists this host in no_proxy, so the two must stay the same.
const QString PingUrl = QStringLiteral("http://ping.korvalink.example/ping.xml");

// The type is printed as its enum number, which the data rows spell out: HttpProxy is 3, so "3
// manual.example:8080", and NoProxy without host and port gives "2 :0".
QString describe(const QNetworkProxy &proxy)
{
    return QStringLiteral("%1 %2:%3").arg(int(proxy.type())).arg(proxy.hostName()).arg(proxy.port());
}

// The proxies the network layer now gives for a URL.
QString applicationProxyFor(const QString &url)
{
    // The query goes through whatever reinit() installed, so a caller sees the effect on real
    // requests and not just the stored settings.
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(QUrl(url)));
    return proxies.isEmpty() ? QString() : describe(proxies.first());
}

// Leaves the process with no proxy at all, whatever the previous test installed.
void resetApplicationProxy()
{
    // Qt owns the installed factory, so this also deletes it. The explicit NoProxy comes
    // afterwards because setting a factory overrides an application proxy.
    QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    QNetworkProxyFactory::setUseSystemConfiguration(false);
}

} // namespace

// Needed for the Response column of unusablePacLocationsGiveNoFactory. The macro specializes a Qt
// template and must therefore stand outside the anonymous namespace.
Q_DECLARE_METATYPE(CScriptedHttpServer::Response)

class CNetworkSettingsTest : public QObject
{
    Q_OBJECT

private:
    // Holds the settings file, the certificate, the local script and the temporary folders of the
    // child processes.
    QTemporaryDir m_Dir;
    CScriptedHttpServer m_Server;
    CFakeRegServer m_RegServer;

    static CNetworkSettings *settings() { return CNetworkSettings::instance(); }
    static CIniFileSettings *file() { return sSettings()->getSettingsFile(); }

    // Writes the settings file; tests that want the new values in force call reinit() afterwards.
    // With the defaults, only the type carries information.
    static void store(int type, const QString &pacFile = QString(), const QNetworkProxy &proxy = QNetworkProxy())
    {
        CProxySettings stored;
        stored.type = type;
        stored.proxy = proxy;
        stored.pacFile = pacFile;
        file()->setProxySettings(stored);
    }

    // The port is known once the server has started, which initTestCase() does before a data
    // function asks for it.
    QString pacUrl(const QString &scheme = QStringLiteral("http")) const
    {
        return QStringLiteral("%1://127.0.0.1:%2/proxy.pac").arg(scheme).arg(m_Server.port());
    }

    // In the child process: prints what findSystemProxy finds in its
    // environment, then ends.
    void runAsChild()
    {
        // The child never reaches the installation of m_RegServer, so it brings its own, with the
        // ping URL whose host the "excluded host" row exempts.
        CFakeRegServer regServer;
        regServer.m_PingUrl = CTransferUrl(PingUrl);
        ICoreRegServer::install(&regServer);
        const QNetworkProxy proxy = settings()->findSystemProxy();
        ICoreRegServer::install(nullptr);
        // The prefix lets the parent pick the answer out of whatever else the test program prints.
        printf("RESULT %s\n", qPrintable(describe(proxy)));
        fflush(stdout);
        ::exit(0);
    }

private slots:
    void initTestCase()
    {
        // This must stay first: further down the proxy variables are removed, and those are
        // exactly what the child has to read.
        if (qEnvironmentVariableIsSet(ChildVariable))
            runAsChild();
        CSwitchBoard::registerMetaTypes();
        QVERIFY(m_Dir.isValid());
        // Opened inside the temporary folder, so the tests do not write to the settings of the
        // user who runs them.
        file()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        QVERIFY(m_Server.start());
        m_RegServer.m_PingUrl = CTransferUrl(PingUrl);
        ICoreRegServer::install(&m_RegServer);
        // A proxy set on the machine running the tests would otherwise be found by
        // systemConfigurationWritesTheFoundProxyBack, whose first half expects that nothing is
        // found.
        for (const char *name : { "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "no_proxy" })
            qunsetenv(name);
    }

    void cleanupTestCase()
    {
        ICoreRegServer::install(nullptr);
        resetApplicationProxy();
    }

    void init()
    {
        m_Server.clearRequests();
        // The handler of recursiveRequestGetsNoFactory refers to local variables of that test and
        // must not be called after it.
        m_Server.setHandler(nullptr);
        m_Server.setFallback(Response(200, PacScript));
        // Takes back the short limit that unusablePacLocationsGiveNoFactory sets.
        CNetworkSettings::setPacFetchLimit(0);
        store(QNetworkProxy::NoProxy);
        settings()->onReinitPac(); // empties the script cache
        resetApplicationProxy();
    }

    void pacScriptIsFetchedAndRefreshed_data()
    {
        QTest::addColumn<QString>("location");
        QTest::newRow("http") << pacUrl();
        // A scheme in capitals must still be taken as a download and not as the name of a local
        // file.
        QTest::newRow("capitals") << pacUrl(QStringLiteral("HTTP"));
    }

    void pacScriptIsFetchedAndRefreshed()
    {
        QFETCH(QString, location);
        store(CProxySettings::PacScript, location);
        settings()->reinit();
        QCOMPARE(applicationProxyFor(QStringLiteral("http://www.example.com/")),
                 describe(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("pac.example"), 3128)));
        QCOMPARE(settings()->pacRefreshInterval(), CNetworkSettings::PacRefreshMSecs);
        // One request serves both reinit() and the proxy query above: the query runs the script
        // already loaded.
        QCOMPARE(m_Server.requestCount(), 1);
        QCOMPARE(m_Server.lastRequest().path(), QByteArray("/proxy.pac"));

        // A refresh asks the server again although the script is cached, so the count goes from 1
        // to 2, and the normal interval stays.
        settings()->onReinitPac();
        QCOMPARE(m_Server.requestCount(), 2);
        QCOMPARE(settings()->pacRefreshInterval(), CNetworkSettings::PacRefreshMSecs);
    }

    void pacScriptOverVerifiedTls()
    {
        QSslCertificate certificate;
        QSslKey key;
        QVERIFY2(CScriptedHttpServer::makeCertificate(m_Dir.path(), QStringLiteral("pac"), true, &certificate, &key),
                 "openssl req could not make a certificate");
        CScriptedHttpServer secure;
        secure.enableTls(certificate, key);
        QVERIFY(secure.start());
        secure.setFallback(Response(200, PacScript));
        // The capitals check that the scheme's case does not matter for TLS either.
        const QString location = QStringLiteral("HTTPS://127.0.0.1:%1/proxy.pac").arg(secure.port());

        // Not trusted yet: no script.
        QVERIFY(!std::unique_ptr<CAutoConfigProxyFactory>(settings()->getProxyFactoryForPacfile(location)));
        // Trust is given for one host and port, here those of the server just started.
        CServerTrustStore::trustCertificate(QStringLiteral("127.0.0.1"), secure.port(), certificate);
        std::unique_ptr<CAutoConfigProxyFactory> factory(settings()->getProxyFactoryForPacfile(location));
        // Forgotten before the check of the factory, because a failing QVERIFY leaves the function
        // at once and the certificate would stay trusted for later tests.
        CServerTrustStore::forgetCertificate(QStringLiteral("127.0.0.1"), secure.port());
        QVERIFY(factory);
        QCOMPARE(describe(factory->queryProxy(QNetworkProxyQuery(QUrl(QStringLiteral("http://a.example/")))).first()),
                 describe(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("pac.example"), 3128)));
    }

    void unreachablePacFallsBackToTheSystem()
    {
        // Listening and closing again yields a port number on which nothing answers, so the
        // connection is refused quickly instead of running into a time limit.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        store(CProxySettings::PacScript, QStringLiteral("http://127.0.0.1:%1/proxy.pac").arg(port));
        settings()->reinit();
        QVERIFY(QNetworkProxyFactory::usesSystemConfiguration());
        // After a failed fetch the retry interval applies, not the refresh interval that a loaded
        // script gets.
        QCOMPARE(settings()->pacRefreshInterval(), CNetworkSettings::PacRetryMSecs);
    }

    void unusablePacLocationsGiveNoFactory_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<Response>("reply");
        Response stalled;
        stalled.stall = true;
        // The location is a file path here, so the reply in this row is just a filler for the
        // column.
        QTest::newRow("missing file") << m_Dir.filePath(QStringLiteral("none.pac")) << Response();
        QTest::newRow("not found") << pacUrl() << Response(404);
        QTest::newRow("times out") << pacUrl() << stalled;
        // One byte above the limit, the smallest size that must be refused.
        QTest::newRow("too large") << pacUrl() << Response(200, QByteArray(CNetworkSettings::MaxPacScriptSize + 1, ' '));
    }

    void unusablePacLocationsGiveNoFactory()
    {
        QFETCH(QString, location);
        QFETCH(Response, reply);
        m_Server.setFallback(reply);
        // Keeps the "times out" row short: its server accepts the request and never replies.
        CNetworkSettings::setPacFetchLimit(1000);
        CRecordingLog log;
        log.start();
        // The unique_ptr deletes a factory that is returned against expectation.
        QVERIFY(!std::unique_ptr<CAutoConfigProxyFactory>(settings()->getProxyFactoryForPacfile(location)));
    }

    void localPacFile()
    {
        QFile script(m_Dir.filePath(QStringLiteral("local.pac")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(PacScript);
        // Closing flushes the script to disk before it is read back by name.
        script.close();
        std::unique_ptr<CAutoConfigProxyFactory> factory(settings()->getProxyFactoryForPacfile(script.fileName()));
        QVERIFY(factory);
        QCOMPARE(factory->queryProxy(QNetworkProxyQuery(QUrl(QStringLiteral("http://a.example/")))).size(), 2);
    }

    void recursiveRequestGetsNoFactory()
    {
        const QString location = pacUrl();
        // Starts as a non-null dummy that is never dereferenced, so the null check at the end
        // proves that the inner call took place and returned nothing.
        CAutoConfigProxyFactory *inner = reinterpret_cast<CAutoConfigProxyFactory *>(1);
        // Runs while the outer call is still waiting for its reply, which makes the call in here a
        // nested one. It must be turned down without spoiling the outer one.
        m_Server.setHandler([&](const CScriptedHttpServer::Request &) {
            inner = settings()->getProxyFactoryForPacfile(location);
            return Response(200, PacScript);
        });
        CRecordingLog log;
        log.start();
        std::unique_ptr<CAutoConfigProxyFactory> outer(settings()->getProxyFactoryForPacfile(location));
        QVERIFY(outer);
        QVERIFY(!inner);
        QVERIFY(log.contains(QStringLiteral("internal error: recursive getProxyFactoryForPacfile.")));
    }

    void manualAndNoProxy_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("applied");
        // The manual proxy is stored in both rows; with type NoProxy it must not be applied.
        QTest::newRow("no proxy") << int(QNetworkProxy::NoProxy) << "2 :0";
        QTest::newRow("manual") << int(QNetworkProxy::HttpProxy) << "3 manual.example:8080";
    }

    void manualAndNoProxy()
    {
        QFETCH(int, type);
        QFETCH(QString, applied);
        store(type, QString(), QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("manual.example"), 8080));
        settings()->reinit();
        QCOMPARE(describe(QNetworkProxy::applicationProxy()), applied);
    }

    void systemConfigurationWritesTheFoundProxyBack()
    {
        store(QNetworkProxy::DefaultProxy);
        // Nothing can be found yet, so the first reinit() must leave the whole group as it was.
        const QVariantMap before = file()->readGroup(QStringLiteral("ProxySettings"));
        CRecordingLog log;
        log.start();
        settings()->reinit();
        QVERIFY(QNetworkProxyFactory::usesSystemConfiguration());
        QCOMPARE(file()->readGroup(QStringLiteral("ProxySettings")), before);
        QVERIFY(!log.contains(QStringLiteral("automatic updating Proxy")));

        qputenv("http_proxy", "http://found.example:8080");
        settings()->reinit();
        settings()->reinit();
        qunsetenv("http_proxy");
        // Only the proxy is written back. The type stays DefaultProxy, so the next start asks the
        // system again.
        QCOMPARE(file()->getProxySettings().proxy.hostName(), QStringLiteral("found.example"));
        QCOMPARE(file()->getProxySettings().type, int(QNetworkProxy::DefaultProxy));
        // The stored proxy of a system configuration reads back as NoProxy,
        // so every start writes it again.
        QCOMPARE(log.count(QStringLiteral("automatic updating Proxy")), 2);
    }

    void findSystemProxyInAChildProcess_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("found");
        QTest::newRow("http proxy") << QStringList { "http_proxy=http://proxy.example:8080" } << "3 proxy.example:8080";
        // Port 1 and the SOCKS scheme below are both treated as no proxy found, although the
        // variable is set.
        QTest::newRow("port 1") << QStringList { "http_proxy=http://proxy.example:1" } << "2 :0";
        QTest::newRow("socks") << QStringList { "http_proxy=socks5://socks.example:1080" } << "2 :0";
        QTest::newRow("excluded host") << QStringList { "http_proxy=http://proxy.example:8080",
                                                        "no_proxy=ping.korvalink.example" }
                                       << "2 :0";
        QTest::newRow("none") << QStringList() << "2 :0";
    }

    void findSystemProxyInAChildProcess()
    {
        QFETCH(QStringList, environment);
        QFETCH(QString, found);
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        // Starts each row from a clean slate, so that "none" really means no proxy variable.
        for (const char *name : { "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "no_proxy" })
            variables.remove(QString::fromLatin1(name));
        // Splits at the first equals sign: "no_proxy=ping.korvalink.example" gives the name
        // "no_proxy" and the rest as value, even if that contains further equals signs.
        for (const QString &entry : environment)
            variables.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        variables.insert(QString::fromLatin1(ChildVariable), QStringLiteral("1"));
        // The child ends with exit(), which leaves its temporary folders:
        // they go below ours, which is removed.
        variables.insert(QStringLiteral("TMPDIR"), m_Dir.path());
        QProcess child;
        child.setProcessEnvironment(variables);
        // Any function: the child ends in initTestCase.
        child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("localPacFile") });
        QVERIFY(child.waitForFinished(60000));
        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        // Shows the child's whole output on failure, the one trace of what went wrong there.
        QVERIFY2(output.contains(QStringLiteral("RESULT ") + found), qPrintable(output));
    }
};

ZQ_TEST_MAIN(CNetworkSettingsTest)
#include "CNetworkSettingsTest.moc"
