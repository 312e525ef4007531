/*
 * Runs a CHostServerProtocol against a test server in its own process and checks uploads,
 * removals, downloads and log polls. A test prepares files below the server's root and may add a
 * fault that changes how the server answers. It then starts one operation through run(), which
 * turns the asynchronous end into a bool that is true on failure. The outcome is judged from three
 * sides: the bytes in the server's files or the target buffer, the requests the server recorded,
 * and sometimes the log. The tests share one server and one directory, so init() has to reset both
 * before each of them.
 */
#include <QBuffer>
#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "CTestHostServerProcess.h"
#include "IniFile/CIniFileSettings.h"
#include "core/CSwitchBoard.h"
#include "kernel/CSettings.h"
#include "transfer/CHostServerProtocol.h"
#include "transfer/CProtocolTransferStep.h"

namespace {

// The server is started with this value and url() puts the same one into the addresses, so both
// must come from here.
const QString Password = QStringLiteral("70617373");
const QString BlobName = QStringLiteral("B0000000000000000000000000000001");

// Bytes that show when a block lands in the wrong place. i * 7 alone repeats every 256 bytes, and
// i / 251 shifts each repeat. With blocks of 256000, byte 0 is 0, while byte 256000 is (1792000 +
// 1019) & 0xFF = 251, so swapped blocks don't compare equal.
QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Gives an empty string for a header that was not sent and also for a request that does not exist,
// because a QJsonArray index out of range yields an undefined value. Use hasHeader() to tell an
// absent header from an empty one. Names are matched with their case.
QString header(const QJsonValue &request, const char *name)
{
    return request.toObject().value(QStringLiteral("headers")).toObject().value(QLatin1String(name)).toString();
}

// Also false for a request that does not exist, so a test for absence proves something only after
// the number of requests has been checked.
bool hasHeader(const QJsonValue &request, const char *name)
{
    return request.toObject().value(QStringLiteral("headers")).toObject().contains(QLatin1String(name));
}

// Bodies are stored as base64 in the JSON record, which lets arbitrary bytes pass through it
// unchanged.
QByteArray body(const QJsonValue &request)
{
    return QByteArray::fromBase64(request.toObject().value(QStringLiteral("body")).toString().toLatin1());
}

} // namespace

class CHostServerProtocolTest : public QObject
{
    Q_OBJECT

private:
    // Declared before m_Server and therefore destroyed after it: the server object goes first,
    // then the directory its files are in.
    QTemporaryDir m_Dir;
    // The server's root, one level below m_Dir, so that the settings file next to it stays out of
    // the served tree.
    QString m_Root;
    CTestHostServerProcess m_Server;

    // The path is the same string that serverFile() takes, so a test names a blob or log page once
    // for both the request and the file on disk.
    CTransferUrl url(const QString &path) const
    {
        return CTransferUrl(m_Server.url(QStringLiteral("zqp"), QStringLiteral("s42"), Password, path));
    }
    QString serverFile(const QString &path) const { return m_Root + path; }
    // Creates the parent directories as well, since init() removes the whole tree. The file is
    // closed on return, so the content is complete before a request can ask for it. A failed check
    // here leaves only this helper; the failure is recorded, but the calling test goes on.
    void writeServerFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(serverFile(path)).absolutePath());
        QFile file(serverFile(path));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }
    // A missing file gives a marker text instead of an empty array, so it can't be mistaken for a
    // file that exists and is empty.
    QByteArray readServerFile(const QString &path) const
    {
        QFile file(serverFile(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QString blobPath() const { return QStringLiteral("/spaces/s42/data/") + BlobName; }

    // Runs the operation; true when it failed. Exactly one end is reported.
    template <typename Start>
    bool run(CHostServerProtocol &protocol, Start start)
    {
        // The spy is connected before the start, so an end that is reported from within start() is
        // counted too.
        QSignalSpy finished(&protocol, &CHttpProtocol::requestFinished);
        start();
        // wait() sees only signals that arrive while it waits. If the end came during start(), it
        // returns false although the spy holds an entry, hence the second condition. No end within
        // 120 seconds is reported as a failure.
        if (!finished.wait(120000) && finished.isEmpty())
            return true;
        // Gives a second end that is still queued the chance to arrive before the count is
        // checked.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // On failure QCOMPARE executes a plain return, which does not compile in a function that
        // returns bool. The lambda returns void and takes it; the failure is recorded and run()
        // still hands back the first result.
        [&] { QCOMPARE(finished.count(), 1); }();
        return finished.first().first().toBool();
    }

    // The hash covers the whole content, also when only part of it is sent. The source is a local
    // buffer, which is enough because run() comes back only after the end of the operation or the
    // timeout.
    bool upload(CHostServerProtocol &protocol, const QByteArray &content)
    {
        QBuffer source;
        source.setData(content);
        source.open(QIODevice::ReadOnly);
        const QByteArray md5 = QCryptographicHash::hash(content, QCryptographicHash::Md5);
        return run(protocol, [&] { protocol.uploadBlob(&source, url(blobPath()), md5); });
    }

    // Offers the protocol both places where the data can be: the numbered page and last.log, the
    // page still open. The position from counts bytes within that page.
    bool poll(CHostServerProtocol &protocol, QBuffer &target, int page, quint64 from)
    {
        return run(protocol, [&] {
            protocol.pollLog(url(QStringLiteral("/spaces/s42/protolog/%1.log").arg(page)),
                             url(QStringLiteral("/spaces/s42/protolog/last.log")), &target, from);
        });
    }

private slots:
    // Qt Test calls this once before all other slots. The settings file is opened first because
    // init() changes a setting, and the root must exist before the server is started on it.
    void initTestCase()
    {
        CSwitchBoard::registerMetaTypes();
        QVERIFY(m_Dir.isValid());
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        m_Root = m_Dir.filePath(QStringLiteral("server"));
        QDir().mkpath(m_Root);
        QVERIFY(m_Server.start(m_Root, Password));
    }

    // Qt Test calls this before each test and again before each data row. The tests index the
    // request record from 0 and count its entries, and they share one blob path, so neither
    // requests nor files may remain from the previous row.
    void init()
    {
        QVERIFY(m_Server.clear());
        QDir(m_Root + QStringLiteral("/spaces")).removeRecursively();
        // The positions expected below rest on this value: 600000 bytes split into 256000, 256000
        // and 88000.
        sSettings()->setSetting(SettingID::BlockSize, 256000);
    }

    void uploadGoesInBlocksWithTheHashOnTheLast()
    {
        const QByteArray content = pattern(600000);
        CHostServerProtocol protocol;
        QVERIFY(!upload(protocol, content));
        QCOMPARE(readServerFile(blobPath()), content);

        const QJsonArray all = m_Server.requests();
        const QJsonArray puts = m_Server.requests(QStringLiteral("PUT"), blobPath());
        // Checked before the headers, as hasHeader() would also be false for a PUT that was never
        // made.
        QCOMPARE(puts.size(), 3);
        // The first block states no position at all, rather than position 0.
        QVERIFY(!hasHeader(puts.at(0), "seek-pos"));
        QCOMPARE(header(puts.at(1), "seek-pos"), QStringLiteral("256000"));
        QCOMPARE(header(puts.at(2), "seek-pos"), QStringLiteral("512000"));
        QVERIFY(!hasHeader(puts.at(0), "r4md5check"));
        QVERIFY(!hasHeader(puts.at(1), "r4md5check"));
        // The hash is that of all 600000 bytes, not of the last 88000, and is sent as lower-case
        // hex.
        QCOMPARE(header(puts.at(2), "r4md5check").toLatin1(),
                 QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
        // No session yet: the first command is preceded by LOGIN.
        QCOMPARE(all.at(1).toObject().value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
        QCOMPARE(body(all.at(1)), QByteArray("LOGIN\r\n"));
        QCOMPARE(all.at(2).toObject().value(QStringLiteral("method")).toString(), QStringLiteral("PUT"));
    }

    void uploadResumesAfterWhatTheServerHas()
    {
        const QByteArray content = pattern(600000);
        writeServerFile(blobPath(), content.left(300000));
        CHostServerProtocol protocol;
        QVERIFY(!upload(protocol, content));
        const QJsonArray puts = m_Server.requests(QStringLiteral("PUT"), blobPath());
        // The upload goes on at exactly 300000, not at the block boundary 256000 below it. As the
        // stored part is a true prefix, the comparison of the whole file also shows that the two
        // parts join without gap or overlap.
        QCOMPARE(header(puts.at(0), "seek-pos"), QStringLiteral("300000"));
        QCOMPARE(readServerFile(blobPath()), content);
    }

    // Three restarts are allowed: the fourth refusal in a row meets the last attempt and ends the
    // upload.
    void refusedBlocksRestartWithinTheBudget_data()
    {
        QTest::addColumn<int>("refusals");
        QTest::addColumn<bool>("failed");
        QTest::newRow("one refusal") << 1 << false;
        QTest::newRow("fourth refusal") << 4 << true;
    }

    void refusedBlocksRestartWithinTheBudget()
    {
        QFETCH(int, refusals);
        QFETCH(bool, failed);
        const QByteArray content = pattern(600000);
        QVERIFY(m_Server.addFault({ { "method", "PUT" }, { "path", blobPath() }, { "kind", "status" },
                                    { "status", 403 }, { "count", refusals } }));
        CRecordingLog log;
        log.start();
        CHostServerProtocol protocol;
        QCOMPARE(upload(protocol, content), failed);
        QVERIFY(log.contains(QStringLiteral("reset upload")));
        const QJsonArray gets = m_Server.requests(QStringLiteral("GET"), blobPath());
        // Each attempt starts with one GET for what the server already has. One refusal gives 1 +
        // 1 = 2 GETs; four refusals give 3 + 1 = 4, the first attempt and three restarts.
        QCOMPARE(gets.size(), qMin(refusals, 3) + 1);
        if (!failed)
            QCOMPARE(readServerFile(blobPath()), content);
    }

    void wrongMd5RestartsTheUpload()
    {
        // Smaller than one block, so the single PUT is also the last one and carries the hash.
        const QByteArray content = pattern(30000);
        QVERIFY(m_Server.addFault({ { "method", "PUT" }, { "path", blobPath() }, { "kind", "error" },
                                    { "status", 400 }, { "errorcode", -2 } }));
        CRecordingLog log;
        log.start();
        CHostServerProtocol protocol;
        QVERIFY(!upload(protocol, content));
        QVERIFY(log.contains(QStringLiteral("wrong md5")));
        // One PUT that gets the error and one that succeeds. The fault states no count and is used
        // up by the first.
        QCOMPARE(m_Server.requests(QStringLiteral("PUT"), blobPath()).size(), 2);
        QCOMPARE(readServerFile(blobPath()), content);
    }

    // The storage service a redirect names is asked for the blob's length:
    // the same blob is not sent again, a shorter one is replaced.
    void blobOnTheStorageServiceIsNotSentAgain_data()
    {
        QTest::addColumn<int>("storedLength");
        QTest::newRow("same blob") << 40000;
        QTest::newRow("shorter blob") << 1000;
    }

    void blobOnTheStorageServiceIsNotSentAgain()
    {
        QFETCH(int, storedLength);
        const QByteArray content = pattern(40000);
        writeServerFile(blobPath(), content.left(storedLength));
        QVERIFY(m_Server.addFault({ { "method", "GET" }, { "path", blobPath() }, { "kind", "redirect" } }));
        CRecordingLog log;
        log.start();
        CHostServerProtocol protocol;
        QVERIFY(!upload(protocol, content));
        const bool same = storedLength == content.size();
        // Works in both directions: with 40000 bytes stored no PUT may be made, with 1000 stored
        // there must be one.
        QCOMPARE(m_Server.requests(QStringLiteral("PUT"), blobPath()).isEmpty(), same);
        // Expected in both rows, so this message alone does not mean that the upload was skipped.
        QVERIFY(log.contains(QStringLiteral("Blob Already on S3")));
        QCOMPARE(readServerFile(blobPath()), content);
    }

    void removeCountsAGoneBlobAsRemoved_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("failed");
        QTest::newRow("present") << QJsonObject() << true << false;
        QTest::newRow("missing (404)") << QJsonObject() << false << false;
        // The error reply counts as removed although the blob is still on the server's disk.
        QTest::newRow("storage access failed (-4)")
            << QJsonObject { { "kind", "error" }, { "status", 417 }, { "errorcode", -4 } } << true << false;
        QTest::newRow("server error") << QJsonObject { { "kind", "status" }, { "status", 500 } } << true << true;
    }

    void removeCountsAGoneBlobAsRemoved()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(bool, exists);
        QFETCH(bool, failed);
        if (exists)
            writeServerFile(blobPath(), "blob");
        if (!fault.isEmpty()) {
            // REMOVE is a command and travels as a POST to the blob's own path, which is what the
            // fault has to match.
            fault.insert(QStringLiteral("method"), QStringLiteral("POST"));
            fault.insert(QStringLiteral("path"), blobPath());
            QVERIFY(m_Server.addFault(fault));
        }
        CHostServerProtocol protocol;
        // Open the session first, so that the fault meets the REMOVE.
        QVERIFY(!run(protocol, [&] { protocol.uploadMessage("x", url(QStringLiteral("/spaces/s42/protolog/last.log"))); }));
        QCOMPARE(run(protocol, [&] { protocol.del(url(blobPath())); }), failed);
        // With a fault the server answers without removing anything, so the file tells something
        // only in the row without one.
        if (fault.isEmpty())
            QVERIFY(!QFile::exists(serverFile(blobPath())));
    }

    void downloadResumesAndFollowsRedirects_data()
    {
        QTest::addColumn<bool>("redirect");
        QTest::newRow("host server") << false;
        QTest::newRow("storage service") << true;
    }

    void downloadResumesAndFollowsRedirects()
    {
        QFETCH(bool, redirect);
        const QByteArray content = pattern(600000);
        writeServerFile(blobPath(), content);
        if (redirect)
            QVERIFY(m_Server.addFault({ { "method", "GET" }, { "path", blobPath() }, { "kind", "redirect" } }));
        QBuffer target;
        // The buffer opens at position 0 but already holds 5000 bytes. The request must ask from
        // 5000, so the resume point follows from the size of the target, not from its position.
        target.setData(content.left(5000));
        target.open(QIODevice::ReadWrite);
        CHostServerProtocol protocol;
        QVERIFY(!run(protocol, [&] { protocol.downloadBlob(url(blobPath()), &target); }));
        QCOMPARE(target.data(), content);
        QCOMPARE(header(m_Server.requests(QStringLiteral("GET"), blobPath()).at(0), "seek-pos"), QStringLiteral("5000"));
    }

    // A reply that states a larger total and brings nothing ends the
    // download or the poll after a bounded number of rounds.
    void emptyRepliesEndTheTransfer_data()
    {
        QTest::addColumn<bool>("log");
        QTest::newRow("blob") << false;
        QTest::newRow("log page") << true;
    }

    void emptyRepliesEndTheTransfer()
    {
        QFETCH(bool, log);
        const QString path = log ? QStringLiteral("/spaces/s42/protolog/4.log") : blobPath();
        writeServerFile(path, pattern(1000));
        // The count has to outlast the operation. If the fault ran out, the 1000 bytes of the real
        // file would be delivered and the target would no longer be empty.
        QVERIFY(m_Server.addFault({ { "method", "GET" },
                                    { "path", path },
                                    { "kind", "status" },
                                    { "status", 200 },
                                    { "contentType", "application/octet-stream" },
                                    { "headers", QJsonObject { { "R4Length", "100000" } } },
                                    { "count", 1000 } }));
        CRecordingLog recording;
        recording.start();
        QBuffer target;
        target.open(QIODevice::ReadWrite);
        CHostServerProtocol protocol;
        if (log)
            QVERIFY(poll(protocol, target, 4, 0));
        else
            QVERIFY(run(protocol, [&] { protocol.downloadBlob(url(path), &target); }));
        QVERIFY(recording.contains(QStringLiteral("promised more data")));
        const int gets = m_Server.requests(QStringLiteral("GET"), path).size();
        // Each try may take MaxEmptyRounds empty replies, and there is the first try plus
        // RetryBudget repeated ones.
        QVERIFY2(gets <= CProtocolTransferStep::MaxEmptyRounds * (CProtocolTransferStep::RetryBudget + 1),
                 qPrintable(QString::number(gets)));
        QVERIFY(target.data().isEmpty());
    }

    // A 206 that states no total of the blob is a part: the download asks
    // on from the next byte instead of ending with it.
    void partWithoutTotalIsNoEnd_data()
    {
        QTest::addColumn<QJsonObject>("headers");
        QTest::newRow("no Content-Range") << QJsonObject();
        QTest::newRow("total *") << QJsonObject { { "Content-Range", "bytes 0-0/*" } };
    }

    void partWithoutTotalIsNoEnd()
    {
        QFETCH(QJsonObject, headers);
        // Plain ASCII, because the first byte is passed to the fault as text within JSON.
        const QByteArray content = QByteArray("abcdefghij").repeated(100);
        writeServerFile(blobPath(), content);
        // Only the first GET gets this one-byte part. The next one is answered from the real file
        // and brings the other 999 bytes.
        QVERIFY(m_Server.addFault({ { "method", "GET" },
                                    { "path", blobPath() },
                                    { "kind", "status" },
                                    { "status", 206 },
                                    { "body", QString::fromLatin1(content.left(1)) },
                                    { "contentType", "application/octet-stream" },
                                    { "headers", headers },
                                    { "count", 1 } }));
        QBuffer target;
        target.open(QIODevice::ReadWrite);
        CHostServerProtocol protocol;
        QVERIFY(!run(protocol, [&] { protocol.downloadBlob(url(blobPath()), &target); }));
        QCOMPARE(target.data(), content);
        // One byte has arrived, so the second request must start at 1; starting at 0 would store
        // the first byte twice.
        QCOMPARE(header(m_Server.requests(QStringLiteral("GET"), blobPath()).at(1), "seek-pos"), QStringLiteral("1"));
    }

    void pollMovesOnFromAnExhaustedPage()
    {
        writeServerFile(QStringLiteral("/spaces/s42/protolog/4.log"), pattern(100));
        writeServerFile(QStringLiteral("/spaces/s42/protolog/last.log"), "open page");
        QBuffer target;
        target.open(QIODevice::ReadWrite);
        CHostServerProtocol protocol;
        // Page 4 is 100 bytes long and is polled from 100, so it has nothing left. There is no
        // 5.log, so the poll ends up at last.log, and the position starts again at 0 with the
        // change of page.
        QVERIFY(!poll(protocol, target, 4, 100));
        QCOMPARE(target.data(), QByteArray("open page"));
        QVERIFY(protocol.isPageChanged());
        // All requests are taken, not just the GETs, so this also shows that no LOGIN comes before
        // or between these three reads.
        const QJsonArray gets = m_Server.requests();
        QCOMPARE(gets.at(0).toObject().value(QStringLiteral("path")).toString(), QStringLiteral("/spaces/s42/protolog/4.log"));
        QCOMPARE(header(gets.at(0), "seek-pos"), QStringLiteral("100"));
        QCOMPARE(gets.at(1).toObject().value(QStringLiteral("path")).toString(), QStringLiteral("/spaces/s42/protolog/5.log"));
        // Unlike the first block of an upload, a read from the start does state position 0.
        QCOMPARE(header(gets.at(1), "seek-pos"), QStringLiteral("0"));
        QCOMPARE(gets.at(2).toObject().value(QStringLiteral("path")).toString(), QStringLiteral("/spaces/s42/protolog/last.log"));
        QCOMPARE(header(gets.at(2), "seek-pos"), QStringLiteral("0"));
    }

    void pollReadsTheNumberedPageWhenItWasClosedMeanwhile()
    {
        // There is no 4.log yet, so page 4 is still the open one. The fault closes it under that
        // name while it is being read and adds ABC. From position 4 the closed page 0123456789ABC
        // holds 456789ABC, and each of these bytes must arrive exactly once.
        writeServerFile(QStringLiteral("/spaces/s42/protolog/last.log"), "0123456789");
        QVERIFY(m_Server.addFault({ { "method", "GET" }, { "path", "/protolog/last.log" }, { "kind", "closeafter" },
                                    { "name", "4.log" }, { "append", "ABC" } }));
        QBuffer target;
        target.open(QIODevice::ReadWrite);
        CHostServerProtocol protocol;
        QVERIFY(!poll(protocol, target, 4, 4));
        QCOMPARE(target.data(), QByteArray("456789ABC"));
    }

    // Without a stated length there is no total to compare with. A reply that fills the whole
    // block of 256000 bytes is then the sign that more may follow.
    void pollAsksForMoreWhenAReplyWithoutLengthFillsTheBlock()
    {
        const QByteArray page = pattern(600000);
        writeServerFile(QStringLiteral("/spaces/s42/protolog/4.log"), page);
        QVERIFY(m_Server.addFault({ { "method", "GET" }, { "path", "/protolog/4.log" }, { "kind", "nolength" } }));
        QBuffer target;
        target.open(QIODevice::ReadWrite);
        CHostServerProtocol protocol;
        QVERIFY(!poll(protocol, target, 4, 0));
        QCOMPARE(target.data(), page);
        // A read that failed on the way is asked again from the same place
        // (seen under load); what counts is that each full block led to the
        // next one.
        const QJsonArray gets = m_Server.requests(QStringLiteral("GET"), QStringLiteral("/4.log"));
        QStringList positions;
        for (const QJsonValue &get : gets) {
            const QString position = header(get, "seek-pos");
            // Only repeats in direct succession are dropped: 0, 256000, 256000, 512000 passes,
            // while a step back to an earlier position would still show.
            if (positions.isEmpty() || positions.last() != position)
                positions << position;
        }
        QCOMPARE(positions, QStringList({ QStringLiteral("0"), QStringLiteral("256000"), QStringLiteral("512000") }));
    }

    void pollClosesTheOpenPageOnlyBeyondThePageSize_data()
    {
        QTest::addColumn<qint64>("from");
        QTest::addColumn<bool>("renamed");
        // The LL suffix makes the values match the qint64 column; Qt Test rejects a row whose type
        // differs from its column. The bound is 8 * 1024 * 1024 = 8388608, and a page of exactly
        // that size stays open.
        QTest::newRow("beyond") << 9000000LL << true;
        QTest::newRow("at the bound") << 8388608LL << false;
    }

    void pollClosesTheOpenPageOnlyBeyondThePageSize()
    {
        QFETCH(qint64, from);
        QFETCH(bool, renamed);
        writeServerFile(QStringLiteral("/spaces/s42/protolog/last.log"), QByteArray());
        // Brings the file to its size without writing megabytes of content. It has to exist
        // already, hence the empty write before.
        QFile(serverFile(QStringLiteral("/spaces/s42/protolog/last.log"))).resize(from);
        QBuffer target;
        target.open(QIODevice::ReadWrite);
        CHostServerProtocol protocol;
        // The poll starts at the very end of the page, so there is nothing new to read. It is
        // reported as failed in both rows, also when the page gets renamed.
        QVERIFY(poll(protocol, target, 4, quint64(from)));
        const QJsonArray posts = m_Server.requests(QStringLiteral("POST"), QStringLiteral("/protolog/last.log"));
        if (renamed) {
            // The new name comes from the page number given to poll(). The last POST is taken
            // because a LOGIN may come before the command.
            QCOMPARE(body(posts.last()), QByteArray("RENAME\r\n4.log"));
            // The whole page moves to the new name, with its size unchanged.
            QCOMPARE(QFileInfo(serverFile(QStringLiteral("/spaces/s42/protolog/4.log"))).size(), from);
        } else {
            QVERIFY(posts.isEmpty());
        }
    }

    // A missing numbered page only sends the poll on to last.log; when that is missing too,
    // nowhere is left to read from and the poll fails.
    void pollFailsWhenTheOpenPageIsMissing()
    {
        QBuffer target;
        target.open(QIODevice::ReadWrite);
        CHostServerProtocol protocol;
        QVERIFY(poll(protocol, target, 0, 0));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the generated .moc has to be included here, after
// the class definition it refers to.
ZQ_TEST_MAIN(CHostServerProtocolTest)
#include "CHostServerProtocolTest.moc"
