/*
 * Checks how a Space turns changes of its state into task requests, scan jobs, watcher notices and
 * queued events. Each test runs with a new database and fake services; makeSpace() inserts a row,
 * loads a Space from it and attaches a recording scheduler, so tests compare recorded calls
 * instead of running the tasks. A recorded call reads "asap" or "cancel" followed by the type bit
 * in hexadecimal. The watcher and the archive manager outlive the single test, so their earlier
 * notices are drained and their counters are compared as differences.
 */
#include <QtTest>

#include "../db/CDBTestDatabase.h"
#include "CFakeCoreServices.h"
#include "CSpaceTestSupport.h"
#include "CTestEnvironment.h"
#include "CTestTask.h"
#include "core/CGlobal.h"
#include "core/CRescanErrorInfo.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "core/CTask.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "events/CEvent.h"
#include "kernel/CSettings.h"
#include "sync/CArchiveManager.h"
#include "sync/CDelayedEventManager.h"
#include "sync/CGuiEventManager.h"

namespace {

using CTestSpaceTask = CTestTaskT<CSpaceTask>;

} // namespace

class CSpaceTasksTest : public QObject
{
    Q_OBJECT

    CDBTestDatabase m_Database;
    // Made in init() and deleted in cleanup(), so a change such as the cleared local device cannot
    // reach the next test. makeSpace() reads the user name from it and therefore works only
    // between the two.
    CFakeCoreServices *m_Services = nullptr;
    // The Spaces keep a plain pointer to this recorder. Two Spaces in one test write into the same
    // list, and making the second one empties it.
    CRecordingScheduler m_Scheduler;

    // A started, active Space whose tasks are recorded.
    QSharedPointer<CSpace> makeSpace(quint32 phase = CSpace::P_ACTIVE, CSpace::Mode mode = CSpace::M_Normal)
    {
        // The row goes through the real database layer, so the Space under test starts from stored
        // values. A failed insert or load gives a null pointer.
        CDBAPI api;
        quint32 id = 0;
        if (!api.insertSpace(id, 1, phase, 0, int(mode), QStringLiteral("Original"),
                             encryptFor(m_Services->m_UserName, "https://host/space"),
                             "GLOBAL000000000000000000000001", QStringLiteral("/data/Work"), QString(), 10,
                             encryptFor(m_Services->m_UserName, "a2V5"), 1, 0, QByteArray(), 0,
                             QDateTime::fromMSecsSinceEpoch(1000), 0))
            return {};
        QSharedPointer<CSpace> space(new CSpace(id));
        // The query has to be moved to its first row with next() before loadFromRow() can read it.
        CDBQuery row = api.getSpace(id);
        if (!row.isActive() || !row.next() || !space->loadFromRow(row))
            return {};
        space->setStarted(true);
        space->setTaskScheduler(&m_Scheduler);
        // Drops the notices and calls that setting up may have caused, so tests can compare whole
        // lists and not just look for single entries.
        sSpaceManager()->getFileSystemWatcher()->takeRunnabilityChanges();
        m_Scheduler.m_Calls.clear();
        return space;
    }

    // Sixteen equal bytes, the length of an MD5 digest. Different characters give different
    // digests, which is all these tests need.
    static QByteArray md5(char c) { return QByteArray(16, c); }

private slots:
    void initTestCase()
    {
        CSwitchBoard::instance();
        // The process-wide registry, whose watcher the Spaces notify.
        QVERIFY(sSpaceManager());
        // The cleanups asked for are counted, never run against the
        // databases these tests make and remove.
        sArchiveManager()->getCleanupTask()->withdraw();
    }

    void init()
    {
        QVERIFY(m_Database.create());
        m_Services = new CFakeCoreServices;
        // Set again for each test, as many of them expect scan jobs to be accepted.
        sSettings()->setSetting(SettingID::ScanEnabled, true);
        m_Scheduler.m_Calls.clear();
    }

    void cleanup()
    {
        delete m_Services;
        m_Services = nullptr;
    }

    // ---- rescan errors

    void rescanErrorsPerPathAndTask()
    {
        QSharedPointer<CSpace> space = makeSpace();
        // Two tasks with the same Space but different types, so that entries for one path can
        // differ by task alone.
        CTestSpaceTask archiver(space->getSpaceID(), CTask::TT_Archiver, QStringLiteral("CArchiverTask"), QString(), -1);
        CTestSpaceTask synchronizer(space->getSpaceID(), CTask::TT_Synchronizer, QStringLiteral("CSynchronizerTask"),
                                    QString(), -1);
        const CPath path("/a/file");

        // The first error on an unknown path asks for an error scan and schedules the scanner
        // once.
        space->setRescanError(CRescanErrorInfo(path, md5('1'), CRescanErrorInfo::NotAFile, &archiver));
        QCOMPARE(space->getNextScanJob(), CScanJob(CScanJob::ST_Error));
        QCOMPARE(m_Scheduler.count(CTask::TT_Scanner), 1);
        // Starting the scan uses up the requested job. Without this step the isNone() check below
        // could not show that the next two errors ask for nothing.
        space->scanStarted();

        // The path is known: another task's entry comes first, no new scan.
        space->setRescanError(CRescanErrorInfo(path, md5('2'), CRescanErrorInfo::FileExists, &synchronizer));
        // The same path and task: the entry takes the new digest and error.
        space->setRescanError(CRescanErrorInfo(path, md5('3'), CRescanErrorInfo::FileDoesNotExist, &archiver));
        QVERIFY(space->getRequestedScanJob().isNone());
        QCOMPARE(m_Scheduler.count(CTask::TT_Scanner), 1);
        const QList<CRescanErrorInfo> errors = space->getRescanErrors();
        // Three calls leave two entries: the archiver's second error replaced its first one in
        // place, behind the synchronizer's entry.
        QCOMPARE(errors.size(), 2);
        QCOMPARE(errors.at(0).getTask(), &synchronizer);
        QCOMPARE(errors.at(1), CRescanErrorInfo(path, md5('3'), CRescanErrorInfo::FileDoesNotExist, &archiver));

        QVERIFY(space->hasRescanErrors());
        QVERIFY(space->hasRescanError(&archiver, md5('3')));
        // Digest '1' was overwritten by '3', so the old one is no longer found.
        QVERIFY(!space->hasRescanError(&archiver, md5('1')));
        QVERIFY(space->hasRescanErrorsOfTask(&synchronizer));

        // Task and digest must both match. Digest '2' belongs to the synchronizer's entry, so this
        // call removes nothing, while the one with '3' does.
        space->unsetRescanError(&archiver, md5('2'));
        QCOMPARE(space->getRescanErrors().size(), 2);
        space->unsetRescanError(&archiver, md5('3'));
        QVERIFY(!space->hasRescanErrorsOfTask(&archiver));
        QVERIFY(space->hasRescanErrors());
        // This variant goes by the task alone and needs no digest.
        space->unsetRescanErrors(&synchronizer);
        QVERIFY(!space->hasRescanErrors());
    }

    void badRescanErrorsAreIgnored_data()
    {
        // The number selects the bad call in the switch of the test, and the text is the asserted
        // expression expected to fail there.
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("assertion");
        QTest::newRow("null error") << 0 << "!error.isNull()";
        QTest::newRow("no path") << 1 << "!pathAndName.isEmpty()";
        QTest::newRow("unset without task") << 2 << "task && !eventMD5.isEmpty()";
        QTest::newRow("unset without digest") << 3 << "task && !eventMD5.isEmpty()";
        QTest::newRow("unset all without task") << 4 << "task";
    }

    void badRescanErrorsAreIgnored()
    {
        QFETCH(int, which);
        QFETCH(QString, assertion);
        QSharedPointer<CSpace> space = makeSpace();
        CTestSpaceTask task(space->getSpaceID(), CTask::TT_Archiver, QStringLiteral("CArchiverTask"), QString(), -1);
        // One valid entry is stored first, so the test can show that a bad call neither adds to
        // the list nor removes from it.
        const CRescanErrorInfo kept(CPath("/kept"), md5('k'), CRescanErrorInfo::NotAFile, &task);
        space->setRescanError(kept);
        // Uses up the scan request of the valid entry; with the recorder cleared too, the final
        // checks see the effect of the bad call alone.
        space->scanStarted();
        m_Scheduler.m_Calls.clear();
        CAssertSpy asserts;
        switch (which) {
        case 0: space->setRescanError(CRescanErrorInfo()); break;
        case 1: space->setRescanError(CRescanErrorInfo(CPath(), md5('x'), CRescanErrorInfo::FileExists, &task)); break;
        // This call and the next each give one half of the kept entry's key, its digest or its
        // task. Matching on that half alone would remove the entry and fail the comparison below.
        case 2: space->unsetRescanError(nullptr, md5('k')); break;
        case 3: space->unsetRescanError(&task, QByteArray()); break;
        case 4: space->unsetRescanErrors(nullptr); break;
        }
        QVERIFY2(asserts.contains(assertion), qPrintable(asserts.expressions().join(", ")));
        QCOMPARE(space->getRescanErrors(), QList<CRescanErrorInfo>({ kept }));
        QVERIFY(space->getRequestedScanJob().isNone());
        QCOMPARE(m_Scheduler.m_Calls.size(), 0);
    }

    void rescanErrorText_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("withTask");
        QTest::addColumn<QString>("text");
        QTest::newRow("named, with task")
            << int(CRescanErrorInfo::NotIdenticFile) << true
            << "P: /a/b E: CRescanErrorInfo::Error (NotIdenticFile) T: CArchiverTask-1 EMD5: 0aff";
        // An error value without a name is printed as its number. Without a task the field after
        // "T:" is empty, which leaves two spaces before "EMD5".
        QTest::newRow("unnamed, no task") << 42 << false << "P: /a/b E: CRescanErrorInfo::Error (42) T:  EMD5: 0aff";
    }

    void rescanErrorText()
    {
        QFETCH(int, error);
        QFETCH(bool, withTask);
        // Space ID 1 supplies the "-1" after the task name in the expected text.
        CTestSpaceTask task(1, CTask::TT_Archiver, QStringLiteral("CArchiverTask"), QString(), -1);
        const CRescanErrorInfo info(CPath("/a/b"), QByteArray::fromHex("0aff"),
                                    static_cast<CRescanErrorInfo::Error>(error), withTask ? &task : nullptr);
        QTEST(info.toString(), "text");
        QVERIFY(!info.isNull());
        QVERIFY(CRescanErrorInfo().isNull());
    }

    // ---- task updates

    void archiveTasksFollowTheSpace_data()
    {
        QTest::addColumn<int>("blocker");
        QTest::addColumn<QStringList>("calls");
        // The order counts, since the whole list is compared. Both lists hold the same four bits;
        // 8000 is the purge/unpurge task, the one that a full volume leaves running.
        const QStringList possible { "asap 40000", "asap 2", "asap 10", "asap 8000" };
        const QStringList blocked { "cancel 40000", "cancel 2", "cancel 10", "cancel 8000" };
        QTest::newRow("possible") << 0 << possible;
        QTest::newRow("no disk space") << int(CSpace::SF_NoDiskFreeSpace) << blocked;
        // A full data volume stops archiving but not purging.
        QTest::newRow("volume full") << int(CSpace::SF_DataVolumeFull)
                                     << QStringList { "cancel 40000", "cancel 2", "cancel 10", "asap 8000" };
    }

    void archiveTasksFollowTheSpace()
    {
        QFETCH(int, blocker);
        QFETCH(QStringList, calls);
        QSharedPointer<CSpace> space = makeSpace();
        // A buffered path is put in first, so the blocked rows can show that it is dropped and the
        // other row that it is kept.
        QVERIFY(space->addChangedPaths({ CPath("a") }));
        space->scanStarted();
        space->scanFinished();
        // The call reports whether a flag changed. With 0 there is no bit to set and it returns
        // false; a real blocker is newly set and gives true.
        QVERIFY(space->changeStatusFlagsLocked(quint32(blocker), true) == (blocker != 0));
        // Forgets what the preparation scheduled, so the list below comes from
        // updateArchiveTasks() alone.
        m_Scheduler.m_Calls.clear();
        space->updateArchiveTasks();
        QCOMPARE(m_Scheduler.texts(), calls);
        // The watcher re-evaluates the started Space.
        QCOMPARE(sSpaceManager()->getFileSystemWatcher()->takeRunnabilityChanges(),
                 QList<quint32>({ space->getSpaceID() }));
        if (blocker == 0) {
            // The scan above was started and finished without marking the initial scan as done, so
            // the Space still asks for an initial one.
            QCOMPARE(space->getNextScanJob(), CScanJob(CScanJob::ST_Initial));
            QVERIFY(space->hasChangedPaths());
        } else {
            // The scan state returns to idle and the buffered paths go.
            QVERIFY(space->getLastScanJob().isNone());
            QVERIFY(space->getNextScanJob().isNone());
            QVERIFY(!space->hasChangedPaths());
        }
    }

    void scanTaskAsksForTheScanTheSpaceNeeds()
    {
        QSharedPointer<CSpace> space = makeSpace();
        space->updateScanTask();
        QCOMPARE(space->getNextScanJob(), CScanJob(CScanJob::ST_Initial));
        space->scanStarted();
        // This mark, and not the finished scan, is what turns the next request from an initial
        // scan into an internal one.
        space->setInitialScanDone(true);
        space->scanFinished();
        space->updateScanTask();
        QCOMPARE(space->getNextScanJob(), CScanJob(CScanJob::ST_Internal));
        // Without scan at start the initial scan is refused: nothing runs.
        QSharedPointer<CSpace> quiet = makeSpace();
        QVERIFY(quiet->disableScanAtStart());
        // Cleared once more, so a call made while disabling the scan would not be counted against
        // updateScanTask().
        m_Scheduler.m_Calls.clear();
        quiet->updateScanTask();
        QCOMPARE(m_Scheduler.m_Calls.size(), 0);
    }

    void watcherHearsOfStartedSpacesOnly()
    {
        QSharedPointer<CSpace> space = makeSpace();
        ISpaceFolderWatcher *watcher = sSpaceManager()->getFileSystemWatcher();
        QVERIFY(space->setScanMode(CSpace::SM_Periodic));
        // Taking the changes also empties the list, so each check sees only what happened since
        // the one before.
        QCOMPARE(watcher->takeRunnabilityChanges(), QList<quint32>({ space->getSpaceID() }));
        // Unchanged: nothing written, nobody told.
        QVERIFY(space->setScanMode(CSpace::SM_Periodic));
        QVERIFY(watcher->takeRunnabilityChanges().isEmpty());
        // The check at the end covers this call as well as the mode change and the task update: a
        // stopped Space reports none of them.
        space->setStarted(false);
        QVERIFY(space->setScanMode(CSpace::SM_Automatic));
        space->updateArchiveTasks();
        QVERIFY(watcher->takeRunnabilityChanges().isEmpty());
    }

    void updateTasksByGroup()
    {
        QSharedPointer<CSpace> space = makeSpace();
        // The seven calls of the transfer group in the order they are made. The list is used again
        // as the start of the full update.
        const QStringList transfer { "asap 2000", "asap 4000000", "asap 1000", "asap 400000",
                                     "asap 2000000", "asap 8000000", "asap 80" };
        // With true only the transfer group is updated. With false the two synchronizers follow,
        // and the archive tasks after them.
        space->updateTasks(true);
        QCOMPARE(m_Scheduler.texts(), transfer);
        m_Scheduler.m_Calls.clear();
        space->updateTasks(false);
        const QStringList withSynchronizers = transfer + QStringList({ "asap 800000", "asap 20" });
        // The first nine calls, seven for transfer and two for the synchronizers, are compared
        // exactly. Beyond them one entry is looked up, and as contains() compares whole strings,
        // "asap 2000" does not pass for "asap 2".
        QCOMPARE(m_Scheduler.texts().mid(0, 9), withSynchronizers);
        QVERIFY(m_Scheduler.texts().contains("asap 2"));
        // The transfer switch re-evaluates the transfer group.
        m_Scheduler.m_Calls.clear();
        QVERIFY(space->setTransferEnabled(false));
        // Switching transfer off does not cancel the whole group: five tasks are cancelled, while
        // 2000 and 2000000 are still asked for.
        QCOMPARE(m_Scheduler.texts(), QStringList({ "asap 2000", "cancel 4000000", "cancel 1000", "cancel 400000",
                                                    "asap 2000000", "cancel 8000000", "cancel 80" }));
    }

    void phaseChangeUpdatesTasksAndSchedulesPhaseTaskOnce()
    {
        QSharedPointer<CSpace> space = makeSpace();
        // makeSpace() starts in the active phase, so this is a real change and must schedule the
        // phase task exactly once.
        QVERIFY(space->setPhase(CSpace::P_ARCHIVED));
        QCOMPARE(m_Scheduler.count(CTask::TT_SpacePhase), 1);
        // Nothing may run in an archived Space.
        const QList<quint32> stopped { CTask::TT_TransferIn, CTask::TT_Synchronizer, CTask::TT_Archiver,
                                       CTask::TT_PurgeUnpurge };
        for (quint32 bit : stopped) {
            // The bit is formatted in base 16 to match the text of the recorder.
            QVERIFY2(m_Scheduler.texts().contains(QStringLiteral("cancel %1").arg(bit, 0, 16)),
                     qPrintable(QString::number(bit, 16)));
            // count() leaves out cancellations, so it is zero although a cancel was just found for
            // the same bit.
            QCOMPARE(m_Scheduler.count(bit), 0);
        }
        // Options alone, or the same phase again, are no phase change.
        m_Scheduler.m_Calls.clear();
        QVERIFY(space->setPhase(CSpace::P_ARCHIVED));
        QVERIFY(space->setPhaseAndOptions(CSpace::P_ARCHIVED, CSpace::PF_MoveFilesFromBackupInFS, false));
        QCOMPARE(m_Scheduler.m_Calls.size(), 0);
        // A failed write changes nothing and schedules nothing.
        CDBConnection::current()->setFailureCountdown(1);
        QVERIFY(!space->setPhase(CSpace::P_USER_LEFT_ARCHIVE));
        CDBConnection::current()->setFailureCountdown(0);
        QCOMPARE(m_Scheduler.m_Calls.size(), 0);
    }

    // ---- unpurging the whole Space

    void unpurgeSpaceQueuesOneEvent_data()
    {
        QTest::addColumn<bool>("fromBackup");
        QTest::addColumn<int>("type");
        QTest::newRow("in place") << false << int(CEvent::ET_UnPurgeSpace);
        QTest::newRow("from backup") << true << int(CEvent::ET_UnPurgeSpaceFromBackup);
    }

    void unpurgeSpaceQueuesOneEvent()
    {
        QFETCH(bool, fromBackup);
        QFETCH(int, type);
        QSharedPointer<CSpace> space = makeSpace();
        QVERIFY(space->triggerUnPurgeSpace(fromBackup));
        const QString where = QStringLiteral("SpaceID = %1").arg(space->getSpaceID());
        QCOMPARE(CDBTestDatabase::count("tbl_eventpurge_unpurge", where), 1);
        // The event is meant for the whole Space and not for a single resource, so the resource
        // column stays empty.
        QVERIFY(dbtest::scalar(QStringLiteral("SELECT ResourceID FROM tbl_eventpurge_unpurge WHERE %1").arg(where))
                    .toByteArray()
                    .isEmpty());
        CEvent event;
        // The stored bytes are decoded again, so the checks below look at what a later reader of
        // the queue gets.
        QVERIFY(event.fromBinary(
            dbtest::scalar(QStringLiteral("SELECT Event FROM tbl_eventpurge_unpurge WHERE %1").arg(where)).toByteArray()));
        QCOMPARE(int(event.getEventType()), type);
        // The name "/" with an empty path stands for the root, and together with the recursive
        // flag it covers everything in the Space.
        QCOMPARE(event.getString(CEvent::AK_FileName), QStringLiteral("/"));
        QVERIFY(event.getString(CEvent::AK_FilePath).isEmpty());
        QVERIFY(event.getBool(CEvent::AK_IsRecursive));
        // The stored digest has to equal the one computed from the decoded event, otherwise the
        // row and its event would disagree about identity.
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT EventMD5 FROM tbl_eventpurge_unpurge WHERE %1").arg(where))
                     .toByteArray(),
                 event.identityMD5());
        // Only the purge/unpurge task is woken, and only once.
        QCOMPARE(m_Scheduler.texts(), QStringList({ "asap 8000" }));
    }

    void unpurgeSpaceNeedsNothingOrFails_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("encodable");
        QTest::addColumn<bool>("dbFails");
        QTest::addColumn<bool>("result");
        // In the two meta modes the call succeeds without queuing anything, so a true result does
        // not mean that an event exists. The last two rows fail at different steps, encoding and
        // insert.
        QTest::newRow("meta: nothing to do") << int(CSpace::M_Meta) << true << false << true;
        QTest::newRow("pure meta: nothing to do") << int(CSpace::M_PureMeta) << true << false << true;
        QTest::newRow("not encodable") << int(CSpace::M_Normal) << false << false << false;
        QTest::newRow("insert fails") << int(CSpace::M_Normal) << true << true << false;
    }

    void unpurgeSpaceNeedsNothingOrFails()
    {
        QFETCH(int, mode);
        QFETCH(bool, encodable);
        QFETCH(bool, dbFails);
        QSharedPointer<CSpace> space = makeSpace(CSpace::P_ACTIVE, static_cast<CSpace::Mode>(mode));
        QCOMPARE(int(space->getMode()), mode);
        // Without a local device the event cannot be encoded. This is the one row in which the
        // assertion about empty event data is expected.
        if (!encodable)
            m_Services->m_LocalDevice.clear();
        CAssertSpy asserts;
        CDBConnection::current()->setFailureCountdown(dbFails ? 1 : 0);
        const bool result = space->triggerUnPurgeSpace(false);
        // Switched off before the result is checked, so that the row count below is not disturbed
        // by it.
        CDBConnection::current()->setFailureCountdown(0);
        QTEST(result, "result");
        QCOMPARE(CDBTestDatabase::count("tbl_eventpurge_unpurge", QString()), 0);
        QCOMPARE(m_Scheduler.m_Calls.size(), 0);
        QCOMPARE(asserts.contains("!eventData.isEmpty()"), !encodable);
        // Whether the call succeeds early or fails, it must give back the locks it took.
        QCOMPARE(space->getLockCount(), 0);
    }

    // ---- run-time state and cache

    void resetReturnsDelayedEventsAndForgetsRunState()
    {
        QSharedPointer<CSpace> space = makeSpace();
        CDBAPI api;
        quint32 delayedID = 0;
        // 77 is the ID under which the event is expected in tbl_eventin after its return;
        // delayedID receives a separate value for the delayed row.
        QVERIFY(api.insertEventDelayed(space->getSpaceID(), QByteArray("delayed"), 77, 1, &delayedID));
        CTestSpaceTask task(space->getSpaceID(), CTask::TT_Archiver, QStringLiteral("CArchiverTask"), QString(), -1);
        space->setRescanError(CRescanErrorInfo(CPath("/x"), md5('x'), CRescanErrorInfo::NotAFile, &task));
        QVERIFY(space->addChangedPaths({ CPath("x") }));

        // One call drops the buffered paths and the rescan errors in memory and moves the delayed
        // event back in the database.
        space->resetRuntimeState();
        QVERIFY(!space->hasChangedPaths());
        QVERIFY(!space->hasRescanErrors());
        const QString where = QStringLiteral("SpaceID = %1").arg(space->getSpaceID());
        QCOMPARE(CDBTestDatabase::count("tbl_eventdelayed", where), 0);
        QCOMPARE(CDBTestDatabase::count("tbl_eventin", where + " AND ID = 77"), 1);
    }

    void delayedEventsStayWhenTheirReturnFails()
    {
        QSharedPointer<CSpace> space = makeSpace();
        CDBAPI api;
        quint32 delayedID = 0;
        QVERIFY(api.insertEventDelayed(space->getSpaceID(), QByteArray("delayed"), 78, 1, &delayedID));
        // The copy succeeds, the delete fails: both roll back.
        CDBConnection::current()->faultInjection().failExecution(QStringLiteral("DELETE FROM tbl_eventdelayed"));
        QVERIFY(!space->getDelayedEventManager()->initialize());
        CDBConnection::current()->faultInjection().clear();
        const QString where = QStringLiteral("SpaceID = %1").arg(space->getSpaceID());
        // One row here and none in tbl_eventin means that the event was neither lost nor doubled.
        QCOMPARE(CDBTestDatabase::count("tbl_eventdelayed", where), 1);
        QCOMPARE(CDBTestDatabase::count("tbl_eventin", where), 0);
    }

    void metaModeStartsCacheCleanup_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<int>("cleanups");
        QTest::newRow("meta") << int(CSpace::M_Meta) << false << 1;
        QTest::newRow("pure meta") << int(CSpace::M_PureMeta) << false << 1;
        // This mode differs from the two above in that changing to it asks for no cleanup.
        QTest::newRow("offline available") << int(CSpace::M_PureMetaOfflineAvailable) << false << 0;
        QTest::newRow("failed change") << int(CSpace::M_Meta) << true << 0;
    }

    void metaModeStartsCacheCleanup()
    {
        QFETCH(int, mode);
        QFETCH(bool, fails);
        QSharedPointer<CSpace> space = makeSpace();
        // The counter belongs to the process-wide manager and keeps its value from row to row, so
        // only the difference counts.
        const int before = sArchiveManager()->getCleanupRequestCount();
        if (fails)
            CDBConnection::current()->faultInjection().failExecution(QStringLiteral("UPDATE tbl_space"));
        // When the UPDATE fails, setMode() returns false and no cleanup may be requested, since
        // the Space keeps its old mode.
        QCOMPARE(space->setMode(static_cast<CSpace::Mode>(mode)), !fails);
        CDBConnection::current()->faultInjection().clear();
        QTEST(sArchiveManager()->getCleanupRequestCount() - before, "cleanups");
        // A cleanup caused by a mode change must not be marked as one the user asked for.
        QVERIFY(!sArchiveManager()->isUserRequested());
    }
};

ZQ_TEST_MAIN(CSpaceTasksTest)
#include "CSpaceTasksTest.moc"
