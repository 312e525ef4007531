/*
 * Checks how CProxyCredentials keeps user names and passwords for proxies and uses them when a
 * proxy asks for a login. setCredentials() writes the entries, keyed by host and port, into a
 * single encrypted setting, read() and getAuthenticator() take them out again, and an object
 * attached to a QNetworkAccessManager answers the proxy's demand or passes it on to the GUI
 * through the switch board. Requests go to a small proxy in this process. The setting is shared by
 * the tests, so init() empties it each time.
 */
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "../core/CFakeCoreServices.h"
#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "core/CNetworkState.h"
#include "core/CSwitchBoard.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "kernel/CSettings.h"
#include "misc/CManualClock.h"
#include "kernel/SettingData.h"
#include "threading/logging/CLogStream.h"
#include "transfer/CProxyCredentials.h"
#include "transfer/CProxyText.h"

namespace {

// An HTTP proxy that answers 407 to every request without the expected
// Proxy-Authorization and 200 "ok" to the others, closing each connection.
class CScriptedProxy : public QTcpServer
{
public:
    // The header value to expect is built the way the Basic scheme does it: "bob" and "pw" are
    // joined to "bob:pw" and encoded, giving "Basic Ym9iOnB3".
    explicit CScriptedProxy(const QByteArray &user, const QByteArray &password)
        : m_Expected("Basic " + QByteArray(user + ':' + password).toBase64())
    {
        QVERIFY(listen(QHostAddress::LocalHost));
    }

    // Carries no user name, so the network layer has to ask for one after the 407.
    QNetworkProxy proxy() const { return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), serverPort()); }

    int requests = 0;
    // The non-empty Proxy-Authorization values in order of arrival, right or wrong; requests
    // without the header leave no entry.
    QList<QByteArray> authorizations;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // A request may arrive in pieces, so each socket collects its own until the empty line
            // that ends the headers.
            m_Buffers[socket] += socket->readAll();
            const QByteArray &buffer = m_Buffers[socket];
            if (!buffer.contains("\r\n\r\n"))
                return;
            ++requests;
            QByteArray authorization;
            for (const QByteArray &line : buffer.split('\n')) {
                // The name is compared without regard to case, but the value is cut from the
                // untouched line, since Base64 depends on case. trimmed() also drops the carriage
                // return left by the split.
                if (line.toLower().startsWith("proxy-authorization:"))
                    authorization = line.mid(line.indexOf(':') + 1).trimmed();
            }
            if (!authorization.isEmpty())
                authorizations << authorization;
            if (authorization == m_Expected)
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
            else
                socket->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                              "Proxy-Authenticate: Basic realm=\"office\"\r\n"
                              "Content-Length: 0\r\nConnection: close\r\n\r\n");
            // Pending output is still sent before the connection closes, so the reply gets
            // through.
            socket->disconnectFromHost();
            // Must come last: buffer refers to this very entry of the hash.
            m_Buffers.remove(socket);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    QByteArray m_Expected;
    QHash<QTcpSocket *, QByteArray> m_Buffers;
};

// One request through the proxy on a manager of its own, answered by
// CProxyCredentials; the reply's error.
QNetworkReply::NetworkError fetchThrough(const QNetworkProxy &proxy)
{
    // A manager remembers logins that worked. With a new one for each request, credentials can
    // come only from CProxyCredentials.
    QNetworkAccessManager manager;
    manager.setProxy(proxy);
    new CProxyCredentials(&manager);
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(QStringLiteral("http://files.example/a"))));
    // Set up before the event loop runs, so the signal cannot be missed.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(20000))
        return QNetworkReply::TimeoutError;
    // Read before the reply is deleted.
    const QNetworkReply::NetworkError error = reply->error();
    delete reply;
    return error;
}

// Builds a setting value in the old form: the map in the Qt 4.8 stream format, encrypted with
// CStaticMasterCrypter and encoded as Base64. The stream version is part of the format and must
// not follow the Qt version in use.
QString storeOldForm(const CProxyCredentials::Map &map)
{
    QByteArray plain;
    QDataStream stream(&plain, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_8);
    stream << map;
    QByteArray encrypted;
    CStaticMasterCrypter().encrypt(plain, encrypted);
    return QString::fromLatin1(encrypted.toBase64());
}

// The raw setting, still encoded and encrypted, for checks that go past CProxyCredentials.
QString stored()
{
    return sSettings()->getString(SettingID::ProxyCredentials);
}

} // namespace

class CProxyCredentialsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The system's own online test is not what is tested here.
        CClock::install(&m_Clock);
        // Reports a connection at all times, so the ping expected in storedPerHostAndPortEncrypted
        // does not depend on the machine's network.
        sNetworkState()->setOnlineProbe([] { return true; });
    }

    // The clock is a member of the test object and must not stay installed beyond its life.
    void cleanupTestCase() { CClock::install(nullptr); }

    void init()
    {
        sSettings()->setSetting(SettingID::ProxyCredentials, QString());
        ICoreRegServer::install(&m_RegServer);
    }

    void cleanup() { ICoreRegServer::install(nullptr); }

    void debugText_data()
    {
        QTest::addColumn<QNetworkProxy>("proxy");
        QTest::addColumn<QString>("text");
        QTest::newRow("host and port") << QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("h"), 8080)
                                       << "QNetworkProxy(Type=HttpProxy h:8080)";
        QTest::newRow("no proxy") << QNetworkProxy(QNetworkProxy::NoProxy) << "QNetworkProxy(Type=NoProxy)";
        // Without a port the colon is left out too.
        QTest::newRow("host without port") << QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("s"))
                                           << "QNetworkProxy(Type=Socks5Proxy s)";
        // The proxy carries a user name and password, and neither may appear in text that goes to
        // the log.
        QTest::newRow("credentials stay out")
            << QNetworkProxy(QNetworkProxy::HttpCachingProxy, QStringLiteral("c"), 3128, QStringLiteral("u"),
                             QStringLiteral("pw"))
            << "QNetworkProxy(Type=HttpCachingProxy c:3128)";
    }

    void debugText()
    {
        QFETCH(QNetworkProxy, proxy);
        QFETCH(QString, text);
        QCOMPARE(CProxyText(proxy).toString(), text);
        CRecordingLog log;
        log.start();
        // Streaming into the log must give the same text as toString().
        ZQ_LOG << "proxy" << CProxyText(proxy);
        QVERIFY(log.contains(QStringLiteral("proxy ") + text));
        // Qt's own types end at 5; 6 is a further value with a name, and a number without one
        // gives "Unknown" instead of failing.
        QCOMPARE(CProxyText::typeName(6), QStringLiteral("PacProxy"));
        QCOMPARE(CProxyText::typeName(42), QStringLiteral("Unknown"));
    }

    void storedPerHostAndPortEncrypted()
    {
        const QNetworkProxy proxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.local"), 8080);
        // Moves past the minimum interval between connection checks, so that the check started by
        // setCredentials() is not held back.
        m_Clock.advance(CNetworkState::MinCheckIntervalMs);
        const int pings = m_RegServer.m_Pings;
        CProxyCredentials::setCredentials(proxy, QStringLiteral("bob"), QStringLiteral("first"));
        // The second call for the same host and port replaces the first, so "s3cret" is found
        // below and the map holds two entries, not three.
        CProxyCredentials::setCredentials(proxy, QStringLiteral("bob"), QStringLiteral("s3cret"));
        CProxyCredentials::setCredentials(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("other"), 8080),
                                          QStringLiteral("eve"), QStringLiteral("x"));

        const QAuthenticator found = CProxyCredentials::getAuthenticator(proxy);
        QCOMPARE(found.user(), QStringLiteral("bob"));
        QCOMPARE(found.password(), QStringLiteral("s3cret"));
        // The same host on port 8081 is a different key and has no entry.
        QVERIFY(CProxyCredentials::getAuthenticator(
                    QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.local"), 8081))
                    .isNull());
        QCOMPARE(CProxyCredentials::read().size(), 2);

        // The outer Base64 is removed first; searching the encoded text would find neither name
        // nor password even if they were unencrypted.
        const QByteArray raw = QByteArray::fromBase64(stored().toLatin1());
        QVERIFY(!raw.isEmpty());
        QVERIFY(!raw.contains("bob"));
        QVERIFY(!raw.contains(QStringLiteral("s3cret").toUtf8()));
        // Looks for the password as UTF-16, the form in which QDataStream writes a QString: a zero
        // byte stands between the letters. The length is given because the literal contains zero
        // bytes.
        QVERIFY(!raw.contains(QByteArray("s\0003\000c", 5)));
        // The connection is tried again at once.
        QTRY_VERIFY_WITH_TIMEOUT(m_RegServer.m_Pings > pings, 10000);

        // A user name without password is nothing to answer with; empty
        // credentials forget the proxy.
        CProxyCredentials::setCredentials(proxy, QStringLiteral("bob"), QString());
        QVERIFY(CProxyCredentials::getAuthenticator(proxy).isNull());
        CProxyCredentials::setCredentials(proxy, QString(), QString());
        // Of the two entries, the one for the host "other" remains.
        QCOMPARE(CProxyCredentials::read().size(), 1);
    }

    void unreadableValueIsCleared_data()
    {
        QTest::addColumn<QString>("value");
        // The rows fail one stage later each time: at the decoding, at the decryption, and at
        // reading the map from the decrypted bytes.
        QTest::newRow("not Base64") << "this is *not* Base64!";
        QTest::newRow("not encrypted") << QString::fromLatin1(QByteArray("plain text, no cipher").toBase64());
        QTest::newRow("encrypted, not a map") << QString::fromLatin1([] {
            QByteArray encrypted;
            // Encrypted correctly, so the failure can come only from the content, which does not
            // form a map.
            CStaticMasterCrypter().encrypt(QByteArray("\xff\xff\xff\xf0garbage"), encrypted);
            return encrypted.toBase64();
        }());
    }

    void unreadableValueIsCleared()
    {
        QFETCH(QString, value);
        QVERIFY(sSettings()->setSetting(SettingID::ProxyCredentials, value));
        CRecordingLog log;
        log.start();
        QVERIFY(CProxyCredentials::read().isEmpty());
        QVERIFY(log.contains(QStringLiteral("[Critical]")));
        QCOMPARE(log.count(QStringLiteral("Failed to decrypt proxy credentials")), 1);
        // The first failed read empties the setting. The second therefore finds nothing to
        // decrypt, and the count of log entries stays at 1.
        QVERIFY(stored().isEmpty());
        QVERIFY(CProxyCredentials::read().isEmpty());
        QCOMPARE(log.count(QStringLiteral("Failed to decrypt proxy credentials")), 1);
    }

    void oldFormIsReadAndReplacedAtTheNextChange()
    {
        CProxyCredentials::Map old;
        old.insert(qMakePair(QStringLiteral("proxy.local"), quint16(8080)),
                   qMakePair(QStringLiteral("bob"), QStringLiteral("pw")));
        QVERIFY(sSettings()->setSetting(SettingID::ProxyCredentials, storeOldForm(old)));
        // Reading alone gives back the old entries in full.
        QCOMPARE(CProxyCredentials::read(), old);

        const QNetworkProxy other(QNetworkProxy::HttpProxy, QStringLiteral("other"), 3128);
        // Changing one entry writes the whole map anew, including the entry that came from the old
        // form.
        CProxyCredentials::setCredentials(other, QStringLiteral("eve"), QStringLiteral("x"));
        QByteArray plain;
        // The old crypter no longer opens the value, which shows that the form has changed, while
        // read() still returns both entries.
        QVERIFY(!CStaticMasterCrypter().decrypt(QByteArray::fromBase64(stored().toLatin1()), plain));
        const CProxyCredentials::Map now = CProxyCredentials::read();
        QCOMPARE(now.size(), 2);
        QCOMPARE(now.value(qMakePair(QStringLiteral("proxy.local"), quint16(8080))).second, QStringLiteral("pw"));
    }

    void answersTheProxy()
    {
        CScriptedProxy office("bob", "pw");
        // The count adds up over the whole test, so the expected values below are 1, 2 and 3.
        QSignalSpy asked(sSwitchBoard(), &CSwitchBoard::doProxyAuthenticationRequired);
        CRecordingLog log;
        log.start();

        // Nothing stored: the GUI is asked once and the request fails.
        QCOMPARE(fetchThrough(office.proxy()), QNetworkReply::ProxyAuthenticationRequiredError);
        // Waited for, as the signal may arrive after the request has already failed.
        QTRY_COMPARE_WITH_TIMEOUT(asked.count(), 1, 10000);
        QCOMPARE(asked.first().at(0).value<QNetworkProxy>().port(), office.serverPort());
        // The realm from the proxy's Proxy-Authenticate header, which tells the user where the
        // login belongs.
        QCOMPARE(asked.first().at(1).toString(), QStringLiteral("office"));
        QVERIFY(log.contains(QStringLiteral("requesting proxy credentials QNetworkProxy(Type=HttpProxy 127.0.0.1:")));
        // With nothing stored, no login was attempted at all.
        QVERIFY(office.authorizations.isEmpty());

        // What the user entered answers the next request.
        CProxyCredentials::setCredentials(office.proxy(), QStringLiteral("bob"), QStringLiteral("pw"));
        QCOMPARE(fetchThrough(office.proxy()), QNetworkReply::NoError);

        // The same host on another port has none.
        CScriptedProxy annex("bob", "pw");
        QCOMPARE(fetchThrough(annex.proxy()), QNetworkReply::ProxyAuthenticationRequiredError);
        QTRY_COMPARE_WITH_TIMEOUT(asked.count(), 2, 10000);
        QVERIFY(annex.authorizations.isEmpty());

        // Refused credentials are offered once, then the GUI is asked again.
        CProxyCredentials::setCredentials(annex.proxy(), QStringLiteral("bob"), QStringLiteral("wrong"));
        QCOMPARE(fetchThrough(annex.proxy()), QNetworkReply::ProxyAuthenticationRequiredError);
        QTRY_COMPARE_WITH_TIMEOUT(asked.count(), 3, 10000);
        // The refused login was sent once. Offering it again after each 407 would keep the request
        // going round.
        QCOMPARE(annex.authorizations.size(), 1);
        QVERIFY(log.contains(QStringLiteral("wrong proxy credentials supplied")));
        // The password is itself "wrong", a word the message above contains. The closing quote
        // tells them apart, since Qt's debug output puts strings in quotes.
        QVERIFY(!log.contains(QStringLiteral("wrong\"")));
        // Leaves time for a surplus signal to show up before the final count.
        QTest::qWait(100);
        QCOMPARE(asked.count(), 3);
    }

    void nullAuthenticatorIsAnAssertion()
    {
        QNetworkAccessManager manager;
        CProxyCredentials credentials(&manager);
        // Records the failed assertion so that the test can go on and compare the asserted
        // expression.
        CAssertSpy spy;
        credentials.onProxyAuthenticationRequired(QNetworkProxy(), nullptr);
        QCOMPARE(spy.expressions(), QStringList { QStringLiteral("authenticator") });
    }

private:
    // Counts the pings by which storedPerHostAndPortEncrypted sees that the connection is tried
    // again.
    CFakeRegServer m_RegServer;
    CManualClock m_Clock;
};

ZQ_TEST_MAIN(CProxyCredentialsTest)
#include "CProxyCredentialsTest.moc"
