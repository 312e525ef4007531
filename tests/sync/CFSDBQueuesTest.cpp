/*
 * Tests how CFSDBOperations puts purges, unpurges and blob downloads into their two database
 * queues. A test makes file and version rows through the fixture, calls a schedule method, and
 * then compares the returned bool and getStatus, the rows read back from the tables, and the task
 * starts that the fixture's scheduler recorded. Refusals are also told apart by the assertion text
 * a CAssertSpy collects. Return value and status have to be read together, because a skipped
 * request returns true although nothing was queued. The fixture is set up and taken down around
 * each test function and data row.
 */
#include <QtTest>

#include "CSyncTestFixture.h"
#include "CTestEnvironment.h"
#include "db/CDBConnection.h"
#include "db/CDBTransactionGuard.h"
#include "sync/CGuiEventManager.h"

namespace {

// Purge and unpurge events share this table, so a count of its rows covers both kinds.
const QString PurgeTable = QStringLiteral("tbl_eventpurge_unpurge");
const QString DownloadTable = QStringLiteral("tbl_transferload");

// Operations whose current event a test sets, as the purge/unpurge task or
// the synchroniser would by processing it.
class COperationsWithEvent : public CFSDBOperations
{
public:
    using CFSDBOperations::CFSDBOperations;
    // Has to run before the schedule call under test, which depends on the event's origin and id:
    // downloadBlob finds its id 42 again as the key of the waiting download.
    void setEvent(const CEvent &event) { m_Event = event; }
};

// The synchroniser's own continue test does not ask the Space's phase.
class CContinuingOperations : public CFSDBOperations
{
public:
    using CFSDBOperations::CFSDBOperations;
    // With this check out of the way, a Skip for a joining Space must come from the schedule
    // method's own look at the phase.
    bool canContinue() override { return true; }
};

} // namespace

// The purge, unpurge and download queues.
class CFSDBQueuesTest : public QObject
{
    Q_OBJECT

    CSyncTestFixture m_Fixture;

    // The Space stays owned by the fixture's smart pointer; callers get a plain pointer and must
    // not delete it.
    CSpace *space() { return m_Fixture.m_Space.data(); }

    // The files share the folder /d/, so a test that needs two of them passes a second name.
    CDBFile visibleFile(const QString &name = QStringLiteral("f.txt"))
    {
        return m_Fixture.makeFile(QStringLiteral("/d/"), name, CDBFileFlag::Visible);
    }

    // The query has no WHERE clause, so the answer is meaningful only while the table holds a
    // single row. A NULL resource id comes back as an empty array, which is why callers test with
    // isEmpty.
    QByteArray resourceOfPurgeRow() const
    {
        return dbtest::scalar(QStringLiteral("SELECT ResourceID FROM tbl_eventpurge_unpurge")).toByteArray();
    }

private slots:
    void init()
    {
        QVERIFY(m_Fixture.init());
        // Forgets whatever the setup itself scheduled, so that a later count of 1 means one start
        // caused by the test.
        m_Fixture.m_Scheduler.m_Calls.clear();
    }
    // QtTest calls this even when a failed QVERIFY has made the test function return early.
    void cleanup() { m_Fixture.cleanup(); }

    // Three requests for one file: without a version, with a version, and the latter repeated. The
    // row count goes 1, 2, 2, since the version is part of what makes two requests equal.
    void unpurgeFileQueuesItsEvent()
    {
        const CDBFile file = visibleFile();
        const CDBVersion version = m_Fixture.makeVersion(file, CSyncTestFixture::resource("UNPURGE"));
        CFSDBOperations operations(space(), nullptr);

        QVERIFY(operations.scheduleUnpurgeFile(file, CDBVersion()));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Success);
        QList<CEvent> rows = m_Fixture.storedEvents(PurgeTable);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().getEventType(), CEvent::ET_UnPurgeFileVersion);
        QCOMPARE(rows.first().getByteArray(CEvent::AK_FileGlobalID), file.getGlobalID());
        // A default CDBVersion asks for no particular version, and the stored event shows that as
        // an empty version id.
        QVERIFY(rows.first().getByteArray(CEvent::AK_VersionGlobalID).isEmpty());
        // A plain unpurge leaves the resource id empty; scheduleDownloadBlobAndUnpurge is the call
        // that fills it.
        QVERIFY(resourceOfPurgeRow().isEmpty());
        // Without a transaction the task is started at once.
        QCOMPARE(m_Fixture.m_Scheduler.count(CTask::TT_PurgeUnpurge), 1);

        QVERIFY(operations.scheduleUnpurgeFile(file, version));
        rows = m_Fixture.storedEvents(PurgeTable);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.last().getByteArray(CEvent::AK_VersionGlobalID), version.getGlobalID());

        // The same request again is stored once and succeeds.
        QVERIFY(operations.scheduleUnpurgeFile(file, version));
        QCOMPARE(CSyncTestFixture::count(PurgeTable), 2);
    }

    // The call returns true and yet queues nothing, so a caller that has to know whether a row
    // exists must look at getStatus.
    void unpurgeWaitsForAnActiveSpace()
    {
        // The phase has to be changed before operations is given the Space.
        QVERIFY(m_Fixture.reload(CSpace::P_JOINING));
        CContinuingOperations operations(space(), nullptr);
        QVERIFY(operations.scheduleUnpurgeFile(visibleFile(), CDBVersion()));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Skip);
        QCOMPARE(CSyncTestFixture::count(PurgeTable), 0);
    }

    // Purging a trashed file is an expected case and is skipped without an assertion. Unpurging
    // one is a caller's mistake: refusedRows expects Error and a failed assertion for it.
    void purgeOfATrashedFileIsSkipped()
    {
        const CDBFile file = m_Fixture.makeFile(QStringLiteral("/d/"), QStringLiteral("t"),
                                                CDBFileFlag::Visible | CDBFileFlag::Trashed);
        CFSDBOperations operations(space(), nullptr);
        CAssertSpy asserts;
        QVERIFY(operations.schedulePurgeFile(file));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Skip);
        QCOMPARE(asserts.count(), 0);
        QCOMPARE(CSyncTestFixture::count(PurgeTable), 0);
    }

    // Of the three requests the second repeats the first, so two rows remain, and one task start
    // serves both of them.
    void purgesInOneTransactionStartTheTaskOnce()
    {
        const CDBFile dir = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("d"),
                                               CDBFileFlag::Visible | CDBFileFlag::Directory);
        const CDBFile other = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("e"),
                                                 CDBFileFlag::Visible | CDBFileFlag::Directory);
        CFSDBOperations operations(space(), nullptr);
        {
            // The inner scope ends the guard before the final checks. The transaction must be open
            // before the first request, as a request outside one starts the task at once.
            CDBTransactionGuard guard;
            QVERIFY(guard.begin());
            QVERIFY(operations.schedulePurgeDir(dir));
            QVERIFY(operations.schedulePurgeDir(dir));
            QVERIFY(operations.schedulePurgeDir(other));
            // The start is held back until the commit: until then the rows can still be rolled
            // back, and a task started now could find nothing to do.
            QCOMPARE(m_Fixture.m_Scheduler.count(CTask::TT_PurgeUnpurge), 0);
            QVERIFY(guard.commit());
        }
        QCOMPARE(m_Fixture.m_Scheduler.count(CTask::TT_PurgeUnpurge), 1);
        const QList<CEvent> rows = m_Fixture.storedEvents(PurgeTable);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.first().getEventType(), CEvent::ET_PurgeDirectory);
        QCOMPARE(rows.first().getString(CEvent::AK_FileName), QStringLiteral("d"));
        // schedulePurgeDir has no parameter for this; a folder's purge is stored as recursive
        // without being asked.
        QVERIFY(rows.first().getBool(CEvent::AK_IsRecursive));
    }

    // A row names the call to make, the file to make it with, and the status and assertion
    // expected. The assertion is compared as text, so rewording a check in CFSDBOperations means
    // changing it here too.
    void refusedRows_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("assertion");
        // Typed as quint32 because QtTest compares the type of a streamed value with that of its
        // column at run time.
        const quint32 visible = CDBFileFlag::Visible;
        const quint32 dir = CDBFileFlag::Visible | CDBFileFlag::Directory;
        QTest::newRow("unpurge virtual") << "unpurgeFile" << "v" << (visible | CDBFileFlag::Virtual)
                                         << int(CFSDBOperations::Error) << "!file.isVirtual()";
        QTest::newRow("unpurge trashed") << "unpurgeFile" << "t" << (visible | CDBFileFlag::Trashed)
                                         << int(CFSDBOperations::Error) << "!file.isTrashed()";
        QTest::newRow("unpurge folder as file") << "unpurgeFile" << "d" << dir << int(CFSDBOperations::Error)
                                                << "!file.isDirectory()";
        QTest::newRow("unpurge file as folder") << "unpurgeDir" << "f" << visible << int(CFSDBOperations::Error)
                                                << "file.isDirectory()";
        // CON is a device name reserved by Windows. A name the local system can't hold leads to
        // Skip, not Error, so the call still returns true.
        QTest::newRow("unpurge invalid name") << "unpurgeFile" << "CON" << visible << int(CFSDBOperations::Skip)
                                              << "!isPathOrFileNameInvalid(file.getPath(), file.getName())";
        QTest::newRow("unpurge name too long") << "unpurgeDir" << QString(300, QLatin1Char('n')) << dir
                                               << int(CFSDBOperations::Skip)
                                               << "!isPathTooLong(file.getPath(), file.getName(), file.isDirectory())";
        QTest::newRow("purge folder as file") << "purgeFile" << "d" << dir << int(CFSDBOperations::Error)
                                              << "!file.isDirectory()";
        QTest::newRow("download and unpurge virtual") << "downloadAndUnpurge" << "v" << (visible | CDBFileFlag::Virtual)
                                                      << int(CFSDBOperations::Error) << "!file.isVirtual()";
    }

    // Makes one refused call per data row and checks that it fails in exactly one assertion and
    // leaves both queues empty.
    void refusedRows()
    {
        QFETCH(QString, operation);
        QFETCH(QString, name);
        QFETCH(quint32, flags);
        QFETCH(int, status);
        QFETCH(QString, assertion);
        const CDBFile file = m_Fixture.makeFile(QStringLiteral("/d/"), name, flags);
        // The version belongs to the file and has a resource id, so the download row is refused
        // for the virtual file and not for its version.
        const CDBVersion version = m_Fixture.makeVersion(file, CSyncTestFixture::resource("REFUSED"));
        CFSDBOperations operations(space(), nullptr);
        CAssertSpy asserts;
        bool result = false;
        // A word other than the three compared here runs the download call, so a new operation
        // needs its own branch above the last else.
        if (operation == QLatin1String("unpurgeFile"))
            result = operations.scheduleUnpurgeFile(file, CDBVersion());
        else if (operation == QLatin1String("unpurgeDir"))
            result = operations.scheduleUnpurgeDir(file, true);
        else if (operation == QLatin1String("purgeFile"))
            result = operations.schedulePurgeFile(file);
        else
            result = operations.scheduleDownloadBlobAndUnpurge(file, version);
        // Skip must go with true and Error with false. For the name CON the right side is true,
        // for a virtual file it is false.
        QCOMPARE(result, status == CFSDBOperations::Skip);
        QCOMPARE(int(operations.getStatus()), status);
        QCOMPARE(asserts.expressions(), QStringList{ assertion });
        QCOMPARE(CSyncTestFixture::count(PurgeTable), 0);
        QCOMPARE(CSyncTestFixture::count(DownloadTable), 0);
    }

    // Both versions are refused for their own data while the file itself is acceptable: one
    // belongs to another file, the other has no resource to fetch.
    void refusedVersions()
    {
        const CDBFile file = visibleFile();
        const CDBFile other = visibleFile(QStringLiteral("other"));
        CFSDBOperations operations(space(), nullptr);
        {
            // A spy per block keeps the expected lists apart; a shared one would still hold the
            // first expression at the second check.
            CAssertSpy asserts;
            QVERIFY(!operations.scheduleUnpurgeFile(file, m_Fixture.makeVersion(other, CSyncTestFixture::resource("O"))));
            QCOMPARE(operations.getStatus(), CFSDBOperations::Error);
            QCOMPARE(asserts.expressions(), QStringList{ QStringLiteral("(file.getID() == version.getFileID())") });
        }
        {
            CAssertSpy asserts;
            // This version does belong to the file, so the check before it passes and the empty
            // resource id is what stops the call.
            QVERIFY(!operations.scheduleUnpurgeFile(file, m_Fixture.makeVersion(file, QByteArray())));
            QCOMPARE(asserts.expressions(), QStringList{ QStringLiteral("!version.getResourceID().isEmpty()") });
        }
        QCOMPARE(CSyncTestFixture::count(PurgeTable), 0);
    }

    // The second call hands a plain file to schedulePurgeDir, yet the missing Space is the sole
    // assertion it raises. The Space is thus checked first and the call ends there.
    void purgeWithoutASpaceIsAnError()
    {
        CFSDBOperations operations(nullptr, nullptr);
        CAssertSpy asserts;
        QVERIFY(!operations.schedulePurgeFile(visibleFile()));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Error);
        QVERIFY(!operations.schedulePurgeDir(visibleFile(QStringLiteral("d2"))));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Error);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(asserts.expressions(), (QStringList{ QStringLiteral("m_Space"), QStringLiteral("m_Space") }));
    }

    // An origin of 0 means that the event gets no origin at all. guiWaits tells whether the GUI
    // event manager must remember the download for the event.
    void downloadBlob_data()
    {
        QTest::addColumn<bool>("archived");
        QTest::addColumn<int>("origin");
        QTest::addColumn<int>("downloads");
        QTest::addColumn<bool>("guiWaits");
        // The archived flag says the blob is there already, so the call succeeds with no download
        // row and nothing waits.
        QTest::newRow("in the cache") << true << 0 << 0 << false;
        QTest::newRow("from the gui") << false << int(CEvent::EO_Gui) << 1 << true;
        QTest::newRow("from the log") << false << int(CEvent::EO_Log) << 1 << false;
    }

    // Runs scheduleDownloadBlob on behalf of a current event. A download is queued for a missing
    // blob whatever the origin, but it is tied to the event only when that came from the GUI.
    void downloadBlob()
    {
        QFETCH(bool, archived);
        QFETCH(int, origin);
        QFETCH(int, downloads);
        QFETCH(bool, guiWaits);
        const CDBFile file = visibleFile();
        const QByteArray resourceID = CSyncTestFixture::resource(QTest::currentDataTag());
        const CDBVersion version = m_Fixture.makeVersion(file, resourceID, archived ? quint32(CDBVersionFlag::Archived) : 0u);
        COperationsWithEvent operations(space(), nullptr);
        CEvent event(CEvent::ET_SetCurrentFileVersion);
        event.header.setCreator(1);
        event.setUInt(CEvent::AK_EventID, 42);
        if (origin != 0)
            event.setUInt(CEvent::AK_EventOrigin, uint(origin));
        operations.setEvent(event);
        QVERIFY(operations.scheduleDownloadBlob(version));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Success);
        QCOMPARE(CSyncTestFixture::count(DownloadTable), downloads);
        const QMap<quint32, QByteArray> waiting = space()->getGuiEventManager()->getDownloadResourceIDs();
        // The map goes from event id to resource id. value(42) gives an empty array for a missing
        // key, so one comparison covers both outcomes.
        QCOMPARE(waiting.value(42), guiWaits ? resourceID : QByteArray());
        // Empties the map that the gui row has filled, so that nothing is left waiting when
        // cleanup runs.
        space()->getGuiEventManager()->clear();
    }

    void downloadAndUnpurge_data()
    {
        QTest::addColumn<bool>("processingItsUnpurge");
        QTest::newRow("new row") << false;
        QTest::newRow("the row being processed") << true;
    }

    // Both cases must end with one purge row that carries the resource id and one download row.
    // They differ in whether the purge row is new or is the one being processed.
    void downloadAndUnpurge()
    {
        QFETCH(bool, processingItsUnpurge);
        const CDBFile file = visibleFile();
        const QByteArray resourceID = CSyncTestFixture::resource(QTest::currentDataTag());
        const CDBVersion version = m_Fixture.makeVersion(file, resourceID);
        COperationsWithEvent operations(space(), nullptr);
        if (processingItsUnpurge) {
            // Stores the row with an empty resource id; the later call has to fill that row in and
            // not add a second one.
            QVERIFY(operations.scheduleUnpurgeFile(file, version));
            CEvent stored = m_Fixture.storedEvents(PurgeTable).first();
            // The stored event, given the origin EO_Internal, plays the queue row in process.
            stored.setUInt(CEvent::AK_EventOrigin, CEvent::EO_Internal);
            operations.setEvent(stored);
        }
        QVERIFY(operations.scheduleDownloadBlobAndUnpurge(file, version));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Success);
        QCOMPARE(CSyncTestFixture::count(PurgeTable), 1);
        QCOMPARE(resourceOfPurgeRow(), resourceID);
        QCOMPARE(CSyncTestFixture::count(DownloadTable), 1);
    }

    // Setting the resource id on the purge row and queuing the download must succeed or fail
    // together. Otherwise the row would name a resource that nothing is going to fetch.
    void downloadAndUnpurgeIsOneTransaction()
    {
        const CDBFile file = visibleFile();
        const CDBVersion version = m_Fixture.makeVersion(file, CSyncTestFixture::resource("ATOMIC"));
        COperationsWithEvent operations(space(), nullptr);
        QVERIFY(operations.scheduleUnpurgeFile(file, version));
        CEvent stored = m_Fixture.storedEvents(PurgeTable).first();
        stored.setUInt(CEvent::AK_EventOrigin, CEvent::EO_Internal);
        operations.setEvent(stored);
        // Set after scheduleUnpurgeFile, so the purge row is stored normally and the fault hits
        // the second half of the combined call.
        CDBConnection::current()->faultInjection().failExecution(QStringLiteral("INSERT INTO tbl_transferload"));
        QVERIFY(!operations.scheduleDownloadBlobAndUnpurge(file, version));
        CDBConnection::current()->faultInjection().clear();
        QCOMPARE(operations.getStatus(), CFSDBOperations::Error);
        // The purge row is still there but its resource id is empty again, as it was before the
        // call.
        QVERIFY(resourceOfPurgeRow().isEmpty());
        QCOMPARE(CSyncTestFixture::count(DownloadTable), 0);
    }
};

// The moc output is included below because the Q_OBJECT class is declared in a source file, not in
// a header.
ZQ_TEST_MAIN(CFSDBQueuesTest)
#include "CFSDBQueuesTest.moc"
