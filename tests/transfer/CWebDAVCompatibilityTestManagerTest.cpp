#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "CApacheDavServer.h"
#include "CLighttpdDavServer.h"
#include "CNginxDavServer.h"
#include "CRcloneDavServer.h"
#include "CRecordingLog.h"
#include "CScriptedHttpServer.h"
#include "CTestEnvironment.h"
#include "IniFile/CIniFileSettings.h"
#include "core/CSwitchBoard.h"
#include "cryptography/CHash.h"
#include "kernel/CSettings.h"
#include "transfer/CServerTrustStore.h"
#include "transfer/CWebDAVCompatibilityTest.h"
#include "transfer/CWebDAVCompatibilityTestManager.h"
#include "transfer/CWebDavTestStage.h"

using Request = CScriptedHttpServer::Request;
using Response = CScriptedHttpServer::Response;

namespace {

const QString Device = QStringLiteral("laptop");

// An in-memory WebDAV server with switches for the faults of real ones.
struct CFakeDav
{
    QMap<QByteArray, QByteArray> files;
    QSet<QByteArray> folders { "/", "/dav/" };
    bool secondMkcolCreated = false; // MKCOL of an existing collection: 201
    bool moveOverwrites = false;     // MOVE "Overwrite: F" onto a file: 204
    bool headWithoutLength = false;
    bool ignoresRange = false;
    QByteArray redirectMethod;       // answer this method with 302

    Response operator()(const Request &request)
    {
        const QByteArray path = request.path();
        if (request.method == redirectMethod)
            return Response(302).withHeader("Location", "http://127.0.0.1:1/elsewhere");
        if (request.method == "MKCOL") {
            if (folders.contains(path))
                return Response(secondMkcolCreated ? 201 : 405);
            folders.insert(path);
            return Response(201);
        }
        if (request.method == "PROPFIND")
            return folders.contains(path) || files.contains(path) ? Response(207, "<multistatus xmlns=\"DAV:\"/>")
                                                                  : Response(404);
        if (request.method == "PUT") {
            const bool existed = files.contains(path);
            files.insert(path, request.body);
            return Response(existed ? 204 : 201);
        }
        if (request.method == "MOVE") {
            const QByteArray destination = QUrl(QString::fromUtf8(request.header("Destination"))).path().toUtf8();
            if (!files.contains(path))
                return Response(404);
            const bool existed = files.contains(destination);
            if (existed && !moveOverwrites)
                return Response(412);
            files.insert(destination, files.take(path));
            return Response(existed ? 204 : 201);
        }
        if (request.method == "HEAD" || request.method == "GET") {
            if (!files.contains(path))
                return Response(404);
            const QByteArray content = files.value(path);
            if (request.method == "HEAD") {
                Response response(200);
                response.noLength = headWithoutLength;
                if (!headWithoutLength)
                    response.withHeader("Content-Length", QByteArray::number(content.size()));
                return response;
            }
            if (request.hasHeader("Range") && !ignoresRange)
                return Response(206, content.left(16)).withHeader("Content-Range", "bytes 0-15/32");
            return Response(200, content);
        }
        if (request.method == "DELETE") {
            bool found = files.remove(path) > 0;
            for (auto it = folders.begin(); it != folders.end();) {
                if (it->startsWith(path)) {
                    it = folders.erase(it);
                    found = true;
                } else {
                    ++it;
                }
            }
            for (const QByteArray &file : files.keys()) {
                if (file.startsWith(path))
                    files.remove(file);
            }
            return Response(found ? 204 : 404);
        }
        return Response(405);
    }
};

int countRequests(const QList<Request> &requests, const QByteArray &method, const QByteArray &pathEnd)
{
    int count = 0;
    for (const Request &request : requests)
        count += request.method == method && request.path().endsWith(pathEnd) ? 1 : 0;
    return count;
}

} // namespace

class CWebDAVCompatibilityTestManagerTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_Dir;
    CScriptedHttpServer m_Scripted;

    QUrl scriptedUrl() const
    {
        return QUrl(QStringLiteral("http://anna:secret-pw@127.0.0.1:%1/dav/").arg(m_Scripted.port()));
    }

    // Runs one test and gives its verdict, or nothing when it never ended.
    static QVariant runToEnd(CWebDAVCompatibilityTestManager &manager, const QUrl &url)
    {
        QSignalSpy finished(&manager, &CWebDAVCompatibilityTestManager::finished);
        manager.onStartTests({ url });
        if (!finished.wait(240000) && finished.isEmpty())
            return QVariant();
        return finished.first().first();
    }

private slots:
    void initTestCase()
    {
        CSwitchBoard::registerMetaTypes();
        QVERIFY(m_Dir.isValid());
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        QVERIFY(m_Scripted.start());
        CServerTrustStore::acceptPlainHttp(scriptedUrl());
    }

    void workingFolderName_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("text");
        QTest::newRow("with port") << "http://h.example:8080/dav/" << "h.example:8080_http_anna_laptop";
        QTest::newRow("without port") << "https://h.example/dav/" << "h.example_https_anna_laptop";
    }

    void workingFolderName()
    {
        QFETCH(QString, url);
        QFETCH(QString, text);
        QCOMPARE(CWebDAVCompatibilityTest::testFolderName(QUrl(url), QStringLiteral("anna"), Device),
                 QString::fromLatin1(CHash::md5(text.toUtf8()).toHex()) + QLatin1Char('/'));
    }

    void apacheIsCompatible()
    {
        CApacheDavServer apache;
        if (!apache.isInstalled())
            QSKIP("apache2 is not installed: scripts/deps.sh installs it");
        QVERIFY2(apache.start(), qPrintable(apache.errorText()));
        CServerTrustStore::acceptPlainHttp(QUrl(apache.baseUrl()));
        CRecordingLog log;
        log.start();
        CWebDAVCompatibilityTestManager manager(Device);
        QSignalSpy progress(&manager, &CWebDAVCompatibilityTestManager::progress);
        QSignalSpy failed(&manager, &CWebDAVCompatibilityTestManager::doTestFailed);
        QSignalSpy done(&manager, &CWebDAVCompatibilityTestManager::doTestFinished);
        QCOMPARE(runToEnd(manager, QUrl(apache.shareUrl())), QVariant(true));
        QCOMPARE(manager.getMaximum(), 27);
        QList<int> values;
        for (const QList<QVariant> &signal : progress)
            values.append(signal.first().toInt());
        QList<int> expected;
        for (int i = 1; i <= 27; ++i)
            expected.append(i);
        QCOMPARE(values, expected);
        QCOMPARE(done.size(), 1);
        QCOMPARE(failed.size(), 0);

        const QString folder = QString::fromLatin1(
            CHash::md5(QStringLiteral("127.0.0.1:%1_http_%2_%3").arg(apache.port()).arg(apache.user(), Device).toUtf8())
                .toHex());
        // Apache logs the line of a request after its reply; the first try of
        // a request without credentials is answered 401 and counts apart.
        QStringList requests;
        const QRegularExpression challenged(QStringLiteral("^(?!.* 401 range=)"));
        QTRY_VERIFY_WITH_TIMEOUT((requests = apache.requestLog().filter(challenged)).size() == 27, 30000);
        for (const QString &request : requests) {
            QVERIFY2(request.contains(QStringLiteral(" /dav/.korvalink/") + folder + QLatin1Char('/'))
                         || request.startsWith(QLatin1String("MKCOL /dav/.korvalink/ ")),
                     qPrintable(request));
        }
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains(apache.password()), qPrintable(line));
    }

    // The verdict each server earns, as found with the Debian 12 packages.
    void otherServersRunToTheEnd_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("compatible");
        QTest::addColumn<QString>("failedStep");
        QTest::newRow("lighttpd") << "lighttpd" << true << QString();
        // nginx answers a MOVE to a free name with 204 instead of 201.
        QTest::newRow("nginx") << "nginx" << false << "TestStage_Test8";
        // rclone answers a second MKCOL of a collection with 201: every step
        // passes, the verdict fails.
        QTest::newRow("rclone") << "rclone" << false << QString();
    }

    void otherServersRunToTheEnd()
    {
        QFETCH(QString, kind);
        QFETCH(bool, compatible);
        QFETCH(QString, failedStep);
        std::unique_ptr<CDavTestServer> server;
        if (kind == QLatin1String("lighttpd"))
            server = std::make_unique<CLighttpdDavServer>();
        else if (kind == QLatin1String("nginx"))
            server = std::make_unique<CNginxDavServer>();
        else
            server = std::make_unique<CRcloneDavServer>();
        if (!server->isInstalled())
            QSKIP(qPrintable(kind + QStringLiteral(" is not installed: scripts/deps.sh installs it")));
        QVERIFY2(server->start(), qPrintable(server->errorText()));
        CServerTrustStore::acceptPlainHttp(QUrl(server->baseUrl()));
        CRecordingLog log;
        log.start();
        CWebDAVCompatibilityTestManager manager(Device);
        QSignalSpy done(&manager, &CWebDAVCompatibilityTestManager::doTestFinished);
        const QVariant verdict = runToEnd(manager, QUrl(server->shareUrl()));
        QVERIFY2(verdict.isValid(), "the test never ended");
        QVERIFY2(verdict.toBool() == compatible, qPrintable(log.lines().join('\n')));
        QCOMPARE(done.size(), 1);
        if (!failedStep.isEmpty())
            QVERIFY2(log.contains(QStringLiteral("127.0.0.1 ") + failedStep), qPrintable(log.lines().join('\n')));
        if (!compatible) {
            QVERIFY(log.contains(QStringLiteral("Server incompatible!")));
            QVERIFY(log.contains(QStringLiteral("127.0.0.1")));
        }
    }

    void faultyServersFail_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("failedSteps");
        QTest::newRow("compliant") << QString() << QStringList();
        QTest::newRow("second MKCOL created") << "mkcol" << QStringList();
        QTest::newRow("MOVE overwrites") << "move" << QStringList { "TestStage_Test9" };
        QTest::newRow("no length, no range") << "check" << QStringList();
        QTest::newRow("redirected PROPFIND") << "redirect" << QStringList();
    }

    void faultyServersFail()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, failedSteps);
        CFakeDav dav;
        dav.secondMkcolCreated = fault == QLatin1String("mkcol");
        dav.moveOverwrites = fault == QLatin1String("move");
        dav.headWithoutLength = dav.ignoresRange = fault == QLatin1String("check");
        if (fault == QLatin1String("redirect"))
            dav.redirectMethod = "PROPFIND";
        m_Scripted.clearRequests();
        m_Scripted.setHandler([&dav](const Request &request) { return dav(request); });
        CRecordingLog log;
        log.start();
        CWebDAVCompatibilityTestManager manager(Device);
        QSignalSpy failed(&manager, &CWebDAVCompatibilityTestManager::doTestFailed);
        QSignalSpy done(&manager, &CWebDAVCompatibilityTestManager::doTestFinished);
        const bool compatible = fault.isEmpty();
        QCOMPARE(runToEnd(manager, scriptedUrl()), QVariant(compatible));
        m_Scripted.setHandler(nullptr);
        QCOMPARE(done.size(), 1);
        QCOMPARE(failed.size(), compatible ? 0 : 1);
        QCOMPARE(log.contains(QStringLiteral("Server incompatible!")), !compatible);
        QCOMPARE(log.contains(QStringLiteral("Failed!")), !compatible);
        const QList<Request> requests = m_Scripted.requests();
        for (const Request &request : requests)
            QVERIFY(!request.target.contains("secret-pw"));
        for (const QString &step : failedSteps)
            QVERIFY2(log.contains(step), qPrintable(log.lines().join('\n')));
        if (fault == QLatin1String("check")) {
            // Every step passed: none is logged as failed.
            QVERIFY(!log.contains(QStringLiteral("TestStage_")));
        }
        if (fault == QLatin1String("move")) {
            // Two restarts from the first cleanup, then the cleanup after.
            QCOMPARE(countRequests(requests, "MOVE", "1569766deb602efe4166623aeafb0738") / 1, 0);
            QCOMPARE(countRequests(requests, "DELETE", "60ca9306988b4de5ae4bb263c60a051e/"), 4);
            QCOMPARE(countRequests(requests, "MOVE", "599e5aa77d4f1e6df2ca3fce84c7b1fa"), 3);
        }
        if (fault == QLatin1String("redirect")) {
            // Not followed: the redirect target was never asked.
            for (const Request &request : requests)
                QVERIFY(!request.path().contains("elsewhere"));
        }
    }

    void redirectedStepKeepsNoStatus()
    {
        CFakeDav dav;
        dav.redirectMethod = "HEAD";
        m_Scripted.setHandler([&dav](const Request &request) { return dav(request); });
        CWebDAVCompatibilityTest test(scriptedUrl().adjusted(QUrl::RemoveUserInfo), QStringLiteral("anna"),
                                      QStringLiteral("secret-pw"), Device);
        QSignalSpy failed(&test, &CWebDAVCompatibilityTest::testFailed);
        CRecordingLog log;
        log.start();
        test.startTest();
        QVERIFY(failed.wait(120000));
        m_Scripted.setHandler(nullptr);
        CWebDavTestStep *head = test.decidingSteps().test10;
        QVERIFY(head);
        QCOMPARE(head->testResult().status, -1);
        QVERIFY(!test.result());
        QVERIFY(!log.contains(QStringLiteral("TestStage_Test10")));
    }

    void refusedCredentialsFailWithTheStatus()
    {
        m_Scripted.clearRequests();
        m_Scripted.setFallback(Response(403, "forbidden"));
        CRecordingLog log;
        log.start();
        CWebDAVCompatibilityTestManager manager(Device);
        QCOMPARE(runToEnd(manager, scriptedUrl()), QVariant(false));
        m_Scripted.setFallback(Response(404, "not found"));
        QVERIFY(log.contains(QStringLiteral("Status: 403")));
        // Each cleanup step is tried three times, then the run ends.
        QCOMPARE(m_Scripted.requestCount(), 3);
    }

    void abortStopsEverything()
    {
        m_Scripted.clearRequests();
        Response stall;
        stall.stall = true;
        m_Scripted.setFallback(stall);
        CWebDAVCompatibilityTestManager manager(Device);
        QSignalSpy finished(&manager, &CWebDAVCompatibilityTestManager::finished);
        QSignalSpy done(&manager, &CWebDAVCompatibilityTestManager::doTestFinished);
        QSignalSpy received(&m_Scripted, &CScriptedHttpServer::requestReceived);
        manager.onStartTests({ scriptedUrl() });
        QVERIFY(received.wait(30000));
        manager.onAbort();
        QCOMPARE(manager.getMaximum(), 0);
        QTest::qWait(300);
        QCOMPARE(finished.size(), 0);
        QCOMPARE(done.size(), 0);
        QCOMPARE(m_Scripted.requestCount(), 1);
        m_Scripted.setFallback(Response(404, "not found"));
    }

    void emptyListFinishesAtOnce()
    {
        CWebDAVCompatibilityTestManager manager(Device);
        QSignalSpy finished(&manager, &CWebDAVCompatibilityTestManager::finished);
        QSignalSpy done(&manager, &CWebDAVCompatibilityTestManager::doTestFinished);
        manager.onStartTests(QList<QUrl>());
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), true);
        QCOMPARE(done.size(), 0);
    }
};

ZQ_TEST_MAIN(CWebDAVCompatibilityTestManagerTest)
#include "CWebDAVCompatibilityTestManagerTest.moc"
