#include <QDomDocument>
#include <QSysInfo>
#include <QtConcurrent>
#include <QtTest>

#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "RegServerCom/CRegServer.h"
#include "cryptography/WOLQCache.h"
#include "kernel/CSettings.h"

// The client object's key store start, device identity and current login.
class CRegServerTest : public QObject
{
    Q_OBJECT

private slots:
    void keyStoreOpenedOnce()
    {
        CRecordingLog log;
        log.start();
        // A folder where the store's file should be: it cannot be opened,
        // and the client goes on.
        const CPath expected(sSettings()->expandVariables(QStringLiteral("@korvalink_home/WOLQ.Keys")));
        QVERIFY(QDir().mkpath(expected.toString()));
        CRegServer *regServer = sRegServer();
        QCOMPARE(WOLQCache::instance()->getDumpFile().getPath(), expected);
        QVERIFY(log.contains(QStringLiteral("[Critical] CRegServer::init Unable to initialize WOLQ, Error:")));

        QVERIFY(QDir().rmdir(expected.toString()));
        regServer->init();
        QCOMPARE(WOLQCache::instance()->getDumpFile().getPath(), expected);
        QVERIFY(WOLQCache::instance()->isLoaded());
        log.clear();
        regServer->init();
        QVERIFY(!log.contains(QStringLiteral("Unable to initialize WOLQ")));
        log.stop();
    }

    void oneObjectForEveryThread()
    {
        QList<QFuture<CRegServer *>> futures;
        for (int i = 0; i < 4; ++i)
            futures.append(QtConcurrent::run([] { return sRegServer(); }));
        for (QFuture<CRegServer *> &future : futures)
            QCOMPARE(future.result(), sRegServer());
        QCOMPARE(sRegServer()->thread(), QCoreApplication::instance()->thread());
    }

    void currentLogin()
    {
        sRegServer()->setDeviceID(42);
        QVERIFY(sRegServer()->setDistributor(QStringLiteral("ACME")));
        QVERIFY(!sRegServer()->setDistributor(QStringLiteral("../etc")));
        ICurrentLogin::install(sRegServer());
        QCOMPARE(ICurrentLogin::current()->getDeviceID(), 42u);
        QCOMPARE(ICurrentLogin::current()->getDistributor(), QStringLiteral("ACME"));
        ICurrentLogin::install(nullptr);
    }

    void deviceName_data()
    {
        QTest::addColumn<bool>("portable");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("name");
        QTest::newRow("portable") << true << QStringLiteral("anything") << QStringLiteral("USB_1234");
        QTest::newRow("short host") << false << QStringLiteral("box") << QStringLiteral("box");
        QTest::newRow("long host") << false << QStringLiteral("a-very-long-host-name") << QStringLiteral("a-very-long-hos");
    }

    void deviceName()
    {
        QFETCH(bool, portable);
        QFETCH(QString, host);
        QFETCH(QString, name);
        QCOMPARE(CRegServer::deviceName(portable, 1234, host), name);
    }

    void deviceInfo()
    {
        int type = 0;
        QString name;
        QString product;
        sRegServer()->getDeviceInfo(type, name, product);
        QCOMPARE(type, 1);
        QCOMPARE(name, QSysInfo::machineHostName().left(15));
        QVERIFY(!product.isEmpty());
    }

    void firstElementText()
    {
        QDomDocument document;
        QVERIFY(document.setContent(QStringLiteral("<korvalink><a><id>1</id></a><id>2</id></korvalink>")));
        QCOMPARE(CRegServer::firstElementText(document, QStringLiteral("id")), QStringLiteral("1"));
        QCOMPARE(CRegServer::firstElementText(document, QStringLiteral("missing")), QString());
    }
};

ZQ_TEST_MAIN(CRegServerTest)
#include "CRegServerTest.moc"
