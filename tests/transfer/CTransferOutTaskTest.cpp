/*
 * Runs upload tasks one run at a time against two real servers, a test host server that can be
 * told to fail requests and an Apache WebDAV server, and checks what each run leaves behind. A
 * test sets up a Space, puts rows into the upload queue and usually files into the upload folder,
 * then compares the delay a run returns with the remaining rows, local files and server files.
 * Setup has to come before queueing, because the queue helpers work on the fixture's current
 * Space. The fixture is torn down after each test, while the servers keep running from one test to
 * the next.
 */
#include <QtTest>

#include "CApacheDavServer.h"
#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "CTestHostServerProcess.h"
#include "CTransferTaskFixture.h"
#include "IniFile/CIniFileSettings.h"
#include "kernel/CSettings.h"
#include "transfer/CLogPollerTask.h"
#include "transfer/CServerTrustStore.h"
#include "transfer/CTransferOutTask.h"
#include "transfer/CWebDavSleepStage.h"

namespace {

// The host server is started with this value and the Space URL carries it too, so the two have to
// agree.
const QString Password = QStringLiteral("70617373");
// Serves both as the queue row's GlobalID and as the name behind the upload and download file
// paths.
const QByteArray MessageID = "MSG00000000000000000000000000001";

} // namespace

// Uploads in row order over the test host server (with its faults) and
// Apache WebDAV, on real packages of the version cache.
class CTransferOutTaskTest : public QObject
{
    Q_OBJECT

    CTransferTaskFixture f;
    QTemporaryDir m_SettingsDir;
    // Declared before m_Host on purpose worth keeping: members are destroyed in reverse order, so
    // the server object goes before the folder it was started on is deleted.
    QTemporaryDir m_ServerDir;
    CTestHostServerProcess m_Host;
    CApacheDavServer m_Dav { false };
    // Gives each WebDAV test its own folder (w1, w2 and so on), since init() empties only the host
    // server's folder and not the Apache share.
    int m_Counter = 0;

    // The s42 here is also the folder name in hostFile() and init(); change all three together.
    QString hostUrl() const { return m_Host.url(QStringLiteral("zqp"), QStringLiteral("s42"), Password, QStringLiteral("/spaces")); }
    QString hostFile(const QString &path) const { return m_ServerDir.filePath(QStringLiteral("spaces/s42/") + path); }

    bool setUpHost()
    {
        if (!f.setUp(hostUrl()))
            return false;
        // The port is known only from the running host, so the address to accept is built here
        // instead of being a constant.
        CServerTrustStore::acceptPlainHttp(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_Host.port())));
        // Messages are sent once the log was read to its end.
        CLogPollerTask::noteEndOfLog(f.m_SpaceID);
        return true;
    }

    // A WebDAV Space on Apache with an empty log, its log read to the end.
    bool setUpDav(QString *space)
    {
        // Apache is started by the first test that needs it and then reused. On false the callers
        // print m_Dav.errorText().
        if (!m_Dav.isRunning() && !m_Dav.start())
            return false;
        *space = QStringLiteral("w%1").arg(++m_Counter);
        // The .keep files bring the log and data folders into being. No log page exists yet, so
        // slotsHolding() starts at 0.
        if (!m_Dav.seed(*space + QStringLiteral("/log/.keep"), "") || !m_Dav.seed(*space + QStringLiteral("/data/.keep"), ""))
            return false;
        if (!f.setUp(QString(m_Dav.shareUrl()).replace(QStringLiteral("http"), QStringLiteral("dav")) + *space
                     + QLatin1Char('/')))
            return false;
        CServerTrustStore::acceptPlainHttp(QUrl(m_Dav.baseUrl()));
        CLogPollerTask::noteEndOfLog(f.m_SpaceID);
        return true;
    }

    // The slots of the Space's first log page that hold the message.
    int slotsHolding(const QString &space, const QByteArray &id) const
    {
        // Counts files, not occurrences: a slot that held the ID twice would still add 1. A page
        // folder that does not exist lists no files and gives 0.
        int count = 0;
        const QDir page(m_Dav.shareFolder() + QLatin1Char('/') + space + QStringLiteral("/log/0L"));
        for (const QString &name : page.entryList(QDir::Files))
            count += CArchiveFixture::readFile(page.filePath(name)).contains(id) ? 1 : 0;
        return count;
    }

    // A package of the Space, prepared for upload: its blob file lies in
    // the upload folder and its row is queued.
    QByteArray queueBlob(const QByteArray &name, const QByteArray &content)
    {
        // The returned resource name is the row's GlobalID, the blob's file name on the server and
        // the path for fault(). An empty result means that packaging, preparing or queueing
        // failed.
        const QByteArray resource = f.package(f.m_SpaceID, name, content);
        QByteArray md5;
        bool needsUpload = false;
        if (resource.isEmpty() || !sArchiveManager()->prepareForUpload(f.m_SpaceID, resource, &md5, &needsUpload))
            return QByteArray();
        CDBAPI api;
        if (!api.insertTransferOut(f.m_SpaceID, DB_TRANSFEROUT_BLOB, md5, resource, nullptr, 1.0))
            return QByteArray();
        return resource;
    }

    // Writes the file before the row, so a failed write leaves no row without its message.
    // lostFilesAreDropped() skips this helper to get exactly such a row.
    bool queueMessage(const QByteArray &id, const QByteArray &content)
    {
        if (!CArchiveFixture::writeFile(uploadFile(id), content))
            return false;
        CDBAPI api;
        return api.insertTransferOut(f.m_SpaceID, DB_TRANSFEROUT_MESSAGE, QByteArray(""), id, nullptr, 1.0);
    }

    // Blobs and messages share this path scheme, so the same helper serves both kinds of row.
    QString uploadFile(const QByteArray &id) { return f.space(f.m_SpaceID)->getTransferOutPath(QString::fromLatin1(id)).toString(); }

    // Reads the whole table, not just the current Space's rows, in the order of insertion by ID.
    // Tests with a second Space therefore see its rows here as well.
    static QStringList queued()
    {
        QStringList ids;
        CDBQuery rows = CDBQuery::create(QStringLiteral("SELECT GlobalID FROM tbl_transferout ORDER BY ID"));
        rows.execute();
        while (rows.next())
            ids << QString::fromLatin1(rows.getByteArray(QStringLiteral("GlobalID")));
        return ids;
    }

    // Makes the host server fail uploads of one blob or message; details says how. insert()
    // replaces existing keys, so the method, path and count set here win over those in details.
    bool fault(const QByteArray &id, const QJsonObject &details)
    {
        QJsonObject fault = details;
        fault.insert(QStringLiteral("method"), QStringLiteral("PUT"));
        fault.insert(QStringLiteral("path"), QString::fromLatin1(id));
        fault.insert(QStringLiteral("count"), 100);
        return m_Host.addFault(fault);
    }

private slots:
    void initTestCase()
    {
        // Trusted plain-http servers are kept in the settings file.
        QVERIFY(m_SettingsDir.isValid());
        // Has to be open before the first acceptPlainHttp(), and lies in a temporary folder so
        // that the user's own settings stay untouched.
        sSettings()->getSettingsFile()->open(CPath(m_SettingsDir.filePath(QStringLiteral("korvalink.settings"))));
        // A static setting shared by the whole process, which is why cleanupTestCase() sets it
        // again at the end.
        CWebDavSleepStage::setUnitMSecs(5);
        QVERIFY(m_ServerDir.isValid());
        QVERIFY(m_Host.start(m_ServerDir.path(), Password));
        QVERIFY(f.setUp(hostUrl()));
        QVERIFY(sHistory()->initHistory());
        // QtTest calls cleanup() only after test functions, not after initTestCase(), so this
        // Space has to be removed by hand before the first test sets up its own.
        f.tearDown();
    }

    void cleanupTestCase() { CWebDavSleepStage::setUnitMSecs(0); }

    // Runs before every data row too, so a fault or an uploaded file from one row cannot influence
    // the next.
    void init()
    {
        QVERIFY(m_Host.clear());
        QDir(m_ServerDir.filePath(QStringLiteral("spaces"))).removeRecursively();
        QVERIFY(QDir().mkpath(m_ServerDir.filePath(QStringLiteral("spaces/s42/data"))));
    }

    // QtTest calls this even when a QVERIFY has left the test early, so the tests need no teardown
    // of their own.
    void cleanup() { f.tearDown(); }

    void failureDelays_data()
    {
        QTest::addColumn<bool>("hostServerError");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("delay");
        QTest::newRow("server answered") << false << qint64(1000) << qint64(120000);
        // The three "not reached" rows fit twice the duration, held between 10 s and 120 s: 1 s
        // doubles to 2 s and is raised to 10 s, 40 s gives 80 s, and 90 s doubles to 180 s and is
        // cut to 120 s. An answered failure waits the full 120 s even after 1 s.
        QTest::newRow("server not reached") << true << qint64(1000) << qint64(10000);
        QTest::newRow("40 s, not reached") << true << qint64(40000) << qint64(80000);
        QTest::newRow("90 s, not reached") << true << qint64(90000) << qint64(120000);
    }

    void failureDelays()
    {
        QFETCH(bool, hostServerError);
        QFETCH(qint64, duration);
        QFETCH(qint64, delay);
        QCOMPARE(CTransferOutTask::failureDelay(hostServerError, duration), delay);
    }

    // Blob A goes up and its row goes; B fails, so the message M behind it
    // stays untouched and the run ends as failed. Without the fault the next
    // run uploads the rest.
    void stopsAtTheFirstFailure_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("delay");
        QTest::newRow("server error") << "status" << qint64(120000);
        // This is the lower limit seen in failureDelays(), so the value holds only while the
        // failed attempt is short.
        QTest::newRow("connection closed") << "drop" << qint64(10000);
    }

    void stopsAtTheFirstFailure()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, delay);
        QVERIFY(setUpHost());
        const QByteArray a = queueBlob("a.txt", "alpha contents");
        const QByteArray b = queueBlob("b.txt", "beta contents");
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        QVERIFY(queueMessage(MessageID, "encrypted events"));
        QVERIFY(fault(b, { { "kind", kind }, { "status", 500 } }));

        // The same task object makes all three runs, which shows that a later good run resets
        // hasFailedRun().
        CTransferOutTask task(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), delay);
        QVERIFY(task.hasFailedRun());
        // The order matters: B is still ahead of the message, so the next run takes up the queue
        // where this one stopped.
        QCOMPARE(queued(), QStringList({ QString::fromLatin1(b), QString::fromLatin1(MessageID) }));
        QVERIFY(QFileInfo::exists(hostFile(QStringLiteral("data/") + QString::fromLatin1(a))));
        QVERIFY(!QFileInfo::exists(uploadFile(a)));
        QVERIFY(QFileInfo::exists(uploadFile(b)));
        // No request to append to the log means the message was not even tried.
        QCOMPARE(m_Host.requests(QStringLiteral("POST"), QStringLiteral("last.log")).size(), 0);
        QCOMPARE(CArchiveFixture::packageStatus(a), int(CVersionCache::S_UPLOADED));

        QVERIFY(m_Host.clear());
        QCOMPARE(f.runTask(&task), qint64(0));
        QVERIFY(!task.hasFailedRun());
        QVERIFY(queued().isEmpty());
        QVERIFY(QFileInfo::exists(hostFile(QStringLiteral("data/") + QString::fromLatin1(b))));
        QVERIFY(!QFileInfo::exists(uploadFile(MessageID)));
        // With the queue empty the task asks for its idle delay, whereas the run before, which had
        // work, returned 0.
        QCOMPARE(f.runTask(&task), qint64(CTransferOutTask::IdleDelay));
    }

    // An empty blob file is made again from the version cache and goes up.
    void emptyBlobIsRecreated()
    {
        QVERIFY(setUpHost());
        const QByteArray a = queueBlob("a.txt", "alpha contents");
        QVERIFY(!a.isEmpty());
        // Read before the file is emptied, as the size is needed for the comparison at the end.
        const QByteArray original = CArchiveFixture::readFile(uploadFile(a));
        QVERIFY(CArchiveFixture::writeFile(uploadFile(a), QByteArray()));
        CRecordingLog log;
        log.start();
        CTransferOutTask task(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), qint64(0));
        // Both log lines have to come from the one run: it meets the empty file, rebuilds it and
        // still finishes the upload with delay 0.
        QVERIFY(log.contains(QStringLiteral("Try to upload 0 Bytes")));
        QVERIFY(log.contains(QStringLiteral("recreated missing blob")));
        QVERIFY(queued().isEmpty());
        const QByteArray uploaded = CArchiveFixture::readFile(hostFile(QStringLiteral("data/") + QString::fromLatin1(a)));
        // Only the sizes are compared, so this does not show that the rebuilt blob has the same
        // bytes.
        QCOMPARE(uploaded.size(), original.size());
    }

    // Two checksum rejections leave the file; the third removes it, and the
    // run after that makes it again.
    void checksumRejections()
    {
        QVERIFY(setUpHost());
        const QByteArray a = queueBlob("a.txt", "alpha contents");
        QVERIFY(!a.isEmpty());
        CRecordingLog log;
        log.start();
        CTransferOutTask task(f.m_SpaceID);
        for (int run = 1; run <= 3; ++run) {
            QVERIFY(m_Host.clear());
            // The HTTP status is 200, so the rejection reaches the task through the error code in
            // the answer and not as an HTTP error.
            QVERIFY(fault(a, { { "kind", "error" }, { "status", 200 }, { "errorcode", -2 } }));
            f.runTask(&task);
            // Runs 1 and 2 expect the file to exist (run < 3 is true), run 3 expects it gone. The
            // row stays queued throughout, otherwise nothing would trigger the rebuild in the
            // fourth run.
            QVERIFY2(QFileInfo::exists(uploadFile(a)) == (run < 3), qPrintable(log.lines().join(QLatin1Char('\n'))));
            QCOMPARE(queued().size(), 1);
        }
        QVERIFY(m_Host.clear());
        QCOMPARE(f.runTask(&task), qint64(0));
        QVERIFY(queued().isEmpty());
    }

    // A full server parks the blob uploads of every Space of its depot; the
    // message goes on.
    void fullServerParksBlobs()
    {
        QVERIFY(setUpHost());
        CDBAPI api;
        quint32 other = 0;
        // The second Space shares the first one's DepotID but has its own ID and root folder; the
        // shared depot is what ties it to the full server.
        QVERIFY(api.insertSpace(other, 1, CSpace::P_ACTIVE, 0, CSpace::M_Normal, QStringLiteral("Other"),
                                CArchiveFixture::encryptFor(f.m_Services->m_UserName, hostUrl().toUtf8()),
                                "SPACE0000000000000000000000000002", f.m_Dir->filePath(QStringLiteral("root2")), QString(),
                                10, CArchiveFixture::encryptFor(f.m_Services->m_UserName, QByteArray(32, 'k').toBase64()),
                                1, 0, QByteArray(CTransferTaskFixture::DepotID), 10, QDateTime::fromMSecsSinceEpoch(1000), 0));
        QVERIFY(f.space(other));
        // The task below runs for the first Space only, so this row can leave the queue only by
        // being parked along with the others.
        QVERIFY(api.insertTransferOut(other, DB_TRANSFEROUT_BLOB, "md5", "OTHER000000000000000000000000001", nullptr, 1.0));
        const QByteArray a = queueBlob("a.txt", "alpha contents");
        const QByteArray b = queueBlob("b.txt", "beta contents");
        QVERIFY(queueMessage(MessageID, "encrypted events"));
        // Only A is refused. B has no fault of its own, so its parking shows that one refusal is
        // enough for all.
        QVERIFY(fault(a, { { "kind", "error" }, { "status", 200 }, { "errorcode", 0 }, { "word", 16 } }));

        CTransferOutTask task(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), qint64(0));
        QCOMPARE(queued(), QStringList({ QString::fromLatin1(MessageID) }));
        // The three parked rows are the other Space's blob, A and B.
        QCOMPARE(CTransferTaskFixture::rowCount(QStringLiteral("tbl_transferoutdelayed")), 3);
        // The word from the server's answer to the first Space arrives as the status of the other
        // Space too.
        QCOMPARE(f.space(other)->getServerStatus(), 16);
    }

    // A blob that neither the upload folder nor the cache holds is dropped
    // loudly; a lost message file is dropped and shown on the Space.
    void lostFilesAreDropped()
    {
        QVERIFY(setUpHost());
        CDBAPI api;
        // Inserted directly, with no package behind it, so there is nothing to rebuild the blob
        // from.
        QVERIFY(api.insertTransferOut(f.m_SpaceID, DB_TRANSFEROUT_BLOB, "md5", "GONE0000000000000000000000000001", nullptr, 1.0));
        QVERIFY(api.insertTransferOut(f.m_SpaceID, DB_TRANSFEROUT_MESSAGE, "", MessageID, nullptr, 1.0));
        CRecordingLog log;
        log.start();
        CAssertSpy asserts;
        CTransferOutTask task(f.m_SpaceID);
        const qint64 delay = f.runTask(&task);
        // Dropping lost rows does not count as a failure: the delay is 0, and both rows are gone
        // after a single run.
        QVERIFY2(delay == 0, qPrintable(log.lines().join(QLatin1Char('\n'))));
        QVERIFY(queued().isEmpty());
        QVERIFY(log.contains(QStringLiteral("GONE0000000000000000000000000001")));
        QVERIFY(log.contains(QStringLiteral("message file missing")));
        QVERIFY(!f.space(f.m_SpaceID)->getNetworkErrorText().isEmpty());
        QCOMPARE(m_Host.requests(QStringLiteral("PUT"), QString()).size(), 0);
    }

    // Over WebDAV the uploaded message stays as the poller's download.
    void webDavMessageMovesToTheDownloadFolder()
    {
        if (!m_Dav.isRunning()) {
            // A missing Apache skips the test, but an installed one that does not start fails it.
            if (!m_Dav.isInstalled())
                QSKIP("apache2 is not installed: scripts/deps.sh installs it");
            QVERIFY2(m_Dav.start(), qPrintable(m_Dav.errorText()));
        }
        const QString space = QStringLiteral("w%1").arg(++m_Counter);
        QVERIFY(m_Dav.seed(space + QStringLiteral("/log/.keep"), ""));
        QVERIFY(m_Dav.seed(space + QStringLiteral("/data/.keep"), ""));
        QVERIFY(f.setUp(QString(m_Dav.shareUrl()).replace(QStringLiteral("http"), QStringLiteral("dav")) + space + QLatin1Char('/')));
        CServerTrustStore::acceptPlainHttp(QUrl(m_Dav.baseUrl()));
        const QByteArray a = queueBlob("a.txt", "alpha contents");
        QVERIFY(queueMessage(MessageID, "encrypted events"));
        CRecordingLog log;
        log.start();
        CTransferOutTask task(f.m_SpaceID);
        const qint64 delay = f.runTask(&task);
        QVERIFY2(delay == 0, qPrintable(log.lines().join(QLatin1Char('\n'))));
        QVERIFY(queued().isEmpty());
        const QString share = m_Dav.shareFolder() + QLatin1Char('/') + space;
        QVERIFY(QFileInfo::exists(share + QStringLiteral("/data/") + QString::fromLatin1(a)));
        // On the server the message takes the first slot of the first page, behind a header with
        // its ID. The local copy checked below holds the bare content without that header.
        QCOMPARE(CArchiveFixture::readFile(share + QStringLiteral("/log/0L/0M")),
                 QByteArray("1.0,XX," + MessageID + ";encrypted events"));
        QVERIFY(!QFileInfo::exists(uploadFile(MessageID)));
        QCOMPARE(CArchiveFixture::readFile(f.space(f.m_SpaceID)->getTransferInPath(QString::fromLatin1(MessageID)).toString()),
                 QByteArray("encrypted events"));
    }

    // A message is sent only once the log was read to its end since its
    // last attempt: a failed attempt whose answer never came is not sent
    // again before the log was read.
    void messageWaitsForTheLogToBeRead()
    {
        if (!m_Dav.isInstalled())
            QSKIP("apache2 is not installed: scripts/deps.sh installs it");
        QString space;
        QVERIFY2(setUpDav(&space), qPrintable(m_Dav.errorText()));
        QVERIFY(queueMessage(MessageID, "encrypted events"));
        CTransferOutTask task(f.m_SpaceID);
        // The reading of setUpDav is used by this attempt, which fails: the
        // Space's folder is gone from the server.
        const QString share = m_Dav.shareFolder() + QLatin1Char('/') + space;
        // Removing the folder after setup makes the attempt fail while the server itself still
        // answers.
        QVERIFY(QDir(share).removeRecursively());
        QVERIFY(f.runTask(&task) > 0);
        QVERIFY(task.hasFailedRun());
        // The folders are restored before the next run, so that only the unread log can hold the
        // message back.
        QVERIFY(m_Dav.seed(space + QStringLiteral("/log/.keep"), ""));
        QVERIFY(m_Dav.seed(space + QStringLiteral("/data/.keep"), ""));
        QCOMPARE(queued(), QStringList { QString::fromLatin1(MessageID) });
        // No reading since: the message waits.
        QCOMPARE(f.runTask(&task), CTransferOutTask::LogWaitDelay);
        QCOMPARE(slotsHolding(space, MessageID), 0);
        // Waiting is not a failure: the flag left by the first run is cleared although the message
        // is still queued.
        QVERIFY(!task.hasFailedRun());
        CLogPollerTask::noteEndOfLog(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), qint64(0));
        QVERIFY(queued().isEmpty());
        QCOMPARE(slotsHolding(space, MessageID), 1);
    }

    // The poller fetched our message before the upload's file reached the
    // download folder, or the upload's answer was lost after the server
    // stored it: either way the log holds the message once.
    void messageLandsOnce_data()
    {
        QTest::addColumn<bool>("answerLost");
        QTest::newRow("poller fetched it before the rename") << false;
        QTest::newRow("answer lost after the server stored it") << true;
    }

    void messageLandsOnce()
    {
        if (!m_Dav.isInstalled())
            QSKIP("apache2 is not installed: scripts/deps.sh installs it");
        QFETCH(bool, answerLost);
        QString space;
        QVERIFY2(setUpDav(&space), qPrintable(m_Dav.errorText()));
        QVERIFY(queueMessage(MessageID, "encrypted events"));
        // This is the place where the poller puts a fetched message and where a finished WebDAV
        // upload leaves its file, so both cases can be checked on one path.
        const QString fetched = f.space(f.m_SpaceID)->getTransferInPath(QString::fromLatin1(MessageID)).toString();
        CRecordingLog log;
        log.start();
        if (answerLost) {
            // The server holds the message; the client never heard so.
            QVERIFY(m_Dav.seed(space + QStringLiteral("/log/0L/0M"), "1.0,XX," + MessageID + ";encrypted events"));
            CLogPollerTask poller(f.m_SpaceID);
            // The poller finds the queued message in the log and removes its row and upload file,
            // so the upload task afterwards has nothing left to send.
            f.runTask(&poller);
            QVERIFY(queued().isEmpty());
            QVERIFY(!QFileInfo::exists(uploadFile(MessageID)));
        } else {
            // The row stays queued in this case, so the task has to upload while a file already
            // lies at the download path.
            QVERIFY(CArchiveFixture::writeFile(fetched, "encrypted events"));
        }
        CTransferOutTask task(f.m_SpaceID);
        f.runTask(&task);
        // The second run would reveal a repeated send. The delays are not checked, as the two
        // cases reach the empty queue at different times.
        f.runTask(&task);
        QVERIFY(queued().isEmpty());
        // The single slot is the seeded one when the answer was lost, and the task's own upload
        // otherwise.
        QCOMPARE(slotsHolding(space, MessageID), 1);
        QVERIFY(!QFileInfo::exists(uploadFile(MessageID)));
        QCOMPARE(CArchiveFixture::readFile(fetched), QByteArray("encrypted events"));
        QVERIFY(!log.contains(QStringLiteral("message file missing")));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// below for the test to link.
ZQ_TEST_MAIN(CTransferOutTaskTest)
#include "CTransferOutTaskTest.moc"
