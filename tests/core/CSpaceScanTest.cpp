/*
 * Checks how a Space accepts, merges and drops scan requests and what it asks of its task
 * scheduler. An accepted request becomes the next job and is scheduled; scanStarted marks it as
 * running, and requests made from then on are noted apart. scanFinished turns the running job into
 * the last one and either schedules the noted request or drops it. A recording scheduler stands in
 * for the real one, so the tests read the kind, task bit and argument of the calls. The later
 * tests cover changed paths, the transfer triggers and settings that cannot be stored.
 */
#include <QSignalSpy>
#include <QtTest>

#include "../db/CDBTestDatabase.h"
#include "CFakeCoreServices.h"
#include "CSpaceTestSupport.h"
#include "CTestEnvironment.h"
#include "core/CSpace.h"
#include "core/CSpaceTaskScheduler.h"
#include "core/CSwitchBoard.h"
#include "core/CTask.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "kernel/CSettings.h"

class CSpaceScanTest : public QObject
{
    Q_OBJECT

    CDBTestDatabase m_Database;
    // Made in init and deleted in cleanup. makeSpace takes the user name from it, so it can be
    // called between those two and not outside them.
    CFakeCoreServices *m_Services = nullptr;
    // The Spaces get a plain pointer to this recorder, which as a member outlives the Spaces made
    // inside a test.
    CRecordingScheduler m_Scheduler;

    // A started Space in the given phase and scan mode, its tasks recorded.
    QSharedPointer<CSpace> makeSpace(CSpace::ScanMode scanMode = CSpace::SM_Automatic, quint32 phase = 5)
    {
        // Stores a row, builds the Space from that row and attaches the recorder. A null pointer
        // comes back if the insert, the load or the scan mode fails.
        CDBAPI api;
        quint32 id = 0;
        if (!api.insertSpace(id, 1, phase, 0, 0, QStringLiteral("Original"),
                             encryptFor(m_Services->m_UserName, "https://host/space"),
                             "GLOBAL000000000000000000000001", QStringLiteral("/data/Work"), QString(), 10,
                             encryptFor(m_Services->m_UserName, "a2V5"), 1, 0, QByteArray(), 0,
                             QDateTime::fromMSecsSinceEpoch(1000), 0))
            return {};
        QSharedPointer<CSpace> space(new CSpace(id));
        CDBQuery row = api.getSpace(id);
        // next has to move the query onto its first row before loadFromRow can read from it.
        if (!row.isActive() || !row.next() || !space->loadFromRow(row))
            return {};
        if (!space->setScanMode(scanMode))
            return {};
        space->setStarted(true);
        space->setTaskScheduler(&m_Scheduler);
        // Drops what the set-up itself may have recorded, so a test counts its calls from zero.
        m_Scheduler.m_Calls.clear();
        return space;
    }

    static CScanJob job(CScanJob::ScanType type) { return CScanJob(type); }

private slots:
    void init()
    {
        QVERIFY(m_Database.create());
        m_Services = new CFakeCoreServices;
        CSwitchBoard::instance();
        // Set anew before each test, because initialScanNeedsSettingAndOption switches it off.
        sSettings()->setSetting(SettingID::ScanEnabled, true);
        m_Scheduler.m_Calls.clear();
    }

    void cleanup()
    {
        delete m_Services;
        m_Services = nullptr;
    }

    void requestsAllowedByMode_data()
    {
        // Automatic mode refuses interval and API change requests, periodic mode refuses
        // file-system changes. Error, manual and initial requests are tried in one mode, where
        // they have to pass.
        QTest::addColumn<int>("scanMode");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("none") << int(CSpace::SM_Automatic) << int(CScanJob::ST_None) << false;
        QTest::newRow("auto interval") << int(CSpace::SM_Automatic) << int(CScanJob::ST_Interval) << false;
        QTest::newRow("auto api") << int(CSpace::SM_Automatic) << int(CScanJob::ST_APIChange) << false;
        QTest::newRow("auto fs") << int(CSpace::SM_Automatic) << int(CScanJob::ST_FSChange) << true;
        QTest::newRow("periodic fs") << int(CSpace::SM_Periodic) << int(CScanJob::ST_FSChange) << false;
        QTest::newRow("periodic interval") << int(CSpace::SM_Periodic) << int(CScanJob::ST_Interval) << true;
        QTest::newRow("periodic api") << int(CSpace::SM_Periodic) << int(CScanJob::ST_APIChange) << true;
        QTest::newRow("error") << int(CSpace::SM_Automatic) << int(CScanJob::ST_Error) << true;
        QTest::newRow("manual") << int(CSpace::SM_Periodic) << int(CScanJob::ST_Manual) << true;
        QTest::newRow("initial") << int(CSpace::SM_Automatic) << int(CScanJob::ST_Initial) << true;
        QTest::newRow("above 7") << int(CSpace::SM_Automatic) << 8 << false;
        QTest::newRow("negative") << int(CSpace::SM_Automatic) << -1 << false;
    }

    void requestsAllowedByMode()
    {
        QFETCH(int, scanMode);
        QFETCH(int, type);
        QFETCH(bool, allowed);
        QSharedPointer<CSpace> space = makeSpace(static_cast<CSpace::ScanMode>(scanMode));
        QVERIFY(space);
        // Made after makeSpace, so it counts the asserts of the check alone: one for the types 8
        // and -1, none for 0 to 7.
        CAssertSpy asserts;
        QCOMPARE(space->isScanRequestAllowed(CScanJob(static_cast<CScanJob::ScanType>(type))), allowed);
        // A type outside the enumeration is a programming error.
        QCOMPARE(asserts.count(), type < 0 || type > 7 ? 1 : 0);
    }

    void initialScanNeedsSettingAndOption()
    {
        // Takes the two conditions in turn. With the option off the request is refused, with
        // option and setting on it passes, and with the setting off again it is refused although
        // the option is still on.
        QSharedPointer<CSpace> space = makeSpace();
        QVERIFY(space->disableScanAtStart());
        QVERIFY(!space->isScanRequestAllowed(job(CScanJob::ST_Initial)));
        QVERIFY(space->enableScanAtStart());
        // The mask picks out the bit for the scan at start, so other options do not disturb the
        // comparison.
        QCOMPARE(space->getScanOptions() & 0x1, 0x1);
        QVERIFY(space->isScanRequestAllowed(job(CScanJob::ST_Initial)));
        sSettings()->setSetting(SettingID::ScanEnabled, false);
        QVERIFY(!space->isScanRequestAllowed(job(CScanJob::ST_Initial)));
        // Importing a folder scans it whatever the settings say.
        QSharedPointer<CSpace> importing = makeSpace(CSpace::SM_Automatic, CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS);
        QVERIFY(importing->isScanRequestAllowed(job(CScanJob::ST_Initial)));
    }

    void scanImpossibleIgnoresRequests_data()
    {
        // Tells the test how to block the Space: 0 leaves it not started, -1 archives it, and
        // other values are status flags to set. A flag must therefore not have one of those two
        // values.
        QTest::addColumn<int>("blocker");
        QTest::newRow("not started") << 0;
        QTest::newRow("path not found") << int(CSpace::SF_SpacePathNotFound);
        QTest::newRow("no disk space") << int(CSpace::SF_NoDiskFreeSpace);
        QTest::newRow("volume full") << int(CSpace::SF_DataVolumeFull);
        QTest::newRow("archived") << -1;
    }

    void scanImpossibleIgnoresRequests()
    {
        QFETCH(int, blocker);
        QSharedPointer<CSpace> space = makeSpace();
        if (blocker == 0)
            space->setStarted(false);
        else if (blocker == -1)
            QVERIFY(space->setPhase(CSpace::P_ARCHIVED));
        else
            space->changeStatusFlagsLocked(quint32(blocker), true);
        // Setting up the blocker may itself reach the scheduler, so the record is emptied to leave
        // just what requestScan does.
        m_Scheduler.m_Calls.clear();
        QVERIFY(!space->isScanPossible());
        // A manual request does go through in a Space that can scan, as largerRequestWinsAndDelays
        // shows, so its vanishing here is due to the blocker. It must not stay behind as the next
        // or the requested job either.
        space->requestScan(job(CScanJob::ST_Manual), 0);
        QCOMPARE(m_Scheduler.count(CTask::TT_Scanner), 0);
        QVERIFY(space->getNextScanJob().isNone());
        QVERIFY(space->getRequestedScanJob().isNone());
    }

    void requestSchedulesOnceWithPriority_data()
    {
        // The last column is the argument recorded with the call: 1 for changes and errors, 0 for
        // internal and interval scans. The modes are chosen so that the request is allowed, which
        // is why API change and interval use the periodic one.
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("scanMode");
        QTest::addColumn<qint64>("high");
        QTest::newRow("fs change") << int(CScanJob::ST_FSChange) << int(CSpace::SM_Automatic) << qint64(1);
        QTest::newRow("error") << int(CScanJob::ST_Error) << int(CSpace::SM_Automatic) << qint64(1);
        QTest::newRow("api change") << int(CScanJob::ST_APIChange) << int(CSpace::SM_Periodic) << qint64(1);
        QTest::newRow("internal") << int(CScanJob::ST_Internal) << int(CSpace::SM_Automatic) << qint64(0);
        QTest::newRow("interval") << int(CScanJob::ST_Interval) << int(CSpace::SM_Periodic) << qint64(0);
    }

    void requestSchedulesOnceWithPriority()
    {
        QFETCH(int, type);
        QFETCH(int, scanMode);
        QFETCH(qint64, high);
        QSharedPointer<CSpace> space = makeSpace(static_cast<CSpace::ScanMode>(scanMode));
        const CScanJob scan(static_cast<CScanJob::ScanType>(type));
        space->requestScan(scan, 0);
        // The same request again finds it prepared and schedules nothing new.
        space->requestScan(scan, 0);
        QCOMPARE(m_Scheduler.m_Calls.size(), 1);
        QCOMPARE(m_Scheduler.m_Calls.at(0).what, QStringLiteral("asap"));
        QCOMPARE(m_Scheduler.m_Calls.at(0).bit, quint32(CTask::TT_Scanner));
        QCOMPARE(m_Scheduler.m_Calls.at(0).arg, high);
        QCOMPARE(space->getNextScanJob(), scan);
    }

    void largerRequestWinsAndDelays()
    {
        // The internal request comes first and is delayed by 5000. The file-system change ranks
        // below it, so it neither replaces the job nor shortens the delay, and no call is made.
        // The manual request ranks above it, replaces the job and makes a second call.
        QSharedPointer<CSpace> space = makeSpace();
        space->requestScan(job(CScanJob::ST_Internal), 5000);
        space->requestScan(job(CScanJob::ST_FSChange), 0);
        QCOMPARE(space->getNextScanJob(), job(CScanJob::ST_Internal));
        QCOMPARE(m_Scheduler.m_Calls.size(), 1);
        QCOMPARE(m_Scheduler.m_Calls.at(0).what, QStringLiteral("delay"));
        QCOMPARE(m_Scheduler.m_Calls.at(0).arg, qint64(5000));
        space->requestScan(job(CScanJob::ST_Manual), 0);
        QCOMPARE(space->getNextScanJob(), job(CScanJob::ST_Manual));
        QCOMPARE(m_Scheduler.m_Calls.size(), 2);
        // 1 is the argument that the urgent requests carry in requestSchedulesOnceWithPriority, so
        // the manual scan does not take over the delay of 5000.
        QCOMPARE(m_Scheduler.m_Calls.at(1).arg, qint64(1));
    }

    void requestsDuringScanGiveOneFurtherScan()
    {
        QSharedPointer<CSpace> space = makeSpace();
        space->requestScan(job(CScanJob::ST_FSChange), 0);
        space->scanStarted();
        QVERIFY(space->isScanRunning());
        // Starting moves the job from prepared to running and leaves nothing requested, so the two
        // requests below start from an empty slot.
        QVERIFY(space->getRequestedScanJob().isNone());
        space->requestScan(job(CScanJob::ST_FSChange), 0);
        space->requestScan(job(CScanJob::ST_FSChange), 0);
        // The count stays at 1, as requests made during a scan are noted without a call to the
        // scheduler. The two equal ones share one slot, and scanFinished schedules a single scan
        // for them, which gives 2.
        QCOMPARE(m_Scheduler.count(CTask::TT_Scanner), 1);
        space->scanFinished();
        QCOMPARE(m_Scheduler.count(CTask::TT_Scanner), 2);
        QCOMPARE(space->getLastScanJob(), job(CScanJob::ST_FSChange));
        QCOMPARE(space->getNextScanJob(), job(CScanJob::ST_FSChange));
        QVERIFY(!space->isScanRunning());
        // Without a request in between, finishing goes idle.
        space->scanStarted();
        space->scanFinished();
        QCOMPARE(m_Scheduler.count(CTask::TT_Scanner), 2);
        QVERIFY(space->getNextScanJob().isNone());
    }

    void finishedFullScanDropsFullRequest_data()
    {
        // QtTest pairs this table with the function of the same name without _data, which stands
        // further down. The scan that finishes there is an interval scan: it covers a waiting
        // initial or manual scan, while a file-system change needs a scan of its own.
        QTest::addColumn<int>("pending");
        QTest::addColumn<bool>("restarts");
        QTest::newRow("initial dropped") << int(CScanJob::ST_Initial) << false;
        QTest::newRow("manual dropped") << int(CScanJob::ST_Manual) << false;
        QTest::newRow("fs change restarts") << int(CScanJob::ST_FSChange) << true;
    }

    void pendingChangeScanBecomesFullScan()
    {
        // Both requests arrive before the scan starts, so the manual one replaces the prepared
        // change scan instead of waiting behind it.
        QSharedPointer<CSpace> space = makeSpace();
        space->requestScan(job(CScanJob::ST_FSChange), 0);
        space->requestScan(job(CScanJob::ST_Manual), 0);
        QCOMPARE(space->getNextScanJob(), job(CScanJob::ST_Manual));
        space->scanStarted();
        space->scanFinished();
        // One full scan covered the changes: nothing follows it.
        QCOMPARE(space->getLastScanJob(), job(CScanJob::ST_Manual));
        QVERIFY(space->getNextScanJob().isNone());
        // One call for each of the two requests; finishing the scan adds none.
        QCOMPARE(m_Scheduler.count(CTask::TT_Scanner), 2);
    }

    void internalDuringInitialIsDropped()
    {
        QSharedPointer<CSpace> space = makeSpace();
        space->requestScan(job(CScanJob::ST_Initial), 0);
        space->scanStarted();
        // An internal scan asked for while the initial one runs is covered by it. It must leave no
        // trace at the end, and the count stays at the one call for the initial request.
        space->requestScan(job(CScanJob::ST_Internal), 0);
        space->scanFinished();
        QCOMPARE(space->getLastScanJob(), job(CScanJob::ST_Initial));
        QVERIFY(space->getRequestedScanJob().isNone());
        QVERIFY(space->getNextScanJob().isNone());
        QCOMPARE(m_Scheduler.count(CTask::TT_Scanner), 1);
    }

    void finishedFullScanDropsFullRequest()
    {
        QFETCH(int, pending);
        QFETCH(bool, restarts);
        // Periodic mode is needed at first, since the interval request would be refused in
        // automatic mode.
        QSharedPointer<CSpace> space = makeSpace(CSpace::SM_Periodic);
        space->requestScan(job(CScanJob::ST_Interval), 0);
        space->scanStarted();
        // File-system changes are refused in periodic mode; the user switches
        // to automatic while the interval scan runs.
        QVERIFY(space->setScanMode(CSpace::SM_Automatic));
        space->requestScan(CScanJob(static_cast<CScanJob::ScanType>(pending)), 0);
        // Makes sure the request was really noted; otherwise the cases without a restart would
        // pass for the wrong reason.
        QCOMPARE(space->getRequestedScanJob().getType(), pending);
        space->scanFinished();
        QCOMPARE(space->getLastScanJob(), job(CScanJob::ST_Interval));
        // The interval request accounts for one call, and a restart adds the second.
        QCOMPARE(m_Scheduler.count(CTask::TT_Scanner), restarts ? 2 : 1);
        QCOMPARE(space->getNextScanJob().isNone(), !restarts);
        if (!restarts)
            QVERIFY(space->getRequestedScanJob().isNone());
    }

    void scanImpossibleAtFinishDropsRequest()
    {
        QSharedPointer<CSpace> space = makeSpace();
        space->requestScan(job(CScanJob::ST_Internal), 0);
        space->scanStarted();
        space->requestScan(job(CScanJob::ST_FSChange), 0);
        // Set after the request was noted, so it is scanFinished that has to find the scan
        // impossible and clear the request. A request left behind would look like a scan still to
        // come.
        space->changeStatusFlagsLocked(CSpace::SF_NoDiskFreeSpace, true);
        space->scanFinished();
        QCOMPARE(m_Scheduler.count(CTask::TT_Scanner), 1);
        QVERIFY(space->getRequestedScanJob().isNone());
        QVERIFY(space->getNextScanJob().isNone());
    }

    void changedPathsBufferAndRequest()
    {
        QSharedPointer<CSpace> space = makeSpace();
        QVERIFY(!space->hasChangedPaths());
        // Of the four paths the empty one is skipped and b/two is kept once, which leaves two.
        // True means that something new was added, and that also makes the one scan request.
        QVERIFY(space->addChangedPaths({ CPath("b/two"), CPath(), CPath("a/one"), CPath("b/two") }));
        QVERIFY(space->hasChangedPaths());
        QCOMPARE(m_Scheduler.count(CTask::TT_Scanner), 1);
        QCOMPARE(space->getNextScanJob(), job(CScanJob::ST_FSChange));
        // Nothing new: no change, no request.
        QVERIFY(!space->addChangedPaths({ CPath("a/one"), CPath() }));
        // The paths come out sorted, a/one before b/two although b/two was added first. Taking
        // them empties the buffer, so a second take gives an empty list.
        QCOMPARE(space->takeChangedPaths(), CPathList({ CPath("a/one"), CPath("b/two") }));
        QVERIFY(!space->hasChangedPaths());
        QVERIFY(space->takeChangedPaths().isEmpty());
        // The scanner took them and waits for them to settle: the next
        // change wakes it once, so that it settles from its arrival.
        QVERIFY(space->addChangedPaths({ CPath("c") }));
        // The count rises from 1 to 2 although no scan was started in between, because c arrives
        // after the buffer was emptied. d finds c still waiting and adds no call.
        QCOMPARE(m_Scheduler.count(CTask::TT_Scanner), 2);
        QVERIFY(space->addChangedPaths({ CPath("d") }));
        QCOMPARE(m_Scheduler.count(CTask::TT_Scanner), 2);
    }

    void periodicModeKeepsPathsWithoutScan()
    {
        QSharedPointer<CSpace> space = makeSpace(CSpace::SM_Periodic);
        // True reports that the path was stored, not that a scan was scheduled. Periodic mode
        // refuses the file-system request, but the path stays in the buffer.
        QVERIFY(space->addChangedPaths({ CPath("a") }));
        QVERIFY(space->hasChangedPaths());
        QCOMPARE(m_Scheduler.count(CTask::TT_Scanner), 0);
        QVERIFY(space->getNextScanJob().isNone());
    }

    void scanIntervalStoresAndRequests()
    {
        // An interval of 0 asks for no scan, so the single call counted below belongs to 60000,
        // which is used as the delay as well.
        QSharedPointer<CSpace> space = makeSpace(CSpace::SM_Periodic);
        QVERIFY(space->setScanInterval(0));
        QVERIFY(space->setScanInterval(60000));
        QCOMPARE(space->getScanInterval(), qint64(60000));
        QCOMPARE(m_Scheduler.m_Calls.size(), 1);
        QCOMPARE(m_Scheduler.m_Calls.at(0).what, QStringLiteral("delay"));
        QCOMPARE(m_Scheduler.m_Calls.at(0).arg, qint64(60000));
        // Uses up the prepared interval scan, so that setting the interval back to 0 is tested
        // without a job waiting.
        space->scanStarted();
        space->scanFinished();
        m_Scheduler.m_Calls.clear();
        QVERIFY(space->setScanInterval(0));
        QCOMPARE(space->getScanInterval(), qint64(0));
        QCOMPARE(m_Scheduler.m_Calls.size(), 0);
        CDBAPI api;
        // Reads the row again, since getScanInterval alone would not show that the 0 was stored
        // too.
        CDBQuery row = api.getSpace(space->getSpaceID());
        QVERIFY(row.next());
        QCOMPARE(row.getLongLong(QStringLiteral("ScanInterval")), qint64(0));
    }

    void triggersFollowTransferSwitch()
    {
        QSharedPointer<CSpace> space = makeSpace();
        // The triggers are called through the interface, the way code that knows just the
        // interface would reach them.
        IScheduleTaskSpace *seam = space.data();
        seam->triggerTransferOut();
        seam->triggerMessageBuilder();
        seam->triggerDownloader();
        seam->scheduleTransferDelete(700);
        QCOMPARE(m_Scheduler.count(CTask::TT_TransferOut), 1);
        QCOMPARE(m_Scheduler.count(CTask::TT_MessageBuilder), 1);
        QCOMPARE(m_Scheduler.count(CTask::TT_Downloader), 1);
        QCOMPARE(m_Scheduler.m_Calls.last().arg, qint64(700));
        QVERIFY(space->setTransferEnabled(false));
        // Switching transfer off may record calls of its own, so they are dropped before the
        // triggers are tried again.
        m_Scheduler.m_Calls.clear();
        seam->triggerTransferOut();
        seam->scheduleTransferDelete(700);
        seam->triggerDownloader();
        QCOMPARE(m_Scheduler.m_Calls.size(), 0);
        // With transfer off, the outgoing transfer, the deletion and the downloader stay silent,
        // but the incoming transfer and the synchronizer still have to be scheduled.
        seam->triggerTransferIn();
        seam->triggerSynchronizer(true);
        QCOMPARE(m_Scheduler.count(CTask::TT_TransferIn), 1);
        QCOMPARE(m_Scheduler.m_Calls.last().bit, quint32(CTask::TT_Synchronizer));
        // The true passed to triggerSynchronizer arrives as the argument 1.
        QCOMPARE(m_Scheduler.m_Calls.last().arg, qint64(1));
        // A scan request through the seam carries its type.
        seam->requestScan(CScanJob::ST_Internal, 0);
        QCOMPARE(space->getNextScanJob(), job(CScanJob::ST_Internal));
    }

    void updateTransferTasksWithTransferDisabled()
    {
        QSharedPointer<CSpace> space = makeSpace();
        QVERIFY(space->setTransferEnabled(false));
        m_Scheduler.m_Calls.clear();
        space->updateTransferTasks();
        // Compares the whole record, order included: two tasks are asked for at once and five are
        // cancelled. Reordering the calls inside updateTransferTasks breaks this test even if the
        // same tasks end up scheduled.
        QCOMPARE(m_Scheduler.texts(), QStringList({ "asap 2000", "cancel 4000000", "cancel 1000", "cancel 400000", "asap 2000000",
                                      "cancel 8000000", "cancel 80" }));
    }

    void scanSettingFailureKeepsMemory_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("mode") << 0;
        QTest::newRow("interval") << 1;
        QTest::newRow("at start") << 2;
    }

    void scanSettingFailureKeepsMemory()
    {
        QFETCH(int, which);
        QSharedPointer<CSpace> space = makeSpace();
        // Set after makeSpace, which needs the database to work. From here on the setter under
        // test runs into the failure.
        CDBConnection::current()->setFailureCountdown(1);
        // Starts as true, so a value of which without a case would fail the check below instead of
        // passing unnoticed.
        bool result = true;
        switch (which) {
        case 0: result = space->setScanMode(CSpace::SM_Periodic); break;
        case 1: result = space->setScanInterval(1000); break;
        case 2: result = space->disableScanAtStart(); break;
        }
        // Switches the failure off before the checks, so that a failing check does not leave it on
        // for later tests.
        CDBConnection::current()->setFailureCountdown(0);
        QVERIFY(!result);
        // These are the values the Space had after makeSpace. A setter may change its member only
        // once the row is stored; otherwise the running Space and the database would disagree
        // until the next load. No scan may be scheduled for the failed change either.
        QCOMPARE(space->getScanMode(), CSpace::SM_Automatic);
        QCOMPARE(space->getScanInterval(), qint64(0));
        QCOMPARE(space->getScanOptions() & 0x1, 0x1);
        QCOMPARE(m_Scheduler.m_Calls.size(), 0);
    }
};

ZQ_TEST_MAIN(CSpaceScanTest)
#include "CSpaceScanTest.moc"
