/*
 * Checks how a Space is laid out on a WebDAV server and how log messages and blobs travel to it
 * and back. Most tests talk to one Apache server started once for the class and look at the files
 * in its share; each gets a fresh Space name. Two tests use a scripted server instead, whose
 * listings can claim slots that do not exist. A log position is a running number that the page
 * size splits into a page folder and a slot in it. Every request goes through one helper that
 * waits for its finishing signal.
 */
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
#include "transfer/CDAV2.h"
#include "transfer/CServerTrustStore.h"
#include "transfer/CWebDavSleepStage.h"
#include "transfer/CWebDavUpdateLogPos.h"

namespace {

const QString IdA = QStringLiteral("A0000000000000000000000000000001");
const QString IdB = QStringLiteral("B0000000000000000000000000000002");

} // namespace

// The Space layout and the log framing on Apache with mod_dav.
class CDAV2Test : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_Dir;
    CApacheDavServer m_Server { false };
    // Counted up before each test, so the Spaces of different tests never share a folder on the
    // common server.
    int m_SpaceCounter = 0;
    QString m_Space;

    // The share address comes with http as its scheme, while the protocol wants dav. The rest of
    // the address stays as it is.
    CTransferUrl serverUrl() const
    {
        return CTransferUrl(QString(m_Server.shareUrl()).replace(QStringLiteral("http"), QStringLiteral("dav")));
    }
    // Ends in a slash, as does the URL that the protocol reports for a Space it has created; the
    // two are compared directly.
    CTransferUrl spaceUrl() const
    {
        return CTransferUrl(QString(m_Server.shareUrl()).replace(QStringLiteral("http"), QStringLiteral("dav")) + m_Space
                            + QLatin1Char('/'));
    }
    // The path is joined to the Space name without a separator. "/log" is therefore a folder
    // inside the Space, and "_deleted/log" lies in the folder next to it.
    QString remote(const QString &path) const { return QDir(m_Server.shareFolder()).filePath(m_Space + path); }
    // A missing file gives a text of its own, so it cannot be mistaken for an empty one.
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    CPath local(const QString &name) const { return CPath::fromLocalPath(m_Dir.filePath(name)); }
    // A failed check here leaves this helper only. The test is marked as failed but goes on with
    // its next statement.
    void writeLocal(const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(m_Dir.filePath(name)).absolutePath());
        QFile file(m_Dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }

    // Turns one request into a plain function call. The caller passes the start of the request,
    // and the result is taken from the finishing signal.
    template <typename Start>
    ATransfer run(CDAV2 &protocol, Start start)
    {
        // The spy has to exist before the start, because a request refused at once may signal
        // before the start returns.
        QSignalSpy finished(&protocol, &ATransferProtocol::doRequestFinished);
        start();
        // The wait counts new signals only. Without looking at the spy first, a signal that has
        // already come would cost the full 120 seconds.
        if (finished.isEmpty() && !finished.wait(120000))
            return ATransfer(ATransfer::eNoJob, ATransfer::eProtocolCorrupted, CHTTPImpl::CStatus());
        // Lets queued events run, so that a second finishing signal would be seen by the count
        // that follows.
        QCoreApplication::processEvents();
        // The check macro contains a bare return, which is not allowed in a function that returns
        // a value. The lambda gives it a void function to leave.
        [&] { QCOMPARE(finished.count(), 1); }();
        return finished.first().first().value<ATransfer>();
    }

    ATransfer createSpace(CDAV2 &protocol, const QString &name)
    {
        return run(protocol, [&] {
            protocol.createSpace(0, serverUrl(), 0, QString(), name, 0, QString(), QString(), QString(), QString(), 0);
        });
    }
    // The message id is the name of the local file; the call has no other argument for it. The
    // position is that of the last known message, so the upload looks for a slot after it, and an
    // empty one starts at slot 0.
    ATransfer putLog(CDAV2 &protocol, const QString &id, const QByteArray &content, const QString &position,
                     int pageSize)
    {
        writeLocal(QStringLiteral("out/") + id, content);
        return run(protocol,
                   [&] { protocol.putLog(local(QStringLiteral("out/") + id), spaceUrl(), position, pageSize); });
    }
    // Unlike in an upload, the position here is the slot to be read itself. The content goes to
    // the folder "in", in a file named after the id.
    ATransfer getLog(CDAV2 &protocol, const QString &position, int pageSize)
    {
        return run(protocol, [&] { protocol.getLog(spaceUrl(), position, local(QStringLiteral("in")), pageSize); });
    }

private slots:
    void initTestCase()
    {
        CSwitchBoard::registerMetaTypes();
        QVERIFY(m_Dir.isValid());
        // Opens the settings inside the temporary folder, so they disappear with it.
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        // Waiting steps count in this unit. It is static and holds for all tests until the cleanup
        // sets it to 0.
        CWebDavSleepStage::setUnitMSecs(5);
        // Skipping in this slot skips the whole class, including the tests that use the scripted
        // server.
        if (!m_Server.isInstalled())
            QSKIP("apache2 is not installed: scripts/deps.sh installs it");
        QVERIFY2(m_Server.start(), qPrintable(m_Server.errorText()));
        // The tests reach the server over plain http, which has to be accepted for its address
        // first. The tests with a scripted server do the same for theirs.
        CServerTrustStore::acceptPlainHttp(QUrl(m_Server.baseUrl()));
    }

    void cleanupTestCase() { CWebDavSleepStage::setUnitMSecs(0); }

    // Runs before each test and before each row of a table, so rows do not see each other's Space
    // or downloads.
    void init()
    {
        m_Space = QStringLiteral("Alpha%1").arg(++m_SpaceCounter);
        // Several tests download the same id. A file left over from an earlier one would make a
        // failed download look right.
        QDir(m_Dir.filePath(QStringLiteral("in"))).removeRecursively();
    }

    void urls()
    {
        const CTransferUrl space(QStringLiteral("dav://u:p@host.example/spaces/Alpha/"));
        QCOMPARE(CDAV2::messageUrl(space, 0, 2000).getPath().toString(), QStringLiteral("/spaces/Alpha/log/0L/0M"));
        // 2001 divided by 2000 gives page 1 and remainder 1, hence 1L/1M. Position 0 above gives
        // 0L/0M.
        QCOMPARE(CDAV2::messageUrl(space, 2001, 2000).getPath().toString(), QStringLiteral("/spaces/Alpha/log/1L/1M"));
        CDAV2 protocol;
        QCOMPARE(protocol.getBlobUrl(space, IdA, false, CSpace::SF_None).getPath().toString(),
                 QStringLiteral("/spaces/Alpha/data/") + IdA);
        // With the publish argument set, the result is an empty URL of invalid type, which a
        // caller can test for, and not the address of the blob.
        const CTransferUrl published = protocol.getBlobUrl(space, IdA, true, CSpace::SF_UseHttpsForPublish);
        QVERIFY(published.isEmpty());
        QCOMPARE(published.getType(), CTransferUrl::eInvalid);
    }

    void createAndDeleteSpace()
    {
        CDAV2 protocol;
        QVERIFY(!createSpace(protocol, m_Space).isError());
        QVERIFY(QFileInfo(remote(QStringLiteral("/log"))).isDir());
        QVERIFY(QFileInfo(remote(QStringLiteral("/data"))).isDir());
        CTransferUrl created;
        // The URL is asked from the same protocol object after the creation, which is where it is
        // kept.
        protocol.getCreatedSpaceUrl(created);
        QCOMPARE(created.getPath().toString(), QStringLiteral("/dav/%1/").arg(m_Space));
        QCOMPARE(created, spaceUrl());

        QVERIFY(!run(protocol, [&] { protocol.deleteSpace(spaceUrl()); }).isError());
        QVERIFY(!QFileInfo::exists(remote(QString())));
        // Deleting moves the Space aside under a new name instead of removing it: the log folder
        // is still found in the sibling folder.
        QVERIFY(QFileInfo(remote(QStringLiteral("_deleted/log"))).isDir());
    }

    // Messages are framed, fill a page and go on in the next one; reading
    // gives them back with their positions, and the end of the log is the
    // server's not-found answer.
    void logRoundTrip()
    {
        CDAV2 protocol;
        QVERIFY(!createSpace(protocol, m_Space).isError());
        // A page size of 2 makes the third message open a second page. The semicolons in the text
        // show that only the first one separates header and content.
        QVERIFY(!putLog(protocol, IdA, "first;with;semicolons", QString(), 2).isError());
        QCOMPARE(readFile(remote(QStringLiteral("/log/0L/0M"))), "1.0,XX," + IdA.toUtf8() + ";first;with;semicolons");
        // Position 0 is the message just written, so this one goes to slot 1 of the same page.
        QVERIFY(!putLog(protocol, IdB, "second", QStringLiteral("0"), 2).isError());
        QCOMPARE(readFile(remote(QStringLiteral("/log/0L/1M"))), "1.0,XX," + IdB.toUtf8() + ";second");
        const QString idC = QStringLiteral("C0000000000000000000000000000003");
        // The slot after position 1 is 2, and 2 divided by 2 gives page 1 with remainder 0.
        QVERIFY(!putLog(protocol, idC, "third", QStringLiteral("1"), 2).isError());
        QCOMPARE(readFile(remote(QStringLiteral("/log/1L/0M"))), "1.0,XX," + idC.toUtf8() + ";third");

        QVERIFY(!getLog(protocol, QString(), 2).isError());
        QString position, next;
        QByteArray id;
        // The message stays in the protocol object after the request: its own position, the one to
        // ask for next, and its id.
        protocol.getLogMessage(position, next, id);
        QCOMPARE(id, IdA.toUtf8());
        QCOMPARE(position, QStringLiteral("0"));
        QCOMPARE(next, QStringLiteral("1"));
        QCOMPARE(readFile(m_Dir.filePath(QStringLiteral("in/") + IdA)), QByteArray("first;with;semicolons"));

        QVERIFY(!getLog(protocol, QStringLiteral("2"), 2).isError());
        protocol.getLogMessage(position, next, id);
        QCOMPARE(id, idC.toUtf8());

        // Position 3 is slot 1 of page 1, which was never written. The server answers not found,
        // and that ends the log without being an error.
        const ATransfer end = getLog(protocol, QStringLiteral("3"), 2);
        QVERIFY(!end.isError());
        QCOMPARE(int(end.getNetworkError()), int(QNetworkReply::ContentNotFoundError));
        protocol.getLogMessage(position, next, id);
        // The fields of the message read before must be gone, or a caller would take it for a new
        // one.
        QVERIFY(position.isEmpty() && next.isEmpty() && id.isEmpty());
    }

    void getLogOfLaterPage()
    {
        // The slot is put on the server directly, so reading is tested without relying on an
        // upload. Position 2001 with 2000 slots per page is 1L/1M.
        QVERIFY(m_Server.seed(m_Space + QStringLiteral("/log/1L/1M"), "1.0,XX," + IdB.toUtf8() + ";body"));
        CDAV2 protocol;
        QVERIFY(!getLog(protocol, QStringLiteral("2001"), 2000).isError());
        QString position, next;
        QByteArray id;
        protocol.getLogMessage(position, next, id);
        QCOMPARE(position, QStringLiteral("2001"));
        QCOMPARE(next, QStringLiteral("2002"));
        QCOMPARE(id, IdB.toUtf8());
    }

    // Fetched slots that hold no readable message write nothing and leave
    // the position where it is, whatever is wrong with them (an id that is
    // no global id too): the reader gets a digest of what the slot held, to
    // recognise the same damage at its next poll.
    void badMessages_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("logLine");
        const QByteArray id = IdA.toUtf8();
        QTest::newRow("two fields") << QByteArray("1.0," + id + ";body") << "wrong Message-Format!";
        QTest::newRow("two header fields") << QByteArray("1.0,XX;xxxx") << "wrong Message-Format!";
        QTest::newRow("four fields") << QByteArray("1.0,XX,YY," + id + ";body") << "wrong Message-Format!";
        // The comma splits the id, so the header has four fields and is refused before the id is
        // checked.
        QTest::newRow("comma in the id") << QByteArray("1.0,XX,A0000000000000,0000000000000001;b") << "wrong Message-Format!";
        QTest::newRow("no separator") << QByteArray("1.0,XX," + id) << "no content in message";
        QTest::newRow("no content") << QByteArray("1.0,XX," + id + ";") << "no content in message";
        QTest::newRow("empty") << QByteArray() << "got empty message";
        // The log line names the limit of 4096 that the test sets, not the size of the slot.
        QTest::newRow("over the limit") << QByteArray("1.0,XX," + id + ";" + QByteArray(5000, 'x'))
                                        << "reply larger than 4096 bytes refused";
        // The header takes 11 bytes, so the slot holds exactly 4096. It is read and fails on its
        // short id, which shows that the limit itself is still allowed.
        QTest::newRow("one byte within the limit") << QByteArray("1.0,XX,ABC;" + QByteArray(4096 - 11, 'x'))
                                                   << "no global id";
        QTest::newRow("short id") << QByteArray("1.0,XX,ABC;body") << "no global id";
        // The id becomes a file name in the download folder. An id with dots and slashes would
        // name a place elsewhere, so it has to be refused before anything is written.
        QTest::newRow("dot dot") << QByteArray("1.0,XX,../A000000000000000000000000000001;body") << "no global id";
        QTest::newRow("slash") << QByteArray("1.0,XX,A000000000000000/00000000000000001;body") << "no global id";
        QTest::newRow("backslash") << QByteArray("1.0,XX,A000000000000000\\00000000000000001;body") << "no global id";
    }

    void badMessages()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, logLine);
        // Position 13 with 10 slots per page is page 1, slot 3. The slot is written again below
        // with a sound message.
        QVERIFY(m_Server.seed(m_Space + QStringLiteral("/log/1L/3M"), content));
        CRecordingLog log;
        log.start();
        // The limit is static and not part of the protocol object. It is set to 0 again before the
        // sound slot is read.
        CDAV2::setMaxSlotSize(4096);
        CDAV2 protocol;
        const ATransfer result = getLog(protocol, QStringLiteral("13"), 10);
        QVERIFY(result.isError());
        QCOMPARE(result.getProtocolError(), ATransfer::eProtocolCorrupted);
        QVERIFY2(log.contains(logLine), qPrintable(log.lines().join(QLatin1Char('\n'))));
        // Hidden files are counted too, so a partly written download would be noticed.
        QCOMPARE(QDir(m_Dir.filePath(QStringLiteral("in"))).entryList(QDir::Files | QDir::Hidden).size(), 0);
        QString position, next;
        QByteArray id;
        // The outputs must come back empty; with a next position the reader would step over the
        // damaged slot.
        protocol.getLogMessage(position, next, id);
        QVERIFY(id.isEmpty());
        QVERIFY(position.isEmpty());
        QVERIFY(next.isEmpty());
        // Kept for comparison with the second read below. The digest has to exist even for an
        // empty slot.
        const QByteArray digest = protocol.unreadableLogEntry();
        QVERIFY(!digest.isEmpty());
        // The same bytes give the same digest; a sound slot clears it.
        QCOMPARE(getLog(protocol, QStringLiteral("13"), 10).getProtocolError(), ATransfer::eProtocolCorrupted);
        QCOMPARE(protocol.unreadableLogEntry(), digest);
        CDAV2::setMaxSlotSize(0);
        QVERIFY(m_Server.seed(m_Space + QStringLiteral("/log/1L/3M"), "1.0,XX," + IdA.toUtf8() + ";x"));
        QVERIFY(!getLog(protocol, QStringLiteral("13"), 10).isError());
        QVERIFY(protocol.unreadableLogEntry().isEmpty());
    }

    // A server whose listings show every slot of every page taken, or name
    // slots beyond the page: the upload stops within the walk's bound with
    // its error, and no message is put anywhere.
    void pageWalkIsBounded_data()
    {
        // -1 adds no slot. Any other number is listed on top of the ten slots that every page
        // claims to have.
        QTest::addColumn<int>("extraSlot");
        QTest::addColumn<QString>("error");
        QTest::newRow("every page full") << -1 << "no free log slot within 4 pages after the log position";
        // Slots of a page of 10 run from 0 to 9, so 12 shows that the listing does not fit the
        // page size.
        QTest::newRow("slot beyond the page") << 12 << "names slot 12 beyond the page size 10";
    }

    void pageWalkIsBounded()
    {
        QFETCH(int, extraSlot);
        QFETCH(QString, error);
        CScriptedHttpServer server;
        QVERIFY(server.start());
        server.setHandler([extraSlot](const CScriptedHttpServer::Request &request) {
            // Every slot exists: a move into one is refused.
            if (request.method == "MOVE")
                return CScriptedHttpServer::Response(412);
            if (request.method != "PROPFIND")
                return CScriptedHttpServer::Response(request.method == "GET" ? 404 : 201);
            // The names in the listing are built from the path that was asked for, so each page
            // the walk reaches looks full again.
            const QByteArray page = request.path().endsWith('/') ? request.path() : request.path() + '/';
            QByteArray body = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">";
            QList<int> slotNumbers;
            for (int slot = 0; slot < 10; ++slot)
                slotNumbers.append(slot);
            if (extraSlot >= 0)
                slotNumbers.append(extraSlot);
            body += "<D:response><D:href>" + page + "</D:href></D:response>";
            for (int slot : slotNumbers)
                body += "<D:response><D:href>" + page + QByteArray::number(slot) + "M</D:href></D:response>";
            return CScriptedHttpServer::Response(207, body + "</D:multistatus>");
        });
        const CTransferUrl url(QStringLiteral("dav://127.0.0.1:%1/dav/s/").arg(server.port()));
        CServerTrustStore::acceptPlainHttp(QUrl(server.baseUrl()));
        writeLocal(QStringLiteral("out/") + IdA, "message");
        CRecordingLog log;
        log.start();
        CDAV2 protocol;
        // Position 3 lies on page 0, where the walk begins.
        const ATransfer result =
            run(protocol, [&] { protocol.putLog(local(QStringLiteral("out/") + IdA), url, QStringLiteral("3"), 10); });
        QVERIFY(result.isError());
        QVERIFY2(log.contains(error), qPrintable(log.lines().join(QLatin1Char('\n'))));
        int listings = 0;
        // Matches page 5 and above. Starting at page 0, four further pages are allowed, so no move
        // may aim beyond page 4.
        const QRegularExpression beyond(QStringLiteral("/log/([5-9]|\\d\\d+)L/"));
        for (const CScriptedHttpServer::Request &request : server.requests()) {
            listings += request.method == "PROPFIND" ? 1 : 0;
            QVERIFY2(!QString::fromLatin1(request.header("Destination")).contains(beyond),
                     request.header("Destination").constData());
        }
        // Each page may be listed again when a step is retried. The bound is therefore the number
        // of pages, the first included, times the retries of one step.
        QVERIFY2(listings <= (CWebDavUpdateLogPos::MaxPageWalk + 1) * CProtocolTransferStep::RetryBudget, 
                 QByteArray::number(listings).constData());
        // Without a single request the checks in the loop would pass without having tested
        // anything.
        QVERIFY(!server.requests().isEmpty());
    }

    // Page 0 is listed full; page 1 is missing or empty, so the message
    // would open it. It does only when page 0's last slot answers by
    // itself; a listing that named a slot which is not there fails the
    // upload, or a message would land after a gap where readers stop.
    void openingAPageNeedsTheFullPageBefore_data()
    {
        // One column decides how the next page looks, the other whether the listing of page 0
        // tells the truth about its last slot. All four combinations are run.
        QTest::addColumn<bool>("nextPageMissing");
        QTest::addColumn<bool>("lastSlotThere");
        QTest::newRow("next page missing, listing true") << true << true;
        QTest::newRow("next page missing, listing lies") << true << false;
        QTest::newRow("next page empty, listing true") << false << true;
        QTest::newRow("next page empty, listing lies") << false << false;
    }

    void openingAPageNeedsTheFullPageBefore()
    {
        QFETCH(bool, nextPageMissing);
        QFETCH(bool, lastSlotThere);
        CScriptedHttpServer server;
        QVERIFY(server.start());
        // Set once the client creates a folder. From then on the next page is listed as empty
        // instead of missing.
        bool pageMade = false;
        // Files by path; every slot of page 0 counts as taken.
        QMap<QByteArray, QByteArray> files;
        server.setHandler([&](const CScriptedHttpServer::Request &request) {
            const QByteArray path = request.path();
            if (request.method == "MKCOL") {
                pageMade = true;
                return CScriptedHttpServer::Response(201);
            }
            if (request.method == "PUT") {
                files.insert(path, request.body);
                return CScriptedHttpServer::Response(201);
            }
            if (request.method == "MOVE") {
                // The header carries a full URL, while the files are kept by path, so only the
                // path is used as the key.
                const QByteArray target = QUrl(QString::fromLatin1(request.header("Destination"))).path().toLatin1();
                // Page 0 counts as full in all rows, so every move into it is refused, even where
                // its last slot is not there.
                if (target.contains("/log/0L/"))
                    return CScriptedHttpServer::Response(412);
                // Takes the entry from its old path and stores it under the new one, as a move
                // does. What lies under page 1 at the end has really landed there.
                files.insert(target, files.take(path));
                return CScriptedHttpServer::Response(201);
            }
            if (request.method == "GET")
                return files.contains(path) ? CScriptedHttpServer::Response(200, files.value(path))
                                            : CScriptedHttpServer::Response(404);
            if (request.method != "PROPFIND")
                return CScriptedHttpServer::Response(204);
            // Depth 0 asks for one resource and not for a listing. Only the last slot of page 0
            // can be there, and only in the rows where the listing is true.
            if (request.header("Depth") == "0")
                return CScriptedHttpServer::Response(path.endsWith("/log/0L/9M") && lastSlotThere ? 207 : 404,
                                                     "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">"
                                                     "<D:response><D:href>" + path + "</D:href></D:response>"
                                                     "</D:multistatus>");
            const QByteArray page = path.endsWith('/') ? path : path + '/';
            const bool first = page.endsWith("/log/0L/");
            if (!first && nextPageMissing && !pageMade)
                return CScriptedHttpServer::Response(404);
            QByteArray body = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>" + page
                + "</D:href></D:response>";
            // Ten slots for page 0 and none for any other page, because the loop condition fails
            // at once there.
            for (int slot = 0; first && slot < 10; ++slot)
                body += "<D:response><D:href>" + page + QByteArray::number(slot) + "M</D:href></D:response>";
            return CScriptedHttpServer::Response(207, body + "</D:multistatus>");
        });
        const CTransferUrl url(QStringLiteral("dav://127.0.0.1:%1/dav/s/").arg(server.port()));
        CServerTrustStore::acceptPlainHttp(QUrl(server.baseUrl()));
        writeLocal(QStringLiteral("out/") + IdA, "message");
        CRecordingLog log;
        log.start();
        CDAV2 protocol;
        const ATransfer result =
            run(protocol, [&] { protocol.putLog(local(QStringLiteral("out/") + IdA), url, QStringLiteral("3"), 10); });
        QStringList moves;
        // Collects what arrived in page 1. Uploads still under a temporary path are not counted.
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            if (it.key().contains("/log/1L/"))
                moves << QString::fromLatin1(it.key());
        }
        // A false listing has to fail the upload; passing over it would put the message after a
        // gap.
        QCOMPARE(result.isError(), !lastSlotThere);
        if (lastSlotThere) {
            QCOMPARE(moves.size(), 1);
            // The message must open the page at slot 0, since a reader coming from page 0 asks for
            // that slot next.
            QVERIFY2(moves.first().endsWith(QLatin1String("/log/1L/0M")), qPrintable(moves.first()));
        } else {
            QVERIFY2(moves.isEmpty(), qPrintable(moves.join(QLatin1Char(' '))));
            QVERIFY2(log.contains(QStringLiteral("which is not there")), qPrintable(log.lines().join(QLatin1Char('\n'))));
        }
    }

    // The first two header fields are not read.
    void otherHeaderTexts()
    {
        // Version and second field differ from what uploads write, yet the message is read like
        // any other.
        QVERIFY(m_Server.seed(m_Space + QStringLiteral("/log/0L/0M"), "2.5,ZZ," + IdA.toUtf8() + ";x"));
        CDAV2 protocol;
        QVERIFY(!getLog(protocol, QString(), 10).isError());
        QCOMPARE(readFile(m_Dir.filePath(QStringLiteral("in/") + IdA)), QByteArray("x"));
    }

    // Failures found before a request.
    void refusedWithoutRequest_data()
    {
        // The job picks the call to make, and the argument means something different for each: a
        // file name, a position, a page size or a blob name.
        QTest::addColumn<int>("job");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<int>("error");
        QTest::newRow("29 characters") << int(ATransfer::ePutLog) << QStringLiteral("A0000000000000000000000000001")
                                       << int(ATransfer::eProtocolReadingSource);
        QTest::newRow("position not a number") << int(ATransfer::ePutLog) << QStringLiteral("x12")
                                               << int(ATransfer::eProtocolReadingSource);
        // The argument 0 is the page size here, not the position, which is left empty. The error
        // is a different one from that for a bad position.
        QTest::newRow("page size 0") << int(ATransfer::eGetLog) << QStringLiteral("0")
                                     << int(ATransfer::eProtocolWritingDestination);
        QTest::newRow("get position not a number") << int(ATransfer::eGetLog) << QStringLiteral("-1")
                                                   << int(ATransfer::eProtocolReadingSource);
        QTest::newRow("blob name with ..") << int(ATransfer::ePutBlob) << QStringLiteral("../protolog/3.log")
                                           << int(ATransfer::eProtocolReadingSource);
        QTest::newRow("delete name with ..") << int(ATransfer::eDeleteBlob) << QStringLiteral("../protolog/3.log")
                                             << int(ATransfer::eProtocolReadingSource);
    }

    void refusedWithoutRequest()
    {
        QFETCH(int, job);
        QFETCH(QString, argument);
        QFETCH(int, error);
        CAssertSpy asserts;
        CDAV2 protocol;
        // No server is needed at this address, because each row must be refused before a
        // connection is tried.
        const CTransferUrl url(QStringLiteral("dav://u:p@127.0.0.1:1/nowhere/"));
        ATransfer result;
        switch (job) {
        case ATransfer::ePutLog:
            // An argument that begins with A is a message id and becomes the file name. Otherwise
            // the file gets a good id and the argument is the position.
            if (argument.startsWith(QLatin1Char('A'))) {
                writeLocal(QStringLiteral("out/") + argument, "x");
                result = run(protocol, [&] { protocol.putLog(local(QStringLiteral("out/") + argument), url, QString(), 10); });
            } else {
                writeLocal(QStringLiteral("out/") + IdA, "x");
                result = run(protocol, [&] { protocol.putLog(local(QStringLiteral("out/") + IdA), url, argument, 10); });
            }
            break;
        case ATransfer::eGetLog:
            result = run(protocol, [&] {
                // Only one of the two values is bad in each row: position empty with page size 0,
                // or position -1 with page size 10.
                protocol.getLog(url, argument == QLatin1String("0") ? QString() : argument, local(QStringLiteral("in")),
                                argument == QLatin1String("0") ? 0 : 10);
            });
            break;
        case ATransfer::ePutBlob:
            writeLocal(QStringLiteral("blob"), "x");
            result = run(protocol, [&] { protocol.putBlob(local(QStringLiteral("blob")), url, argument, {}, false, {}); });
            break;
        default:
            result = run(protocol, [&] { protocol.deleteBlob(url, argument, false, {}); });
            break;
        }
        QCOMPARE(int(result.getJob()), job);
        QCOMPARE(int(result.getProtocolError()), error);
        // A request that was tried would end with a network error of its own. This value and HTTP
        // code 0 show that none was sent.
        QCOMPARE(int(result.getNetworkError()), int(CHTTPImpl::NoReplyError));
        QCOMPARE(result.getHttpStatusCode(), 0);
        QVERIFY(result.isError());
    }

    void blobs()
    {
        CDAV2 protocol;
        QVERIFY(!createSpace(protocol, m_Space).isError());
        writeLocal(QStringLiteral("up/") + IdA, "blob bytes");
        QVERIFY(!run(protocol, [&] {
                     protocol.putBlob(local(QStringLiteral("up/") + IdA), spaceUrl(), IdA, {}, false, {});
                 }).isError());
        QCOMPARE(readFile(remote(QStringLiteral("/data/") + IdA)), QByteArray("blob bytes"));
        QVERIFY(!QFileInfo::exists(remote(QStringLiteral("/data/") + IdA + QStringLiteral("_part"))));
        // The upload goes to a name ending in _part first and is renamed when complete. The file
        // is gone by now, so the request log has to prove that it was used.
        QVERIFY(m_Server.requestLog().filter(IdA + QStringLiteral("_part")).size() > 0);

        // The target is a folder; the blob is stored in it under its id.
        QVERIFY(!run(protocol, [&] { protocol.getBlob(spaceUrl(), IdA, local(QStringLiteral("down")), {}); }).isError());
        QCOMPARE(readFile(m_Dir.filePath(QStringLiteral("down/") + IdA)), QByteArray("blob bytes"));

        QVERIFY(!run(protocol, [&] { protocol.deleteBlob(spaceUrl(), IdA, false, {}); }).isError());
        QVERIFY(!QFileInfo::exists(remote(QStringLiteral("/data/") + IdA)));
        // A blob that is gone already counts as deleted.
        QVERIFY(!run(protocol, [&] { protocol.deleteBlob(spaceUrl(), IdB, false, {}); }).isError());
    }
};

ZQ_TEST_MAIN(CDAV2Test)
#include "CDAV2Test.moc"
