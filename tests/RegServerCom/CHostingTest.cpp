/*
 * Runs CHosting and CZQ2Protocol against a local server that answers by rules and records the
 * requests it receives. A test adds a rule for a command, makes the call, and then compares the
 * result with the rule and the recorded path, encryption flag and envelope with what a host should
 * receive. The server, the log and the client are shared by all tests: init empties the recorded
 * requests and the log, but server names and keys the client has learnt stay known. The tests
 * therefore run in an order that matters, with the full lookup first.
 */
#include <QSignalSpy>
#include <QtTest>

#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "CTestRegServer.h"
#include "RegServerCom/CHosting.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegServerAccess.h"
#include "core/CTaskManager.h"
#include "cryptography/CSError.h"
#include "cryptography/WOLQCache.h"
#include "kernel/CSettings.h"
#include "transfer/CZQ2Protocol.h"

// The hosting service of the host servers, against the hosting responder of
// the test registration server: the server name, the statistics of a list
// of Spaces (hosting and personal servers) and the creation of a Space.
class CHostingTest : public QObject
{
    Q_OBJECT

private:
    // Shared by the whole run, unlike state rebuilt per test, so the port and the host keys stay
    // the same.
    CTestRegServer m_Server;
    CRecordingLog m_Log;

    static const int DeviceID = 3;

    // The user part and the password travel in the URL. The password "secret" comes back in the
    // envelope of a newspace request.
    CTransferUrl hostUrl(const QString &scheme = QStringLiteral("zq2"), const QString &path = QStringLiteral("/s/1"))
    {
        return CTransferUrl(QStringLiteral("%1://1001:secret@127.0.0.1:%2%3").arg(scheme).arg(m_Server.port()).arg(path));
    }

    // One string for each request, path and command joined by a blank. A request without a
    // command, such as the one for the server key, therefore ends in a blank.
    QStringList paths()
    {
        QStringList list;
        for (const QJsonValue &request : m_Server.requests()) {
            const QJsonObject object = request.toObject();
            list.append(object.value("path").toString() + ' ' + object.value("command").toString());
        }
        return list;
    }

    // Returns the first match, or a null string if the command was never sent. A test that a text
    // is absent would pass on that, so it needs a positive test beside it.
    QString envelopeOf(const QString &command)
    {
        for (const QJsonValue &request : m_Server.requests()) {
            if (request.toObject().value("command").toString() == command)
                return request.toObject().value("envelope").toString();
        }
        return QString();
    }

private slots:
    void initTestCase()
    {
        m_Log.start();
        QVERIFY(QDir().mkpath(sSettings()->getHomePath().toString()));
        QVERIFY(m_Server.start(QStringLiteral("home")));
        QVERIFY(sRegServer()->setRegServerName(QStringLiteral("home")));
        // Starts the hosting responder named host1 and returns the fingerprints of its two public
        // keys.
        const QJsonObject prints = m_Server.startHosting(QStringLiteral("host1"), QStringLiteral("home"));
        QVERIFY(prints.contains("publickey"));
        // Both fingerprints are stored under the same host name, as pairs separated by a blank.
        // This has to happen before the first request that uses the keys of host1.
        sSettings()->setSetting(SettingID::RegServerKeyFingerprints,
                                QStringLiteral("host1=%1 host1=%2")
                                    .arg(prints.value("publickey").toString(), prints.value("publickey2").toString()));
        // A device with its first key only.
        CSError error;
        // The key is stored under a name made from the device number and "home", so DeviceID + 1
        // has no key, which statisticsFailures relies on.
        QVERIFY(WOLQCache::instance()->createKey(CRegServerAccess::deviceKeyName(DeviceID, "home"), false, 256, error));
        sRegServer()->setDeviceID(DeviceID);
        // As at start-up: the transfer layer reaches the hosting service
        // through the installed client.
        sRegServer()->installAsCurrent();
    }

    void cleanupTestCase()
    {
        m_Server.stop();
        sTaskManager()->stop();
        m_Log.stop();
    }

    void init()
    {
        // Several tests compare the complete list of requests, so requests left from the test
        // before would make them fail.
        m_Server.clearRequests();
        m_Log.clear();
    }

    void statisticsOfAHostingServer()
    {
        const QString answer = QStringLiteral("<?xml version='1.0' encoding='UTF-8' ?><korvalink><spacelist><space>"
                                              "<sid>1001</sid></space></spacelist></korvalink>");
        // Two uses, one for each of the two statistics calls below.
        QVERIFY(m_Server.addRule("getSpaceStatistic", { { "body", answer }, { "times", 2 } }));
        QString serverName;
        // An empty serverName makes the call ask the host for its name, fetch the server key and
        // only then send the statistics request. The name found is handed back through the
        // argument.
        QCOMPARE(CHosting::getSpaceStatistic(DeviceID, hostUrl(), "1001,1002", serverName), answer);
        QCOMPARE(serverName, QStringLiteral("host1"));
        QCOMPARE(paths(), QStringList({ "/velk/r4_as/r4a/service.htm getServerName",
                                        "/velk/r4_as/r4a/serverkey.htm ", "/velk/r4_as/r4a/service.htm getSpaceStatistic" }));
        const QString envelope = envelopeOf("getSpaceStatistic");
        QVERIFY(envelope.contains(QStringLiteral("<enduser><deviceid>3</deviceid><publickey>")));
        // The device was given its first key only, so the second element is left out and not sent
        // empty.
        QVERIFY(!envelope.contains(QStringLiteral("<publickey2>")));
        QVERIFY(envelope.contains(QStringLiteral("</enduser><space><version>3.1.323</version><list>1001,1002</list>"
                                                 "</space></korvalink>")));
        // The statistics request is encrypted with the help of the server key, which is why the
        // key has to be fetched before it.
        QVERIFY(m_Server.requests().last().toObject().value("encrypted").toBool());

        m_Server.clearRequests();
        // With serverName now filled and the key of host1 known, neither is asked for again and a
        // single request is enough.
        QCOMPARE(CHosting::getSpaceStatistic(DeviceID, hostUrl(), "1001", serverName), answer);
        QCOMPARE(paths(), QStringList { "/velk/r4_as/r4a/service.htm getSpaceStatistic" });
    }

    void noServerNamed()
    {
        // The answer reports success but contains no server name. It is sent in clear text because
        // the name is asked for before any server key is known.
        QVERIFY(m_Server.addRule("getServerName",
                                 { { "body", "<?xml version='1.0'?><korvalink><intresult>0</intresult></korvalink>" },
                                   { "mode", "clear" } }));
        QString serverName;
        // Without a name the call gives up after one request and returns the fixed NoServerAnswer,
        // not an empty string, so callers can tell this from the failures in statisticsFailures.
        QCOMPARE(CHosting::getSpaceStatistic(DeviceID, hostUrl(), "1001", serverName),
                 QLatin1String(CHosting::NoServerAnswer));
        QVERIFY(serverName.isEmpty());
        QCOMPARE(paths(), QStringList { "/velk/r4_as/r4a/service.htm getServerName" });
    }

    void statisticsFailures()
    {
        // A refused statistics request, and a device without keys.
        QVERIFY(m_Server.addRule("getSpaceStatistic", { { "primarycode", -24957 } }));
        // Giving the name beforehand skips the name lookup, so the refusal hits the statistics
        // request itself.
        QString serverName = QStringLiteral("host1");
        QVERIFY(CHosting::getSpaceStatistic(DeviceID, hostUrl(), "1001", serverName).isEmpty());
        QVERIFY(CHosting::getSpaceStatistic(DeviceID + 1, hostUrl(), "1001", serverName).isEmpty());
        // Both failures return an empty string; the log line shows that the second one came from
        // the missing key and not from the refusal rule.
        QVERIFY(m_Log.contains(QStringLiteral("vkey not found.")));
        // A URL with another scheme than those of the hosting and personal servers also gives an
        // empty answer.
        QVERIFY(CHosting::getSpaceStatistic(DeviceID, CTransferUrl("https://127.0.0.1/x"), "1", serverName).isEmpty());
    }

    void statisticsOfAPersonalServer()
    {
        const QString answer = QStringLiteral("<?xml version='1.0'?><korvalink><spacelist/></korvalink>");
        // A personal server knows the command under this other spelling and is answered in clear
        // text.
        QVERIFY(m_Server.addRule("GetSpaceStatistik", { { "body", answer }, { "mode", "clear" } }));
        QString serverName;
        // The scheme zqp selects the personal server. The path of the URL is dropped and the
        // request goes to "/", unencrypted.
        QCOMPARE(CHosting::getSpaceStatistic(DeviceID, hostUrl("zqp", "/deep/path/"), "7", serverName), answer);
        const QJsonObject request = m_Server.requests().last().toObject();
        QCOMPARE(request.value("path").toString(), QStringLiteral("/"));
        QVERIFY(!request.value("encrypted").toBool());
        QVERIFY(request.value("envelope").toString().contains(
            "<command>GetSpaceStatistik</command>"));
        QVERIFY(request.value("envelope").toString().contains(
            "<space><version>3.1.323</version><list>7</list></space></korvalink>"));
    }

    void newSpaceThroughTheHostBackEnd_data()
    {
        QTest::addColumn<QJsonObject>("rule");
        // An empty string marks the row in which creation has to fail; the test derives all its
        // expectations from that.
        QTest::addColumn<QString>("created");
        QTest::newRow("created") << QJsonObject { { "body", "<?xml version='1.0'?><korvalink><spaceurl>"
                                                            "zq2s://host.example/spaces/new2</spaceurl></korvalink>" } }
                                 << QStringLiteral("zq2s://host.example/spaces/new2");
        QTest::newRow("refused") << QJsonObject { { "primarycode", -24907 } } << QString();
    }

    void newSpaceThroughTheHostBackEnd()
    {
        QFETCH(QJsonObject, rule);
        QFETCH(QString, created);
        QVERIFY(m_Server.addRule("newspace", rule));
        CZQ2Protocol protocol;
        // Connected before the call, so the signal cannot be missed.
        QSignalSpy finished(&protocol, &CZQ2Protocol::doRequestFinished);
        // The contract contains "<" and the title "&", characters that would break the XML if they
        // were written as they are.
        protocol.createSpace(DeviceID, hostUrl("zq2", "/velk/r4_as/r4a/"), 5, QStringLiteral("c<1"),
                             QStringLiteral("Title & more"), 100, QStringLiteral("host1"), QStringLiteral("alice"),
                             QStringLiteral("a@x.org"), QStringLiteral("en"), 9);
        // The result arrives through a signal, so this keeps the event loop running until it
        // comes, for at most 60 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
        const ATransfer result = finished.first().first().value<ATransfer>();
        QCOMPARE(result.isError(), created.isEmpty());
        CTransferUrl url;
        // After a refusal the URL stays empty, so a caller cannot mistake a failed creation for a
        // new Space.
        protocol.getCreatedSpaceUrl(url);
        QCOMPARE(url.isEmpty(), created.isEmpty());
        if (!created.isEmpty())
            QCOMPARE(url.asString(), created);
        else
            QCOMPARE(result.getHostServerErrorCode(), int(CRegServerAccess::ePermissionDenied));

        // Checked for both rows, since the request is the same whether the server accepts or
        // refuses it.
        const QString envelope = envelopeOf("newspace");
        // Of the two numbers in the call, 9 becomes the id of the end user and 5 that of the
        // repository. Details the call does not supply are sent as empty elements.
        QVERIFY(envelope.contains(QStringLiteral(
            "<enduser><deviceid>3</deviceid><email>a@x.org</email><language>en</language><username>alice</username>"
            "<firstname></firstname><lastname></lastname><birthday></birthday><gender></gender><id>9</id>"
            "<publickey>")));
        // Contract and title are wrapped in CDATA, so "c<1" and "Title & more" arrive unescaped.
        // The password is the one from the URL, not an argument of createSpace.
        QVERIFY(envelope.contains(QStringLiteral(
            "</enduser><repository><id>5</id><contract><![CDATA[c<1]]></contract><password>secret</password>"
            "</repository><space><title><![CDATA[Title & more]]></title><sizeestimate>100</sizeestimate>"
            "<version>3.1.323</version></space>")));
        QVERIFY(m_Server.requests().last().toObject().value("path").toString().endsWith("/velk/r4_as/r4a/service.htm"));
    }
};

ZQ_TEST_MAIN(CHostingTest)
#include "CHostingTest.moc"
