/*
 * Checks how the answer of a proxy script becomes a list of proxies, and what is used when the
 * script gives none. The parser is tested on answer strings alone, then whole scripts are run
 * through queryProxy. A broken script leads to a direct connection, while one that runs out of
 * time leads to the system's proxies. The script time limit is shared by all tests and set before
 * the first one.
 */
#include <QtTest>

#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "transfer/CAutoConfigProxyFactory.h"
#include "transfer/CPacScript.h"

namespace {

// Writes each proxy as type, host:port and user:password, joined by bars. Type 3 is Qt's HTTP
// proxy, so "3 h:80 :" is one on port 80 without credentials.
QString describe(const QList<QNetworkProxy> &proxies)
{
    QStringList parts;
    for (const QNetworkProxy &proxy : proxies) {
        if (proxy.type() == QNetworkProxy::NoProxy)
            parts << QStringLiteral("DIRECT");
        else
            parts << QStringLiteral("%1 %2:%3 %4:%5")
                         .arg(int(proxy.type()))
                         .arg(proxy.hostName())
                         .arg(proxy.port())
                         .arg(proxy.user(), proxy.password());
    }
    return parts.join(QLatin1Char('|'));
}

// The text becomes the body of the entry function, so it needs its own return statement.
CAutoConfigProxyFactory factoryAnswering(const QString &body)
{
    return CAutoConfigProxyFactory(std::make_unique<CPacScript>(
        QStringLiteral("function FindProxyForURL(url, host) { %1 }").arg(body)));
}

} // namespace

class CAutoConfigProxyFactoryTest : public QObject
{
    Q_OBJECT

private slots:
    // The limit keeps the endless script short. It is a static setting, which is why it is set
    // back to 0 after the last test.
    void initTestCase() { CPacScript::setTimeLimit(300); }
    void cleanupTestCase() { CPacScript::setTimeLimit(0); }

    void answers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("proxies");
        QTest::addColumn<bool>("unsupported");
        QTest::newRow("proxy then direct") << "PROXY h:8080; DIRECT" << "3 h:8080 :|DIRECT" << false;
        // No usable proxy remains, so the list falls back to DIRECT instead of being empty.
        QTest::newRow("socks only") << "SOCKS s:1080" << "DIRECT" << true;
        // The unsupported entry is skipped and the search goes on. Extra blanks around the keyword
        // and the address do not matter.
        QTest::newRow("socks skipped") << "SOCKS s:1080;  PROXY   p.example:3128 " << "3 p.example:3128 :" << true;
        QTest::newRow("credentials") << "PROXY anna:pw@h:8080" << "3 h:8080 anna:pw" << false;
        QTest::newRow("no port") << "PROXY h" << "3 h:80 :" << false;
        QTest::newRow("no host") << "PROXY ;DIRECT" << "DIRECT" << true;
        // 99999 exceeds the highest port 65535, so the entry is dropped instead of being cut to
        // some other port.
        QTest::newRow("bad port") << "PROXY h:99999" << "DIRECT" << true;
        QTest::newRow("empty") << "" << "DIRECT" << true;
        // Keywords are case-sensitive. The result is DIRECT either way, and only the logged line
        // tells the fallback from a real match.
        QTest::newRow("lower case") << "direct" << "DIRECT" << true;
        // The answer is 7 characters over the limit, because the blanks alone already fill it.
        QTest::newRow("too long") << "DIRECT;" + QString(CAutoConfigProxyFactory::MaxAnswerLength, QLatin1Char(' '))
                                  << "DIRECT" << false;
    }

    void answers()
    {
        QFETCH(QString, answer);
        QFETCH(QString, proxies);
        QFETCH(bool, unsupported);
        CRecordingLog log;
        log.start();
        QCOMPARE(describe(CAutoConfigProxyFactory::parseAnswer(answer)), proxies);
        QCOMPARE(log.contains(QStringLiteral("unsupported proxy")), unsupported);
    }

    void queryRunsTheScript()
    {
        // The script calls a helper that it does not define itself, so this also shows that the
        // usual PAC functions are available. The host intranet has no dot and counts as plain.
        CAutoConfigProxyFactory factory = factoryAnswering(
            QStringLiteral("return isPlainHostName(host) ? 'DIRECT' : 'PROXY p:3128; DIRECT';"));
        QCOMPARE(describe(factory.queryProxy(QNetworkProxyQuery(QUrl(QStringLiteral("http://intranet/x"))))),
                 QStringLiteral("DIRECT"));
        QCOMPARE(describe(factory.queryProxy(QNetworkProxyQuery(QUrl(QStringLiteral("http://www.example.com/"))))),
                 QStringLiteral("3 p:3128 :|DIRECT"));
    }

    void failingScriptsGoDirect_data()
    {
        QTest::addColumn<QString>("script");
        // The null string stands for a factory without a script object; the test turns it into a
        // null pointer.
        QTest::newRow("no script") << QString();
        // This script evaluates without trouble, but there is no function to call.
        QTest::newRow("no entry function") << "var a = 1;";
        QTest::newRow("throws") << "function FindProxyForURL(u, h) { throw 1; }";
        QTest::newRow("does not evaluate") << "function FindProxyForURL(u, h) {";
    }

    void failingScriptsGoDirect()
    {
        QFETCH(QString, script);
        CRecordingLog log;
        log.start();
        CAutoConfigProxyFactory factory(script.isNull() ? nullptr : std::make_unique<CPacScript>(script));
        QCOMPARE(describe(factory.queryProxy(QNetworkProxyQuery(QUrl(QStringLiteral("http://a.example/"))))),
                 QStringLiteral("DIRECT"));
        // Whoever tests a script sees that it failed.
        QVERIFY(factory.hasError());
    }

    void workingScriptReportsNoError()
    {
        CAutoConfigProxyFactory factory = factoryAnswering(QStringLiteral("return 'PROXY p:3128';"));
        // The error is read after a query, once the script has really answered.
        factory.queryProxy(QNetworkProxyQuery(QUrl(QStringLiteral("http://a.example/"))));
        QVERIFY(!factory.hasError());
    }

    // A script stopped by the time limit is treated differently from a broken one: the system's
    // settings take over instead of a direct connection.
    void endlessScriptFallsBackToTheSystem()
    {
        CRecordingLog log;
        log.start();
        CAutoConfigProxyFactory factory = factoryAnswering(QStringLiteral("while (true) {}"));
        const QNetworkProxyQuery query(QUrl(QStringLiteral("http://a.example/")));
        // Compared with what this machine reports, so the test also holds where a system proxy is
        // set.
        QCOMPARE(describe(factory.queryProxy(query)),
                 describe(QNetworkProxyFactory::systemProxyForQuery(query)));
        QVERIFY(log.contains(QStringLiteral("system configuration")));
        QVERIFY(factory.hasError());
    }
};

ZQ_TEST_MAIN(CAutoConfigProxyFactoryTest)
#include "CAutoConfigProxyFactoryTest.moc"
