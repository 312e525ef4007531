#include <QBuffer>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "CApacheDavServer.h"
#include "CRecordingLog.h"
#include "CScriptedHttpServer.h"
#include "CTestEnvironment.h"
#include "IniFile/CIniFileSettings.h"
#include "core/CSwitchBoard.h"
#include "kernel/CSettings.h"
#include "transfer/CServerTrustStore.h"
#include "transfer/CWebDAV2.h"
#include "transfer/CWebDavSleepStage.h"

using Request = CScriptedHttpServer::Request;
using Response = CScriptedHttpServer::Response;

namespace {

// Waits for the end of the operation just started; true when it failed.
bool finishedWithError(CWebDAV2 &client)
{
    QSignalSpy finished(&client, &CHttpProtocol::requestFinished);
    if (!finished.wait(120000) && finished.isEmpty())
        return true;
    return finished.first().first().toBool();
}

QByteArray blob(int size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7);
    return bytes;
}

QByteArray propfindReply(const QByteArray &href, qint64 length = -1)
{
    QByteArray prop = length >= 0 ? "<D:getcontentlength>" + QByteArray::number(length) + "</D:getcontentlength>"
                                  : QByteArray("<D:resourcetype><D:collection/></D:resourcetype>");
    return "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>" + href
         + "</D:href><D:propstat><D:prop>" + prop
         + "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>";
}

int countRequests(const QList<Request> &requests, const QByteArray &method, const QByteArray &path = QByteArray())
{
    int count = 0;
    for (const Request &request : requests)
        count += request.method == method && (path.isEmpty() || request.path() == path) ? 1 : 0;
    return count;
}

} // namespace

// Every operation against Apache with mod_dav (over http and over https
// with a certificate trusted by fingerprint), and against scripted servers
// for the replies a real server does not give.
class CWebDAV2Test : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_Dir;
    CApacheDavServer m_Http { false };
    CApacheDavServer m_Https { true };
    CScriptedHttpServer m_Scripted;
    int m_SpaceCounter = 0;

    CApacheDavServer &server()
    {
        QFETCH_GLOBAL(bool, tls);
        return tls ? m_Https : m_Http;
    }

    CTransferUrl url(const QString &path)
    {
        return CTransferUrl(server().shareUrl().replace(QStringLiteral("http"), QStringLiteral("dav")) + path);
    }

    QString local(const QString &path) { return QDir(server().shareFolder()).filePath(path); }

    QByteArray readLocal(const QString &path)
    {
        QFile file(local(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QStringList entries(const QString &folder)
    {
        return QDir(local(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }

    // A fresh Space folder name, so the tests do not depend on each other.
    QString newSpace() { return QStringLiteral("s%1").arg(++m_SpaceCounter); }

    // The requests Apache logged for the Space folder, once there are as many
    // as expected: the server writes its log line after the reply.
    QStringList requestsFor(const QString &space, int expected)
    {
        const QString path = QStringLiteral(" /dav/") + space + QLatin1Char('/');
        QStringList lines;
        QDeadlineTimer deadline(30000);
        do {
            lines = server().requestLog().filter(path);
            if (lines.size() >= expected)
                break;
            QTest::qWait(20);
        } while (!deadline.hasExpired());
        return lines;
    }

    static int requestCount(const CWebDAV2 &client) { return client.getResults(ATransfer::eNoJob).size(); }

    CTransferUrl scripted(const QString &path) const
    {
        CTransferUrl result(QStringLiteral("dav://127.0.0.1:%1%2").arg(m_Scripted.port()).arg(path));
        return result;
    }

private slots:
    void initTestCase()
    {
        CSwitchBoard::registerMetaTypes();
        QVERIFY(m_Dir.isValid());
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        CWebDavSleepStage::setUnitMSecs(5);
        QVERIFY(m_Scripted.start());
        if (!m_Http.isInstalled())
            QSKIP("apache2 is not installed: scripts/deps.sh installs it");
        QVERIFY2(m_Http.start(), qPrintable(m_Http.errorText()));
        QVERIFY2(m_Https.start(), qPrintable(m_Https.errorText()));
        CServerTrustStore::acceptPlainHttp(QUrl(m_Http.baseUrl()));
        CServerTrustStore::trustCertificate(QStringLiteral("127.0.0.1"), m_Https.port(), m_Https.certificate());
    }

    void cleanupTestCase() { CWebDavSleepStage::setUnitMSecs(0); }

    void initTestCase_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }

    void createSpaceMakesTheLayoutOnce()
    {
        const QString space = newSpace();
        CWebDAV2 client;
        client.createSpace(url(space + QStringLiteral("/")));
        QVERIFY(!finishedWithError(client));
        QCOMPARE(entries(space), QStringList({ "data", "log" }));
        // A second call meets the existing Space folder (405).
        client.createSpace(url(space + QStringLiteral("/")));
        QVERIFY(finishedWithError(client));
        QCOMPARE(client.getStatus().httpStatus, 405);
    }

    void uploadBlobMovesIntoPlaceAndChecks_data()
    {
        QTest::addColumn<bool>("fromDevice");
        QTest::addColumn<int>("size");
        QTest::newRow("bytes") << false << 5000;
        QTest::newRow("device") << true << 5000;
        QTest::newRow("shorter than the header") << false << 20;
    }

    void uploadBlobMovesIntoPlaceAndChecks()
    {
        QFETCH(bool, fromDevice);
        QFETCH(int, size);
        const QString space = newSpace();
        QVERIFY(server().seed(space + QStringLiteral("/data/keep"), "x"));
        const QByteArray content = blob(size, 'a');
        CWebDAV2 client;
        QBuffer device;
        device.setData(content);
        device.open(QIODevice::ReadOnly);
        if (fromDevice)
            client.uploadBlob(&device, url(space + QStringLiteral("/data/ab12")));
        else
            client.uploadBlob(content, url(space + QStringLiteral("/data/ab12")));
        QVERIFY(!finishedWithError(client));
        QCOMPARE(entries(space + QStringLiteral("/data")), QStringList({ "ab12", "keep" }));
        QCOMPARE(readLocal(space + QStringLiteral("/data/ab12")), content);
        const QString base = QStringLiteral("/dav/") + space + QStringLiteral("/data/");
        const QString range = QStringLiteral("range=bytes=0-%1").arg(qMin(size, 50) - 1);
        QCOMPARE(requestsFor(space, requestCount(client)),
                 QStringList({ "PROPFIND " + base + " 207 range=- overwrite=-",
                               "DELETE " + base + "ab12_part 404 range=- overwrite=-",
                               "DELETE " + base + "ab12 404 range=- overwrite=-",
                               "PUT " + base + "ab12_part 201 range=- overwrite=T",
                               "MOVE " + base + "ab12_part 201 range=- overwrite=F",
                               "GET " + base + "ab12 206 " + range + " overwrite=-" }));
    }

    void uploadBlobCreatesMissingFolders_data()
    {
        QTest::addColumn<bool>("spaceExists");
        QTest::newRow("data folder missing") << true;
        QTest::newRow("Space folder missing") << false;
    }

    void uploadBlobCreatesMissingFolders()
    {
        QFETCH(bool, spaceExists);
        const QString space = newSpace();
        if (spaceExists)
            QVERIFY(server().seed(space + QStringLiteral("/.keep"), "x"));
        CWebDAV2 client;
        client.uploadBlob(QByteArray("blob content"), url(space + QStringLiteral("/data/ab12")));
        QVERIFY(!finishedWithError(client));
        QCOMPARE(readLocal(space + QStringLiteral("/data/ab12")), QByteArray("blob content"));
        const QStringList requests = requestsFor(space, requestCount(client));
        QCOMPARE(requests.filter(QStringLiteral("DELETE ")).size(), 0);
        QCOMPARE(requests.filter(QStringLiteral("MKCOL ")).size(), spaceExists ? 1 : 3);
        if (!spaceExists)
            QVERIFY(requests.contains(QStringLiteral("MKCOL /dav/%1/ 201 range=- overwrite=-").arg(space)));
    }

    void uploadBlobReplacesAnExistingBlob()
    {
        const QString space = newSpace();
        QVERIFY(server().seed(space + QStringLiteral("/data/ab12"), "old content"));
        CWebDAV2 client;
        client.uploadBlob(QByteArray("new content"), url(space + QStringLiteral("/data/ab12")));
        QVERIFY(!finishedWithError(client));
        QCOMPARE(readLocal(space + QStringLiteral("/data/ab12")), QByteArray("new content"));
        QCOMPARE(entries(space + QStringLiteral("/data")), QStringList({ "ab12" }));
        const QStringList requests = requestsFor(space, requestCount(client));
        QVERIFY(requests.contains(QStringLiteral("DELETE /dav/%1/data/ab12_part 404 range=- overwrite=-").arg(space)));
        QVERIFY(requests.contains(QStringLiteral("DELETE /dav/%1/data/ab12 204 range=- overwrite=-").arg(space)));
    }

    void uploadMessageFindsTheNextFreeSlot_data()
    {
        QTest::addColumn<int>("taken");
        QTest::addColumn<uint>("pageSize");
        QTest::addColumn<QString>("landed");
        QTest::newRow("slots 0-19 taken") << 20 << 2000u << "log/3L/20M";
        QTest::newRow("page full") << 2000 << 2000u << "log/4L/0M";
    }

    void uploadMessageFindsTheNextFreeSlot()
    {
        QFETCH(int, taken);
        QFETCH(uint, pageSize);
        QFETCH(QString, landed);
        const QString space = newSpace();
        const QString page = space + QStringLiteral("/log/3L/");
        for (int slot = 0; slot < taken; ++slot) {
            QFile file(local(page + QStringLiteral("%1M").arg(slot)));
            QVERIFY(QDir().mkpath(local(page)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("message " + QByteArray::number(slot));
        }
        QVERIFY(server().seed(page + QStringLiteral("0M"), "message 0"));
        CWebDAV2 client;
        client.uploadMessage(QByteArray("the new message"), url(page + QStringLiteral("17M")),
                             url(page + QStringLiteral("4711-8899-17")), pageSize);
        QVERIFY(!finishedWithError(client));
        QCOMPARE(readLocal(space + QLatin1Char('/') + landed), QByteArray("the new message"));
        QCOMPARE(readLocal(page + QStringLiteral("17M")), QByteArray("message 17"));
        QVERIFY(!QFile::exists(local(page + QStringLiteral("4711-8899-17"))));
        QCOMPARE(entries(page).size(), landed.startsWith(QLatin1String("log/3L/")) ? taken + 1 : taken);
    }

    // Two devices aim at the same slot: the server refuses the second MOVE,
    // and that message goes to the next slot.
    void racingMessagesBothLand()
    {
        const QString space = newSpace();
        const QString page = space + QStringLiteral("/log/0L/");
        QVERIFY(server().seed(page + QStringLiteral(".keep"), "x"));
        CWebDAV2 first;
        CWebDAV2 second;
        QSignalSpy firstDone(&first, &CHttpProtocol::requestFinished);
        QSignalSpy secondDone(&second, &CHttpProtocol::requestFinished);
        first.uploadMessage(QByteArray("first message"), url(page + QStringLiteral("0M")),
                            url(page + QStringLiteral("tmp-first")), 2000);
        second.uploadMessage(QByteArray("second message"), url(page + QStringLiteral("0M")),
                             url(page + QStringLiteral("tmp-second")), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(firstDone.size() == 1 && secondDone.size() == 1, 120000);
        QCOMPARE(firstDone.first().first().toBool(), false);
        QCOMPARE(secondDone.first().first().toBool(), false);
        const QSet<QByteArray> landed { readLocal(page + QStringLiteral("0M")), readLocal(page + QStringLiteral("1M")) };
        QCOMPARE(landed, QSet<QByteArray>({ "first message", "second message" }));
    }

    void moveNeverOverwrites()
    {
        const QString space = newSpace();
        QVERIFY(server().seed(space + QStringLiteral("/data/x"), "live"));
        QVERIFY(server().seed(space + QStringLiteral("_deleted/data/x"), "earlier"));
        CWebDAV2 client;
        client.move(url(space + QStringLiteral("/")), url(space + QStringLiteral("_deleted/")));
        QVERIFY(finishedWithError(client));
        QCOMPARE(requestsFor(space, 1).size(), 1);
        QCOMPARE(readLocal(space + QStringLiteral("_deleted/data/x")), QByteArray("earlier"));

        client.move(url(space + QStringLiteral("/")), url(space + QStringLiteral("_gone/")));
        QVERIFY(!finishedWithError(client));
        QCOMPARE(readLocal(space + QStringLiteral("_gone/data/x")), QByteArray("live"));
    }

    void delReturnsOnceTheResourceIsGone()
    {
        const QString space = newSpace();
        QVERIFY(server().seed(space + QStringLiteral("/data/x"), "content"));
        CWebDAV2 client;
        client.del(url(space + QStringLiteral("/")));
        QVERIFY(!finishedWithError(client));
        QVERIFY(!QFileInfo::exists(local(space)));
        // Nothing there any more: the DELETE's 404 is success.
        client.del(url(space + QStringLiteral("/")));
        QVERIFY(!finishedWithError(client));
    }

    void createDirectoryOnlyWhenMissing()
    {
        const QString space = newSpace();
        CWebDAV2 client;
        client.createDirectory(url(space + QStringLiteral("/")));
        QVERIFY(!finishedWithError(client));
        QVERIFY(QFileInfo(local(space)).isDir());
        const int first = requestCount(client);
        client.createDirectory(url(space + QStringLiteral("/")));
        QVERIFY(!finishedWithError(client));
        QCOMPARE(requestsFor(space, first + requestCount(client)).filter(QStringLiteral("MKCOL")).size(), 1);
    }

    // Scripted servers -----------------------------------------------------

    void delGivesUpOnAServerThatKeepsListing()
    {
        m_Scripted.clearRequests();
        m_Scripted.setHandler([](const Request &request) {
            if (request.method == "DELETE")
                return Response(204);
            return Response(207, propfindReply(request.path(), 5));
        });
        CRecordingLog log;
        log.start();
        CWebDAV2 client;
        client.del(scripted(QStringLiteral("/dav/s/data/ab12")));
        QVERIFY(finishedWithError(client));
        QCOMPARE(countRequests(m_Scripted.requests(), "PROPFIND"), 6);
        QVERIFY(log.contains(QStringLiteral("still listed after DELETE")));
        m_Scripted.setHandler(nullptr);
    }

    // Another content at the uploaded place is never the upload, whatever
    // its length: the blob is uploaded again and the operation fails when
    // the content stays another.
    void headerOfAnotherContentIsNoSuccess()
    {
        const QByteArray content = blob(100, 'k');
        m_Scripted.clearRequests();
        m_Scripted.setHandler([content](const Request &request) {
            if (request.method == "DELETE")
                return Response(404);
            if (request.method == "PUT" || request.method == "MOVE")
                return Response(201);
            if (request.method == "GET")
                return Response(206, QByteArray(50, 'z')).withHeader("Content-Range", "bytes 0-49/100");
            return Response(207, propfindReply(request.path(), request.path().endsWith('/') ? -1 : content.size()));
        });
        CRecordingLog log;
        log.start();
        CWebDAV2 client;
        client.uploadBlob(content, scripted(QStringLiteral("/dav/s/data/ab12")));
        QVERIFY(finishedWithError(client));
        QVERIFY(log.contains(QStringLiteral("Check Header Failed")));
        const QList<Request> requests = m_Scripted.requests();
        QCOMPARE(countRequests(requests, "PROPFIND", "/dav/s/data/ab12"), 0);
        QVERIFY(countRequests(requests, "PUT") >= 2);
        m_Scripted.setHandler(nullptr);
    }

    // Two writers moved their messages to one slot at once and the server
    // let both succeed: the one that finds the other's message there (of
    // the same length) moves on to the next free slot.
    void messageMovesOnFromAnotherWritersSlot()
    {
        const QByteArray page = "/dav/s/log/3L/";
        const QByteArray mine = "message of this device";
        const QByteArray theirs = "message of the other 1";
        QCOMPARE(theirs.size(), mine.size());
        auto store = std::make_shared<QMap<QByteArray, QByteArray>>();
        auto raced = std::make_shared<bool>(false);
        m_Scripted.clearRequests();
        m_Scripted.setHandler([=](const Request &request) {
            const QByteArray path = request.path();
            if (request.method == "PUT") {
                store->insert(path, request.body);
                return Response(201);
            }
            if (request.method == "DELETE")
                return Response(store->remove(path) > 0 ? 204 : 404);
            if (request.method == "MOVE") {
                const QByteArray destination = QUrl(QString::fromLatin1(request.header("Destination"))).path().toLatin1();
                if (!store->contains(path))
                    return Response(404);
                if (!*raced && destination.endsWith("/17M")) {
                    *raced = true;
                    store->insert(destination, theirs);
                    store->remove(path);
                    return Response(201);
                }
                if (store->contains(destination))
                    return Response(412);
                store->insert(destination, store->take(path));
                return Response(201);
            }
            if (request.method == "GET") {
                if (!store->contains(path))
                    return Response(404);
                const QByteArray body = store->value(path);
                return Response(206, body.left(50))
                    .withHeader("Content-Range", "bytes 0-" + QByteArray::number(qMin(50, body.size()) - 1) + "/"
                                                     + QByteArray::number(body.size()));
            }
            if (request.method == "PROPFIND" && path.endsWith('/')) {
                QByteArray listing = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">";
                const auto entry = [](const QByteArray &href, const QByteArray &prop) -> QByteArray {
                    return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>" + prop
                         + "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
                };
                listing += entry(path, "<D:resourcetype><D:collection/></D:resourcetype>");
                if (request.header("Depth") == "1") {
                    for (auto it = store->cbegin(); it != store->cend(); ++it) {
                        if (it.key().startsWith(path) && !it.key().mid(path.size()).contains('/'))
                            listing += entry(it.key(), "<D:getcontentlength>" + QByteArray::number(it->size())
                                                           + "</D:getcontentlength>");
                    }
                }
                return Response(207, listing + "</D:multistatus>");
            }
            if (request.method == "PROPFIND")
                return store->contains(path) ? Response(207, propfindReply(path, store->value(path).size()))
                                             : Response(404);
            return Response(405);
        });
        CWebDAV2 client;
        client.uploadMessage(mine, scripted(QString::fromLatin1(page + "17M")),
                             scripted(QString::fromLatin1(page + "tmp-mine")), 2000);
        QVERIFY(!finishedWithError(client));
        QCOMPARE(store->value(page + "17M"), theirs);
        QCOMPARE(store->value(page + "18M"), mine);
        QVERIFY(!store->contains(page + "tmp-mine"));
        m_Scripted.setHandler(nullptr);
    }

    void unreadableLogPageSpendsTheMoveBudget()
    {
        m_Scripted.clearRequests();
        m_Scripted.setHandler([](const Request &request) {
            if (request.method == "PUT" || request.method == "DELETE")
                return Response(request.method == "PUT" ? 201 : 204);
            if (request.method == "MOVE")
                return Response(412);
            if (request.method == "PROPFIND" && request.header("Depth") == "1")
                return Response(207, "<multistatus><response><href>");
            return Response(404);
        });
        CRecordingLog log;
        log.start();
        CWebDAV2 client;
        client.uploadMessage(QByteArray("message"), scripted(QStringLiteral("/dav/s/log/3L/17M")),
                             scripted(QStringLiteral("/dav/s/log/3L/tmp")), 2000);
        QVERIFY(finishedWithError(client));
        QVERIFY(log.contains(QStringLiteral("unable to get log Page content")));
        const QList<Request> requests = m_Scripted.requests();
        QCOMPARE(countRequests(requests, "MOVE", "/dav/s/log/3L/tmp"), 7);
        for (const Request &request : requests) {
            if (request.method == "MOVE")
                QVERIFY(request.header("Destination").endsWith("/dav/s/log/3L/17M"));
        }
        // The temporary message was removed before the operation failed.
        QCOMPARE(requests.last().method, QByteArray("PROPFIND"));
        QVERIFY(countRequests(requests, "DELETE", "/dav/s/log/3L/tmp") >= 1);
        m_Scripted.setHandler(nullptr);
    }

    void fatalMessageStepRemovesTheTemporaryResource_data()
    {
        QTest::addColumn<int>("moveStatus");
        QTest::newRow("server error on MOVE") << 502;
        QTest::newRow("connection dropped") << -1;
    }

    void fatalMessageStepRemovesTheTemporaryResource()
    {
        QFETCH(int, moveStatus);
        m_Scripted.clearRequests();
        m_Scripted.setHandler([moveStatus](const Request &request) {
            if (request.method == "PUT")
                return Response(201);
            if (request.method == "MOVE") {
                Response response(moveStatus);
                response.dropWithoutAnswer = moveStatus < 0;
                return response;
            }
            if (request.method == "DELETE")
                return Response(204);
            return Response(404);
        });
        CWebDAV2 client;
        client.uploadMessage(QByteArray("message"), scripted(QStringLiteral("/dav/s/log/3L/17M")),
                             scripted(QStringLiteral("/dav/s/log/3L/tmp")), 2000);
        QVERIFY(finishedWithError(client));
        const QList<Request> requests = m_Scripted.requests();
        // The step sends its MOVE once; Qt's HTTP layer sends a request
        // again, up to three more times, when the connection closed before
        // any answer (how often depends on when it sees the close).
        QVERIFY(countRequests(requests, "MOVE") <= 4);
        QCOMPARE(countRequests(requests, "DELETE", "/dav/s/log/3L/tmp"), 1);
        m_Scripted.setHandler(nullptr);
    }

    void closedUploadDeviceFailsTheUpload()
    {
        m_Scripted.clearRequests();
        QBuffer device;
        device.setData("content");
        device.open(QIODevice::ReadOnly);
        m_Scripted.setHandler([&device](const Request &request) {
            if (request.method == "PUT")
                device.close();
            if (request.method == "DELETE")
                return Response(404);
            return request.method == "PROPFIND" ? Response(207, propfindReply(request.path())) : Response(201);
        });
        CRecordingLog log;
        log.start();
        CWebDAV2 client;
        client.uploadBlob(&device, scripted(QStringLiteral("/dav/s/data/ab12")));
        QVERIFY(finishedWithError(client));
        QVERIFY(log.contains(QStringLiteral("the upload device was closed")));
        QCOMPARE(countRequests(m_Scripted.requests(), "MOVE"), 0);
        m_Scripted.setHandler(nullptr);
    }
};

ZQ_TEST_MAIN(CWebDAV2Test)
#include "CWebDAV2Test.moc"
