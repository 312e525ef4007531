/*
 * Runs the message builder task on a Space prepared by the fixture and checks what a run leaves
 * behind. A test stores events in tbl_eventout, calls runTask with a clock it moves by hand, and
 * reads the returned delay in milliseconds, the rows of tbl_transferout and the files of the
 * upload folder. Message files are decrypted with the Space key and compared with the server form
 * of the stored events. The fixture, the network state, the history and the fault injection are
 * shared by the tests, so a test that needs a Space begins with setUp, and cleanup ends it.
 */
#include <QtTest>

#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "CTransferTaskFixture.h"
#include "cryptography/CHash.h"
#include "cryptography/CSAESWrapper.h"
#include "db/CDBConnection.h"
#include "events/CEvent.h"
#include "transfer/CMessageBuilderTask.h"
#include "transfer/MessageFormat.h"

namespace {

// A loopback address, so the Space has a server to name while the tests depend on none.
const QString NoServer = QStringLiteral("zq2://u:p@127.0.0.1:1/spaces");

// The padding goes into the file name after ".txt", which lets a caller choose the size of the
// event: a padding of 300000 gives a name of more than 300000 characters.
CEvent moveEvent(quint32 spaceID, int n, int padding = 0)
{
    CEvent event(CEvent::ET_MoveFile);
    event.header.setCreator(spaceID);
    event.setString(CEvent::AK_FileName, QStringLiteral("file%1.txt").arg(n) + QString(padding, QLatin1Char('x')));
    event.setUInt(CEvent::AK_UserID, 7); // local: never sent
    return event;
}

// The resource ID ties the event to its package: the builder's blob row carries the same value as
// its GlobalID.
CEvent versionEvent(quint32 spaceID, const QByteArray &resource)
{
    CEvent event(CEvent::ET_NewFileVersion);
    event.header.setCreator(spaceID);
    event.setByteArray(CEvent::AK_ResourceGlobalID, resource);
    event.setString(CEvent::AK_FileName, QStringLiteral("a.txt"));
    return event;
}

} // namespace

class CMessageBuilderTaskTest : public QObject
{
    Q_OBJECT

    CTransferTaskFixture f;

    // Stores the event in its toBinary form, while the checks on messages compare with
    // toServerBinary. A failed insert is only returned, so callers wrap the call in QVERIFY.
    bool store(CEvent event)
    {
        CDBAPI api;
        return api.insertEventOut(f.m_SpaceID, event.toBinary());
    }

    // Lists the queue in the order of insertion as "Type:GlobalID", with type 1 for a blob and 2
    // for a message. The order matters, because the tests demand blob rows ahead of their message
    // row.
    static QStringList rows()
    {
        QStringList result;
        CDBQuery query = CDBQuery::create(QStringLiteral("SELECT Type, GlobalID FROM tbl_transferout ORDER BY ID"));
        query.execute();
        while (query.next())
            result << QStringLiteral("%1:%2").arg(query.getInt(QStringLiteral("Type"))).arg(QString::fromLatin1(query.getByteArray(QStringLiteral("GlobalID"))));
        return result;
    }

    // Meant for a queue with one message row: the query has no order, so with several it would not
    // be certain which ID comes back.
    static QByteArray messageID()
    {
        return dbtest::scalar(QStringLiteral("SELECT GlobalID FROM tbl_transferout WHERE Type = 2")).toByteArray();
    }

    // Looks through the Space's queue for the blob. An ID that is not queued gives an empty array,
    // which cannot equal a real MD5, so a missing row fails the comparison.
    QByteArray blobMD5(const QByteArray &blobID)
    {
        CDBAPI api;
        CDBQuery query = api.getTransferOutBySpace(f.m_SpaceID);
        while (query.next()) {
            if (query.getByteArray(QStringLiteral("GlobalID")) == blobID)
                return query.getByteArray(QStringLiteral("BlobMD5"));
        }
        return QByteArray();
    }

    // Hidden files are listed too, so a leftover with a hidden name also breaks a check for an
    // empty folder.
    QStringList uploadFiles() { return QDir(f.uploadFolder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot); }

    // The events a message file holds, in their server form.
    QByteArray decrypt(const QByteArray &id)
    {
        // The file of a message bears the message ID as its name.
        const QByteArray file = CArchiveFixture::readFile(f.space(f.m_SpaceID)->getTransferOutPath(QString::fromLatin1(id)).toString());
        // Errors come back as readable text, so a failing QCOMPARE shows which step went wrong.
        if (MessageFormat::versionOfMessage(file) != MessageFormat::CurrentVersion)
            return "<bad version word>";
        QByteArray plain;
        // The version word stands unencrypted in front, so it has to be cut off before the rest is
        // decrypted.
        if (!CSAESWrapper::decryptWithKey(file.mid(MessageFormat::VersionWordSize), f.space(f.m_SpaceID)->getSpaceKey(), plain))
            return "<does not decrypt>";
        return plain;
    }

private slots:
    // Initialises the history once, inside a set up fixture. QtTest runs cleanup after test
    // functions but not after this one, hence the explicit tearDown.
    void initTestCase()
    {
        QVERIFY(f.setUp(NoServer));
        QVERIFY(sHistory()->initHistory());
        f.tearDown();
    }

    // Also runs after a failed check has left a test early, so an armed database fault does not
    // reach the next test. The faults are cleared first to keep them away from the tear down.
    void cleanup()
    {
        CDBConnection::current()->faultInjection().clear();
        f.tearDown();
    }

    // The stored version word is a format: a file made by hand from it is
    // read as version 1, damage is not.
    void versionWord()
    {
        QCOMPARE(MessageFormat::currentVersionBytes(), QByteArray::fromHex("01fe4b4d"));
        // Bytes after the word are ignored, so the content of a whole file can be passed in, as
        // decrypt does.
        QCOMPARE(MessageFormat::versionOfMessage(QByteArray::fromHex("01fe4b4d") + "rest"), 1);
        // One wrong byte is enough for -1, even though the first byte still reads 01; so is a word
        // cut to three bytes.
        QCOMPARE(MessageFormat::versionOfMessage(QByteArray::fromHex("01fd4b4d")), -1);
        QCOMPARE(MessageFormat::versionOfMessage(QByteArray::fromHex("01fe4b")), -1);
        QCOMPARE(MessageFormat::versionOf(MessageFormat::versionWord(2)), 2);
    }

    // Ten events within a second form one message, sent two seconds after
    // the last of them; the file decrypts to exactly their server forms.
    void quietTimeMakesOneMessage()
    {
        QVERIFY(f.setUp(NoServer));
        QByteArray expected;
        for (int i = 0; i < 10; ++i) {
            CEvent event = moveEvent(f.m_SpaceID, i);
            // The message is expected to be the plain concatenation of the server forms in the
            // order stored, with nothing between them.
            expected += event.toServerBinary();
            QVERIFY(store(event));
        }
        CMessageBuilderTask task(f.m_SpaceID);
        // The last event is new, so the full quiet time of 2000 ms is still to wait and nothing is
        // queued.
        QCOMPARE(f.runTask(&task), qint64(2000));
        QVERIFY(rows().isEmpty());
        f.m_Clock.advance(1000);
        // After 1000 of the 2000 ms the task asks for the remaining 1000. The same task object is
        // used throughout, as it keeps the buffered events between runs.
        QCOMPARE(f.runTask(&task), qint64(1000));
        QVERIFY(rows().isEmpty());
        f.m_Clock.advance(1000);
        QCOMPARE(f.runTask(&task), qint64(CMessageBuilderTask::IdleDelay));
        QCOMPARE(rows(), QStringList({ QStringLiteral("2:") + QString::fromLatin1(messageID()) }));
        QCOMPARE(decrypt(messageID()), expected);
        // The events leave tbl_eventout once their message is queued.
        QCOMPARE(CTransferTaskFixture::rowCount(QStringLiteral("tbl_eventout")), 0);
        QCOMPARE(uploadFiles(), QStringList({ QString::fromLatin1(messageID()) }));
    }

    // An event that fills the message is sent with it, alone; the next one
    // waits for the following message.
    void fullMessageGoesAtOnce()
    {
        QVERIFY(f.setUp(NoServer));
        CEvent big = moveEvent(f.m_SpaceID, 1, 300000);
        // Confirms the premise of the test: the padding is part of the server form, so this one
        // event can fill a message.
        QVERIFY(big.toServerBinary().size() >= 300000);
        QVERIFY(store(big));
        QVERIFY(store(moveEvent(f.m_SpaceID, 2)));
        CMessageBuilderTask task(f.m_SpaceID);
        // A single run does both: it queues the message with the big event, then reads the second
        // event and returns that one's own quiet time.
        QCOMPARE(f.runTask(&task), qint64(2000));
        QCOMPARE(rows().size(), 1);
        QCOMPARE(decrypt(messageID()), big.toServerBinary());
        // The second event is buffered in memory while its row stays in the table, so it is not
        // lost if its message is never made.
        QCOMPARE(CTransferTaskFixture::rowCount(QStringLiteral("tbl_eventout")), 1);
        QCOMPARE(task.bufferedEvents(), 1);
    }

    // Blobs: one row per version before the message row; none for a blob
    // already queued or already on the server.
    void blobRows()
    {
        QVERIFY(f.setUp(NoServer, CSpace::P_JOINING));
        const QByteArray fresh = f.package(f.m_SpaceID, "a.txt", "alpha");
        const QByteArray queued = f.package(f.m_SpaceID, "b.txt", "beta");
        const QByteArray uploaded = f.package(f.m_SpaceID, "c.txt", "gamma");
        QVERIFY(!fresh.isEmpty() && !queued.isEmpty() && !uploaded.isEmpty());
        CDBAPI api;
        // Queued by hand before the run, so this row comes first although the event for the fresh
        // package is stored earlier.
        QVERIFY(api.insertTransferOut(f.m_SpaceID, DB_TRANSFEROUT_BLOB, "md5", queued, nullptr, 1.0));
        QVERIFY(sArchiveManager()->uploadComplete(uploaded, f.m_SpaceID));
        QVERIFY(store(versionEvent(f.m_SpaceID, fresh)));
        // The same package twice: two events must still give one blob row.
        QVERIFY(store(versionEvent(f.m_SpaceID, fresh)));
        QVERIFY(store(versionEvent(f.m_SpaceID, queued)));
        QVERIFY(store(versionEvent(f.m_SpaceID, uploaded)));
        CRecordingLog log;
        log.start();
        CMessageBuilderTask task(f.m_SpaceID);
        // A Space that is joining sends in the same run.
        QCOMPARE(f.runTask(&task), qint64(-1));
        QCOMPARE(rows(), QStringList({ QStringLiteral("1:") + QString::fromLatin1(queued), QStringLiteral("1:") + QString::fromLatin1(fresh),
                                       QStringLiteral("2:") + QString::fromLatin1(messageID()) }));
        // The missing row alone would not tell why the blob was left out; the log entry does.
        QVERIFY(log.contains(QStringLiteral("blob already on server")));
        QVERIFY(QFileInfo::exists(f.space(f.m_SpaceID)->getTransferOutPath(QString::fromLatin1(fresh)).toString()));
    }

    // The blob of a package that takes no more entries is encrypted and
    // queued as soon as its event is read, so that it travels while the
    // message waits for its quiet time; the message finds it queued and
    // neither encrypts nor queues it again. The current package is ended by
    // the message only. A blob parked while the server is full stays parked
    // with its file and comes back to its place before the message.
    void fullPackagesAreQueuedBeforeTheMessage_data()
    {
        QTest::addColumn<bool>("parked");
        QTest::newRow("queued") << false;
        QTest::newRow("parked when the server was full") << true;
    }

    void fullPackagesAreQueuedBeforeTheMessage()
    {
        QFETCH(bool, parked);
        QVERIFY(f.setUp(NoServer));
        const QByteArray ended = f.package(f.m_SpaceID, "a.txt", "alpha");
        QByteArray current;
        QByteArray md5;
        // Copied in directly and not through f.package, so that b.txt stays in the package that is
        // still current.
        QVERIFY(f.m_Manager->copyIn(f.m_SpaceID, CPath(f.file(QStringLiteral("b.txt"), "beta")), "b.txt", &current, &md5));
        QVERIFY(!ended.isEmpty() && current != ended);
        QVERIFY(store(versionEvent(f.m_SpaceID, ended)));
        QVERIFY(store(versionEvent(f.m_SpaceID, current)));
        const QString endedBlob = f.space(f.m_SpaceID)->getTransferOutPath(QString::fromLatin1(ended)).toString();
        const QString currentBlob = f.space(f.m_SpaceID)->getTransferOutPath(QString::fromLatin1(current)).toString();

        CMessageBuilderTask task(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), qint64(2000));
        QCOMPARE(rows(), QStringList({ QStringLiteral("1:") + QString::fromLatin1(ended) }));
        QVERIFY(!QFileInfo::exists(currentBlob));
        // The first run must not end the current package, since later files may still be added to
        // it.
        QCOMPARE(f.space(f.m_SpaceID)->getVersionCache()->getCurrentResourceID(), current);
        // The bytes are kept to show at the end that the second run did not write this blob again.
        const QByteArray early = CArchiveFixture::readFile(endedBlob);
        QCOMPARE(blobMD5(ended), CHash::md5(early));
        // Queuing a blob early does not use up its event; both rows wait for the message.
        QCOMPARE(CTransferTaskFixture::rowCount(QStringLiteral("tbl_eventout")), 2);
        CDBAPI api;
        if (parked)
            QVERIFY(api.delayTransferOutBlobs({ f.m_SpaceID }, nullptr));

        f.m_Clock.advance(2000);
        QCOMPARE(f.runTask(&task), qint64(CMessageBuilderTask::IdleDelay));
        if (parked) {
            // Still one parked row: the message run neither dropped it nor added another.
            QCOMPARE(CTransferTaskFixture::rowCount(QStringLiteral("tbl_transferoutdelayed")), 1);
            // Bringing the row back first lets both data rows share the expected list below, with
            // the ended package in front again.
            QVERIFY(api.undelayTransferOutBlobs({ f.m_SpaceID }, nullptr));
        }
        QCOMPARE(rows(), QStringList({ QStringLiteral("1:") + QString::fromLatin1(ended), QStringLiteral("1:") + QString::fromLatin1(current),
                                       QStringLiteral("2:") + QString::fromLatin1(messageID()) }));
        QVERIFY(CArchiveFixture::readFile(endedBlob) == early);
        QCOMPARE(blobMD5(current), CHash::md5(CArchiveFixture::readFile(currentBlob)));
    }

    // Offline, nothing is written and the run comes back every 30 s.
    void offlineHoldsTheMessage()
    {
        // A joining Space has no quiet time to wait for, so the delay returned below can only come
        // from being offline.
        QVERIFY(f.setUp(NoServer, CSpace::P_JOINING));
        QVERIFY(store(moveEvent(f.m_SpaceID, 1)));
        sNetworkState()->setSyncState(CNetworkState::eSyncOffline);
        CMessageBuilderTask task(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), qint64(CMessageBuilderTask::HoldDelay));
        QCOMPARE(f.runTask(&task), qint64(CMessageBuilderTask::HoldDelay));
        // Back online before the remaining checks, because a failing QVERIFY returns at once and
        // would skip this line.
        sNetworkState()->setSyncState(CNetworkState::eSyncOnline);
        QVERIFY(rows().isEmpty());
        QVERIFY(uploadFiles().isEmpty());
        // Two runs have read the table, yet the event is buffered once.
        QCOMPARE(task.bufferedEvents(), 1);
    }

    // A failure at any step leaves no file, no row and no pending upload;
    // the events are packed again.
    void failuresLeaveNothing_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("write") << "write";
        QTest::newRow("database") << "database";
        QTest::newRow("row of the wrong type") << "type";
    }

    void failuresLeaveNothing()
    {
        QFETCH(QString, failure);
        QVERIFY(f.setUp(NoServer, CSpace::P_JOINING));
        const QByteArray blob = f.package(f.m_SpaceID, "a.txt", "alpha");
        QVERIFY(store(versionEvent(f.m_SpaceID, blob)));
        QVERIFY(store(moveEvent(f.m_SpaceID, 2)));
        const QString folder = f.uploadFolder();
        if (failure == QLatin1String("write")) {
            // A plain file takes the place of the upload folder, so nothing can be written below
            // that path.
            QVERIFY(QDir(folder).removeRecursively());
            QVERIFY(CArchiveFixture::writeFile(folder, "not a folder"));
        } else if (failure == QLatin1String("database")) {
            // The fault is chosen by the SQL text. If the insert under test gets another number of
            // placeholders, this pattern has to follow, or the run will not fail.
            CDBConnection::current()->faultInjection().failExecution(QStringLiteral("VALUES (?, ?, ?, ?, ?)"), 2);
        } else {
            CDBAPI api;
            // The blob's ID is already queued, but as a message, which the builder must refuse
            // instead of taking it for the queued blob.
            QVERIFY(api.insertTransferOut(f.m_SpaceID, DB_TRANSFEROUT_MESSAGE, "", blob, nullptr, 1.0));
        }
        // Counted after the preparation, because the "type" case already has its handmade row; the
        // upload count is compared the same way, as the history outlives a single test.
        const int rowsBefore = CTransferTaskFixture::rowCount(QStringLiteral("tbl_transferout"));
        const int uploadsBefore = sHistory()->getUploadCount();
        CAssertSpy asserts;
        CMessageBuilderTask task(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), qint64(CMessageBuilderTask::FailureDelay));
        // Cleared here so that the fault hits neither the queries below nor the second run.
        CDBConnection::current()->faultInjection().clear();
        QCOMPARE(CTransferTaskFixture::rowCount(QStringLiteral("tbl_transferout")), rowsBefore);
        QCOMPARE(CTransferTaskFixture::rowCount(QStringLiteral("tbl_eventout")), 2);
        QCOMPARE(sHistory()->getUploadCount(), uploadsBefore);
        if (failure == QLatin1String("write")) {
            QVERIFY(QFileInfo(folder).isFile());
            // The file must go, or the second run would fail for the same reason.
            QVERIFY(QFile::remove(folder));
        } else {
            QStringList files = uploadFiles();
            // The blob's own file is allowed to be there; any other file would be a leftover of
            // the failed run.
            files.removeAll(QString::fromLatin1(blob));
            QVERIFY2(files.isEmpty(), qPrintable(files.join(QLatin1Char(' '))));
        }
        // The handmade row is still in the queue, so a second run could not succeed; this case
        // ends after the one expected assert.
        if (failure == QLatin1String("type")) {
            QCOMPARE(asserts.count(), 1);
            return;
        }
        // Packed again from the start.
        QCOMPARE(f.runTask(&task), qint64(-1));
        QCOMPARE(CTransferTaskFixture::rowCount(QStringLiteral("tbl_eventout")), 0);
        // Two events, two rows: one for the blob and one for the message, as the move event has no
        // blob.
        QCOMPARE(rows().size(), 2);
    }

    // An event that cannot be read is skipped and goes with the message.
    void unreadableEventIsSkipped()
    {
        QVERIFY(f.setUp(NoServer, CSpace::P_JOINING));
        CDBAPI api;
        // The garbage is stored first, so the test also shows that reading goes on to the event
        // behind it.
        QVERIFY(api.insertEventOut(f.m_SpaceID, QByteArray("garbage")));
        CEvent event = moveEvent(f.m_SpaceID, 1);
        QVERIFY(store(event));
        CRecordingLog log;
        log.start();
        CAssertSpy asserts;
        CMessageBuilderTask task(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), qint64(-1));
        QVERIFY(log.contains(QStringLiteral("Builder ignoring event that cannot be unpacked!")));
        QCOMPARE(decrypt(messageID()), event.toServerBinary());
        // The unreadable row is removed too and does not come up again in later runs.
        QCOMPARE(CTransferTaskFixture::rowCount(QStringLiteral("tbl_eventout")), 0);
    }
};

ZQ_TEST_MAIN(CMessageBuilderTaskTest)
#include "CMessageBuilderTaskTest.moc"
