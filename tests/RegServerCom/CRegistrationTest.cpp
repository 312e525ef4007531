#include <QtTest>
#include <functional>

#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "CTestRegServer.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegistration.h"
#include "core/CTaskManager.h"
#include "cryptography/CHash.h"
#include "cryptography/WOLQCache.h"
#include "kernel/CSettings.h"
#include "misc/CXMLReader.h"

using Command = std::function<int(CRegistration &)>;
Q_DECLARE_METATYPE(Command)

// The commands of a conversation with a registration server, observed at the
// test registration server: the bytes of their bodies, how their answers are
// read, the walk over a user's devices and the banner files.
class CRegistrationTest : public QObject
{
    Q_OBJECT

private:
    CTestRegServer m_Home;
    CRecordingLog m_Log;
    QTemporaryDir m_Media;

    static const quint32 DeviceID = 3;

    void listFingerprints()
    {
        const QJsonObject prints = m_Home.fingerprints();
        sSettings()->setSetting(SettingID::RegServerKeyFingerprints,
                                QStringLiteral("home=%1 home=%2")
                                    .arg(prints.value("publickey").toString(), prints.value("publickey2").toString()));
    }

    // Device 3 of the home server, whose keys the server knows.
    void loginAsDevice()
    {
        sRegServer()->setDeviceID(DeviceID);
        sRegServer()->setMD5PassWd(QStringLiteral("5f4dcc3b5aa765d61d8327deb882cf99"));
        QByteArray keys;
        const QString deviceKey = CRegServerAccess::deviceKeyName(DeviceID, QStringLiteral("home"));
        QCOMPARE(CRegServerAccess::getPublicAsTag(deviceKey, keys, true), 0);
        CXMLReader reader;
        QVERIFY(reader.loadInXMLByByteArray("<k>" + keys + "</k>"));
        QVERIFY(m_Home.installKey(deviceKey, reader.getValue("publickey"), reader.getValue("publickey2")));
        QVERIFY(m_Home.addAccount(DeviceID, sRegServer()->getMD5PassWd()));
    }

    QString lastEnvelope() { return m_Home.requests().last().toObject().value("envelope").toString(); }

    QStringList commands()
    {
        QStringList names;
        for (const QJsonValue &request : m_Home.requests())
            names.append(request.toObject().value("command").toString());
        return names;
    }

    static QString answer(const QString &inner)
    {
        return QStringLiteral("<?xml version='1.0' encoding='UTF-8' ?><korvalink>%1</korvalink>").arg(inner);
    }

    static QString bannerNode(const char *node, const QString &name, const QByteArray &image, const QByteArray &html,
                              bool lowerCaseMd5 = false)
    {
        auto md5 = [lowerCaseMd5](const QByteArray &data) {
            const QByteArray hex = CHash::md5(data).toHex();
            return QString::fromLatin1(lowerCaseMd5 ? hex : hex.toUpper());
        };
        // The server breaks Base64 into lines.
        QByteArray base64 = image.toBase64();
        base64.insert(4, "\r\n");
        return QStringLiteral("<%1><name>%2</name><file>%3</file><md5>%4</md5><html>%5</html><md5html>%6</md5html></%1>")
            .arg(QLatin1String(node), name, QString::fromLatin1(base64), md5(image),
                 QString::fromLatin1(html.toBase64()), md5(html));
    }

private slots:
    void initTestCase()
    {
        m_Log.start();
        QVERIFY(QDir().mkpath(sSettings()->getHomePath().toString()));
        QVERIFY(m_Home.start(QStringLiteral("home")));
        QVERIFY(sRegServer()->setRegServerName(QStringLiteral("home")));
        sRegServer()->setRegServerList("[home]\nreg-server-url=" + m_Home.url().toUtf8() + "\n", true);
        listFingerprints();
        loginAsDevice();
    }

    void cleanupTestCase()
    {
        m_Home.stop();
        sTaskManager()->stop();
        m_Log.stop();
    }

    void init()
    {
        m_Home.clearRequests();
        m_Log.clear();
    }

    void commandBodies_data()
    {
        QTest::addColumn<Command>("command");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("notSent");
        const QString cv = QStringLiteral("<clientversion>3.1.323</clientversion>");
        quint32 id = 0;
        Q_UNUSED(id)
        QTest::newRow("cdata") << Command([](CRegistration &r) { quint32 d; return r.getDeviceID("a<b", d); })
                               << "<enduser><username><![CDATA[a<b]]></username>" + cv + "</enduser>" << QString();
        QTest::newRow("entities") << Command([](CRegistration &r) { quint32 d; return r.getDeviceID("]]>&", d); })
                                  << "<username>]]&gt;&amp;</username>" << QString();
        QTest::newRow("plain") << Command([](CRegistration &r) { quint32 d; return r.getDeviceID("abc123", d); })
                               << "<username>abc123</username>" << QString();
        QTest::newRow("connect with temporary password")
            << Command([](CRegistration &r) {
                   int result = 0;
                   r.connect("u", QString(), QString(), "tmp", "dev", QString(), false, QString(), result);
                   return result;
               })
            << "<command>connect</command><requesttime>" << "<password>";
        QTest::newRow("connect elements")
            << Command([](CRegistration &r) {
                   int result = 0;
                   r.connect("u", QString(), QString(), "tmp", "dev", QString(), false, QString(), result);
                   return result;
               })
            << "<enduser><username>u</username><tmppassword>tmp</tmppassword><devicename>dev</devicename>"
                   "<removedevice>false</removedevice>"
                + cv + "</enduser>"
            << QString();
        QTest::newRow("setpasswordbytmp empty")
            << Command([](CRegistration &r) { return r.setPasswordByTmp("u", QString(), QString(), QString()); })
            << "<enduser><username>u</username><newmd5password></newmd5password><newpassword></newpassword>"
                   "<tmppassword></tmppassword>"
                + cv + "</enduser>"
            << QString();
        QTest::newRow("register")
            << Command([](CRegistration &r) {
                   int result = 0;
                   r.registerUser("a&b@x.org", false, "m", QString(), "u", QString(), QString(), QString(), QString(),
                                  QString(), QString(), result);
                   return result;
               })
            << "<enduser><email><![CDATA[a&b@x.org]]></email><emailsearchable>false</emailsearchable>"
                   "<md5password>m</md5password><username>u</username>"
                + cv + "</enduser>"
            << QString();
        QTest::newRow("register without e-mail")
            << Command([](CRegistration &r) {
                   int result = 0;
                   r.registerUser(QString(), true, "m", QString(), "u", QString(), QString(), QString(), QString(),
                                  QString(), QString(), result);
                   return result;
               })
            << "<enduser><emailsearchable>true</emailsearchable>" << "<email>";
        QTest::newRow("getkey") << Command([](CRegistration &r) { return r.installUserKey(4711); })
                                << "</authorization><device><id>4711</id></device></korvalink>" << "clientversion";
        QTest::newRow("sendNotification")
            << Command([](CRegistration &r) {
                   QString failures;
                   return r.sendNotification("dist", 2, { "u2", "u1" }, "s", "t", failures);
               })
            << "<enduser>" + cv
                + "<distributor>dist</distributor></enduser><message><type>2</type><recievers><username>u2</username>"
                  "<username>u1</username></recievers><subject>s</subject><text>t</text></message>"
            << QString();
        QTest::newRow("sendfd") << Command([](CRegistration &r) { return r.sendfd(12, "abc", "<doc/>"); })
                                << "<enduser>" + cv
                                       + "<origin>3</origin><userid>12</userid><spacehash>abc</spacehash></enduser>"
                                         "<message>-----BEGIN "
                                << QString();
        QTest::newRow("sendsf") << Command([](CRegistration &r) { return r.sendsf("u", "abc", "e@x", "<doc/>"); })
                                << "<enduser>" + cv
                                       + "<origin>3</origin><email>e@x</email><username>u</username></enduser>"
                                         "<spacehash>abc</spacehash><message>-----BEGIN "
                                << QString();
    }

    void commandBodies()
    {
        QFETCH(Command, command);
        QFETCH(QString, sent);
        QFETCH(QString, notSent);
        CRegistration registration(QStringLiteral("home"));
        command(registration);
        const QString envelope = lastEnvelope();
        QVERIFY2(envelope.contains(sent), qPrintable(envelope));
        if (!notSent.isEmpty())
            QVERIFY2(!envelope.contains(notSent), qPrintable(envelope));
    }

    void answers_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<Command>("command");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("logged");
        const Command activated = [](CRegistration &r) { return r.isActivated(); };
        const Command deviceID = [](CRegistration &r) {
            quint32 id = 0;
            return r.getDeviceID("u", id);
        };
        auto body = [](const QString &inner) { return QJsonObject { { "body", answer(inner) } }; };
        QTest::newRow("not activated") << "isActivated" << body("<intresult>1</intresult>") << activated << -1000
                                       << QString();
        QTest::newRow("activated") << "isActivated" << body("<intresult>0</intresult>") << activated << 0 << QString();
        QTest::newRow("negative intresult")
            << "isActivated" << body("<intresult>-8</intresult>") << activated << -8 << QString();
        QTest::newRow("missing intresult")
            << "isActivated" << body("<other>secret-text</other>") << activated << -2000
            << "ERROR in XML. Expected <intresult>-value is missing: ";
        QTest::newRow("non-numeric intresult")
            << "remove" << body("<intresult>x</intresult>") << Command([](CRegistration &r) { return r.remove(); })
            << -2000 << "Expected <intresult>";
        QTest::newRow("search needs none")
            << "search" << body("<user>x</user>")
            << Command([](CRegistration &r) { return r.search(false, "x", true, nullptr); }) << 0 << QString();
        QTest::newRow("missing id") << "getdeviceid" << body("<intresult>0</intresult>") << deviceID << -2000
                                    << "ERROR in XML. Expected <id>-value is missing: ";
        QTest::newRow("negative id") << "getdeviceid" << body("<id>-10</id>") << deviceID << -10 << QString();
        QTest::newRow("non-numeric id") << "getdeviceid" << body("<id>seven</id>") << deviceID << -2000
                                        << "Expected <id>";
        QTest::newRow("deep") << "getdeviceid" << QJsonObject { { "generate", "deep" }, { "count", 30000 } }
                              << deviceID << -1006 << "nested deeper";
        QTest::newRow("not xml") << "getdeviceid" << QJsonObject { { "body", "no xml" } } << deviceID << -1006
                                 << QString();
        QTest::newRow("notification failures")
            << "sendNotification" << body("<intresult>-5</intresult><failurelist>u2;u3</failurelist>")
            << Command([](CRegistration &r) {
                   QString failures;
                   const int status = r.sendNotification("d", 1, { "u2", "u3" }, "s", "t", failures);
                   return failures == QLatin1String("u2;u3") ? status : 1;
               })
            << -5 << QString();
        QTest::newRow("text cut after the root")
            << "getRegServerList" << body("<list>x</list>")
            << Command([](CRegistration &r) {
                   int result = 0;
                   const QString text = r.getRegServerList(result);
                   return text.endsWith(QLatin1String("</korvalink>")) ? result : 1;
               })
            << 0 << QString();
    }

    void answers()
    {
        QFETCH(QString, rule);
        QFETCH(QJsonObject, reply);
        QFETCH(Command, command);
        QFETCH(int, status);
        QFETCH(QString, logged);
        QVERIFY(m_Home.addRule(rule, reply));
        CRegistration registration(QStringLiteral("home"));
        QCOMPARE(command(registration), status);
        if (!logged.isEmpty())
            QVERIFY(m_Log.contains(logged));
        // Answers are logged as element names and lengths.
        QVERIFY(!m_Log.contains(QStringLiteral("secret-text")));
    }

    void textAnswerIsCut()
    {
        // Anything after the root's end tag that still parses is dropped.
        QVERIFY(m_Home.addRule("getBalanceServer", { { "body", QString(answer("<b>1</b>") + "<!-- tail -->") } }));
        CRegistration registration(QStringLiteral("home"));
        int result = -1;
        const QString text = registration.getBalanceServer(result);
        QCOMPARE(result, 0);
        QVERIFY(text.endsWith(QLatin1String("<b>1</b></korvalink>")));
    }

    void ping()
    {
        QVERIFY(m_Home.addRule(QString(), { { "body", answer("<intresult>5</intresult>") }, { "mode", "clear" } }));
        CRegistration registration(QStringLiteral("home"));
        registration.setUrl(CTransferUrl(m_Home.url()));
        QCOMPARE(registration.pingRegServer(), 0);
        QVERIFY(m_Home.requests().last().toObject().value("path").toString().endsWith("/reg/"));

        // Nobody listens on the port of a server that was stopped.
        CTestRegServer gone;
        QVERIFY(gone.start(QStringLiteral("gone")));
        const CTransferUrl goneUrl(gone.url());
        gone.stop();
        registration.setUrl(goneUrl);
        QCOMPARE(registration.pingRegServer(), -2000);
    }

    void depot()
    {
        const QByteArray document = "<document><space>1</space></document>";
        QByteArray base64 = QByteArray(document + "trailing bytes").toBase64();
        base64.insert(8, "\n").insert(20, "\r\n");
        QVERIFY(m_Home.addRule("getrepository", { { "body", answer(QString::fromLatin1("<depot>" + base64 + "</depot>")) } }));
        CRegistration registration(QStringLiteral("home"));
        int result = -1;
        QCOMPARE(registration.getDepot(result), document);
        QCOMPARE(result, 0);

        QVERIFY(m_Home.addRule("getrepository", { { "body", answer("<intresult>0</intresult>") } }));
        QVERIFY(registration.getDepot(result).isEmpty());
        QCOMPARE(result, -2000);
    }

    void unknownServer()
    {
        CRegistration registration(QStringLiteral("nowhere"));
        QVERIFY(m_Log.contains(QStringLiteral("Invalid URL, or Reg Server name found")));
        quint32 id = 0;
        QCOMPARE(registration.getDeviceID("u", id), -1009);
        QCOMPARE(registration.isActivated(), -1009);
        QCOMPARE(registration.sendMessage("u", "<doc/>", "h"), -1009);
        QCOMPARE(m_Home.requests().size(), 0);
    }

    void deviceWalk()
    {
        QVERIFY(m_Home.addUser("nobody", {}));
        QVERIFY(m_Home.addUser("walker", { 5, 7, 9 }));
        CRegistration registration(QStringLiteral("home"));
        QCOMPARE(registration.sendMessage("nobody", "<doc>0</doc>", "h"), 0);
        QCOMPARE(commands(), QStringList { "getdeviceid" });

        m_Home.clearRequests();
        QCOMPARE(registration.sendMessage("walker", "<doc>1</doc>", "h"), 0);
        // Each device's key is fetched once, before its first message.
        QCOMPARE(commands(), QStringList({ "getdeviceid", "getkey", "send", "getkey", "send", "getkey", "send" }));
        for (quint32 device : { 5, 7, 9 })
            QCOMPARE(m_Home.box(device), QStringList { "<doc>1</doc>" });
        QVERIFY(m_Log.contains(QStringLiteral("Sending message to home Device:")));

        m_Home.clearRequests();
        QCOMPARE(registration.notify("walker", "<doc>2</doc>", "h"), 0);
        QCOMPARE(commands(), QStringList({ "getdeviceid", "notify", "notify", "notify" }));
        QCOMPARE(m_Home.box(9), QStringList({ "<doc>1</doc>", "<doc>2</doc>" }));
    }

    void deviceWalkRepeats()
    {
        QVERIFY(m_Home.addUser("repeater", { 5, 7 }));
        QVERIFY(m_Home.addRule("send", { { "body", answer("<intresult>7</intresult>") }, { "times", 2 } }));
        CRegistration registration(QStringLiteral("home"));
        QCOMPARE(registration.sendMessage("repeater", "<doc/>", "h"), -2002);
        QCOMPARE(commands().count("send"), 2);
    }

    // What a join of a member invited back asks of his registration server.
    void deviceKeyState_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<uint>("device");
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<int>("state");
        const QJsonObject none;
        QTest::newRow("held") << "home" << 41u << none << int(ICoreRegServer::DK_Held);
        QTest::newRow("no such device") << "home" << 4242u << none << int(ICoreRegServer::DK_Missing);
        QTest::newRow("not a key")
            << "home" << 43u << QJsonObject { { "body", answer("<publickey>not a key</publickey>") }, { "times", 1 } }
            << int(ICoreRegServer::DK_Missing);
        // Installed here by the first row: asked again, it is held.
        QTest::newRow("held, key installed already") << "home" << 41u << none << int(ICoreRegServer::DK_Held);
        QTest::newRow("deactivated") << "home" << 41u << QJsonObject { { "primarycode", -24912 }, { "times", 1 } }
                                     << int(ICoreRegServer::DK_Missing);
        QTest::newRow("no device named") << "home" << 0u << none << int(ICoreRegServer::DK_Missing);
        QTest::newRow("server unknown here") << "nowhere" << 41u << none << int(ICoreRegServer::DK_Missing);
        QTest::newRow("server fault") << "home" << 41u << QJsonObject { { "primarycode", -99999 }, { "times", 1 } }
                                      << int(ICoreRegServer::DK_NoAnswer);
        QTest::newRow("unavailable") << "home" << 41u << QJsonObject { { "status", 503 }, { "times", 1 } }
                                     << int(ICoreRegServer::DK_NoAnswer);
    }

    void deviceKeyState()
    {
        QFETCH(QString, server);
        QFETCH(uint, device);
        QFETCH(QJsonObject, rule);
        QFETCH(int, state);
        QVERIFY(m_Home.addUser("keyholder", { 41, 43 }));
        if (!rule.isEmpty())
            QVERIFY(m_Home.addRule("getkey", rule));
        QCOMPARE(int(sRegServer()->queryDeviceKey(server, device)), state);
        QCOMPARE(commands().contains("getkey"), server == QLatin1String("home") && device != 0);
    }

    void deviceKeyRefused()
    {
        QVERIFY(m_Home.addUser("badkey", { 21 }));
        QVERIFY(m_Home.addRule("getkey", { { "body", answer("<publickey>not a key</publickey>") } }));
        CRegistration registration(QStringLiteral("home"));
        QCOMPARE(registration.sendMessage("badkey", "<doc/>", "h"), -1002);
        QVERIFY(!commands().contains("send"));
        QVERIFY(!WOLQCache::instance()->keyExist(registration.deviceKeyName(21), 0));
    }

    void mediaUpdate()
    {
        const CPath folder(m_Media.path());
        const QString answerText =
            answer(bannerNode("main", "BannerZQMain.png", "main-image", "<html>main</html>")
                   + bannerNode("wizard", "BannerZQWizard.png", "wizard-image", "<html>wizard</html>", true));
        QVERIFY(m_Home.addRule("getMediaUpdate", { { "body", answerText }, { "mode", "clear" } }));
        CRegistration registration(QStringLiteral("home"));
        QCOMPARE(registration.getMediaUpdate(DeviceID, "dist", "en", folder), 0);
        QFile image(folder.childPath("BannerZQMain.png").toString());
        QVERIFY(image.open(QIODevice::ReadOnly));
        QCOMPARE(image.readAll(), QByteArray("main-image"));
        QVERIFY(QFile::exists(folder.childPath("BannerZQMain.html").toString()));
        // A digest in lower case does not match.
        QVERIFY(!QFile::exists(folder.childPath("BannerZQWizard.png").toString()));
        QVERIFY(m_Log.contains(QStringLiteral("Could not write banner ")));
        QVERIFY(lastEnvelope().contains(QStringLiteral(
            "<enduser><deviceid>3</deviceid><clientversion>3.1.323</clientversion><distrib>dist</distrib>"
            "<language>en</language></enduser>")));
    }

    void mediaNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("path") << QStringLiteral("../BannerZQMain.png");
        QTest::newRow("other name") << QStringLiteral("evil.png");
        QTest::newRow("page of another name") << QStringLiteral("BannerZQMain.png.sh");
        QTest::newRow("bad base64") << QStringLiteral("BannerZQMain.png");
    }

    void mediaNames()
    {
        QFETCH(QString, name);
        QTemporaryDir folder;
        QString node = bannerNode("main", name, "image", "<html/>");
        if (QLatin1String(QTest::currentDataTag()) == QLatin1String("bad base64"))
            node.replace(QStringLiteral("<file>"), QStringLiteral("<file>*!"));
        QVERIFY(m_Home.addRule("getMediaUpdate", { { "body", answer(node) }, { "mode", "clear" } }));
        CRegistration registration(QStringLiteral("home"));
        QCOMPARE(registration.getMediaUpdate(DeviceID, "dist", "en", CPath(folder.path())), 0);
        QVERIFY(m_Log.contains(QStringLiteral("[Critical]")));
        const QStringList written = QDir(folder.path()).entryList(QDir::Files);
        if (QLatin1String(QTest::currentDataTag()) == QLatin1String("bad base64"))
            QCOMPARE(written, QStringList { "BannerZQMain.html" }); // the page itself was sound
        else
            QVERIFY2(written.isEmpty(), qPrintable(written.join(',')));
        QVERIFY(!QFile::exists(QFileInfo(folder.path()).dir().filePath("BannerZQMain.png")));
    }

    void mediaAnswerTooLarge()
    {
        QVERIFY(m_Home.addRule("getMediaUpdate", { { "generate", "large" }, { "count", 17 * 1024 * 1024 }, { "mode", "clear" } }));
        CRegistration registration(QStringLiteral("home"));
        QCOMPARE(registration.getMediaUpdate(DeviceID, "dist", "en", CPath(m_Media.path())), -1006);
        QVERIFY(m_Log.contains(QStringLiteral("larger than")));
    }
};

ZQ_TEST_MAIN(CRegistrationTest)
#include "CRegistrationTest.moc"
