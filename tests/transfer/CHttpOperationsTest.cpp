/*
 * Runs the downloads, posts and a size query of CHttpProtocol against a scripted HTTP server. A
 * test sets the reply through a handler or the fallback, starts an operation and waits in
 * finished() for requestFinished, whose bool is true on failure; then it compares the recorded
 * requests, the received data or the log with what it expects. rangeServer() plays a server that
 * honours ranges, while other replies ignore them, misstate sizes or stall. The server, the block
 * settings and the inactivity timeout are shared by the tests, so init() resets them each time.
 */
#include <QBuffer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "CRecordingLog.h"
#include "CScriptedHttpServer.h"
#include "CTestEnvironment.h"
#include "IniFile/CIniFileSettings.h"
#include "core/CGlobal.h"
#include "core/CSwitchBoard.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "transfer/CHttpGetSize.h"
#include "transfer/CHttpProtocol.h"
#include "transfer/CProtocolTransferStep.h"

using Response = CScriptedHttpServer::Response;
using Request = CScriptedHttpServer::Request;

namespace {

// The base operations, and a size query under an operation of its own.
class CTestProtocol : public CHttpProtocol
{
public:
    // The constructor registers the step under this number and getSize() starts it by the same
    // one, so it must not clash with a number the base class uses.
    static constexpr int GetSizeOperation = 10;

    CTestProtocol()
    {
        auto *step = new CHttpGetSize(m_Http, m_OperationData.get(), &m_StateMachine);
        step->addTransition(step, &CProtocolTransferStep::succeeded, m_SuccessState);
        // An error leads back into the same step, which runs it again; the loop ends when the step
        // reports succeeded or fatal.
        step->addTransition(step, &CProtocolTransferStep::error, step);
        step->addTransition(step, &CProtocolTransferStep::fatal, m_FailureState);
        registerOperation(GetSizeOperation, step);
    }

    // Passes no device and an empty target path, since the answer is a number left in
    // m_OperationData for remoteLength() to read after the operation has finished.
    bool getSize(const CTransferUrl &url)
    {
        return startOperation(nullptr, url, url.getPath(), CTransferPath(), GetSizeOperation);
    }
    qint64 remoteLength() const { return m_OperationData->m_RemoteLength; }
};

// Serves the resource as a server that honours Range does: 206 with the
// asked part and its Content-Range, or 416 past the end.
CScriptedHttpServer::Handler rangeServer(const QByteArray &resource)
{
    // The resource is captured by value, as the handler outlives the argument of rangeServer().
    return [resource](const Request &request) {
        const QByteArray range = request.header("Range");
        if (range.isEmpty())
            return Response(200, resource);
        // "bytes=100-199" splits into 100 and 199; "bytes=1000-" leaves the second part empty,
        // which means up to the last byte.
        const QList<QByteArray> bounds = range.mid(int(strlen("bytes="))).split('-');
        const qint64 first = bounds.value(0).toLongLong();
        qint64 last = bounds.value(1).isEmpty() ? resource.size() - 1 : bounds.value(1).toLongLong();
        if (first >= resource.size())
            return Response(416).withHeader("Content-Range", "bytes */" + QByteArray::number(resource.size()));
        // Both bounds are inclusive, so last can be size - 1 at most and the part has last - first
        // + 1 bytes.
        last = qMin<qint64>(last, resource.size() - 1);
        return Response(206, resource.mid(int(first), int(last - first + 1)))
            .withHeader("Content-Range", QStringLiteral("bytes %1-%2/%3")
                                             .arg(first)
                                             .arg(last)
                                             .arg(resource.size())
                                             .toLatin1());
    };
}

// The letters repeat every 26 bytes. As 256000 is no multiple of 26, the three blocks of the large
// resource start with a, e and i, so swapped or repeated blocks show up in a comparison.
QByteArray resourceOf(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

} // namespace

// Lets a Response be a column of the test data; it has to stand at global scope and before the
// first such column.
Q_DECLARE_METATYPE(CScriptedHttpServer::Response)

class CHttpOperationsTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_Dir;
    CScriptedHttpServer m_Server;

    CTransferUrl url(const QString &path) const { return CTransferUrl(m_Server.baseUrl() + path); }

    // Waits for the end of the running operation and gives whether it failed.
    static bool finished(QSignalSpy &spy)
    {
        // An operation may already have ended inside the call that started it, and wait() would
        // then wait for another signal. Running out of time gives true, the same as a failure.
        if (spy.isEmpty() && !spy.wait(60000))
            return true;
        // Reads the first signal only, so a spy used for a second operation has to be cleared in
        // between.
        return spy.first().first().toBool();
    }

    // One entry per request, in the recorded order. A request without a Range header gives an
    // empty entry, which is what the "whole" row expects.
    QByteArrayList ranges() const
    {
        QByteArrayList list;
        for (const Request &request : m_Server.requests())
            list << request.header("Range");
        return list;
    }

    // The smallest block the settings allow; resources in the tests are
    // two and a half blocks long.
    static constexpr int Block = 256000;
    // 2 * 256000 + 128000 = 640000 bytes.
    static constexpr int ResourceSize = 2 * Block + Block / 2;

    static void useBlocks(bool on)
    {
        sSettings()->setSetting(SettingID::UseBlocks, on);
        sSettings()->setSetting(SettingID::BlockSize, Block);
    }

    // range(0, 255999) gives "bytes=0-255999"; without a last byte the range stays open, so
    // range(1000) gives "bytes=1000-".
    static QByteArray range(qint64 first, qint64 last = -1)
    {
        return "bytes=" + QByteArray::number(first) + '-' + (last < 0 ? QByteArray() : QByteArray::number(last));
    }

private slots:
    void initTestCase()
    {
        CSwitchBoard::registerMetaTypes();
        QVERIFY(m_Dir.isValid());
        // Opened before init() first writes the block settings.
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        QVERIFY(m_Server.start());
    }

    void init()
    {
        m_Server.clearRequests();
        m_Server.setHandler(nullptr);
        m_Server.setFallback(Response(404, "not found"));
        // Static, so the 1000 set by stalledBlockIsResumed() would otherwise carry over to later
        // tests.
        CHTTPImpl::setInactivityTimeout(0);
        useBlocks(false);
    }

    void blobDownload_data()
    {
        QTest::addColumn<bool>("blocks");
        QTest::addColumn<int>("present");
        QTest::addColumn<QByteArrayList>("expectedRanges");
        QTest::newRow("blocks from empty")
            << true << 0
            << QByteArrayList { range(0, Block - 1), range(Block, 2 * Block - 1), range(2 * Block, ResourceSize - 1) };
        // Blocks are counted from the bytes present, not from multiples of the block size:
        // 1200-257199, 257200-513199 and 513200-639999. The last one stops at the end of the
        // resource, known by then from the earlier replies.
        QTest::newRow("blocks resumed") << true << 1200
                                        << QByteArrayList { range(1200, Block + 1199), range(Block + 1200, 2 * Block + 1199),
                                                            range(2 * Block + 1200, ResourceSize - 1) };
        QTest::newRow("whole") << false << 0 << QByteArrayList { QByteArray() };
        QTest::newRow("rest after present bytes") << false << 1000 << QByteArrayList { range(1000) };
        // Stopped after the last byte arrived, before the end was recorded.
        QTest::newRow("every byte already present") << false << ResourceSize << QByteArrayList { range(ResourceSize) };
        // The total is not known before the first reply, so a full block is asked for,
        // 640000-895999. The 416 states 640000, which equals the bytes held, and the download
        // succeeds.
        QTest::newRow("every byte already present, blocks")
            << true << ResourceSize << QByteArrayList { range(ResourceSize, ResourceSize + Block - 1) };
    }

    void blobDownload()
    {
        QFETCH(bool, blocks);
        QFETCH(int, present);
        QFETCH(QByteArrayList, expectedRanges);
        const QByteArray resource = resourceOf(ResourceSize);
        m_Server.setHandler(rangeServer(resource));
        useBlocks(blocks);
        // The device starts with the first bytes of the same resource. Opening it leaves the
        // position at 0, so the expected ranges also show that the resume point comes from the
        // amount of data stored.
        QByteArray stored = resource.left(present);
        QBuffer device(&stored);
        QVERIFY(device.open(QIODevice::ReadWrite));
        CHttpProtocol protocol;
        QSignalSpy spy(&protocol, &CHttpProtocol::requestFinished);
        QSignalSpy progress(&protocol, &CHttpProtocol::downloadProgress);
        protocol.download(url(QStringLiteral("/blob")), &device);
        QVERIFY(!finished(spy));
        QCOMPARE(ranges(), expectedRanges);
        QCOMPARE(stored, resource);
        // Progress counts over the whole resource.
        if (present == ResourceSize)
            return;
        // This holds for resumed downloads too: with 1200 bytes present the last report is 640000
        // of 640000, not 638800.
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().at(0).toLongLong(), qint64(ResourceSize));
        QCOMPARE(progress.last().at(1).toLongLong(), qint64(ResourceSize));
    }

    void stalledBlockIsResumed()
    {
        const QByteArray resource = resourceOf(ResourceSize);
        const CScriptedHttpServer::Handler serve = rangeServer(resource);
        bool stalled = false;
        m_Server.setHandler([&](const Request &request) {
            Response response = serve(request);
            // Only the first reply stalls, after 300 body bytes; the later ones are complete.
            if (!stalled) {
                stalled = true;
                response.stallAfterBodyBytes = 300;
            }
            return response;
        });
        useBlocks(true);
        CHTTPImpl::setInactivityTimeout(1000);
        QBuffer device;
        QVERIFY(device.open(QIODevice::ReadWrite));
        CRecordingLog log;
        log.start();
        CHttpProtocol protocol;
        QSignalSpy spy(&protocol, &CHttpProtocol::requestFinished);
        protocol.download(url(QStringLiteral("/blob")), &device);
        QVERIFY(!finished(spy));
        QCOMPARE(ranges().value(0), range(0, Block - 1));
        // The 300 bytes that arrived are kept, and the next request asks for a full block from
        // there, 300-256299, not just for the rest of the first block.
        QCOMPARE(ranges().value(1), range(300, Block + 299));
        QCOMPARE(device.data(), resource);
    }

    // A failed download leaves an empty device, never a partial one.
    void failedBlobDownloadEmptiesTheDevice_data()
    {
        // Number of filler bytes in the file before the download. In the first row those 10 bytes
        // plus the 640000 of the reply exceed the size of the resource.
        QTest::addColumn<int>("present");
        QTest::addColumn<Response>("reply");
        QTest::addColumn<QString>("logged");
        // A server that ignores Range sends the whole resource again.
        QTest::newRow("more than the resource") << 10 << Response(200, resourceOf(ResourceSize))
                                                << "more than expected";
        // Response() selects the range server in the test below. The file holds 640001 bytes while
        // the 416 states 640000; only an equal count would mean a complete file.
        QTest::newRow("range past the end") << ResourceSize + 1 << Response() << "requested range not satisfiable";
        QTest::newRow("416 without size") << 10 << Response(416) << "requested range not satisfiable";
        // Only a Content-Range states the resource's size, not the error page's length.
        QTest::newRow("416 whose page is as long as the bytes held")
            << 10 << Response(416, "0123456789") << "requested range not satisfiable";
        QTest::newRow("forbidden") << 10 << Response(403) << "downloaded";
    }

    void failedBlobDownloadEmptiesTheDevice()
    {
        QFETCH(int, present);
        QFETCH(Response, reply);
        QFETCH(QString, logged);
        // An empty 200 reply is the table's mark for rangeServer(); the other replies are sent as
        // they stand.
        if (reply.status == 200 && reply.body.isEmpty())
            m_Server.setHandler(rangeServer(resourceOf(ResourceSize)));
        else
            m_Server.setFallback(reply);
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write(QByteArray(present, 'x'));
        CRecordingLog log;
        log.start();
        CHttpProtocol protocol;
        QSignalSpy spy(&protocol, &CHttpProtocol::requestFinished);
        protocol.download(url(QStringLiteral("/blob")), &file);
        QVERIFY(finished(spy));
        QCOMPARE(file.size(), qint64(0));
        // Nobody canceled it: a cancel would give the download up for good.
        QVERIFY(protocol.getStatus().networkError != QNetworkReply::OperationCanceledError);
        // finished() is true for any failure, so the logged text is what tells that the expected
        // one happened.
        QVERIFY2(log.contains(logged), qPrintable(log.lines().join(QLatin1Char('\n'))));
        // None of these failures is tried again.
        QCOMPARE(m_Server.requestCount(), 1);
    }

    // A server that keeps promising more and sends nothing ends the
    // download after a bounded number of rounds, however the promise reads.
    void noProgressEndsTheDownload_data()
    {
        QTest::addColumn<Response>("reply");
        QTest::addColumn<bool>("blocks");
        QTest::newRow("206 with an empty range") << Response(206).withHeader("Content-Range", "bytes 0-0/100000")
                                                 << false;
        // R4Length counts as a statement of the total, here 100000 bytes against an empty body.
        QTest::newRow("200 stating a larger total") << Response(200).withHeader("R4Length", "100000") << true;
        QTest::newRow("range going backwards") << Response(206).withHeader("Content-Range", "bytes 50-10/100000")
                                               << true;
    }

    void noProgressEndsTheDownload()
    {
        QFETCH(Response, reply);
        QFETCH(bool, blocks);
        m_Server.setFallback(reply);
        useBlocks(blocks);
        QTemporaryFile file;
        QVERIFY(file.open());
        CRecordingLog log;
        log.start();
        CHttpProtocol protocol;
        QSignalSpy spy(&protocol, &CHttpProtocol::requestFinished);
        protocol.download(url(QStringLiteral("/blob")), &file);
        QVERIFY(finished(spy));
        QVERIFY2(log.contains(QStringLiteral("promised more data")), qPrintable(log.lines().join(QLatin1Char('\n'))));
        // A download that kept asking would also make finished() true once its wait ran out; this
        // limit and the logged text tell the two cases apart.
        QVERIFY2(m_Server.requestCount() <= 3 * CProtocolTransferStep::MaxEmptyRounds,
                 qPrintable(QString::number(m_Server.requestCount())));
        QCOMPARE(file.size(), qint64(0));
    }

    // A 206 is a part: one that states no total never ends the download,
    // however little it brought. The download asks on from the next byte and
    // completes once a reply states the total; when none ever does, it fails
    // and leaves the device empty.
    void partsWithoutTotal_data()
    {
        QTest::addColumn<int>("totalLess"); // answers without a total first; -1: all
        QTest::addColumn<bool>("withRange");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<bool>("completes");
        QTest::newRow("one byte of total *, then the total") << 1 << true << false << true;
        QTest::newRow("one byte without Content-Range, then the total") << 1 << false << false << true;
        QTest::newRow("three single bytes, then the total") << 3 << true << false << true;
        QTest::newRow("no part states a total") << -1 << true << false << false;
        QTest::newRow("no part states a total, no Content-Range") << -1 << false << false << false;
        QTest::newRow("empty parts of total *") << -1 << true << true << false;
        QTest::newRow("empty parts without Content-Range") << -1 << false << true << false;
    }

    void partsWithoutTotal()
    {
        QFETCH(int, totalLess);
        QFETCH(bool, withRange);
        QFETCH(bool, empty);
        QFETCH(bool, completes);
        const QByteArray resource = resourceOf(20);
        const CScriptedHttpServer::Handler serve = rangeServer(resource);
        int answered = 0;
        m_Server.setHandler([&](const Request &request) {
            // With -1 the first condition fails and no answer states a total. With 1, the first
            // request compares 0 >= 1 and gets a part, the second compares 1 >= 1 and goes to the
            // range server.
            if (totalLess >= 0 && answered++ >= totalLess)
                return serve(request);
            const QByteArray asked = request.header("Range");
            // A request without a Range header gives 0, the start of the resource.
            const int first = asked.mid(int(strlen("bytes="))).split('-').value(0).toInt();
            // This 416 carries no Content-Range, so the total stays unknown and the download has
            // to fail although each byte was sent.
            if (first >= resource.size())
                return Response(416);
            Response part(206, empty ? QByteArray() : resource.mid(first, 1));
            // With an empty body the header still claims one byte, so the reply promises what it
            // does not bring.
            if (withRange)
                part.withHeader("Content-Range", "bytes " + QByteArray::number(first) + '-' + QByteArray::number(first) + "/*");
            return part;
        });
        QTemporaryFile file;
        QVERIFY(file.open());
        CHttpProtocol protocol;
        QSignalSpy spy(&protocol, &CHttpProtocol::requestFinished);
        protocol.download(url(QStringLiteral("/blob")), &file);
        QCOMPARE(finished(spy), !completes);
        // 4 * (20 + 1) = 84 requests: one for each byte and a closing one, with room for repeats.
        QVERIFY2(m_Server.requestCount() <= 4 * (resource.size() + 1), qPrintable(QString::number(m_Server.requestCount())));
        // readAll() reads from the current position, which need not be the start after a download.
        file.seek(0);
        QCOMPARE(file.readAll(), completes ? resource : QByteArray());
    }

    void downloadIntoNoDeviceFailsAtOnce()
    {
        CHttpProtocol protocol;
        QSignalSpy spy(&protocol, &CHttpProtocol::requestFinished);
        CAssertSpy asserts;
        // The cast selects the overload that takes a device. The signal has to come before
        // download() returns, as the spy is read without waiting.
        protocol.download(url(QStringLiteral("/blob")), static_cast<QIODevice *>(nullptr));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().first().toBool(), true);
        QVERIFY(asserts.contains(QStringLiteral("dest")));
        QVERIFY(!protocol.isRunning());
        QCOMPARE(m_Server.requestCount(), 0);
    }

    void getIntoMemory_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<int>("requests");
        QTest::newRow("found") << 200 << false << 1;
        QTest::newRow("missing fails at once") << 404 << true << 1;
        // The first request and three repeats; 404 and 500 are not repeated.
        QTest::newRow("other client error retried") << 409 << true << 4;
        QTest::newRow("server error") << 500 << true << 1;
    }

    void getIntoMemory()
    {
        QFETCH(int, status);
        QFETCH(bool, failed);
        QFETCH(int, requests);
        m_Server.setFallback(Response(status, "body"));
        CHttpProtocol protocol;
        QSignalSpy spy(&protocol, &CHttpProtocol::requestFinished);
        // Offset 5 and length 10, so the inclusive range ends at 5 + 10 - 1 = 14.
        protocol.download(url(QStringLiteral("/update.xml")), CHTTPImpl::CDownloadRange(5, 10));
        QCOMPARE(finished(spy), failed);
        QCOMPARE(m_Server.requestCount(), requests);
        QCOMPARE(m_Server.lastRequest().header("Range"), QByteArray("bytes=5-14"));
        if (!failed)
            QCOMPARE(protocol.getReplyData(), QByteArray("body"));
    }

    void sizeQuery_data()
    {
        QTest::addColumn<Response>("reply");
        QTest::addColumn<qint64>("size");
        // The number after the slash is the size, not the two bytes of the body.
        QTest::newRow("content range") << Response(206, "ab").withHeader("Content-Range", "bytes 0-1/12345")
                                       << qint64(12345);
        Response unsized(200, "ab");
        // A reply that states no size is not an error: the query succeeds and gives 0.
        unsized.noLength = true;
        QTest::newRow("no size header") << unsized << qint64(0);
    }

    void sizeQuery()
    {
        QFETCH(Response, reply);
        QFETCH(qint64, size);
        m_Server.setFallback(reply);
        CTestProtocol protocol;
        QSignalSpy spy(&protocol, &CHttpProtocol::requestFinished);
        QVERIFY(protocol.getSize(url(QStringLiteral("/blob"))));
        QVERIFY(!finished(spy));
        QCOMPARE(protocol.remoteLength(), size);
        // The query asks for two bytes only and takes the size from the reply's headers, so the
        // resource itself is not loaded.
        QCOMPARE(m_Server.lastRequest().header("Range"), QByteArray("bytes=0-1"));
    }

    void postsReachTheServerIntact()
    {
        m_Server.setFallback(Response(200, "ok"));
        // Holds each byte value once, so a text conversion, a cut at the zero byte or a changed
        // line ending would alter the body.
        QByteArray binary;
        for (int i = 0; i < 256; ++i)
            binary.append(char(i));
        CHttpProtocol protocol;
        QSignalSpy spy(&protocol, &CHttpProtocol::requestFinished);
        protocol.post(binary, url(QStringLiteral("/register")));
        QVERIFY(!finished(spy));
        QCOMPARE(m_Server.lastRequest().method, QByteArray("POST"));
        QCOMPARE(m_Server.lastRequest().path(), QByteArray("/register"));
        QCOMPARE(m_Server.lastRequest().body, binary);
        QCOMPARE(protocol.getReplyData(), QByteArray("ok"));

        CMultipartFormData form;
        form.addField(QStringLiteral("subject"), QStringLiteral("logs"));
        form.addFile(QStringLiteral("file"), QStringLiteral("log.zip"), QStringLiteral("application/zip"), binary);
        // Without this, finished() would read the signal of the post above and not wait for the
        // upload.
        spy.clear();
        protocol.uploadSupportForm(form, url(QStringLiteral("/support")));
        QVERIFY(!finished(spy));
        QCOMPARE(m_Server.lastRequest().path(), QByteArray("/support"));
        // Works because data() gives the same bytes again, boundary included.
        QCOMPARE(m_Server.lastRequest().body, form.data());
        QVERIFY(m_Server.lastRequest().header("Content-Type").startsWith("multipart/form-data; boundary="));
    }
};

ZQ_TEST_MAIN(CHttpOperationsTest)
#include "CHttpOperationsTest.moc"
