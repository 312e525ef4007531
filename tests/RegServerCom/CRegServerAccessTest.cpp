/*
 * Runs the client side of the registration server protocol against local test servers and checks
 * both what is returned and what went over the wire. A request fetches the server's key if none is
 * installed, adds the authorization that fits the server and the login, and turns the answer into
 * a status. Tests script the server with rules, send through CRegServerAccess, then read the
 * recorded requests and the log. Before each test the login and records are reset, but installed
 * keys, listed fingerprints and known devices remain, so the order of the test methods matters.
 */
#include <QtTest>

#include "CRecordingLog.h"
#include "CScriptedHttpServer.h"
#include "CTestEnvironment.h"
#include "CTestRegServer.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegServerAccess.h"
#include "core/CTaskManager.h"
#include "cryptography/CCryptoSecrets.h"
#include "cryptography/WOLQCache.h"
#include "core/CNotificationCenter.h"
#include "kernel/CSettings.h"
#include "misc/CManualClock.h"
#include "misc/CXMLReader.h"

// The conversation with a registration server, against the test
// registration server: key fetch, authorization, encryption both ways,
// exceptions and the failures of the transport.
class CRegServerAccessTest : public QObject
{
    Q_OBJECT

private:
    // The client's own server is m_Home; m_Foreign is reached with an authentication code instead
    // of the password. Both run for the whole test program.
    CTestRegServer m_Home;
    CTestRegServer m_Foreign;
    CRecordingLog m_Log;

    // The expected envelopes below spell this out as <deviceid>7</deviceid>, so the number and
    // those texts must change together.
    static const quint32 DeviceID = 7;

    // A name different from the server's own makes the client look for the key under that name
    // while it talks to the same server; unverifiedServerKey uses this.
    void access(CRegServerAccess &access, const CTestRegServer &server, const QString &name = QString())
    {
        const QString serverName = name.isEmpty() ? server.name() : name;
        access.init(serverName, CRegServerAccess::serverKeyName(serverName), CTransferUrl(server.url()),
                    CCryptoSecrets::keyStorePassword());
    }

    // Adds the server's two current fingerprints to the setting, for example " home=P1 home=P2".
    // Earlier entries stay, so after a key change the old and the new fingerprints are both
    // listed. The server must be running, since it supplies the values.
    void listFingerprints(const QString &name, CTestRegServer &server)
    {
        const QJsonObject prints = server.fingerprints();
        const QString current = sSettings()->getString(SettingID::RegServerKeyFingerprints);
        sSettings()->setSetting(SettingID::RegServerKeyFingerprints,
                                current + QStringLiteral(" %1=%2 %1=%3").arg(name, prints.value("publickey").toString(),
                                                                             prints.value("publickey2").toString()));
    }

    // A device of the home server whose public keys the server knows.
    void loginAsDevice()
    {
        // Id and password hash are set at each call because init() clears them. The key and the
        // account at the server are set up once for the whole run.
        sRegServer()->setDeviceID(DeviceID);
        sRegServer()->setMD5PassWd(QStringLiteral("5f933566e6a228758725650790720349"));
        if (m_DeviceKnown)
            return;
        QByteArray keys;
        const QString deviceKey = CRegServerAccess::deviceKeyName(DeviceID, QStringLiteral("home"));
        QCOMPARE(CRegServerAccess::getPublicAsTag(deviceKey, keys, true), 0);
        CXMLReader reader;
        // The tags come as two sibling elements without a common root, which is not a well-formed
        // document, hence the <k> around them.
        QVERIFY(reader.loadInXMLByByteArray("<k>" + keys + "</k>"));
        QVERIFY(m_Home.installKey(deviceKey, reader.getValue("publickey"), reader.getValue("publickey2")));
        QVERIFY(m_Home.addAccount(DeviceID, sRegServer()->getMD5PassWd()));
        // Set last, so a failure in a step above leaves it false and the next call tries the
        // set-up again.
        m_DeviceKnown = true;
    }
    bool m_DeviceKnown = false;

    // The process's peak resident memory so far.
    static qint64 peakResidentBytes()
    {
        // Linux states the value in kB on a line such as "VmHWM:   12345 kB". Cutting the 6
        // characters of the label and taking the first word gives 12345, times 1024 is 12641280
        // bytes. Without the file or the line the result is -1.
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
        }
        return -1;
    }

    // Keeps the order of arrival, so that one comparison checks which pages were asked for, how
    // often and in what sequence.
    static QStringList servicePaths(const QJsonArray &requests)
    {
        QStringList paths;
        for (const QJsonValue &request : requests)
            paths.append(request.toObject().value("path").toString());
        return paths;
    }

private slots:
    void initTestCase()
    {
        m_Log.start();
        // The start-up makes the home folder that holds the key store.
        QVERIFY(QDir().mkpath(sSettings()->getHomePath().toString()));
        QVERIFY(m_Home.start(QStringLiteral("home")));
        QVERIFY(m_Foreign.start(QStringLiteral("foreign")));
        // Decides which server counts as the own one: home gets device id and password hash, any
        // other name gets the authentication code.
        QVERIFY(sRegServer()->setRegServerName(QStringLiteral("home")));
        // Without listed fingerprints the fetched keys would be refused, as unverifiedServerKey
        // shows, and no authorized request could succeed.
        listFingerprints(QStringLiteral("home"), m_Home);
        listFingerprints(QStringLiteral("foreign"), m_Foreign);
    }

    void cleanupTestCase()
    {
        m_Home.stop();
        m_Foreign.stop();
        sTaskManager()->stop();
        m_Log.stop();
    }

    // Puts the client back to a state without a device, password or code; a test that needs a
    // login calls loginAsDevice. Installed server keys are not removed, which later tests rely on
    // when they expect no key request.
    void init()
    {
        sRegServer()->setDeviceID(0);
        sRegServer()->setMD5PassWd(QString());
        sRegServer()->setAuthenticationCode(QString());
        m_Home.clearRequests();
        m_Foreign.clearRequests();
        m_Log.clear();
    }

    void envelope()
    {
        // The time is cut to hundredths, not rounded: 279 ms becomes .27, where rounding would
        // give .28.
        const QDateTime time(QDate(2012, 5, 7), QTime(9, 41, 3, 279));
        QCOMPARE(CRegServerAccess::requestTime(time), QStringLiteral("2012-05-07 09:41:03.27"));
        CRegServerAccess access;
        // A null command leaves the command element out altogether; the key request is built that
        // way.
        QCOMPARE(access.buildEnvelope(nullptr, QByteArray(), time),
                 QByteArray("<?xml version='1.0' encoding='UTF-8' ?><korvalink><version>1000</version>"
                            "<requesttime>2012-05-07 09:41:03.27</requesttime></korvalink>"));
        QCOMPARE(access.buildEnvelope("getinfo", "<x>1</x>", time),
                 QByteArray("<?xml version='1.0' encoding='UTF-8' ?><korvalink><version>1000</version>"
                            "<command>getinfo</command><requesttime>2012-05-07 09:41:03.27</requesttime>"
                            "<x>1</x></korvalink>"));
    }

    void textEncoding_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("plain") << QStringLiteral("Abc123") << QByteArray("Abc123");
        QTest::newRow("cdata") << QStringLiteral("a<b") << QByteArray("<![CDATA[a<b]]>");
        // A CDATA section ends at the first ]]>, so a value that contains it cannot be wrapped in
        // one and each special character is replaced by an entity instead.
        QTest::newRow("entities") << QStringLiteral("]]>&'\"") << QByteArray("]]&gt;&amp;&#39;&quot;");
    }

    void textEncoding()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, encoded);
        QCOMPARE(CRegServerAccess::encodeText(value), encoded);
        // Whatever the form, a reader gets the value back.
        CXMLReader reader;
        // The round trip guards the escaping itself: a wrong but well-formed encoding would come
        // back as another value.
        QVERIFY(reader.loadInXMLByByteArray(CRegServerAccess::textElement("v", value)));
        QCOMPARE(reader.getValue(QStringLiteral("v")), value);
    }

    void pageOfUrl_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("posted");
        // A path that ends in a slash is a folder and gets the page name appended; any other path
        // is posted to as it stands and the page name is ignored.
        QTest::newRow("folder") << QStringLiteral("/reg/") << QByteArray("/reg/service.htm");
        QTest::newRow("file") << QStringLiteral("/reg/api") << QByteArray("/reg/api");
    }

    void pageOfUrl()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, posted);
        CScriptedHttpServer server;
        QVERIFY(server.start());
        server.setFallback(CScriptedHttpServer::Response(200, "<korvalink><intresult>0</intresult></korvalink>"));
        CRegServerAccess access;
        // An empty key store password will do here, as a clear command is sent without any key.
        access.init(QStringLiteral("x"), QStringLiteral("regserver::x"), CTransferUrl(server.baseUrl() + path),
                    QByteArray());
        QCOMPARE(access.sendClearCommand(QStringLiteral("service.htm"), "ping", QByteArray()), 0);
        QCOMPARE(server.lastRequest().path(), posted);
        // The parameter travels in the query, which path() leaves out; that is why the whole
        // target is searched.
        QVERIFY(server.lastRequest().target.contains("kx-id=tt"));
    }

    // Before any key is installed: a key that only an unverified clear
    // answer vouches for is refused, and so is one under another name.
    void unverifiedServerKey()
    {
        // Must run before anything installs a key under these names. No fingerprint is listed for
        // "unlisted", so the fetched key has nothing to be checked against and is not stored.
        CRegServerAccess unlisted;
        access(unlisted, m_Home, QStringLiteral("unlisted"));
        QCOMPARE(unlisted.sendAuthorized("getinfo", QByteArray()), int(CRegServerAccess::eServerKeyFailed));
        QVERIFY(m_Log.contains(QStringLiteral("[Critical]")));
        QVERIFY(!WOLQCache::instance()->keyExist(QStringLiteral("regserver::unlisted"), 0));

        // Here the fingerprints do match, but they are listed for a name that is not the one
        // home's key carries. A matching fingerprint alone is therefore not enough.
        listFingerprints(QStringLiteral("impostor"), m_Home);
        CRegServerAccess impostor;
        access(impostor, m_Home, QStringLiteral("impostor"));
        QCOMPARE(impostor.sendAuthorized("getinfo", QByteArray()), int(CRegServerAccess::eServerKeyFailed));
        QVERIFY(!WOLQCache::instance()->keyExist(QStringLiteral("regserver::impostor"), 0));
        // Each attempt asked for the key and stopped there: with the key refused, the command
        // itself was never posted.
        QCOMPARE(servicePaths(m_Home.requests()),
                 QStringList({ QStringLiteral("/reg/serverkey.htm"), QStringLiteral("/reg/serverkey.htm") }));
    }

    // Has to come before the other tests that send authorized requests to home: it expects the key
    // fetch, which happens only while no key for home is installed. Qt Test runs the methods in
    // the order of their declaration.
    void firstRequestWithoutDevice()
    {
        CRegServerAccess access;
        // The local variable hides the helper method of the same name, hence the this->.
        this->access(access, m_Home);
        QString reply;
        QCOMPARE(access.sendAuthorized("getinfo", "<clientversion>3.1.323</clientversion>", &reply), 0);
        QVERIFY(reply.contains(QStringLiteral("<intresult>0</intresult>")));

        const QJsonArray requests = m_Home.requests();
        QCOMPARE(servicePaths(requests),
                 QStringList({ QStringLiteral("/reg/serverkey.htm"), QStringLiteral("/reg/service.htm") }));
        const QJsonObject keyRequest = requests.at(0).toObject();
        QVERIFY(!keyRequest.value("encrypted").toBool());
        // The key is asked for in clear and without a command; there is no server key yet to
        // encrypt with.
        QVERIFY(!keyRequest.value("envelope").toString().contains(QStringLiteral("<command>")));
        const QJsonObject command = requests.at(1).toObject();
        QVERIFY(command.value("encrypted").toBool());
        const QString envelope = command.value("envelope").toString();
        QVERIFY(envelope.contains(QStringLiteral("<command>getinfo</command>")));
        // Without a device the client identifies itself by the own server's name and the built-in
        // code, and sends its public keys so that the server can encrypt the answer.
        QVERIFY(envelope.contains(QStringLiteral("<authorization><regserver>home</regserver><code>")
                                  + CCryptoSecrets::builtInRegServerAuthorizationCode() + QStringLiteral("</code><publickey>")));
        QVERIFY(envelope.contains(QStringLiteral("<publickey2>")));
        QVERIFY(envelope.endsWith(QStringLiteral("</authorization><clientversion>3.1.323</clientversion></korvalink>")));
        // With no device key to use, the request was made with a temporary key, which is now in
        // the key cache.
        QVERIFY(WOLQCache::instance()->keyExist(CRegServerAccess::temporaryKeyName(), 1000));
        QVERIFY(WOLQCache::instance()->keyExist(CRegServerAccess::temporaryKeyName(), 2000));

        // The armour: CR LF lines, 76-character Base64 lines.
        const QByteArray armour = QByteArray::fromBase64(command.value("raw").toString().toLatin1());
        // Splitting at the line feed leaves the carriage return on each line. As the text ends
        // with CR LF, the last list entry is empty.
        const QList<QByteArray> lines = armour.split('\n');
        QCOMPARE(lines.first(), QByteArray("-----BEGIN WOLQ MESSAGE-----\r"));
        QCOMPARE(lines.at(1), QByteArray("Version: 1.0\r"));
        QVERIFY(lines.at(2).startsWith("Key-Code: "));
        QCOMPARE(lines.at(3), QByteArray("\r"));
        QVERIFY(armour.endsWith("-----END WOLQ MESSAGE-----\r\n"));
        // Leaves out the empty last entry, which has no carriage return.
        for (int i = 0; i < lines.size() - 1; ++i)
            QVERIFY2(lines.at(i).endsWith('\r'), lines.at(i).constData());
        for (int i = 4; i < lines.size() - 3; ++i)
            QCOMPARE(lines.at(i).size(), 77);

        // The key is installed now: the next request goes straight to the service.
        m_Home.clearRequests();
        QCOMPARE(access.sendAuthorized("getinfo", QByteArray()), 0);
        QCOMPARE(servicePaths(m_Home.requests()), QStringList(QStringLiteral("/reg/service.htm")));
    }

    void homeDevice()
    {
        loginAsDevice();
        CRegServerAccess access;
        this->access(access, m_Home);
        QCOMPARE(access.sendAuthorized("getinfo", QByteArray()), 0);
        // The own server is told only the id and the password hash: no server name, no code and no
        // public keys, since it already knows the device's key.
        const QString envelope = m_Home.requests().last().toObject().value("envelope").toString();
        QVERIFY(envelope.contains(QStringLiteral("<authorization><deviceid>7</deviceid><md5password>")
                                  + sRegServer()->getMD5PassWd() + QStringLiteral("</md5password></authorization>")));

        // Without a password hash nothing is sent.
        m_Home.clearRequests();
        sRegServer()->setMD5PassWd(QString());
        // The missing hash is noticed before any traffic, and the caller gets the same status as
        // for a wrong password.
        QCOMPARE(access.sendAuthorized("getinfo", QByteArray()), int(CRegServerAccess::ePasswordIncorrect));
        QCOMPARE(m_Home.requests().size(), 0);
    }

    void foreignServer()
    {
        loginAsDevice();
        // The list is given as text with one section for each server, named after it.
        sRegServer()->setRegServerList("[foreign]\nreg-server-url=" + m_Foreign.url().toUtf8() + "\n", true);
        QVERIFY(!sRegServer()->isKeyRegistered(QStringLiteral("foreign")));
        CRegServerAccess access;
        this->access(access, m_Foreign);

        // The check comes before the key fetch: without a code not even the key page of a foreign
        // server is asked for.
        QCOMPARE(access.sendAuthorized("getinfo", QByteArray()), int(CRegServerAccess::eNoAuthenticationCode));
        QCOMPARE(m_Foreign.requests().size(), 0);

        sRegServer()->setAuthenticationCode(QStringLiteral("auth-42"));
        // The server has to know device, home server and code together, as these are what the
        // client sends in its authorization.
        QVERIFY(m_Foreign.addForeignDevice(DeviceID, QStringLiteral("home"), QStringLiteral("auth-42")));
        // Two calls, because they differ: the first introduces the public keys, and once it has
        // succeeded the second leaves them out.
        QCOMPARE(access.sendAuthorized("getinfo", QByteArray()), 0);
        QCOMPARE(access.sendAuthorized("getinfo", QByteArray()), 0);
        const QJsonArray requests = m_Foreign.requests();
        QCOMPARE(requests.size(), 3); // the key, then two commands
        const QString first = requests.at(1).toObject().value("envelope").toString();
        QVERIFY(first.contains(QStringLiteral(
            "<authorization><deviceid>7</deviceid><regserver>home</regserver><code>auth-42</code><publickey>")));
        const QString second = requests.at(2).toObject().value("envelope").toString();
        // The authorization closes right after the code, which proves that no public key follows.
        QVERIFY(second.contains(QStringLiteral(
            "<authorization><deviceid>7</deviceid><regserver>home</regserver><code>auth-42</code></authorization>")));
        QVERIFY(sRegServer()->isKeyRegistered(QStringLiteral("foreign")));
    }

    void exceptions_data()
    {
        QTest::addColumn<int>("primary");
        QTest::addColumn<int>("status");
        // A primary code of 0 is no exception, and the request succeeds.
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("password") << -24902 << -3;
        QTest::newRow("deactivated") << -24912 << -14;
        QTest::newRow("not supported") << -10004 << -1014;
        QTest::newRow("access denied") << -24909 << -1013;
        // A code without an entry of its own falls back to the general status -1001.
        QTest::newRow("unlisted") << -77777 << -1001;
    }

    void exceptions()
    {
        QFETCH(int, primary);
        QFETCH(int, status);
        loginAsDevice();
        QVERIFY(m_Home.addRule(QStringLiteral("getinfo"),
                               { { "primarycode", primary }, { "secondarycode", "2" }, { "message", "m" } }));
        CRegServerAccess access;
        this->access(access, m_Home);
        QCOMPARE(access.sendAuthorized("getinfo", QByteArray()), status);
        if (primary != 0)
            QVERIFY(m_Log.contains(QStringLiteral("REG SERVER EXCEPTION %1(2)m").arg(primary)));
    }

    void resentThreeTimes()
    {
        loginAsDevice();
        // The server asks three times for the request to be sent again, once for each post the
        // client makes.
        QVERIFY(m_Home.addRule(QStringLiteral("getinfo"), { { "primarycode", -12555 }, { "times", 3 } }));
        CRegServerAccess access;
        this->access(access, m_Home);
        QCOMPARE(access.sendAuthorized("getinfo", QByteArray()), int(CRegServerAccess::eResent));
        // After the third the key is fetched again: the same key, so the
        // request fails as it was.
        QCOMPARE(servicePaths(m_Home.requests()), QStringList({ "/reg/service.htm", "/reg/service.htm",
                                                                "/reg/service.htm", "/reg/serverkey.htm" }));
    }

    // An answer beyond the limit is refused while it arrives: it is never
    // held whole, and the process's peak memory grows by no more than the
    // limit and a margin.
    void oversizedAnswerRefusedWhileRead()
    {
        loginAsDevice();
        // 314572800 bytes, far more than the margin allowed below, so holding the whole answer in
        // memory would show in the peak. The value still fits an int.
        const int size = 300 * 1024 * 1024;
        QVERIFY(m_Home.addRule(QStringLiteral("getinfo"), { { "generate", "large" }, { "count", size }, { "mode", "clear" } }));
        // The peak never falls, so the difference between two readings is what was added in
        // between. It is read after the login, whose memory must not count.
        const qint64 before = peakResidentBytes();
        CRegServerAccess access;
        this->access(access, m_Home);
        QCOMPARE(access.sendAuthorized("getinfo", QByteArray()), int(CRegServerAccess::eBadAnswer));
        QVERIFY(m_Log.contains(QStringLiteral("Answer larger than %1 bytes refused").arg(CRegServerAccess::MaxAnswerBytes)));
#ifndef __SANITIZE_ADDRESS__
        // Not under AddressSanitizer: it keeps freed blocks in its
        // quarantine, so the pieces read past the limit would count.
        const qint64 growth = peakResidentBytes() - before;
        // The 32 MiB leave room for buffers and for whatever else the process allocates meanwhile.
        QVERIFY2(growth <= CRegServerAccess::MaxAnswerBytes + 32 * 1024 * 1024, qPrintable(QString::number(growth)));
#else
        // Keeps the compiler quiet about the variable that this branch does not use.
        Q_UNUSED(before)
#endif
    }

    // What the first bytes of a message-box answer refused for its size
    // tell: the message id only with status 0 and only before the message.
    void messageIDOfAnswerHead_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("id");
        const QByteArray start = "<?xml version='1.0' encoding='UTF-8' ?><korvalink>";
        // Status and id are complete before the cut, so the id can be used although the message is
        // not.
        QTest::newRow("cut within the message") << start + "<status>0</status><messageid>17</messageid><message>AAAA" << 17;
        // Unrelated elements in front are passed over, and blanks around the number are ignored.
        QTest::newRow("control elements first")
            << start + "<regserver>x</regserver><status>0</status><messageid> 9 </messageid><message>" << 9;
        // The closing tag is missing, so the 1 could be the start of 17 or of any longer number; a
        // half-read id must not be used.
        QTest::newRow("cut within the id") << start + "<status>0</status><messageid>1" << 0;
        QTest::newRow("status not 0") << start + "<status>-3</status><messageid>17</messageid><message>" << 0;
        // With the head alone nothing confirms the id; unconfirmedMessageIDOfAnswer exists for
        // this case.
        QTest::newRow("no status") << start + "<messageid>17</messageid><message>" << 0;
        QTest::newRow("id after the message") << start + "<status>0</status><message>A</message><messageid>4" << 0;
        // A primary code marks the answer as an exception, and the status 0 after it no longer
        // counts.
        QTest::newRow("exception") << start + "<primarycode>-1</primarycode><status>0</status><messageid>3" << 0;
        QTest::newRow("id not a number") << start + "<status>0</status><messageid>x1</messageid><message>" << 0;
        // 0 is also the return value for "no id", so it can never be a real one.
        QTest::newRow("id 0") << start + "<status>0</status><messageid>0</messageid><message>" << 0;
        // An entity defined in the answer itself is not accepted as the source of the id, even
        // though it would expand to 17.
        QTest::newRow("own entities") << QByteArray("<!DOCTYPE k [<!ENTITY e \"17\">]><korvalink><status>0</status>"
                                                    "<messageid>&e;</messageid><message>") << 0;
        QTest::newRow("not xml") << QByteArray("\x01\x02garbage") << 0;
    }

    void messageIDOfAnswerHead()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, id);
        QCOMPARE(CRegServerAccess::messageIDOfAnswerHead(head), qint32(id));
    }

    // With the last bytes too: what stands after the message counts, a
    // value both ends state must agree.
    void messageIDOfAnswerEnds_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<int>("id");
        const QByteArray start = "<?xml version='1.0' encoding='UTF-8' ?><korvalink>";
        // The head supplies the id and the tail the status; neither would be enough alone.
        QTest::newRow("id first, status last") << start + "<messageid>17</messageid><message>AAA"
                                               << QByteArray("AAA</message><status>0</status></korvalink>") << 17;
        // The stray byte after the closing root tag does not spoil what was read before it.
        QTest::newRow("both last") << start + "<message>AAA"
                                   << QByteArray("AA</message><status>0</status><messageid>5</messageid></korvalink>\x01")
                                   << 5;
        QTest::newRow("status last not 0") << start + "<messageid>17</messageid><message>A"
                                           << QByteArray("A</message><status>-3</status></korvalink>") << 0;
        // Status 0 and a complete id in the head would do without the tail; the 18 after the
        // message contradicts the 17, and no id is returned.
        QTest::newRow("ends disagree") << start + "<status>0</status><messageid>17</messageid><message>A"
                                       << QByteArray("A</message><messageid>18</messageid></korvalink>") << 0;
        QTest::newRow("exception after the message") << start + "<status>0</status><messageid>17</messageid><message>A"
                                                     << QByteArray("A</message><primarycode>-1</primarycode>") << 0;
        // Nothing shows where the message ends, so the status in the tail may be part of the
        // message text and is not used.
        QTest::newRow("tail without the message's end") << start + "<messageid>17</messageid><message>A"
                                                        << QByteArray("AAAA<status>0</status>") << 0;
    }

    void messageIDOfAnswerEnds()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, tail);
        QFETCH(int, id);
        QCOMPARE(CRegServerAccess::messageIDOfAnswer(head, tail), qint32(id));
    }

    // Where neither end states a status, the head's message id is the one
    // to ask the status for; any status, disagreement or exception gives 0.
    void unconfirmedMessageIDOfAnswer_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<int>("id");
        const QByteArray start = "<?xml version='1.0' encoding='UTF-8' ?><korvalink>";
        // The counterpart to "no status" above: there the id is withheld, here it is returned, for
        // the caller to ask the server about.
        QTest::newRow("tail not reached") << start + "<messageid>17</messageid><message>AAA" << QByteArray() << 17;
        QTest::newRow("tail without a status") << start + "<messageid>17</messageid><message>AAA"
                                               << QByteArray("AA</message></korvalink>") << 17;
        // With status 0 stated, messageIDOfAnswer already returns this id, so there is nothing
        // left to ask and the result is 0.
        QTest::newRow("status 0 stated") << start + "<status>0</status><messageid>17</messageid><message>A"
                                         << QByteArray() << 0;
        // A status of -3 is a definite answer as well: the id is not unconfirmed but refused.
        QTest::newRow("status stated last") << start + "<messageid>17</messageid><message>A"
                                            << QByteArray("A</message><status>-3</status>") << 0;
        QTest::newRow("no id") << start + "<message>AAA" << QByteArray() << 0;
        QTest::newRow("exception") << start + "<primarycode>-1</primarycode><messageid>3</messageid><message>"
                                   << QByteArray() << 0;
        // 17 at one end and 18 at the other: with no way to tell which is right, neither is
        // returned.
        QTest::newRow("ends disagree") << start + "<messageid>17</messageid><message>A"
                                       << QByteArray("A</message><messageid>18</messageid>") << 0;
    }

    void unconfirmedMessageIDOfAnswer()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, tail);
        QFETCH(int, id);
        QCOMPARE(CRegServerAccess::unconfirmedMessageIDOfAnswer(head, tail), qint32(id));
    }

    void changedServerKey_data()
    {
        QTest::addColumn<bool>("listed");
        QTest::newRow("listed in the distributor file") << true;
        QTest::newRow("not listed") << false;
    }

    // The server's key changes: after its three requests to post again the
    // key is fetched once; a key the distributor file lists replaces the
    // installed one and the request goes through, any other leaves the
    // installed key, fails and is notified. Within the hour the key is not
    // fetched again.
    void changedServerKey()
    {
        QFETCH(bool, listed);
        // A clock that the test moves itself makes the one-hour limit checkable without waiting.
        CManualClock clock;
        CClock::install(&clock);
        CTestRegServer server;
        // Each row uses a name of its own, so the key that the first row leaves installed is not
        // found by the second.
        const QString name = listed ? QStringLiteral("rotating") : QStringLiteral("rotating2");
        QVERIFY(server.start(name));
        listFingerprints(name, server);
        CRegServerAccess access;
        this->access(access, server);
        // Fetches and installs the first key, whose fingerprints are listed; only then can the
        // change be tested.
        QCOMPARE(access.sendAuthorized("getinfo", QByteArray()), 0);
        const QString keyName = CRegServerAccess::serverKeyName(name);
        // A found entry has to be released again, and only a found one. The block is copied out
        // first, since the entry must not be used after the release. An empty result means that no
        // key is installed.
        const auto installedBlock = [&keyName]() {
            QByteArray block;
            if (const WOLQCache::Entry *entry = WOLQCache::instance()->find(keyName, 1000)) {
                block = entry->block.toByteArray();
                WOLQCache::instance()->release();
            }
            return block;
        };
        const QByteArray before = installedBlock();
        QVERIFY(!before.isEmpty());

        const QJsonObject prints = server.rotateKey();
        QVERIFY(!prints.value("publickey").toString().isEmpty());
        // Only now is the new key listed. In the other row the setting still holds just the
        // fingerprints of the old key.
        if (listed)
            listFingerprints(name, server);
        server.clearRequests();
        m_Log.clear();
        const int result = access.sendAuthorized("getinfo", QByteArray());
        // Three posts with the old key, then the fetch. The fourth post happens only if the new
        // key was accepted.
        QStringList expected { "/reg/service.htm", "/reg/service.htm", "/reg/service.htm", "/reg/serverkey.htm" };
        if (listed)
            expected << "/reg/service.htm";
        QCOMPARE(servicePaths(server.requests()), expected);
        if (listed) {
            QCOMPARE(result, 0);
            QVERIFY(m_Log.contains(QStringLiteral("the listed new key replaces it")));
            QVERIFY(installedBlock() != before);
        } else {
            QCOMPARE(result, int(CRegServerAccess::eServerKeyFailed));
            QVERIFY(m_Log.contains(QStringLiteral("has changed and the new key is not listed")));
            // A refused key must not damage the installed one, or the client could no longer talk
            // to the server should the old key return.
            QCOMPARE(installedBlock(), before);
            // Notifications are collected for a while before they appear, so the clock is moved
            // one second past that limit.
            clock.advance(CNotificationCenter::BatchLimitMs + 1000);
            bool notified = false;
            for (const CNotification &notification : sNotificationCenter()->getNotifications())
                notified = notified || notification.getCaches().contains(CNotificationEvent::NET_RegServerKeyRefused);
            QVERIFY(notified);
            // Within the hour: three posts, no new fetch.
            server.clearRequests();
            // Only BatchLimitMs + 1000 ms have passed since the fetch, so the key is not asked for
            // again. The status is therefore eResent, for the three posts, and not
            // eServerKeyFailed.
            QCOMPARE(access.sendAuthorized("getinfo", QByteArray()), int(CRegServerAccess::eResent));
            QCOMPARE(servicePaths(server.requests()).count("/reg/serverkey.htm"), 0);
            // An hour later it is fetched again.
            clock.advance(CRegServerAccess::KeyRefreshIntervalMSecs);
            server.clearRequests();
            // With the interval over, the fetch is repeated. It brings the same unlisted key,
            // which is refused again.
            QCOMPARE(access.sendAuthorized("getinfo", QByteArray()), int(CRegServerAccess::eServerKeyFailed));
            QCOMPARE(servicePaths(server.requests()).count("/reg/serverkey.htm"), 1);
        }
        server.stop();
        // The installed clock is a local variable of this method, so it has to be taken out before
        // it goes out of scope.
        CClock::install(nullptr);
    }

    void unavailable()
    {
        loginAsDevice();
        QVERIFY(m_Home.addRule(QStringLiteral("getinfo"), { { "status", 503 } }));
        CRegServerAccess access;
        this->access(access, m_Home);
        // Noted before the request, as the task may already have run in earlier tests; only a
        // higher count shows a new run.
        const int runs = sRegServer()->syncNowCompleteTask().runCount();
        QCOMPARE(access.sendAuthorized("getinfo", QByteArray()), int(CRegServerAccess::eNoAnswer));
        // The task does not run within the failed call, so the test waits for it with the event
        // loop running, up to 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(sRegServer()->syncNowCompleteTask().runCount() > runs, 30000);
    }

    void badAnswers_data()
    {
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("logged");
        QTest::newRow("empty") << QJsonObject { { "mode", "empty" } } << -2000 << QStringLiteral("Empty reply, url");
        // The body is a perfectly good answer; it is refused only because it arrived unencrypted.
        QTest::newRow("clear") << QJsonObject { { "mode", "clear" }, { "body", "<korvalink><intresult>0</intresult></korvalink>" } }
                               << -1004 << QStringLiteral("unencrypted answer to an encrypted request");
        QTest::newRow("no root") << QJsonObject { { "body", "<other>secret-text</other>" } } << -1006
                                 << QStringLiteral("<korvalink>-Block missing");
        QTest::newRow("not xml") << QJsonObject { { "body", "secret-text <" } } << -1006
                                 << QStringLiteral("Could not load XML from reg server");
        // 30000 nested elements are turned down while loading, with the same status and log text
        // as broken XML.
        QTest::newRow("deep") << QJsonObject { { "generate", "deep" }, { "count", 30000 } } << -1006
                              << QStringLiteral("Could not load XML from reg server");
        // Sent in clear: encrypting 17 MiB would only slow the test server down.
        // The request layer refuses it while it arrives.
        QTest::newRow("large") << QJsonObject { { "generate", "large" }, { "count", 17 * 1024 * 1024 }, { "mode", "clear" } }
                               << -1006 << QStringLiteral("reply larger than 16777216 bytes refused");
    }

    void badAnswers()
    {
        QFETCH(QJsonObject, rule);
        QFETCH(int, status);
        QFETCH(QString, logged);
        loginAsDevice();
        QVERIFY(m_Home.addRule(QStringLiteral("getinfo"), rule));
        CRegServerAccess access;
        this->access(access, m_Home);
        // True for the "large" row only. The "clear" row, told apart by its -1004, must go through
        // sendAuthorized, since it is about a clear answer to an encrypted request.
        const bool clear = rule.value("mode").toString() == QLatin1String("clear") && status != -1004;
        const int result = clear ? access.sendClearCommand(QStringLiteral("service.htm"), "getinfo", QByteArray())
                                 : access.sendAuthorized("getinfo", QByteArray());
        QCOMPARE(result, status);
        QVERIFY(m_Log.contains(logged));
        // The log may say what was wrong but must not quote the answer; two of the rows carry this
        // text in their body.
        QVERIFY(!m_Log.contains(QStringLiteral("secret-text")));
        QVERIFY(!m_Log.contains(QStringLiteral("xxxxxxxxxxxxxxxx")));
    }

    void invalidUrl()
    {
        CRegServerAccess access;
        // A default-made URL is empty, and the request ends before any connection is made.
        access.init(QStringLiteral("home"), QStringLiteral("regserver::home"), CTransferUrl(), QByteArray());
        QCOMPARE(access.sendClearCommand(QStringLiteral("service.htm"), "ping", QByteArray()),
                 int(CRegServerAccess::eInvalidUrl));
        QCOMPARE(m_Home.requests().size(), 0);
    }

    void transportRule_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://reg.example/reg/" << true;
        // The scheme is compared without regard to letter case, and the port plays no part.
        QTest::newRow("https, odd port") << "HTTPS://reg.example:8443/reg/" << true;
        QTest::newRow("http, loopback") << "http://127.0.0.1:8080/reg/" << true;
        // The whole 127 network is loopback, not only its best-known address.
        QTest::newRow("http, other loopback") << "http://127.0.0.2/reg/" << true;
        QTest::newRow("http, IPv6 loopback") << "http://[::1]:8080/reg/" << true;
        QTest::newRow("http, localhost") << "http://LocalHost/reg/" << true;
        QTest::newRow("http, other host") << "http://reg.example/reg/" << false;
        // A private address still lies on a network that others share, so it gets no exception.
        QTest::newRow("http, private address") << "http://10.0.0.1:8080/reg/" << false;
        QTest::newRow("http, IPv6 address") << "http://[2001:db8::1]/reg/" << false;
        // A host name that merely begins like the loopback address; comparing only the start of
        // the text would let it pass.
        QTest::newRow("http, loopback-like name") << "http://127.0.0.1.example/reg/" << false;
        QTest::newRow("http, unspecified address") << "http://0.0.0.0/reg/" << false;
        // Loopback excuses missing encryption for http only, not another protocol.
        QTest::newRow("ftp, loopback") << "ftp://127.0.0.1/reg/" << false;
        QTest::newRow("no URL") << "" << false;
    }

    // Over plain http anyone on the way could forge or replay an answer, so
    // only loopback (the local test servers) is reached without TLS.
    void transportRule()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(CRegServerAccess::isSecureTransport(CTransferUrl(url)), allowed);
    }

    // An http URL of another host is refused before any traffic, and the
    // log names it; the same server over loopback answers.
    void plainHttpRefused()
    {
        CRegServerAccess access;
        // The address is from a block reserved for documentation, and the port is home's, so only
        // the host differs from the request that succeeds below.
        access.init(QStringLiteral("home"), QStringLiteral("regserver::home"),
                    CTransferUrl(QStringLiteral("http://192.0.2.1:%1/reg/").arg(m_Home.port())),
                    CCryptoSecrets::keyStorePassword());
        QCOMPARE(access.sendClearCommand(QStringLiteral("serverkey.htm"), nullptr, QByteArray()),
                 int(CRegServerAccess::eInvalidUrl));
        QVERIFY(m_Log.contains(QStringLiteral("Refused to contact")));
        // The log shows the full URL with the page name already added, which tells that the check
        // is made on the final address.
        QVERIFY(m_Log.contains(QStringLiteral("http://192.0.2.1:%1/reg/serverkey.htm").arg(m_Home.port())));
        // The same object is set up again for the loopback address; the refusal before leaves
        // nothing behind that would block it.
        this->access(access, m_Home);
        QCOMPARE(access.sendClearCommand(QStringLiteral("serverkey.htm"), nullptr, QByteArray()), 0);
    }

    void nestedRequestRefused()
    {
        loginAsDevice();
        // The answer is held back for 1500 ms, so the timer at 200 ms fires while the first
        // request is still waiting in its event loop.
        QVERIFY(m_Home.addRule(QStringLiteral("getinfo"), { { "delayMs", 1500 }, { "body", "<korvalink><intresult>0</intresult></korvalink>" } }));
        CRegServerAccess access;
        this->access(access, m_Home);
        // Starts with a value that is not the expected status, so a timer that never fired would
        // be noticed.
        int nested = 1;
        // The nested call triggers an assertion; the spy records it so that its text can be
        // checked afterwards.
        CAssertSpy spy;
        QTimer::singleShot(200, [&]() { nested = access.sendClearCommand(QStringLiteral("service.htm"), "x", QByteArray()); });
        // The outer request is not disturbed: the nested one is turned away with eBusy, and the
        // first still gets its answer.
        QCOMPARE(access.sendAuthorized("getinfo", QByteArray()), 0);
        QCOMPARE(nested, int(CRegServerAccess::eBusy));
        QVERIFY(spy.contains(QStringLiteral("!rsa_Loop.isRunning()")));
    }
};

// As the Q_OBJECT class is declared in this .cpp file, its moc output is included right after it;
// without that the program would not link.
ZQ_TEST_MAIN(CRegServerAccessTest)
#include "CRegServerAccessTest.moc"
