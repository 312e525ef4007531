#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "CRecordingLog.h"
#include "CScriptedHttpServer.h"
#include "CTestEnvironment.h"
#include "IniFile/CIniFileSettings.h"
#include "core/CSwitchBoard.h"
#include "kernel/CSettings.h"
#include "transfer/CHttpProtocol.h"
#include "transfer/CProtocolTransferStep.h"
#include "transfer/CServerTrustStore.h"

using Response = CScriptedHttpServer::Response;

namespace {

// A GET whose error() sends it again.
class CGetStep : public CProtocolTransferStep
{
public:
    using CProtocolTransferStep::CProtocolTransferStep;

protected:
    void start() override { m_Http->get(); }
};

// One operation: GET the first path, retrying within the budget.
class CTestProtocol : public CHttpProtocol
{
public:
    static constexpr int GetOperation = 1;

    CTestProtocol()
    {
        auto *step = new CGetStep(m_Http, m_OperationData.get(), 0, &m_StateMachine);
        step->addTransition(step, &CProtocolTransferStep::succeeded, m_SuccessState);
        step->addTransition(step, &CProtocolTransferStep::error, step);
        step->addTransition(step, &CProtocolTransferStep::fatal, m_FailureState);
        registerOperation(GetOperation, step);
    }

    CTransferUrl requestUrl() const { return m_Http->getRequestUrl(); }

    bool get(const CTransferUrl &url, int operation = GetOperation)
    {
        return startOperation(nullptr, url, url.getPath(), CTransferPath(), operation);
    }
};

// One request of the given verb; a fatal() or error() ends the operation.
class CVerbStep : public CProtocolTransferStep
{
public:
    CVerbStep(const QString &verb, std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, QState *parent)
        : CProtocolTransferStep(std::move(http), data, 0, parent)
        , m_Verb(verb)
    {
    }

protected:
    void start() override
    {
        if (m_Verb == QLatin1String("PUT")) {
            m_Http->put(QByteArray("encrypted blob"));
        } else if (m_Verb == QLatin1String("MOVE")) {
            CTransferUrl destination = m_Http->getRequestUrl();
            destination.setPath(CTransferPath(QStringLiteral("/moved/here")));
            m_Http->move(destination);
        } else if (m_Verb == QLatin1String("DELETE")) {
            m_Http->del();
        } else if (m_Verb == QLatin1String("MKCOL")) {
            m_Http->mkcol();
        } else if (m_Verb == QLatin1String("PROPFIND")) {
            m_Http->propfind();
        } else {
            m_Http->get();
        }
    }

private:
    QString m_Verb;
};

class CVerbProtocol : public CHttpProtocol
{
public:
    explicit CVerbProtocol(const QString &verb)
    {
        auto *step = new CVerbStep(verb, m_Http, m_OperationData.get(), &m_StateMachine);
        step->addTransition(step, &CProtocolTransferStep::succeeded, m_SuccessState);
        step->addTransition(step, &CProtocolTransferStep::error, m_FailureState);
        step->addTransition(step, &CProtocolTransferStep::fatal, m_FailureState);
        registerOperation(1, step);
    }

    bool run(const CTransferUrl &url) { return startOperation(nullptr, url, url.getPath(), CTransferPath(), 1); }
};

Response redirectTo(const QByteArray &target)
{
    return Response(302).withHeader("Location", target);
}

} // namespace

class CHttpProtocolTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_Dir;
    CScriptedHttpServer m_Server;

    CTransferUrl url(const QString &path) const { return CTransferUrl(m_Server.baseUrl() + path); }

    // Runs a GET of the path and gives whether it failed.
    bool runGet(CTestProtocol &protocol, const CTransferUrl &target)
    {
        QSignalSpy finished(&protocol, &CHttpProtocol::requestFinished);
        if (!protocol.get(target))
            return true;
        if (!finished.wait(60000) && finished.isEmpty())
            return true;
        return finished.first().first().toBool();
    }

private slots:
    void initTestCase()
    {
        CSwitchBoard::registerMetaTypes();
        QVERIFY(m_Dir.isValid());
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        QVERIFY(m_Server.start());
    }

    void init()
    {
        m_Server.clearRequests();
        m_Server.setHandler(nullptr);
    }

    void retryBudget_data()
    {
        QTest::addColumn<int>("conflicts");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<int>("requests");
        QTest::newRow("three conflicts") << 3 << false << 4;
        QTest::newRow("four conflicts") << 4 << true << 4;
        QTest::newRow("server error is fatal at once") << -1 << true << 1;
    }

    void retryBudget()
    {
        QFETCH(int, conflicts);
        QFETCH(bool, failed);
        QFETCH(int, requests);
        if (conflicts < 0) {
            m_Server.enqueue(Response(500));
        } else {
            for (int i = 0; i < conflicts; ++i)
                m_Server.enqueue(Response(409));
        }
        m_Server.setFallback(Response(200, "done"));
        CTestProtocol protocol;
        QCOMPARE(runGet(protocol, url(QStringLiteral("/a/b"))), failed);
        QCOMPARE(m_Server.requestCount(), requests);
        QCOMPARE(protocol.getResults(ATransfer::eGetBlob).size(), requests);
        QCOMPARE(protocol.getResults(ATransfer::eGetBlob).last().getJob(), ATransfer::eGetBlob);
        if (!failed)
            QCOMPARE(protocol.getReplyData(), QByteArray("done"));
    }

    void redirects_data()
    {
        QTest::addColumn<QByteArrayList>("targets");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QByteArray>("lastPath");
        QTest::addColumn<QString>("logged");
        const QByteArray base = QStringLiteral("http://127.0.0.1:%1").arg(m_Server.port()).toUtf8();
        QTest::newRow("once") << QByteArrayList { base + "/a/c" } << false << QByteArray("/a/c") << QString();
        QTest::newRow("twice") << QByteArrayList { base + "/a/c", base + "/a/d" } << false << QByteArray("/a/d")
                               << QString();
        // The third redirect is not followed.
        QTest::newRow("three times") << QByteArrayList { base + "/a/c", base + "/a/d", base + "/a/e" } << true
                                     << QByteArray("/a/d") << QString();
        QTest::newRow("relative") << QByteArrayList { "c" } << false << QByteArray("/a/c") << QString();
        QTest::newRow("incompatible") << QByteArrayList { base + "/x/y/z" } << true << QByteArray("/a/b")
                                      << "invalid incompatible url";
        QTest::newRow("same last segment") << QByteArrayList { base + "/x/y/b" } << false
                                           << QByteArray("/x/y/b") << QString();
        QTest::newRow("no target") << QByteArrayList { QByteArray() } << true << QByteArray("/a/b") << QString();
        QTest::newRow("invalid target") << QByteArrayList { "http://[::1" } << true << QByteArray("/a/b")
                                        << QString();
    }

    void redirects()
    {
        QFETCH(QByteArrayList, targets);
        QFETCH(bool, failed);
        QFETCH(QByteArray, lastPath);
        QFETCH(QString, logged);
        for (const QByteArray &target : targets)
            m_Server.enqueue(target.isEmpty() ? Response(302) : redirectTo(target));
        m_Server.setFallback(Response(200, "done"));
        CRecordingLog log;
        log.start();
        CTestProtocol protocol;
        QCOMPARE(runGet(protocol, url(QStringLiteral("/a/b"))), failed);
        QCOMPARE(m_Server.lastRequest().path(), lastPath);
        if (!logged.isEmpty())
            QVERIFY(log.contains(logged));
    }

    // A server's answer never opens anything but http and https, and only a
    // GET leaves the origin it was sent to.
    void redirectTargets_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("followed");
        const QStringList verbs { "GET", "PUT", "MOVE", "DELETE", "MKCOL", "PROPFIND" };
        for (const QString &verb : verbs) {
            const QByteArray name = verb.toLatin1();
            QTest::newRow(QByteArray(name + " to file").constData()) << verb << "file" << false;
            QTest::newRow(QByteArray(name + " to ftp").constData()) << verb << "ftp" << false;
            QTest::newRow(QByteArray(name + " to data").constData()) << verb << "data" << false;
            QTest::newRow(QByteArray(name + " to a custom scheme").constData()) << verb << "custom" << false;
            QTest::newRow(QByteArray(name + " within its origin").constData()) << verb << "same" << true;
            QTest::newRow(QByteArray(name + " to another origin").constData()) << verb << "other" << (verb == QLatin1String("GET"));
        }
    }

    void redirectTargets()
    {
        QFETCH(QString, verb);
        QFETCH(QString, target);
        QFETCH(bool, followed);
        const bool collection = verb == QLatin1String("MKCOL");
        const QString tail = collection ? QStringLiteral("b/") : QStringLiteral("b");
        // A user file where a redirect would put or read the blob.
        const QString victimFolder = m_Dir.filePath(QStringLiteral("home/user/files"));
        QVERIFY(QDir().mkpath(victimFolder));
        QFile victim(victimFolder + QStringLiteral("/b"));
        QVERIFY(victim.open(QIODevice::WriteOnly | QIODevice::Truncate));
        victim.write("precious");
        victim.close();

        CScriptedHttpServer other;
        QVERIFY(other.start());
        other.setFallback(Response(200, "elsewhere"));
        QByteArray location;
        if (target == QLatin1String("file"))
            location = QUrl::fromLocalFile(victimFolder + QLatin1Char('/') + tail).toEncoded();
        else if (target == QLatin1String("ftp"))
            location = "ftp://eve:secret@127.0.0.1/x/" + tail.toLatin1();
        else if (target == QLatin1String("data"))
            location = "data:text/plain,b";
        else if (target == QLatin1String("custom"))
            location = "korva://127.0.0.1/x/" + tail.toLatin1();
        else if (target == QLatin1String("same"))
            location = (m_Server.baseUrl() + QStringLiteral("/a/c/") + tail).toUtf8();
        else
            location = other.baseUrl().replace(QStringLiteral("://"), QStringLiteral("://eve:secret@")).toUtf8()
                     + "/a/" + tail.toLatin1();
        m_Server.enqueue(redirectTo(location));
        m_Server.setFallback(Response(collection ? 201 : 200, "done"));

        CRecordingLog log;
        log.start();
        CVerbProtocol protocol(verb);
        QSignalSpy finished(&protocol, &CHttpProtocol::requestFinished);
        QVERIFY(protocol.run(url(QStringLiteral("/a/") + tail)));
        QVERIFY(finished.wait(60000) || !finished.isEmpty());
        QCOMPARE(finished.first().first().toBool(), !followed);

        QVERIFY(victim.open(QIODevice::ReadOnly));
        QCOMPARE(victim.readAll(), QByteArray("precious"));
        QVERIFY(protocol.getReplyData() != QByteArray("precious"));
        const int toOther = target == QLatin1String("other") ? 1 : 0;
        QCOMPARE(other.requestCount(), followed ? toOther : 0);
        QCOMPARE(m_Server.requestCount(), followed && !toOther ? 2 : 1);
        if (!followed) {
            const QString text = protocol.getResults(ATransfer::eGetBlob).last().getHttpStatus().errorText;
            QVERIFY2(text.contains(QStringLiteral("redirect to")) && text.contains(QStringLiteral("refused")),
                     qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("secret")), qPrintable(text));
            QVERIFY(protocol.getResults(ATransfer::eGetBlob).last().isError());
        }
    }

    void redirectKeepsTheKindOfServer()
    {
        m_Server.enqueue(redirectTo((m_Server.baseUrl() + QStringLiteral("/a/c")).toUtf8()));
        m_Server.setFallback(Response(200, "done"));
        CTestProtocol protocol;
        const CTransferUrl hostServer(QStringLiteral("zq2://127.0.0.1:%1/a/b").arg(m_Server.port()));
        QVERIFY(!runGet(protocol, hostServer));
        QCOMPARE(protocol.requestUrl().getType(), CTransferUrl::eZQ2);
        QCOMPARE(protocol.requestUrl().getUrl().path(), QStringLiteral("/a/c"));
    }

    void redirectToAnotherServerLeavesTheCredentials()
    {
        CScriptedHttpServer other;
        QVERIFY(other.start());
        other.setFallback(Response(401).withHeader("WWW-Authenticate", "Basic realm=\"x\""));
        const CTransferUrl first(m_Server.baseUrl().replace(QStringLiteral("://"), QStringLiteral("://anna:pw@"))
                                 + QStringLiteral("/a/b"));
        CServerTrustStore::acceptPlainHttp(first.getUrl());
        CServerTrustStore::acceptPlainHttp(QUrl(other.baseUrl()));
        m_Server.setFallback(redirectTo((other.baseUrl() + QStringLiteral("/a/b")).toUtf8()));
        CTestProtocol protocol;
        QVERIFY(runGet(protocol, first));
        QVERIFY(other.requestCount() >= 1);
        for (const CScriptedHttpServer::Request &request : other.requests())
            QVERIFY(!request.hasHeader("Authorization"));
        CServerTrustStore::forgetPlainHttp(first.getUrl());
        CServerTrustStore::forgetPlainHttp(QUrl(other.baseUrl()));
    }

    void redirectFromHttpsToHttpIsRefused()
    {
        QSslCertificate certificate;
        QSslKey key;
        QVERIFY2(CScriptedHttpServer::makeCertificate(m_Dir.path(), QStringLiteral("tls"), true, &certificate, &key),
                 "openssl req could not make a certificate");
        CScriptedHttpServer secure;
        secure.enableTls(certificate, key);
        QVERIFY(secure.start());
        CServerTrustStore::trustCertificate(QStringLiteral("127.0.0.1"), secure.port(), certificate);
        secure.setFallback(redirectTo((m_Server.baseUrl() + QStringLiteral("/a/b")).toUtf8()));
        CRecordingLog log;
        log.start();
        CTestProtocol protocol;
        QVERIFY(runGet(protocol, CTransferUrl(secure.baseUrl() + QStringLiteral("/a/b"))));
        QCOMPARE(secure.requestCount(), 1);
        QCOMPARE(m_Server.requestCount(), 0);
        QVERIFY(log.contains(QStringLiteral("redirect from https to http refused")));
        CServerTrustStore::forgetCertificate(QStringLiteral("127.0.0.1"), secure.port());
    }

    void nextOperationStartsFromTheFinishedSlot()
    {
        m_Server.setFallback(Response(200, "done"));
        CTestProtocol protocol;
        QList<bool> outcomes;
        connect(&protocol, &CHttpProtocol::requestFinished, this, [&](bool error) {
            outcomes.append(error);
            if (outcomes.size() == 1)
                QVERIFY(protocol.get(url(QStringLiteral("/second"))));
        });
        QVERIFY(protocol.get(url(QStringLiteral("/first"))));
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 2, 60000);
        QCOMPARE(outcomes, (QList<bool> { false, false }));
        QCOMPARE(m_Server.lastRequest().path(), QByteArray("/second"));
    }

    void misuseStartsNothing()
    {
        m_Server.setFallback(Response(200, "done"));
        CTestProtocol protocol;
        CAssertSpy asserts;
        QVERIFY(!protocol.get(url(QStringLiteral("/x")), 99));
        QVERIFY(asserts.contains(QStringLiteral("initialStep")));
        QSignalSpy finished(&protocol, &CHttpProtocol::requestFinished);
        QVERIFY(protocol.get(url(QStringLiteral("/x"))));
        QVERIFY(!protocol.get(url(QStringLiteral("/y"))));
        QVERIFY(asserts.contains(QStringLiteral("!m_StateMachine.isRunning()")));
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(m_Server.requestCount(), 1);
    }
};

ZQ_TEST_MAIN(CHttpProtocolTest)
#include "CHttpProtocolTest.moc"
