#include <QNetworkInterface>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "../db/CDBTestDatabase.h"
#include "CConsoleHost.h"
#include "CTestEnvironment.h"

class CHttpApiTest : public QObject
{
    Q_OBJECT

private:
    CDBTestDatabase m_Database;

private slots:
    void initTestCase() { QVERIFY(m_Database.create()); }

    void routes_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("heading");
        QTest::newRow("encrypt") << QByteArray("/encrypt") << QByteArray("ENCRYPT API");
        QTest::newRow("encrypt/") << QByteArray("/encrypt/") << QByteArray("ENCRYPT API");
        QTest::newRow("encrypt//") << QByteArray("/encrypt//") << QByteArray("ENCRYPT API");
        QTest::newRow("x/encrypt") << QByteArray("/x/encrypt") << QByteArray("ENCRYPT API");
        QTest::newRow("favicon/encrypt") << QByteArray("/favicon/encrypt") << QByteArray("ENCRYPT API");
        QTest::newRow("Encrypt") << QByteArray("/Encrypt") << QByteArray("SQL API");
        QTest::newRow("encryptx") << QByteArray("/encryptx") << QByteArray("SQL API");
        QTest::newRow("root") << QByteArray("/") << QByteArray("SQL API");
        QTest::newRow("support") << QByteArray("/support") << QByteArray("SQL API");
    }

    void routes()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, heading);
        // "/support" lists a database not attached: the database layer
        // asserts on the failing statement.
        CAssertSpy asserts;
        CConsoleHost host;
        const QByteArray answer = host.get(path);
        QVERIFY2(answer.startsWith("HTTP/1.1 200 OK\r\n"), answer.left(200).constData());
        QVERIFY(answer.contains("\r\nContent-Type: text/html; charset=utf-8\r\n"));
        QVERIFY(answer.contains("\r\nConnection: close\r\n"));
        QVERIFY(answer.contains(heading));
        QVERIFY(CConsoleTestClient::body(answer).endsWith("</body></html>"));
    }

    void faviconGetsAnEmptyNotFound()
    {
        CConsoleHost host;
        const QByteArray answer = host.get("/favicon.ico");
        QVERIFY(answer.startsWith("HTTP/1.1 404 Not Found\r\n"));
        QVERIFY(CConsoleTestClient::body(answer).isEmpty());
    }

    void loopbackTcpRequiresTheToken()
    {
        CConsoleHost host(QHostAddress::LocalHost);
        QVERIFY(host.server().isListening());
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(host.server().serverPort());
        const QString token = host.server().accessToken();
        QVERIFY(dbtest::exec(QStringLiteral("CREATE TABLE tbl_probe (ID INTEGER PRIMARY KEY, Name TEXT)")));
        QVERIFY(
            dbtest::exec(QStringLiteral("INSERT INTO tbl_probe (ID, Name) VALUES (1, 'one'), (2, 'two')")));

        // Without the token, or with a wrong one: 403 and nothing runs.
        const QString drop = QStringLiteral("/?query=DELETE%20FROM%20tbl_probe");
        // The token with its last digit changed, whatever that digit is.
        const QString wrongToken = token.left(31) + (token.endsWith(QLatin1Char('0')) ? "1" : "0");
        for (const QStringList &arguments :
            { QStringList { base + drop }, QStringList { base + drop + "&token=0123" },
                QStringList { "-H", "X-Console-Token: " + wrongToken, base + drop } }) {
            const QByteArray refused = CConsoleHost::curl(arguments);
            QVERIFY2(refused.startsWith("HTTP/1.1 403 Forbidden\r\n"), refused.constData());
            QVERIFY(CConsoleTestClient::body(refused).isEmpty());
        }
        QCOMPARE(CDBTestDatabase::count("tbl_probe"), 2);

        // With it (header or query item) the pages answer, and their own
        // links and forms carry it.
        QByteArray page = CConsoleHost::curl({ "-H", "X-Console-Token: " + token, base + "/encrypt" });
        QVERIFY(page.startsWith("HTTP/1.1 200 OK"));
        QVERIFY(page.contains("action='/encrypt?token=" + token.toLatin1() + "'"));
        page = CConsoleHost::curl(
            { base + "/?query=SELECT%20*%20FROM%20tbl_probe%20ORDER%20BY%20Name%20ASC&token=" + token });
        QVERIFY(page.contains(">one<"));
        const QByteArray sort = CConsoleHost::linkHref(page, QStringLiteral("Name"));
        QVERIFY(sort.contains("token=" + token.toLatin1()));
        page = CConsoleHost::curl({ base + "/" + QString::fromLatin1(sort) });
        QVERIFY(page.startsWith("HTTP/1.1 200 OK"));
        QVERIFY(page.indexOf(">two<") < page.indexOf(">one<"));

        const QByteArray del = CConsoleHost::linkHref(page, QStringLiteral("DEL"));
        QVERIFY(del.contains("token="));
        QVERIFY(CConsoleHost::curl({ base + "/" + QString::fromLatin1(del) }).startsWith("HTTP/1.1 200 OK"));
        QCOMPARE(CDBTestDatabase::count("tbl_probe"), 1);

        // The SQL form as a browser sends it: its hidden token field included.
        QVERIFY(page.contains("<input type=hidden name=token value='" + token.toLatin1() + "' />"));
        page = CConsoleHost::curl({ "-G", "--data-urlencode", "token=" + token, "--data-urlencode",
            "query=SELECT Name FROM tbl_probe", "--data-urlencode", "limit=1000", "--data-urlencode",
            "username=", base + "/" });
        QVERIFY(page.startsWith("HTTP/1.1 200 OK"));
        QVERIFY(page.contains("<p>1/1000</p>"));
        QVERIFY(dbtest::exec(QStringLiteral("DROP TABLE tbl_probe")));
    }

    // A host runs the console on a thread of its own: its ATTACH stays on
    // that thread's connection.
    void consoleOnAThreadOfItsOwn()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("support.db"));
        QVERIFY(dbtest::exec(QStringLiteral("ATTACH DATABASE '%1' AS maker").arg(file)));
        QVERIFY(dbtest::exec(QStringLiteral("CREATE TABLE maker.tbl_extra (ID INTEGER PRIMARY KEY)")));
        QVERIFY(dbtest::exec(QStringLiteral("DETACH DATABASE maker")));

        QThread thread;
        QObject context;
        context.moveToThread(&thread);
        thread.start();
        CConsoleHost *host = nullptr;
        QMetaObject::invokeMethod(
            &context, [&host] { host = new CConsoleHost; }, Qt::BlockingQueuedConnection);
        QVERIFY(host->server().isListening());
        const auto get = [&host](const QByteArray &target) {
            CConsoleTestClient client(host->server().serverName());
            return CConsoleTestClient::body(client.exchange("GET " + target + " HTTP/1.1\r\n\r\n"));
        };
        QVERIFY(get("/support?dbname=" + QUrl::toPercentEncoding(file)).endsWith("</form></body></html>"));
        QVERIFY(get("/support").contains(">tbl_extra</a>"));
        QVERIFY(!dbtest::scalar(
            QStringLiteral("SELECT COUNT(*) FROM pragma_database_list WHERE name = 'support'"))
                     .toInt());

        QMetaObject::invokeMethod(
            &context, [&host] { delete host; }, Qt::BlockingQueuedConnection);
        context.moveToThread(QThread::currentThread());
        thread.quit();
        QVERIFY(thread.wait(20000));
    }

    void nothingListensBeyondLoopback()
    {
        CConsoleHost host(QHostAddress::LocalHost);
        QHostAddress outside;
        for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
            if (!address.isLoopback() && address.protocol() == QAbstractSocket::IPv4Protocol)
                outside = address;
        }
        if (outside.isNull())
            QSKIP("this machine has no address beyond loopback");
        QTcpSocket socket;
        socket.connectToHost(outside, host.server().serverPort());
        QTRY_VERIFY_WITH_TIMEOUT(socket.state() == QAbstractSocket::UnconnectedState, 20000);
        QCOMPARE(socket.error(), QAbstractSocket::ConnectionRefusedError);
    }
};

ZQ_TEST_MAIN(CHttpApiTest)
#include "CHttpApiTest.moc"
