/*
 * Runs CHTTPImpl against scripted HTTP servers and checks both ends of an exchange: what the
 * request object reports and what the server recorded. A typical case gives the server a Response,
 * sets a URL on a CRequest, starts a request, waits with FINISHED for its single requestFinished
 * and then compares. One server, certificate and key are made at the start and shared, while cases
 * that need a proxy, TLS or a second origin start a server of their own. The per-test setup resets
 * the recorded requests, the handler and the static time limits; settings, the trust store and the
 * server's fallback keep what the last test left, so a test that changes them has to tidy up where
 * it matters.
 */
#include <QBuffer>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "../core/CFakeCoreServices.h"
#include "CRecordingLog.h"
#include "CScriptedHttpServer.h"
#include "CTestEnvironment.h"
#include "IniFile/CIniFileSettings.h"
#include "core/CGlobal.h"
#include "core/CNetworkState.h"
#include "core/CSwitchBoard.h"
#include "kernel/CSettings.h"
#include "transfer/CHTTPImpl.h"
#include "transfer/CProxyCredentials.h"
#include "transfer/CServerTrustStore.h"

using Response = CScriptedHttpServer::Response;

// Waits for the one requestFinished of a request and lets any stray second
// one arrive before counting again.
#define FINISHED(spy)                                                   \
    do {                                                                \
        QTRY_VERIFY_WITH_TIMEOUT((spy).count() >= 1, 60000);            \
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);     \
        QCOMPARE((spy).count(), 1);                                     \
    } while (false)

namespace {

// A request object with its one receiver of requestFinished.
struct CRequest
{
    CHTTPImpl impl;
    // Declared after impl because members are built in this order: the spy needs a complete object
    // to connect to, and it is destroyed before the object it watches.
    QSignalSpy finished { &impl, &CHTTPImpl::requestFinished };

    // The first argument of requestFinished is the error flag. The result is also false while no
    // signal, or more than one, has arrived, so "not failed" means success only after FINISHED has
    // passed.
    bool failed() const { return finished.count() == 1 && finished.first().first().toBool(); }
};

// Describes an HTTP proxy on the loopback address with no user name or password. proxyCredentials
// depends on that: its first request must meet the proxy without credentials, and it later uses
// the same description to say which proxy the credentials are for.
CProxySettings proxyAt(quint16 port)
{
    CProxySettings settings;
    settings.type = QNetworkProxy::HttpProxy;
    settings.proxy = QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port);
    return settings;
}

} // namespace

// QtTest runs the private slots in the order of their declaration on one object, so the members
// live through the whole run. A slot whose name ends in _data fills the rows for the slot of the
// same name without that ending.
class CHTTPImplTest : public QObject
{
    Q_OBJECT

private:
    // Holds the settings file and is the working directory for makeCertificate; the directory is
    // removed together with the test object.
    QTemporaryDir m_Dir;
    CScriptedHttpServer m_Server;
    // Made once in initTestCase. hostHeader uses the pair inside its proxy tunnel, and
    // tlsIsVerified uses it as the accepted certificate that a second one then replaces.
    QSslCertificate m_Certificate;
    QSslKey m_Key;

    CTransferUrl url(const QString &path, const QString &userInfo = QString()) const
    {
        QString base = m_Server.baseUrl();
        if (!userInfo.isEmpty())
            base.replace(QStringLiteral("://"), QStringLiteral("://") + userInfo + QLatin1Char('@'));
        return CTransferUrl(base + path);
    }

    // A failing QVERIFY2 marks the test as failed but returns from this helper alone, so the
    // calling test runs on until its own next check.
    void certificate(const QString &name, QSslCertificate *certificate, QSslKey *key)
    {
        QVERIFY2(CScriptedHttpServer::makeCertificate(m_Dir.path(), name, true, certificate, key),
                 "openssl req could not make a certificate");
    }

private slots:
    void initTestCase()
    {
        CSwitchBoard::registerMetaTypes();
        QVERIFY(m_Dir.isValid());
        // The settings file is opened in the temporary directory before the first setSetting call,
        // so that the test works on a file of its own.
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        // userAgent expects exactly this value and puts it back after changing it.
        sSettings()->setSetting(SettingID::HttpUserAgent, "Korvalink-Test/3");
        QVERIFY(m_Server.start());
        certificate(QStringLiteral("first"), &m_Certificate, &m_Key);
    }

    // QtTest calls this before each test function and again before each data row. The three limits
    // are static and so shared by every request object; a test that shortens one may leave it,
    // even when a failed check makes it return early.
    void init()
    {
        m_Server.clearRequests();
        m_Server.setHandler(nullptr);
        CHTTPImpl::setInactivityTimeout(0);
        CHTTPImpl::setDeadline(0);
        CHTTPImpl::setRateWindow(0);
    }

    // The port is dropped from Host only when it is the default of the URL's own scheme: 80
    // disappears for http but stays as "h.test:80" for https, where 443 is the one that
    // disappears.
    void hostHeader_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("host");
        QTest::newRow("http on 80") << "http://h.test:80/x" << QByteArray("h.test");
        QTest::newRow("http without port") << "http://h.test/x" << QByteArray("h.test");
        QTest::newRow("http on 8080") << "http://h.test:8080/x" << QByteArray("h.test:8080");
        QTest::newRow("https on 80") << "https://h.test:80/x" << QByteArray("h.test:80");
        QTest::newRow("https without port") << "https://h.test/x" << QByteArray("h.test");
        QTest::newRow("https on 443") << "https://h.test:443/x" << QByteArray("h.test");
    }

    // Through a scripted proxy, so that any host and port reach the script.
    void hostHeader()
    {
        QFETCH(QString, target);
        QFETCH(QByteArray, host);
        CScriptedHttpServer proxy;
        QVERIFY(proxy.start());
        // An https target reaches the proxy as a tunnel. With TLS ended inside that tunnel, the
        // script plays the target server and can record the inner request with its Host header.
        proxy.enableTunnelTls(m_Certificate, m_Key);
        proxy.setFallback(Response(200, "ok"));
        const QUrl targetUrl(target);
        CServerTrustStore::trustCertificate(targetUrl.host(), quint16(targetUrl.port(443)), m_Certificate);

        CRequest request;
        request.impl.setProxySettings(proxyAt(proxy.port()));
        request.impl.setRequestUrl(CTransferUrl(target));
        request.impl.get();
        FINISHED(request.finished);
        QCOMPARE(request.impl.getStatus().networkError, 0);
        QCOMPARE(request.impl.getData(), QByteArray("ok"));
        // For https this also shows that the last recorded request is the one inside the tunnel
        // and not the CONNECT that opened it.
        QCOMPARE(proxy.lastRequest().method, QByteArray("GET"));
        QCOMPARE(proxy.lastRequest().header("Host"), host);
    }

    void userAgent()
    {
        // A fallback instead of a queued response, because this test sends two requests.
        m_Server.setFallback(Response(200));
        CRequest request;
        request.impl.setRequestUrl(url(QStringLiteral("/ua")));
        request.impl.head();
        FINISHED(request.finished);
        QCOMPARE(m_Server.lastRequest().header("User-Agent"), QByteArray("Korvalink-Test/3"));

        sSettings()->setSetting(SettingID::HttpUserAgent, "");
        // FINISHED expects a count of exactly one, so a reused request object needs its spy
        // emptied before the next start.
        request.finished.clear();
        request.impl.head();
        FINISHED(request.finished);
        // Put back before the comparison, because a failing QCOMPARE returns at once and would
        // leave the empty value to later tests.
        sSettings()->setSetting(SettingID::HttpUserAgent, "Korvalink-Test/3");
        // Neither ours nor the network layer's default: an empty value.
        QCOMPARE(m_Server.lastRequest().header("User-Agent").trimmed(), QByteArray());
    }

    // HTTP ranges include their last byte, so the end is seek + block - 1: 100 + 50 - 1 gives 149,
    // and a block of one byte at 0 gives "0-0". A block of 0 means up to the end, and with a seek
    // of 0 as well the header is left out.
    void range_data()
    {
        QTest::addColumn<quint64>("seek");
        QTest::addColumn<quint64>("block");
        QTest::addColumn<QByteArray>("range");
        QTest::newRow("block") << quint64(100) << quint64(50) << QByteArray("bytes=100-149");
        QTest::newRow("to the end") << quint64(100) << quint64(0) << QByteArray("bytes=100-");
        QTest::newRow("first byte") << quint64(0) << quint64(1) << QByteArray("bytes=0-0");
        QTest::newRow("whole") << quint64(0) << quint64(0) << QByteArray();
    }

    void range()
    {
        QFETCH(quint64, seek);
        QFETCH(quint64, block);
        QFETCH(QByteArray, range);
        // The same one-byte reply serves all rows, since only the header that was sent is checked.
        m_Server.setFallback(Response(206, "x"));
        CRequest request;
        request.impl.setRequestUrl(url(QStringLiteral("/blob")));
        request.impl.get(seek, block);
        FINISHED(request.finished);
        // Presence is checked separately, because comparing values alone would not tell a missing
        // Range header from an empty one.
        QCOMPARE(m_Server.lastRequest().hasHeader("Range"), !range.isEmpty());
        QCOMPARE(m_Server.lastRequest().header("Range"), range);
    }

    void bodyLongerThanBlockIsCut()
    {
        const QByteArray body(4000, 'b');
        // The server ignores the range and sends 4050 bytes with status 200. The different letters
        // show that the 50 bytes kept are the first ones and that nothing of the rest got through.
        m_Server.enqueue(Response(200, QByteArray(50, 'a') + body));
        QBuffer device;
        device.open(QIODevice::ReadWrite);
        CRequest request;
        request.impl.setRequestUrl(url(QStringLiteral("/blob")));
        request.impl.get(0, 50, &device);
        FINISHED(request.finished);
        // Cutting off the surplus is a normal end, not an error: the caller has received the block
        // it asked for.
        QVERIFY(!request.failed());
        QCOMPARE(request.impl.getNetworkError(), 0);
        QCOMPARE(request.impl.getBytesWritten(), qint64(50));
        QCOMPARE(device.data(), QByteArray(50, 'a'));
    }

    void status416WritesNothing()
    {
        // The reply has a body of its own, so there is text that could end up in the caller's
        // device by mistake.
        m_Server.enqueue(Response(416, "range not satisfiable").withHeader("Content-Range", "bytes */10"));
        QBuffer device;
        device.open(QIODevice::ReadWrite);
        CRecordingLog log;
        // Recording has to begin before the request, since the expected line is written while the
        // reply is handled.
        log.start();
        CRequest request;
        request.impl.setRequestUrl(url(QStringLiteral("/blob")));
        // Asks for ten bytes from position 20 of something that is ten bytes long, as the
        // Content-Range of the reply states.
        request.impl.get(20, 10, &device);
        FINISHED(request.finished);
        QCOMPARE(request.impl.getLastStatusCode(), 416);
        QVERIFY(device.data().isEmpty());
        QCOMPARE(request.impl.getBytesWritten(), qint64(0));
        QVERIFY(log.contains(QStringLiteral("won't write anything into external buffer")));
    }

    // The body "data" is four bytes long, and the third row shows that this length is used when
    // nothing better is there. Content-Range (1000, the number after the slash) and R4Length (77)
    // come before it. A total of "*" gives 0 with a false flag and does not fall back to the 4.
    void remoteSize_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("ok");
        QTest::newRow("content range") << QByteArray("Content-Range") << QByteArray("bytes 0-3/1000") << qint64(1000) << true;
        QTest::newRow("R4Length") << QByteArray("R4Length") << QByteArray("77") << qint64(77) << true;
        QTest::newRow("content length") << QByteArray() << QByteArray() << qint64(4) << true;
        QTest::newRow("unknown total") << QByteArray("Content-Range") << QByteArray("bytes 0-3/*") << qint64(0) << false;
    }

    void remoteSize()
    {
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, value);
        QFETCH(qint64, size);
        QFETCH(bool, ok);
        Response response(200, "data");
        if (!header.isEmpty())
            response.withHeader(header, value);
        m_Server.enqueue(response);
        CRequest request;
        request.impl.setRequestUrl(url(QStringLiteral("/size")));
        request.impl.head();
        FINISHED(request.finished);
        // Starts as the opposite of the expected value, so a getRemoteSize that leaves the flag
        // untouched fails the test.
        bool found = !ok;
        QCOMPARE(request.impl.getRemoteSize(&found), size);
        QCOMPARE(found, ok);
    }

    void replyWithoutLengthArrivesWhole()
    {
        Response response(200, QByteArray(70000, 'z'));
        // Without a Content-Length the end of the body cannot be checked against a number, and a
        // large body is likely to come in several pieces.
        response.noLength = true;
        m_Server.enqueue(response);
        CRequest request;
        request.impl.setRequestUrl(url(QStringLiteral("/stream")));
        request.impl.get();
        FINISHED(request.finished);
        QVERIFY(!request.failed());
        QCOMPARE(request.impl.getData(), QByteArray(70000, 'z'));
        bool ok = true;
        // The size stays unknown even though 70000 bytes have arrived: the number comes from the
        // headers and not from counting the body. The flag starts as true to prove that it gets
        // cleared.
        QCOMPARE(request.impl.getRemoteSize(&ok), qint64(0));
        QVERIFY(!ok);
    }

    // Only -1 stands for appending and is sent as "EOF". A positive offset is sent as a number,
    // while 0 and other negative values send no Seek-Pos at all.
    void hostServerPut_data()
    {
        QTest::addColumn<qint64>("seekPos");
        QTest::addColumn<QByteArray>("hash");
        QTest::addColumn<QByteArray>("seekHeader");
        // The length is passed explicitly so that the hash is exactly these two raw bytes; they
        // are expected as lower-case hex, "ab01".
        QTest::newRow("append") << qint64(-1) << QByteArray("\xAB\x01", 2) << QByteArray("EOF");
        QTest::newRow("start") << qint64(0) << QByteArray() << QByteArray();
        QTest::newRow("offset") << qint64(4096) << QByteArray() << QByteArray("4096");
        QTest::newRow("other negative") << qint64(-7) << QByteArray() << QByteArray();
    }

    void hostServerPut()
    {
        QFETCH(qint64, seekPos);
        QFETCH(QByteArray, hash);
        QFETCH(QByteArray, seekHeader);
        m_Server.setFallback(Response(200));
        CRecordingLog log;
        log.start();
        CRequest request;
        // The password here and the R4KeyCode expected below belong together, so changing one
        // means working out the other again.
        request.impl.setRequestUrl(url(QStringLiteral("/space/data/blob"), QStringLiteral("anna:736563726574")));
        request.impl.hostServerPut("content", hash, seekPos);
        FINISHED(request.finished);
        const CScriptedHttpServer::Request sent = m_Server.lastRequest();
        QCOMPARE(sent.method, QByteArray("PUT"));
        QCOMPARE(sent.body, QByteArray("content"));
        QCOMPARE(sent.header("Seek-Pos"), seekHeader);
        // The value and the presence are checked apart: a Seek-Pos header that is sent but empty
        // would pass the comparison above and still be wrong.
        QCOMPARE(sent.hasHeader("Seek-Pos"), !seekHeader.isEmpty());
        QCOMPARE(sent.header("R4MD5Check"), hash.isEmpty() ? QByteArray() : QByteArray("ab01"));
        QCOMPARE(sent.hasHeader("R4MD5Check"), !hash.isEmpty());
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/octet-stream"));
        // The session header is sent even though no LOGIN came before; the log notes the missing
        // session, and the request still goes out.
        QVERIFY(sent.hasHeader("R4Session"));
        QCOMPARE(sent.header("R4KeyCode"), QByteArray("5EBE2294ECD0E0F08EAB7690D2A6EE69"));
        // The user info of the URL is used for the key code and must not also be sent as HTTP
        // authentication.
        QVERIFY(!sent.hasHeader("Authorization"));
        QVERIFY(log.contains(QStringLiteral("no session")));
    }

    // The range travels twice, as query parameters and as headers, and both must agree. Unlike in
    // the plain get, a length of 0 is written out as "0" instead of being left out.
    void hostServerGet()
    {
        m_Server.setFallback(Response(200, "page"));
        CRequest request;
        request.impl.setRequestUrl(url(QStringLiteral("/space/log/0L"), QStringLiteral("anna:736563726574")));
        request.impl.hostServerGet(CHTTPImpl::CDownloadRange(300, 0));
        FINISHED(request.finished);
        const CScriptedHttpServer::Request sent = m_Server.lastRequest();
        QCOMPARE(sent.target, QByteArray("/space/log/0L?SeekPos=300&MaximumLength=0"));
        QCOMPARE(sent.header("Seek-Pos"), QByteArray("300"));
        QCOMPARE(sent.header("Maximum-Length"), QByteArray("0"));
        QCOMPARE(sent.header("Redirect"), QByteArray("T"));
        // A page is fetched without session or key code, although the URL names a user and a
        // password.
        QVERIFY(!sent.hasHeader("R4Session"));
        QVERIFY(!sent.hasHeader("R4KeyCode"));
        QCOMPARE(request.impl.getData(), QByteArray("page"));
    }

    // LOGIN opens the session; commands prove the password with the next
    // code; a failed command closes it.
    void hostServerSession()
    {
        CRecordingLog log;
        log.start();
        // The password has the same text as the next code sent by the server below, so the single
        // log check at the end covers both.
        const CTransferUrl space = url(QStringLiteral("/space/data/"), QStringLiteral("anna:6162"));
        CRequest request;
        request.impl.setRequestUrl(space);
        QVERIFY(!request.impl.hasValidSession());

        m_Server.enqueue(Response(200).withHeader("R4Session", "S-1").withHeader("R4NextCode", "6162"));
        // LOGIN goes through the plain post and not through hostServerPost, so it carries no key
        // code; its reply is what supplies the session id and the first next code.
        request.impl.post(QByteArray("LOGIN\r\n"));
        FINISHED(request.finished);
        QVERIFY(!m_Server.lastRequest().hasHeader("R4KeyCode"));
        QVERIFY(request.impl.hasValidSession());

        // The session survives a new path as long as server and user stay the same, so one LOGIN
        // serves many files.
        request.impl.setRequestUrl(url(QStringLiteral("/space/data/a"), QStringLiteral("anna:6162")));
        QVERIFY(request.impl.hasValidSession());
        // Offers another session id and another next code while a session is open. The request
        // after this one shows which id the object kept.
        m_Server.enqueue(Response(200).withHeader("R4Session", "S-other").withHeader("R4NextCode", "0000"));
        request.finished.clear();
        request.impl.hostServerPost("command");
        FINISHED(request.finished);
        QCOMPARE(m_Server.lastRequest().header("R4Session"), QByteArray("S-1"));
        // This proof depends on the password and on the next code from the LOGIN reply, so the
        // three values can only be changed together.
        QCOMPARE(m_Server.lastRequest().header("R4KeyCode"), QByteArray("249BA6277758050695E8F5909BACD6D3"));

        request.impl.setRequestUrl(url(QStringLiteral("/space/data/b"), QStringLiteral("anna:6162")));
        // A server error ends the session even though the reply carries a next code.
        m_Server.enqueue(Response(500).withHeader("R4NextCode", "1234"));
        request.finished.clear();
        request.impl.hostServerPut("x", QByteArray(), 0);
        FINISHED(request.finished);
        QCOMPARE(m_Server.lastRequest().header("R4Session"), QByteArray("S-1")); // the later id was ignored
        QVERIFY(log.contains(QStringLiteral("unexpected nextcode")));
        QVERIFY(!request.impl.hasValidSession());
        // Neither the password nor the proof derived from it may appear in the log, whichever of
        // the three requests wrote to it.
        QVERIFY(!log.contains(QStringLiteral("6162")));
        QVERIFY(!log.contains(QStringLiteral("249BA6277758050695E8F5909BACD6D3")));
    }

    // The bodies are compared byte for byte, so a change in the order of the properties or in the
    // spacing breaks these rows even if the XML means the same. The query is stored as int, which
    // saves registering the enum with the meta-type system.
    void propfind_data()
    {
        QTest::addColumn<int>("query");
        QTest::addColumn<int>("depth");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("all") << int(eAllProperties) << 1
                             << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propfind xmlns:D=\"DAV:\">"
                                           "<D:prop><D:displayname/><D:getcontentlength/><D:getcontenttype/>"
                                           "<D:resourcetype/></D:prop></D:propfind>");
        QTest::newRow("display name") << int(eDisplayName) << 0
                                      << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propfind "
                                                    "xmlns:D=\"DAV:\"><D:prop><D:displayname/></D:prop></D:propfind>");
    }

    void propfind()
    {
        QFETCH(int, query);
        QFETCH(int, depth);
        QFETCH(QByteArray, body);
        m_Server.enqueue(Response(207, "<multistatus/>"));
        CRequest request;
        request.impl.setRequestUrl(url(QStringLiteral("/dav/")));
        request.impl.propfind(CPropfindQuery(query), depth);
        FINISHED(request.finished);
        const CScriptedHttpServer::Request sent = m_Server.lastRequest();
        QCOMPARE(sent.method, QByteArray("PROPFIND"));
        QCOMPARE(sent.body, body);
        QCOMPARE(sent.header("Depth"), QByteArray::number(depth));
        // 207 is the WebDAV multi-status code; it and the body must reach the caller unchanged,
        // since the results for the single resources are inside the body.
        QCOMPARE(request.impl.getLastStatusCode(), 207);
        QCOMPARE(request.impl.getData(), QByteArray("<multistatus/>"));
    }

    void moveSendsDestinationWithoutUserInfo()
    {
        m_Server.enqueue(Response(201));
        CRequest request;
        request.impl.setRequestUrl(url(QStringLiteral("/dav/a_part"), QStringLiteral("anna:pw")));
        // The target is given with user info and a raw space. The header must lose the first and
        // encode the second, or the password would travel in a Destination header and the address
        // would be malformed.
        request.impl.move(url(QStringLiteral("/dav/a b"), QStringLiteral("anna:pw")));
        FINISHED(request.finished);
        const CScriptedHttpServer::Request sent = m_Server.lastRequest();
        QCOMPARE(sent.method, QByteArray("MOVE"));
        QCOMPARE(sent.header("Destination"), (m_Server.baseUrl() + QStringLiteral("/dav/a%20b")).toUtf8());
        // In WebDAV "F" tells the server to refuse the move when the destination exists, so an
        // existing file is not replaced.
        QCOMPARE(sent.header("Overwrite"), QByteArray("F"));
    }

    void multipartFileArrivesIntact()
    {
        // The file contains lines that look like a part delimiter and a closing delimiter. With a
        // fixed boundary of that text a server would end the file too early, so the form has to
        // pick a different one.
        const QByteArray file = "line\r\n-----------------------------7da292a20dc\r\n-----------------------------7da292a20dc--";
        m_Server.enqueue(Response(200));
        CMultipartFormData form;
        form.addField(QStringLiteral("id"), QStringLiteral("7"));
        form.addFile(QStringLiteral("log"), QStringLiteral("log.zip"), QStringLiteral("application/zip"), file);
        CRequest request;
        request.impl.setRequestUrl(url(QStringLiteral("/upload")));
        request.impl.post(form);
        FINISHED(request.finished);

        const CScriptedHttpServer::Request sent = m_Server.lastRequest();
        const QByteArray contentType = sent.header("Content-Type");
        QVERIFY(contentType.startsWith("multipart/form-data; boundary="));
        // In the body each boundary is preceded by two more dashes, so the delimiter is "--" plus
        // everything after the equals sign of the header.
        const QByteArray delimiter = "--" + contentType.mid(contentType.indexOf('=') + 1);
        QVERIFY(delimiter != "-----------------------------7da292a20dc");
        // The file's content begins after the blank line that ends its part header. If no blank
        // line is found, indexOf gives -1 and the sum is 3, which the check for more than 4 below
        // rejects.
        const int fileStart = sent.body.indexOf("\r\n\r\n", sent.body.indexOf("filename=")) + 4;
        const int fileEnd = sent.body.indexOf("\r\n" + delimiter + "--");
        QVERIFY(fileStart > 4 && fileEnd > fileStart);
        QCOMPARE(sent.body.mid(fileStart, fileEnd - fileStart), file);
        // One delimiter opens each of the two parts and one closes the form: 2 + 1 = 3. A higher
        // count would mean that the boundary also occurs inside the file.
        QCOMPARE(sent.body.count(delimiter), 3);
    }

    void redirectIsHandedToTheOwner()
    {
        // The target is a host that the test does not serve, so following the redirect could not
        // give the expected result.
        m_Server.enqueue(Response(302).withHeader("Location", "http://elsewhere.test/x"));
        CRequest request;
        request.impl.setRequestUrl(url(QStringLiteral("/moved"), QStringLiteral("anna:pw")));
        request.impl.setCredentials(QStringLiteral("anna"), QStringLiteral("pw"));
        request.impl.get();
        FINISHED(request.finished);
        QVERIFY(!request.failed());
        QCOMPARE(request.impl.getLastStatusCode(), 302);
        QCOMPARE(request.impl.getRedirectTarget().toUrl(), QUrl(QStringLiteral("http://elsewhere.test/x")));
        // One recorded request shows that the redirect was not followed here. The owner reads the
        // target and decides, which matters because this request has credentials set.
        QCOMPARE(m_Server.requestCount(), 1);
    }

    // Every way a request can end gives exactly one requestFinished.
    void oneFinishPerRequest_data()
    {
        // "ending" selects both the server script and the call to make. "assertion" is the literal
        // text of the expression expected to fail inside CHTTPImpl, so rewording that check there
        // means changing the row here.
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("networkError");
        QTest::addColumn<QString>("assertion");
        QTest::newRow("finished") << "finished" << 0 << "";
        QTest::newRow("http error") << "404" << int(QNetworkReply::ContentNotFoundError) << "";
        QTest::newRow("aborted") << "aborted" << int(QNetworkReply::OperationCanceledError) << "";
        QTest::newRow("timed out") << "timeout" << int(QNetworkReply::TimeoutError) << "";
        QTest::newRow("closed in the body") << "dropped" << int(QNetworkReply::RemoteHostClosedError) << "";
        QTest::newRow("closed without answer") << "unanswered" << int(QNetworkReply::RemoteHostClosedError) << "";
        // Once the reply object is gone there is no network error left to ask for, so NoReplyError
        // stands in; the same value marks calls refused before a reply exists.
        QTest::newRow("reply destroyed") << "destroyed" << CHTTPImpl::NoReplyError << "";
        QTest::newRow("mkcol without slash") << "mkcol" << CHTTPImpl::NoReplyError
                                             << "m_RequestURL.getPath().endsWithSlash()";
        QTest::newRow("no upload device") << "nodevice" << CHTTPImpl::NoReplyError << "content";
        QTest::newRow("closed upload device") << "closeddevice" << CHTTPImpl::NoReplyError << "content->isOpen()";
        QTest::newRow("closed download device") << "closeddest" << CHTTPImpl::NoReplyError << "!dest || dest->isOpen()";
        // This row differs from the other refused calls: the assertion fires, but the error
        // reported is ProtocolUnknownError.
        QTest::newRow("empty url") << "emptyurl" << int(QNetworkReply::ProtocolUnknownError) << "!m_RequestURL.isEmpty()";
    }

    void oneFinishPerRequest()
    {
        QFETCH(QString, ending);
        QFETCH(int, networkError);
        QFETCH(QString, assertion);
        CHTTPImpl::setInactivityTimeout(200);
        Response response(200, "body");
        // These three endings need a request that stays open until something other than the server
        // ends it.
        response.stall = ending == QLatin1String("aborted") || ending == QLatin1String("timeout")
            || ending == QLatin1String("destroyed");
        // Two of the four bytes of "body" are sent before the connection closes, which is the case
        // of an answer that has begun and then breaks off.
        response.dropAfterBodyBytes = ending == QLatin1String("dropped") ? 2 : -1;
        response.dropWithoutAnswer = ending == QLatin1String("unanswered");
        if (ending == QLatin1String("404"))
            response.status = 404;
        // Set as fallback so that a repeated attempt by the network layer after a lost connection
        // would meet the same behaviour.
        m_Server.setFallback(response);
        CAssertSpy asserts;
        CRecordingLog log;
        log.start();

        CRequest request;
        if (ending != QLatin1String("emptyurl"))
            request.impl.setRequestUrl(url(QStringLiteral("/end")));
        // Deliberately not opened: it serves as the closed device both for the upload and for the
        // download row.
        QBuffer closed;
        if (ending == QLatin1String("mkcol"))
            request.impl.mkcol();
        else if (ending == QLatin1String("nodevice"))
            request.impl.put(static_cast<QIODevice *>(nullptr));
        else if (ending == QLatin1String("closeddevice"))
            request.impl.put(&closed);
        else if (ending == QLatin1String("closeddest"))
            request.impl.get(0, 0, &closed);
        else
            request.impl.get();

        if (ending == QLatin1String("aborted") || ending == QLatin1String("destroyed")) {
            // Waits until the server has seen the request, so that the abort or the deletion hits
            // a running request and not one still on its way.
            QTRY_COMPARE_WITH_TIMEOUT(m_Server.requestCount(), 1, 60000);
            if (ending == QLatin1String("aborted"))
                request.impl.abort();
            else
                CHTTPImpl::deleteNetworkAccessManagers();
        }
        // Works for refused calls as well as for real replies, as it does not matter whether the
        // signal comes during the call or later from the event loop.
        FINISHED(request.finished);
        QCOMPARE(request.impl.getNetworkError(), networkError);
        QCOMPARE(request.failed(), networkError != 0);
        if (ending == QLatin1String("timeout"))
            QCOMPARE(request.impl.getErrorText(), QStringLiteral("Timeout"));
        if (!assertion.isEmpty()) {
            // A refused call must stop before anything is sent, and it still owes its owner an
            // error text and the usual signal.
            QCOMPARE(m_Server.requestCount(), 0);
            QVERIFY(!request.impl.getErrorText().isEmpty());
            // Comparing the whole list requires exactly one failed assertion; a second one, even
            // with the same text, fails the row.
            QCOMPARE(asserts.expressions(), QStringList(assertion));
        } else {
            QCOMPARE(asserts.count(), 0);
        }
        if (ending == QLatin1String("destroyed"))
            QVERIFY(log.contains(QStringLiteral("deleting active request")));
        // init does not reset the fallback, so a stalling or dropping response would otherwise
        // wait for the next test that lets a request through unprepared.
        m_Server.setFallback(Response(404, "not found"));
    }

    void requestWithoutReceiver()
    {
        m_Server.enqueue(Response(200, "unheard"));
        CAssertSpy asserts;
        // A bare object instead of a CRequest, because the spy in there would itself count as the
        // receiver. Without a signal to wait for, the second assertion marks the end of the
        // request.
        CHTTPImpl impl;
        impl.setRequestUrl(url(QStringLiteral("/alone")));
        impl.get();
        QTRY_COMPARE_WITH_TIMEOUT(asserts.count(), 2, 60000); // at the start and at the end
        QCOMPARE(asserts.expressions().first(), QStringLiteral("finishedReceivers() == 1"));
        // The missing receiver is reported but does not stop the transfer.
        QCOMPARE(impl.getData(), QByteArray("unheard"));
    }

    void trickleKeepsTheRequestAlive()
    {
        // Ten times the byte interval, so that a loaded machine that runs
        // the server and the client late still sees bytes in every period.
        CHTTPImpl::setInactivityTimeout(1000);
        Response response(200, "0123456789");
        response.trickleIntervalMs = 100;
        m_Server.enqueue(response);
        CRequest request;
        request.impl.setRequestUrl(url(QStringLiteral("/slow")));
        request.impl.get();
        FINISHED(request.finished);
        QVERIFY(!request.failed());
        QCOMPARE(request.impl.getData(), QByteArray("0123456789"));
    }

    // A body kept in memory stops at the limit, however long the peer goes
    // on or whatever length it announces; a body at the limit passes.
    void replySizeLimit_data()
    {
        // An empty "announced" leaves the length to the server, "none" omits it, and a number
        // replaces it with a false one. The limit itself is still allowed: 4096 bytes pass and
        // 4097 are refused.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("bodySize");
        QTest::addColumn<QByteArray>("announced");
        QTest::addColumn<bool>("refused");
        const int limit = 4096;
        QTest::newRow("get at the limit") << "get" << 200 << limit << QByteArray() << false;
        QTest::newRow("get one byte past") << "get" << 200 << limit + 1 << QByteArray() << true;
        // The announced length lies above 2147483647, the largest signed 32-bit number. Kept in an
        // int it could turn negative and slip below the limit. The body really sent is 64 * 4096 =
        // 262144 bytes.
        QTest::newRow("get with a huge length") << "get" << 200 << 64 * limit << QByteArray("2500000000") << true;
        QTest::newRow("get without length") << "get" << 200 << 64 * limit << QByteArray("none") << true;
        // The block is as large as the limit and the surplus is cut off, so this long body is
        // accepted where the same body is refused for a plain get.
        QTest::newRow("ranged get within its block") << "ranged" << 206 << 64 * limit << QByteArray() << false;
        QTest::newRow("propfind one byte past") << "propfind" << 207 << limit + 1 << QByteArray() << true;
        QTest::newRow("post answer at the limit") << "post" << 200 << limit << QByteArray() << false;
        QTest::newRow("post answer past") << "post" << 200 << 64 * limit << QByteArray("2500000000") << true;
        QTest::newRow("host-server page past") << "hostget" << 200 << limit + 1 << QByteArray() << true;
        // An error reply is not written to the file but kept in memory, so the limit applies
        // although a device was given; the successful download in the next row is not limited.
        QTest::newRow("error reply into a file") << "file" << 500 << 64 * limit << QByteArray() << true;
        QTest::newRow("file download is no memory") << "file" << 200 << 64 * limit << QByteArray() << false;
    }

    void replySizeLimit()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(int, bodySize);
        QFETCH(QByteArray, announced);
        QFETCH(bool, refused);
        Response response(status, QByteArray(bodySize, 'z'));
        if (announced == "none")
            response.noLength = true;
        else if (!announced.isEmpty())
            response.withHeader("Content-Length", announced);
        m_Server.setFallback(response);
        QBuffer file;
        file.open(QIODevice::ReadWrite);
        CRecordingLog log;
        log.start();
        CRequest request;
        // This limit belongs to the one request object, unlike the static time limits, and so
        // needs no reset.
        request.impl.setMaxReplySize(4096);
        request.impl.setRequestUrl(url(QStringLiteral("/big"), QStringLiteral("anna:pw")));
        if (kind == QLatin1String("get"))
            request.impl.get();
        else if (kind == QLatin1String("ranged"))
            request.impl.get(0, 4096);
        else if (kind == QLatin1String("propfind"))
            request.impl.propfind();
        else if (kind == QLatin1String("post"))
            request.impl.post(QByteArray("question"));
        else if (kind == QLatin1String("hostget"))
            request.impl.hostServerGet(CHTTPImpl::CDownloadRange(0, 1000));
        else
            request.impl.get(0, 0, &file);
        FINISHED(request.finished);
        const QString text = request.impl.getErrorText();
        if (refused) {
            QVERIFY(request.failed());
            // The message is compared up to and including the address. The base URL holds no user
            // info, so this also proves that "anna:pw" from the request URL was left out.
            QVERIFY2(text.startsWith(QStringLiteral("reply larger than 4096 bytes refused: %1/big").arg(m_Server.baseUrl())),
                     qPrintable(text));
            // For the "file" row this shows that no part of the refused error body reached the
            // device; the other refused rows do not use it.
            QVERIFY(file.data().isEmpty());
        } else {
            // The accepted rows have status 200 or 206, so for them the comparison demands that no
            // network error is reported.
            QCOMPARE(request.impl.getNetworkError() != 0, status >= 400);
            QVERIFY2(!text.contains(QStringLiteral("larger than")), qPrintable(text));
            // A download to a device must be complete, 262144 bytes here. In memory the ranged row
            // keeps 4096 of the same number, and the rows at the limit have just 4096 to begin
            // with.
            if (kind == QLatin1String("file"))
                QCOMPARE(file.data().size(), bodySize);
            else
                QCOMPARE(request.impl.getData().size(), qMin(bodySize, 4096));
        }
        m_Server.setFallback(Response(404, "not found"));
    }

    // A request ends by its deadline however steadily bytes come, and a
    // started body by its minimum rate; waiting for the head is left to the
    // inactivity limit.
    void requestLimits_data()
    {
        // Each row sets just the limit it tests and leaves the others at 0, apart from the stalled
        // one, which needs the inactivity limit to end at all.
        QTest::addColumn<int>("deadline");
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("trickleMs");
        QTest::addColumn<bool>("stall");
        QTest::addColumn<QString>("ending");
        QTest::newRow("deadline") << 700 << 0 << 20 << false << "request not finished within its deadline of 0.7 s";
        // One byte every 40 ms is about 25 bytes per second, or 10 in the window of 0.4 s, where
        // 1024 bytes per second would need about 410.
        QTest::newRow("minimum rate") << 0 << 400 << 40 << false << "reply slower than 1024 bytes/s over 0.4 s";
        // The rate window of 200 ms passes several times before the inactivity limit of 1500 ms.
        // The text "Timeout" proves that the rate check did not end the request before a head had
        // come.
        QTest::newRow("no head yet is no slow body") << 0 << 200 << 0 << true << "Timeout";
        QTest::newRow("fast body passes the rate check") << 0 << 200 << 0 << false << "";
    }

    void requestLimits()
    {
        QFETCH(int, deadline);
        QFETCH(int, window);
        QFETCH(int, trickleMs);
        QFETCH(bool, stall);
        QFETCH(QString, ending);
        CHTTPImpl::setDeadline(deadline);
        CHTTPImpl::setRateWindow(window);
        CHTTPImpl::setInactivityTimeout(stall ? 1500 : 0);
        // 100000 trickled bytes take far longer than any limit in the rows, so that body cannot
        // end first. The fast row sends 300000 bytes without a pause.
        Response response(200, QByteArray(trickleMs > 0 ? 100000 : 300000, 't'));
        response.trickleIntervalMs = trickleMs;
        response.stall = stall;
        // The announced length is far beyond what is sent, so the client has no reason to regard
        // the body as complete.
        if (trickleMs > 0)
            response.withHeader("Content-Length", "1000000000000");
        m_Server.enqueue(response);
        QBuffer file;
        file.open(QIODevice::ReadWrite);
        CRecordingLog log;
        log.start();
        CRequest request;
        request.impl.setRequestUrl(url(QStringLiteral("/trickle")));
        // Reading into a device keeps the limit for replies held in memory out of this test.
        request.impl.get(0, 0, &file);
        FINISHED(request.finished);
        if (ending.isEmpty()) {
            QVERIFY(!request.failed());
            QCOMPARE(file.data().size(), 300000);
            return;
        }
        QVERIFY(request.failed());
        // All three endings share this error code, so only the beginning of the text tells which
        // limit struck.
        QCOMPARE(request.impl.getNetworkError(), int(QNetworkReply::TimeoutError));
        QVERIFY2(request.impl.getErrorText().startsWith(ending), qPrintable(request.impl.getErrorText()));
    }

    void onlyHttpIsRequested()
    {
        QTemporaryDir folder;
        QFile local(folder.filePath(QStringLiteral("secret")));
        // The file exists and has content, so an empty result comes from the refused scheme and
        // not from a missing file.
        QVERIFY(local.open(QIODevice::WriteOnly));
        local.write("local");
        local.close();
        CRequest request;
        request.impl.setRequestUrl(CTransferUrl(QUrl::fromLocalFile(local.fileName())));
        request.impl.get();
        FINISHED(request.finished);
        QVERIFY(request.failed());
        QVERIFY(request.impl.getData().isEmpty());
        QVERIFY2(request.impl.getErrorText().startsWith(QStringLiteral("only http and https are requested")),
                 qPrintable(request.impl.getErrorText()));
    }

    void noSecondRequestWhileOneRuns()
    {
        // A request replaces a running one; the replaced one reports nothing.
        Response stalled(200);
        stalled.stall = true;
        // The queue is used up in order: the first request gets the response that stalls, the
        // second gets the one that completes.
        m_Server.enqueue(stalled);
        m_Server.enqueue(Response(200, "second"));
        CRequest request;
        request.impl.setRequestUrl(url(QStringLiteral("/twice")));
        request.impl.get();
        // Without this wait the second get might start before the first has reached the server and
        // would then receive the stalled response itself.
        QTRY_COMPARE_WITH_TIMEOUT(m_Server.requestCount(), 1, 60000);
        {
            // The spy covers only the second get, so the assertion it finds belongs to starting a
            // request while another one is active.
            CAssertSpy asserts;
            request.impl.get();
            QVERIFY(asserts.contains(QStringLiteral("!m_Timeout.isActive()")));
        }
        // The count of one is the point here: the body shows that it came from the second request,
        // so the replaced one sent no signal.
        FINISHED(request.finished);
        QCOMPARE(request.impl.getData(), QByteArray("second"));
    }

    // Credentials go out only after a 401, so a successful login takes two requests. Refused
    // credentials are not tried again, which also gives two, and withheld ones leave the single
    // unauthenticated request with its 401.
    void credentials_data()
    {
        QTest::addColumn<bool>("acceptPlain");
        QTest::addColumn<QString>("serverAnswers");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("logged");
        QTest::newRow("accepted origin") << true << "right" << 200 << 2 << "";
        QTest::newRow("refused twice") << true << "always401" << 401 << 2 << "wrong credentials supplied";
        QTest::newRow("plain http not accepted") << false << "right" << 401 << 1 << "credentials withheld";
    }

    // Each case has a server of its own: the network layer keeps accepted
    // credentials per origin.
    void credentials()
    {
        QFETCH(bool, acceptPlain);
        QFETCH(QString, serverAnswers);
        QFETCH(int, status);
        QFETCH(int, requests);
        QFETCH(QString, logged);
        // The password is "pa@ss" in its decoded form. In the URL below it is written "pa%40ss",
        // since a raw @ would end the user info too early; the header must hold the decoded one.
        const QByteArray expected = "Basic " + QByteArray("anna:pa@ss").toBase64();
        CScriptedHttpServer server;
        QVERIFY(server.start());
        // Captures by value, so the handler has its own copies of the answer mode and the expected
        // header however long the server keeps it.
        server.setHandler([=](const CScriptedHttpServer::Request &sent) {
            if (serverAnswers == QLatin1String("right") && sent.header("Authorization") == expected)
                return Response(200, "welcome");
            return Response(401, "no").withHeader("WWW-Authenticate", "Basic realm=\"space\"");
        });
        const CTransferUrl target(server.baseUrl().replace(QStringLiteral("://"), QStringLiteral("://anna:pa%40ss@"))
                                  + QStringLiteral("/private"));
        // Sending credentials over plain http has to be accepted for the origin first; the third
        // row skips this and expects them to be withheld.
        if (acceptPlain)
            CServerTrustStore::acceptPlainHttp(target.getUrl());
        CRecordingLog log;
        log.start();

        CRequest request;
        request.impl.setRequestUrl(target);
        request.impl.setCredentials(target.getUserName(), target.getPassword());
        request.impl.get();
        FINISHED(request.finished);
        QCOMPARE(request.impl.getLastStatusCode(), status);
        QCOMPARE(server.requestCount(), requests);
        QVERIFY(!server.requests().first().hasHeader("Authorization")); // never taken from the URL
        if (!logged.isEmpty())
            QVERIFY(log.contains(logged));
        // Checked in all rows, including the ones where the log does report a credentials problem.
        QVERIFY(!log.contains(QStringLiteral("pa@ss")));
        QVERIFY(!log.contains(QStringLiteral("anna")));
        // The trust store is shared by the whole run and init does not reset it; a later server
        // might get the same port.
        CServerTrustStore::forgetPlainHttp(target.getUrl());
    }

    void credentialsStayWithTheirOrigin()
    {
        CScriptedHttpServer other;
        QVERIFY(other.start());
        other.setFallback(Response(401).withHeader("WWW-Authenticate", "Basic realm=\"x\""));
        const CTransferUrl first = url(QStringLiteral("/a"), QStringLiteral("anna:pw"));
        const CTransferUrl redirected(other.baseUrl() + QStringLiteral("/a"));
        // Both origins are accepted for plain http, so the missing encryption cannot be the reason
        // why the second one gets no credentials.
        CServerTrustStore::acceptPlainHttp(first.getUrl());
        CServerTrustStore::acceptPlainHttp(redirected.getUrl());
        CRecordingLog log;
        log.start();

        CRequest request;
        request.impl.setRequestUrl(first);
        request.impl.setCredentials(QStringLiteral("anna"), QStringLiteral("pw"));
        request.impl.setRequestUrl(redirected);
        request.impl.get();
        FINISHED(request.finished);
        QCOMPARE(request.impl.getLastStatusCode(), 401);
        // A second request would mean that the 401 had been answered with credentials.
        QCOMPARE(other.requestCount(), 1);
        QVERIFY(!other.lastRequest().hasHeader("Authorization"));
        // The warning has to name the host and port concerned but not the user.
        QVERIFY(log.contains(QStringLiteral("[Warning]")));
        QVERIFY(log.contains(QStringLiteral("127.0.0.1:%1").arg(other.port())));
        QVERIFY(!log.contains(QStringLiteral("anna")));
        CServerTrustStore::forgetPlainHttp(first.getUrl());
        CServerTrustStore::forgetPlainHttp(redirected.getUrl());
    }

    void tlsIsVerified()
    {
        QSslCertificate otherCertificate;
        QSslKey otherKey;
        // A second self-made certificate, used below to replace the first on the same host and
        // port.
        certificate(QStringLiteral("second"), &otherCertificate, &otherKey);
        CScriptedHttpServer server;
        // TLS is switched on before start, and the base URL is read only after it.
        server.enableTls(m_Certificate, m_Key);
        server.setFallback(Response(200, "secure"));
        QVERIFY(server.start());
        const CTransferUrl target(server.baseUrl() + QStringLiteral("/s"));

        CRequest request;
        request.impl.setRequestUrl(target);
        request.impl.get();
        FINISHED(request.finished);
        QVERIFY(request.failed());
        QCOMPARE(request.impl.getNetworkError(), int(QNetworkReply::SslHandshakeFailedError));
        QVERIFY2(request.impl.getErrorText().contains(QStringLiteral("self-signed"), Qt::CaseInsensitive),
                 qPrintable(request.impl.getErrorText()));
        // The connection fails during the handshake, before any HTTP data, so the server has no
        // request to record.
        QCOMPARE(server.requestCount(), 0);

        // The entry ties this certificate to this host and port. The same request object then
        // succeeds without being set up again.
        CServerTrustStore::trustCertificate(QStringLiteral("127.0.0.1"), server.port(), m_Certificate);
        request.finished.clear();
        request.impl.get();
        FINISHED(request.finished);
        QVERIFY(!request.failed());
        QCOMPARE(request.impl.getData(), QByteArray("secure"));

        // Same host and port, another certificate.
        CHTTPImpl::networkAccessManager()->clearConnectionCache();
        // The cache was emptied first because a connection kept open would be used again without a
        // new handshake, and the new certificate would go unnoticed.
        server.enableTls(otherCertificate, otherKey);
        request.finished.clear();
        request.impl.get();
        FINISHED(request.finished);
        QVERIFY(request.failed());
        QCOMPARE(request.impl.getNetworkError(), int(QNetworkReply::SslHandshakeFailedError));
        // Removes the entry for this port, which the system may hand to a later test server.
        CServerTrustStore::forgetCertificate(QStringLiteral("127.0.0.1"), server.port());
    }

    void certificateForAnotherHostFails()
    {
        QSslCertificate foreign;
        QSslKey foreignKey;
        QVERIFY(CScriptedHttpServer::makeCertificate(m_Dir.path(), QStringLiteral("other.example"), false, &foreign,
                                                     &foreignKey));
        CScriptedHttpServer server;
        server.enableTls(foreign, foreignKey);
        QVERIFY(server.start());
        CRequest request;
        request.impl.setRequestUrl(CTransferUrl(server.baseUrl() + QStringLiteral("/s")));
        request.impl.get();
        FINISHED(request.finished);
        QVERIFY(request.failed());
        QVERIFY2(request.impl.getErrorText().contains(QStringLiteral("host name"), Qt::CaseInsensitive),
                 qPrintable(request.impl.getErrorText()));
    }

    // The manager of a request carries the proxy credentials.
    void proxyCredentials()
    {
        // The probe answers yes without looking, so the result does not depend on the machine
        // having a network.
        sNetworkState()->setOnlineProbe([] { return true; });
        CFakeRegServer regServer;
        ICoreRegServer::install(&regServer);
        // Emptied so that no stored proxy credentials can satisfy the first request, which has to
        // fail with 407.
        sSettings()->setSetting(SettingID::ProxyCredentials, QString());
        CScriptedHttpServer proxy;
        QVERIFY(proxy.start());
        const QByteArray expected = "Basic " + QByteArray("bob:pw").toBase64();
        proxy.setHandler([=](const CScriptedHttpServer::Request &sent) {
            if (sent.header("Proxy-Authorization") == expected)
                return Response(200, "through");
            return Response(407).withHeader("Proxy-Authenticate", "Basic realm=\"office\"");
        });
        // Listens on the switchboard and not on the request, as the question for credentials is
        // raised there.
        QSignalSpy asked(sSwitchBoard(), &CSwitchBoard::doProxyAuthenticationRequired);

        CRequest request;
        request.impl.setProxySettings(proxyAt(proxy.port()));
        request.impl.setRequestUrl(CTransferUrl(QStringLiteral("http://h.test/file")));
        request.impl.get();
        FINISHED(request.finished);
        QVERIFY(request.failed());
        QCOMPARE(request.impl.getNetworkError(), int(QNetworkReply::ProxyAuthenticationRequiredError));
        // Waits for the question because it may arrive later than requestFinished; one failed
        // request must ask exactly once.
        QTRY_COMPARE_WITH_TIMEOUT(asked.count(), 1, 60000);

        // The same proxy description is used as for the request, so that the credentials are found
        // for it. The request object is not told about them and simply starts again.
        CProxyCredentials::setCredentials(proxyAt(proxy.port()).proxy, QStringLiteral("bob"), QStringLiteral("pw"));
        request.finished.clear();
        request.impl.get();
        FINISHED(request.finished);
        QVERIFY(!request.failed());
        QCOMPARE(request.impl.getData(), QByteArray("through"));
        // For plain http a proxy receives the full URL as the target instead of just the path,
        // which is how it learns the host.
        QCOMPARE(proxy.lastRequest().target, QByteArray("http://h.test/file"));
        // Withdrawn while regServer still exists, since it is a local object that ends with this
        // function.
        ICoreRegServer::install(nullptr);
    }

    void statusDebugText()
    {
        CHTTPImpl::CStatus status;
        status.networkError = QNetworkReply::TimeoutError;
        status.httpStatus = 0;
        QString text;
        // The temporary QDebug writes its text out when it is destroyed at the end of the
        // statement, so the string is complete on the next line. It also adds a trailing space,
        // hence the trimmed.
        QDebug(&text) << status;
        QCOMPARE(text.trimmed(), QStringLiteral("Status(TimeoutError, 0)"));
        text.clear();
        QDebug(&text) << CHTTPImpl::CStatus();
        // A status that nobody has filled in reads as an unknown error and not as success, so a
        // result that was forgotten does not pass for a good one.
        QCOMPARE(text.trimmed(), QStringLiteral("Status(UnknownNetworkError, 0)"));
    }

    // Queued signals and variants know the status by its own name.
    void statusMetaTypeName()
    {
        // Checks both directions, from id to name and from name to id. The name must include the
        // outer class, because queued signals and lookups by name compare the text.
        QCOMPARE(QByteArray(QMetaType::typeName(qMetaTypeId<CHTTPImpl::CStatus>())), QByteArray("CHTTPImpl::CStatus"));
        QCOMPARE(QMetaType::type("CHTTPImpl::CStatus"), qMetaTypeId<CHTTPImpl::CStatus>());
    }
};

// The include below is needed because the class with Q_OBJECT is defined in a source file: its
// generated meta-object code has to be compiled as part of it, or the program does not link.
ZQ_TEST_MAIN(CHTTPImplTest)
#include "CHTTPImplTest.moc"
