/*
 * Drives the tasks of one Space by hand and checks what they leave behind. A test puts rows into
 * an event table, files into the Space's folder or events into the GUI queue, runs one task
 * through runTaskOnce, and compares the returned next run ("asap", "in N", "none") with the rows
 * left, the outgoing events, the log and the disk. Tests that need several tasks chain them by
 * hand: the scanner fills tbl_eventfs for the archiver, and the synchroniser and the archiver hand
 * on what must wait to their delayed tasks. The fixture f holds the shared state: the Space, a
 * recording scheduler and a manual clock. It is set up before and torn down after every test and
 * data row, so nothing carries over. Failures inside the database are made with fault injection,
 * which has to be cleared before the checks that follow.
 */
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include "../support/CFileSizeLimit.h"
#include "../support/CTestEnvironment.h"
#include "CSynchronizerFixture.h"
#include "CTaskRunner.h"
#include "core/CRescanErrorInfo.h"
#include "core/CSpaceTaskSet.h"
#include "db/CDBConnection.h"
#include "db/CDBFaultInjection.h"
#include "db/CDBScheduleTaskCommitTrigger.h"
#include "db/CDBCommitTrigger.h"
#include "db/CDBTransactionGuard.h"
#include "db/CDBVersion.h"
#include "db/IDBSettings.h"
#include "events/CGuiEventEntry.h"
#include "events/EventMetaTypes.h"
#include "sync/CArchiverTask.h"
#include "sync/CFSDBOperations.h"
#include "sync/CDelayedArchiverTask.h"
#include "sync/CDelayedEventManager.h"
#include "sync/CDelayedSynchronizerTask.h"
#include "sync/CGuiEventManager.h"
#include "sync/CPurgeUnpurgeTask.h"
#include "sync/CScannerTask.h"
#include "sync/CSynchronizerTask.h"
#include "sync/CVersionCache.h"
#include "threading/logging/CLog.h"

namespace {

// Reads the log files as they are on disk at the moment a commit schedules
// the message builder: the work of that commit is committed then.
class CLogAtCommitScheduler : public CRecordingScheduler
{
public:
    explicit CLogAtCommitScheduler(const QString &logFolder)
        : m_LogFolder(logFolder)
    {
    }
    // Stays empty until a commit schedules the message builder while a log file already has
    // content; after that it is never changed.
    QByteArray logAtCommit;

    void scheduleAsap(quint32 taskBit, bool highPriority) override
    {
        // The call is recorded in any case, so count() still works on this scheduler; only the
        // reading of the files below is conditional.
        CRecordingScheduler::scheduleAsap(taskBit, highPriority);
        // Only the first snapshot with content is kept: what a later commit adds to the files must
        // not hide that a line was absent at the first one. If the files were still empty, the
        // next call tries again.
        if (taskBit != CTask::TT_MessageBuilder || !logAtCommit.isEmpty())
            return;
        const QDir folder(m_LogFolder);
        // Every *.log file is appended, so the check does not depend on the name the log gives its
        // file. A file that cannot be opened is skipped, and its lines then show up as missing in
        // the test.
        for (const QString &name : folder.entryList(QStringList(QStringLiteral("*.log")), QDir::Files)) {
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                logAtCommit += file.readAll();
        }
    }

private:
    QString m_LogFolder;
};

} // namespace

// The five event tasks and the scanner task of a Space: their names, what
// they do with the rows of their tables, and when they come back.
class CSyncTasksTest : public QObject
{
    Q_OBJECT

    CSynchronizerFixture f;

    // Looks the task up anew on each call. The shared pointer to the set is gone on return, so the
    // result does not keep the task alive: do not hold it across a reload or cleanup of the
    // fixture. Null when there is no set or the task is no CSpaceTask.
    CSpaceTask *task(quint32 bit) const
    {
        const QSharedPointer<CSpaceTaskSet> set = f.m_Manager->getTaskSet(f.m_SpaceID);
        return set ? dynamic_cast<CSpaceTask *>(set->getTask(bit)) : nullptr;
    }

    // A row whose event does not load, in the table of the task.
    bool insertGarbage(quint32 bit)
    {
        // The inserts do not look into the bytes, so the row gets into the table and fails only
        // when the task loads it. A bit without an event table, such as the scanner's, gives false
        // and so fails the caller's QVERIFY.
        CDBAPI api;
        const QByteArray garbage("no event at all");
        // Sixteen bytes, the length of an MD5 digest. The value is constant, so two garbage rows
        // of one table would carry the same identity; the tests insert only one.
        const QByteArray md5(16, 'm');
        quint32 id = 0;
        switch (bit) {
        case CTask::TT_Synchronizer: return api.insertEventIn(f.m_SpaceID, garbage);
        case CTask::TT_DelayedSynchronizer: return api.insertEventDelayed(f.m_SpaceID, garbage, 4711, 3, &id);
        case CTask::TT_PurgeUnpurge: return api.insertEventPurgeUnpurge(f.m_SpaceID, QByteArray(), garbage, md5);
        case CTask::TT_Archiver: return api.insertEventFs(f.m_SpaceID, garbage, md5);
        case CTask::TT_DelayedArchiver: return api.insertEventFsDelayed(f.m_SpaceID, garbage, md5);
        default: return false;
        }
    }

    // The default is the delayed archiver's table, so a bit without a table of its own, such as
    // the scanner's, would be counted there without any error.
    static QString tableOf(quint32 bit)
    {
        switch (bit) {
        case CTask::TT_Synchronizer: return QStringLiteral("tbl_eventin");
        case CTask::TT_DelayedSynchronizer: return QStringLiteral("tbl_eventdelayed");
        case CTask::TT_PurgeUnpurge: return QStringLiteral("tbl_eventpurge_unpurge");
        case CTask::TT_Archiver: return QStringLiteral("tbl_eventfs");
        default: return QStringLiteral("tbl_eventfsdelayed");
        }
    }

    // Counts this Space's rows only. Rows inserted for another Space, as in
    // purgeDropsFailedDownloadsAndMissingBackups, need a count of their own.
    int rowsOf(quint32 bit) const
    {
        return CSynchronizerFixture::count(tableOf(bit), QStringLiteral("SpaceID = %1").arg(f.m_SpaceID));
    }

    // All events go to the manager in one addEvents call, so they are waiting together before the
    // task runs.
    void queueGuiEvents(const QList<CEvent> &events)
    {
        CGuiEventEntryList items;
        for (const CEvent &event : events)
            items << CGuiEventEntry(f.m_SpaceID, 0, event);
        f.m_Space->getGuiEventManager()->addEvents(items);
    }

    // The id keeps events apart: it is both the event ID and part of the file name, so id 2 gives
    // "/n2". All of them share one group ID.
    CEvent guiEvent(CEvent::EventType type, quint32 id)
    {
        CEvent event = f.ownEvent(type, CEvent::EO_Gui);
        event.setUInt(CEvent::AK_EventID, id);
        event.setByteArray(CEvent::AK_EventGroupGlobalID, "GROUP");
        event.setString(CEvent::AK_FilePath, QStringLiteral("/"));
        event.setString(CEvent::AK_FileName, QStringLiteral("n%1").arg(id));
        return event;
    }

    // A folder in the root, recorded as on disk and made there.
    bool makeFolderOnDisk(const QString &name)
    {
        // Row and folder are made separately and have to agree: a row without the folder, or the
        // reverse, would be a difference between database and disk that the test did not mean to
        // set up. The value -1 marks the directory's row as present in the file system.
        const CDBFile folder = f.makeFile(QStringLiteral("/"), name, CDBFileFlag::Directory | CDBFileFlag::Visible);
        CSynchronizerFixture::setFileColumn(folder.getID(), QStringLiteral("CurrentVersionIDInFS"), -1);
        return QDir().mkpath(f.m_Root.toString() + QLatin1Char('/') + name);
    }

    // A member's trash of the file, stored and delayed here, removing the
    // folder it leaves.
    bool delayMembersTrash(const CDBFile &file, const QString &deletePath)
    {
        // The event takes the same way as a received one: first a row in tbl_eventin, then the
        // delayed event manager. It names the file by its global ID, not by its path, so the file
        // must already have its row.
        CEvent trash = f.remoteEvent(CEvent::ET_MoveFile);
        trash.setByteArray(CEvent::AK_FileGlobalID, file.getGlobalID());
        trash.setBool(CEvent::AK_SourceTrashed, false);
        trash.setBool(CEvent::AK_TargetTrashed, true);
        trash.setString(CEvent::AK_FileDeletePath, deletePath);
        trash.setUInt(CEvent::AK_FileDeletePathCount, 1);
        if (!CDBAPI().insertEventIn(f.m_SpaceID, trash.toBinary()))
            return false;
        // The ID exists only after the insert, so it is read back as the highest one; that is
        // right only while nothing else inserts in between. The delayed row refers to it as
        // OriginalEventID.
        trash.setUInt(CEvent::AK_EventID, dbtest::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_eventin")).toUInt());
        return f.m_Space->getDelayedEventManager()->add(trash);
    }

private slots:
    // The event types travel as signal arguments. They must be registered before the first
    // QSignalSpy or queued signal uses them, and once for the whole run is enough.
    void initTestCase() { registerEventMetaTypes(); }
    // Qt Test calls init and cleanup around every data row, not just every function, so each row
    // starts with a fresh Space and empty tables.
    void init() { QVERIFY(f.init()); }
    void cleanup() { f.cleanup(); }

    void namesAndBudgets_data()
    {
        QTest::addColumn<quint32>("bit");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<qint64>("budget");
        // The casts matter: Qt Test checks that a streamed value has exactly the type of its
        // column, and a bare enumerator is no quint32. The same goes for qint64(10000), which
        // would otherwise be an int.
        QTest::newRow("synchronizer") << quint32(CTask::TT_Synchronizer) << "CSynchronizerTask" << "Synchronizing"
                                      << qint64(10000);
        QTest::newRow("delayed synchronizer") << quint32(CTask::TT_DelayedSynchronizer) << "CDelayedSynchronizerTask"
                                              << "Synchronizing" << qint64(10000);
        QTest::newRow("purge/unpurge") << quint32(CTask::TT_PurgeUnpurge) << "CPurgeUnpurgeTask"
                                       << "Restoring/removing local files" << qint64(10000);
        QTest::newRow("archiver") << quint32(CTask::TT_Archiver) << "CArchiverTask" << "Archiving" << qint64(10000);
        QTest::newRow("delayed archiver") << quint32(CTask::TT_DelayedArchiver) << "CDelayedArchiverTask"
                                          << "Archiving" << qint64(10000);
        // The scanner is the one task here without the 10000 ms budget; -1 is expected in its
        // place.
        QTest::newRow("scanner") << quint32(CTask::TT_Scanner) << "CScannerTask" << "Scanning" << qint64(-1);
    }
    void namesAndBudgets()
    {
        QFETCH(quint32, bit);
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(qint64, budget);
        CSpaceTask *spaceTask = task(bit);
        QVERIFY(spaceTask);
        QCOMPARE(spaceTask->getType(), bit);
        // The Space ID is part of the name, so the same task of two Spaces can be told apart: for
        // Space 7 the archiver is "CArchiverTask-7".
        QCOMPARE(spaceTask->getName(), QStringLiteral("%1-%2").arg(name).arg(f.m_SpaceID));
        QCOMPARE(spaceTask->getDescription(), description);
        QCOMPARE(spaceTask->getTimeBudget(), budget);
    }

    // When an archiver batch commits: by its events, at once for waiting GUI
    // operations, after BatchMs for another thread waiting for the database,
    // else only after BatchMaxMs.
    void archiverBatchEnds_data()
    {
        QTest::addColumn<int>("events");
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<int>("batchEvents");
        QTest::addColumn<bool>("guiWaits");
        QTest::addColumn<bool>("databaseWaits");
        QTest::addColumn<bool>("due");
        // The rows are built from the constants, so they stay on the boundaries when the constants
        // change. They do rely on BatchEvents being above 10 and BatchMs below BatchMaxMs:
        // otherwise the rows with 10 events expected as not due would be due for another reason.
        const int most = CArchiverTask::BatchEvents;
        const qint64 min = CArchiverTask::BatchMs;
        const qint64 max = CArchiverTask::BatchMaxMs;
        QTest::newRow("young, nobody waits") << 10 << qint64(0) << most << false << false << false;
        QTest::newRow("past the short time, nobody waits") << 10 << min << most << false << false << false;
        // Both time limits are inclusive: max - 1 is not due and max is. The rows with a waiting
        // database do the same for min - 1 and min.
        QTest::newRow("just below the long time") << 10 << max - 1 << most << false << false << false;
        QTest::newRow("the long time") << 10 << max << most << false << false << true;
        QTest::newRow("database waited for, young") << 10 << min - 1 << most << false << true << false;
        QTest::newRow("database waited for, short time") << 10 << min << most << false << true << true;
        QTest::newRow("GUI operations wait") << 10 << qint64(0) << most << true << false << true;
        QTest::newRow("events one short") << most - 1 << qint64(0) << most << false << false << false;
        QTest::newRow("events full") << most << qint64(0) << most << false << false << true;
        // With a batch size of 1 the first event fills the batch at age 0. This is how the
        // archiver works after a failed batch, one event a transaction.
        QTest::newRow("one event a transaction") << 1 << qint64(0) << 1 << false << false << true;
    }
    void archiverBatchEnds()
    {
        QFETCH(int, events);
        QFETCH(qint64, elapsed);
        QFETCH(int, batchEvents);
        QFETCH(bool, guiWaits);
        QFETCH(bool, databaseWaits);
        QFETCH(bool, due);
        // The rule is a static function of five values, so it is checked without a task, a clock
        // or a second thread waiting for the database.
        QCOMPARE(CArchiverTask::isBatchDue(events, elapsed, batchEvents, guiWaits, databaseWaits), due);
    }

    // Each task over its own table: empty, one row that does not load
    // (removed, the run goes on), and the same row whose removal fails.
    void nextRun_data()
    {
        QTest::addColumn<quint32>("bit");
        QTest::addColumn<bool>("withRow");
        QTest::addColumn<bool>("removalFails");
        QTest::addColumn<QString>("next");
        QTest::addColumn<int>("rowsLeft");
        // Per task, "done" is the next run after the unusable row was removed and "failed" the one
        // after its removal failed. The empty table needs no field, because all five tasks then
        // come back in 300000 ms.
        const struct {
            const char *name;
            quint32 bit;
            const char *done;
            const char *failed;
        } tasks[] = {
            { "synchronizer", CTask::TT_Synchronizer, "asap", "in 20000" },
            { "delayed synchronizer", CTask::TT_DelayedSynchronizer, "asap", "in 60000" },
            // Rows that do not load are no processed events.
            { "purge/unpurge", CTask::TT_PurgeUnpurge, "in 300000", "in 300000" },
            { "archiver", CTask::TT_Archiver, "asap", "in 30000" },
            { "delayed archiver", CTask::TT_DelayedArchiver, "in 30000", "in 30000" },
        };
        // Three rows for each of the five tasks. For the archiver: empty gives "in 300000" with 0
        // rows left, the unusable row "asap" with 0, and the failed removal "in 30000" with 1.
        for (const auto &t : tasks) {
            QTest::newRow(qPrintable(QStringLiteral("%1, empty").arg(t.name)))
                << t.bit << false << false << "in 300000" << 0;
            QTest::newRow(qPrintable(QStringLiteral("%1, unusable row").arg(t.name)))
                << t.bit << true << false << t.done << 0;
            QTest::newRow(qPrintable(QStringLiteral("%1, removal fails").arg(t.name)))
                << t.bit << true << true << t.failed << 1;
        }
    }
    void nextRun()
    {
        QFETCH(quint32, bit);
        QFETCH(bool, withRow);
        QFETCH(bool, removalFails);
        QFETCH(QString, next);
        QFETCH(int, rowsLeft);
        CSpaceTask *spaceTask = task(bit);
        QVERIFY(spaceTask);
        // The error is set before the run and belongs to this task, so the check after the run can
        // tell a task that clears its errors from one that never had any.
        f.m_Space->setRescanError(CRescanErrorInfo(CPath(QStringLiteral("/a")), QByteArray(16, 'e'),
                                                   CRescanErrorInfo::NotAFile, spaceTask));
        if (withRow)
            QVERIFY(insertGarbage(bit));
        if (removalFails) {
            // The delayed synchroniser removes its rows by OriginalEventID, the other tasks by ID.
            // If a task's DELETE is worded differently one day, the text here must follow, or the
            // fault never strikes and the row is removed after all.
            const QString removal = bit == CTask::TT_DelayedSynchronizer
                ? QStringLiteral("DELETE FROM tbl_eventdelayed WHERE OriginalEventID")
                : QStringLiteral("DELETE FROM %1 WHERE ID").arg(tableOf(bit));
            CDBConnection::current()->faultInjection().failExecution(removal);
        }
        // Calls recorded during the setup would add to the count of delayed archiver starts below;
        // only those of the run itself are to be counted.
        f.m_Scheduler.m_Calls.clear();
        {
            CAssertSpy asserts; // a delayed group of no registry entry
            QCOMPARE(runTaskOnce(*spaceTask), next);
        }
        // Cleared before anything else uses the connection, so that neither the checks below nor
        // the fixture's cleanup can run into the injected failure.
        CDBConnection::current()->faultInjection().clear();
        // A failed removal must keep the row: the task comes back later and tries again instead of
        // losing the event silently.
        QCOMPARE(rowsOf(bit), rowsLeft);
        // An empty table clears the task's rescan errors.
        QCOMPARE(f.m_Space->hasRescanErrorsOfTask(spaceTask), withRow);
        // The archiver starts the delayed archiver after every batch that was not empty.
        if (bit == CTask::TT_Archiver)
            QCOMPARE(f.m_Scheduler.count(CTask::TT_DelayedArchiver), withRow ? 1 : 0);
        // The purge/unpurge task is left out here; for its unusable row only the removal and the
        // next run are checked.
        if (withRow && bit != CTask::TT_PurgeUnpurge)
            QVERIFY(f.log().contains(QStringLiteral("invalid event")));
    }

    void synchronizerRemovesRowsItMayNotRunAndGoesOn()
    {
        CDBAPI api;
        // Three rows are refused for three reasons: a type the synchroniser does not take at all,
        // a type it does not take from the log, and bytes that are no event. The import carries a
        // path outside the Space, and nothing may be done with it.
        CEvent versionData = f.remoteEvent(CEvent::ET_SetVersionData);
        CEvent import = f.remoteEvent(CEvent::ET_ImportFileVersion);
        import.setString(CEvent::AK_ImportPathAndName, QStringLiteral("/etc/passwd"));
        QVERIFY(api.insertEventIn(f.m_SpaceID, versionData.toBinary()));
        QVERIFY(api.insertEventIn(f.m_SpaceID, import.toBinary()));
        QVERIFY(api.insertEventIn(f.m_SpaceID, QByteArray("garbage")));
        {
            CAssertSpy asserts;
            QCOMPARE(runTaskOnce(*task(CTask::TT_Synchronizer)), QStringLiteral("asap"));
            // Three refused rows but exactly one assert: not every refusal counts as a programming
            // error, and a further assert would fail here.
            QCOMPARE(asserts.expressions(), QStringList({ "false" }));
        }
        QCOMPARE(rowsOf(CTask::TT_Synchronizer), 0);
        QVERIFY(f.log().contains(QStringLiteral("unexpected event type \"CEventType::EventType (ET_SetVersionData)\"")));
        QVERIFY(f.log().contains(QStringLiteral(
            "unexpected CEventType::EventOrigin (EO_Log) event type \"CEventType::EventType (ET_ImportFileVersion)\"")));
        // Refused events have no effect towards other devices either: nothing was queued to be
        // sent.
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_eventout")), 0);
    }

    // An event behind a delayed one of the same entry waits too, without
    // being tried; the delayed synchroniser is started and the run goes on.
    void synchronizerDelaysWhatWaitsBehindADelayedEvent()
    {
        CDBAPI api;
        // Each call builds a new event for the same entry, "/dir". That shared path is what puts
        // the second event behind the first.
        auto folderEvent = [this]() {
            CEvent event = f.remoteEvent(CEvent::ET_CreateDirectory);
            event.setString(CEvent::AK_FilePath, QStringLiteral("/"));
            event.setString(CEvent::AK_FileName, QStringLiteral("dir"));
            return event;
        };
        CEvent first = folderEvent();
        QVERIFY(api.insertEventIn(f.m_SpaceID, first.toBinary()));
        // The event needs the ID of its stored row before it is delayed; the count further down
        // uses that ID to leave this event out.
        first.setUInt(CEvent::AK_EventID, dbtest::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_eventin")).toUInt());
        QVERIFY(f.m_Space->getDelayedEventManager()->add(first));
        QVERIFY(api.insertEventIn(f.m_SpaceID, folderEvent().toBinary()));
        // A row behind the waiting one: if the synchroniser stopped at the event it delays, this
        // one would still be in the table after the run.
        QVERIFY(api.insertEventIn(f.m_SpaceID, QByteArray("garbage")));
        f.m_Scheduler.m_Calls.clear();
        QCOMPARE(runTaskOnce(*task(CTask::TT_Synchronizer)), QStringLiteral("asap"));
        QCOMPARE(rowsOf(CTask::TT_Synchronizer), 0);
        // Exactly one delayed row besides the first event's: the second folder event. The garbage
        // row was removed and not delayed.
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_eventdelayed"),
                                             QStringLiteral("OriginalEventID <> %1").arg(first.getUInt(CEvent::AK_EventID))),
                 1);
        QCOMPARE(f.m_Scheduler.count(CTask::TT_DelayedSynchronizer), 1);
        // The folder would be on disk had either creation been applied. Its absence shows that the
        // second one was put behind the first without being tried.
        QVERIFY(!QDir(f.m_Root.toString() + QStringLiteral("/dir")).exists());
    }

    // A member removed a folder and made it again. The removal of its file
    // waits here (an edit not archived yet), and so does the folder's
    // creation behind it: applied in their order, the file's move removes
    // the folder it left empty and the creation makes it again, instead of
    // the older removal taking away the newer folder.
    void aFolderMadeAgainWaitsBehindTheDelayedRemovalOfItsFile()
    {
        QVERIFY(makeFolderOnDisk(QStringLiteral("f")));
        // The file is the only content of "/f/", so its removal leaves the folder empty, and the
        // delete path in the event then takes the folder as well.
        const CDBFile file = f.makeStoredFile(QStringLiteral("/f/"), QStringLiteral("a.txt"), "alpha", true);
        QVERIFY(file.isValid());
        CDBAPI api;
        QVERIFY(delayMembersTrash(file, QStringLiteral("/f/")));
        CEvent create = f.remoteEvent(CEvent::ET_CreateDirectory);
        create.setString(CEvent::AK_FilePath, QStringLiteral("/"));
        create.setString(CEvent::AK_FileName, QStringLiteral("f"));
        QVERIFY(api.insertEventIn(f.m_SpaceID, create.toBinary()));

        // This run must not create the folder, which still exists, but move the creation behind
        // the delayed removal. Its next run is not compared; the empty table shows that the event
        // was passed on.
        runTaskOnce(*task(CTask::TT_Synchronizer));
        QCOMPARE(rowsOf(CTask::TT_Synchronizer), 0);
        // A single run has to carry out both waiting events in their order: first the removal of
        // the file and its folder, then the creation.
        runTaskOnce(*task(CTask::TT_DelayedSynchronizer));
        QCOMPARE(rowsOf(CTask::TT_DelayedSynchronizer), 0);
        QVERIFY(CSynchronizerFixture::file(file.getID()).isTrashed());
        QVERIFY(QFileInfo(f.m_Root.toString() + QStringLiteral("/f")).isDir());
        QVERIFY(!QFileInfo::exists(f.m_Root.toString() + QStringLiteral("/f/a.txt")));
        const QList<CDBFile> rows = CDBFile::listByPathAndName(f.m_SpaceID, QStringLiteral("/"), QStringLiteral("f"),
                                                               CDBFileFlag::VisibleFoldersOutsideTrash);
        // One visible row for "/f" outside the trash: the folder was neither left trashed by the
        // removal nor recorded twice by the creation.
        QCOMPARE(rows.size(), 1);
    }

    // A member's removal of a file waits here (its delete path names a
    // folder that holds what no row records yet), and this device's rename
    // of it, read back later, waits behind it in the file's group while it
    // is first at its new name: it still waits for the removal, and applied
    // in their order the rename brings the file back, as on the member,
    // instead of the older removal having the last word here only.
    void aRenameReadBackWaitsBehindTheDelayedRemovalOfItsFile()
    {
        QVERIFY(makeFolderOnDisk(QStringLiteral("d2")));
        // Written to disk without a database row, so the folder named in the delete path is not
        // empty for a reason the database does not know. This is what holds the removal back.
        QVERIFY(f.writeInSpace(QStringLiteral("/d2/3c.log"), "not recorded yet"));
        const CDBFile file = f.makeStoredFile(QStringLiteral("/"), QStringLiteral("g.bin"), "alpha", true);
        QVERIFY(file.isValid());
        CDBAPI api;
        QVERIFY(delayMembersTrash(file, QStringLiteral("/d2/")));
        // The rename leads to "/g.bin", the place the file already has: it is this device's own
        // event coming back, so the disk shows its result before it is processed.
        CEvent rename = f.ownEvent(CEvent::ET_MoveFile);
        rename.setByteArray(CEvent::AK_FileGlobalID, file.getGlobalID());
        rename.setString(CEvent::AK_FileNewPath, QStringLiteral("/"));
        rename.setString(CEvent::AK_FileNewName, QStringLiteral("g.bin"));
        rename.setBool(CEvent::AK_SourceTrashed, false);
        rename.setBool(CEvent::AK_TargetTrashed, false);
        QVERIFY(api.insertEventIn(f.m_SpaceID, rename.toBinary()));
        // Taken right after the insert, while the rename is still the newest row. From here on the
        // event can be found only by this ID, because the synchroniser moves it out of
        // tbl_eventin.
        const uint renameID = dbtest::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_eventin")).toUInt();
        runTaskOnce(*task(CTask::TT_Synchronizer));
        QCOMPARE(rowsOf(CTask::TT_Synchronizer), 0);
        const QString renameRows = QStringLiteral("OriginalEventID = %1").arg(renameID);
        // Checked as more than zero and not as one: the rename waits both in the file's group and
        // at its new name, so it may have more than one row.
        QVERIFY(CSynchronizerFixture::count(QStringLiteral("tbl_eventdelayed"), renameRows) > 0);

        // The folder is still occupied, so the removal cannot run. The rename must not overtake
        // it, although nothing stands before it at its new name.
        runTaskOnce(*task(CTask::TT_DelayedSynchronizer));
        QVERIFY(CSynchronizerFixture::count(QStringLiteral("tbl_eventdelayed"), renameRows) > 0);

        // The folder's content leaves: both run, in their order.
        QVERIFY(QFile::remove(f.m_Root.toString() + QStringLiteral("/d2/3c.log")));
        // The two events may need more than one run. The limit of three keeps a queue that never
        // empties from hanging the test; the check after the loop then fails instead.
        for (int run = 0; run < 3 && rowsOf(CTask::TT_DelayedSynchronizer) > 0; ++run)
            runTaskOnce(*task(CTask::TT_DelayedSynchronizer));
        QCOMPARE(rowsOf(CTask::TT_DelayedSynchronizer), 0);
        // Had the rename run first, the removal would have come last and the file would be
        // trashed. The content is read as well, because a row outside the trash alone does not
        // show that the file is back on disk.
        QVERIFY(!CSynchronizerFixture::file(file.getID()).isTrashed());
        QCOMPARE(f.readInSpace(QStringLiteral("/g.bin")), QByteArray("alpha"));
    }

    void synchronizerTakesGuiEventsFirstAndAll()
    {
        // Created before the events are queued, so that no signal is missed. The manager emits it
        // once for each event it is done with.
        QSignalSpy finished(f.m_Space->getGuiEventManager(), &CGuiEventManager::doGuiEventProcessingFinished);
        queueGuiEvents({ guiEvent(CEvent::ET_CreateFileVersion, 1), guiEvent(CEvent::ET_CreateFileVersion, 2) });
        {
            CAssertSpy asserts;
            // Both events are handled within one run, and the run ends as with an empty table, "in
            // 300000". Each refused event raises one assert, hence two.
            QCOMPARE(runTaskOnce(*task(CTask::TT_Synchronizer)), QStringLiteral("in 300000"));
            QCOMPARE(asserts.count(), 2);
        }
        QCOMPARE(f.m_Space->getGuiEventManager()->getEventCount(), 0);
        // A refused event is reported as finished too, with false as the third argument. Whoever
        // waits for a GUI operation is thus told of its end even when nothing was done.
        QCOMPARE(finished.count(), 2);
        QCOMPARE(finished.at(0).at(2).toBool(), false);
        QVERIFY(f.log().contains(QStringLiteral(
            "unexpected CEventType::EventOrigin (EO_Gui) event type \"CEventType::EventType (ET_CreateFileVersion)\"")));
    }

    void checkEvent_data()
    {
        // Types and origins are plain integers, so a row can also hold a value the enum does not
        // have (99). It also pins the numbers themselves: renumbering the enum fails rows here
        // even if the rules stay the same.
        QTest::addColumn<quint32>("bit");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("origin");
        QTest::addColumn<bool>("directory");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("text");
        const quint32 sync = CTask::TT_Synchronizer, delayed = CTask::TT_DelayedSynchronizer;
        QTest::newRow("sync: move from log") << sync << 8 << 1 << false << true << "";
        QTest::newRow("sync: create from log") << sync << 7 << 1 << false << true << "";
        QTest::newRow("sync: purge from gui") << sync << 10001 << 3 << false << true << "";
        // The text names the origin here, and in the next row it does not: a type the task takes
        // from elsewhere is refused for its origin, a type it never takes is refused as such.
        QTest::newRow("sync: export from log") << sync << 10008 << 1 << false << false << "unexpected CEventType::EventOrigin (EO_Log) event type";
        QTest::newRow("sync: fs event") << sync << 10009 << 3 << false << false << "unexpected event type";
        QTest::newRow("delayed: move dir") << delayed << 14 << 1 << false << true << "";
        QTest::newRow("delayed: delete dir") << delayed << 15 << 1 << false << false << "unexpected event type";
        QTest::newRow("delayed: version data") << delayed << 12 << 1 << false << false << "unexpected event type";
        QTest::newRow("delayed: local") << delayed << 10003 << 1 << false << false << "unexpected event type";
        QTest::newRow("purge: unpurge space") << quint32(CTask::TT_PurgeUnpurge) << 10006 << 4 << false << true << "";
        QTest::newRow("purge: import") << quint32(CTask::TT_PurgeUnpurge) << 10007 << 4 << false << false << "unexpected event type";
        QTest::newRow("archiver: moved") << quint32(CTask::TT_Archiver) << 10011 << 4 << false << true << "";
        QTest::newRow("archiver: purge") << quint32(CTask::TT_Archiver) << 10001 << 4 << false << false << "unexpected event type";
        // This row and the next differ only in the directory flag: the delayed archiver takes the
        // file event and refuses the same event for a directory, with a message of its own.
        QTest::newRow("delayed archiver: file") << quint32(CTask::TT_DelayedArchiver) << 10010 << 4 << false << true << "";
        QTest::newRow("delayed archiver: dir") << quint32(CTask::TT_DelayedArchiver) << 10010 << 4 << true << false << "unexpected dir event";
        QTest::newRow("delayed archiver: deleted") << quint32(CTask::TT_DelayedArchiver) << 10012 << 4 << false << false << "unexpected event type";
        QTest::newRow("any: invalid") << sync << 99 << 1 << false << false << "invalid event";
    }
    void checkEvent()
    {
        QFETCH(quint32, bit);
        QFETCH(int, type);
        QFETCH(int, origin);
        QFETCH(bool, directory);
        QFETCH(bool, accepted);
        QFETCH(QString, text);
        CEvent event(static_cast<CEvent::EventType>(type));
        event.setUInt(CEvent::AK_EventOrigin, uint(origin));
        event.setBool(CEvent::AK_FS_IsDirectory, directory);
        CSpaceTask *spaceTask = task(bit);
        bool result = false;
        {
            CAssertSpy asserts;
            // There is no branch for the delayed tasks, so they must be reached through one of
            // these three types and still apply their own rules. A task that matches none fails
            // the test instead of passing with the initial false.
            if (auto *synchronizer = dynamic_cast<CSynchronizerTask *>(spaceTask))
                result = synchronizer->checkEvent(event);
            else if (auto *archiver = dynamic_cast<CArchiverTask *>(spaceTask))
                result = archiver->checkEvent(event);
            else if (auto *purge = dynamic_cast<CPurgeUnpurgeTask *>(spaceTask))
                result = purge->checkEvent(event);
            else
                QFAIL("no task");
        }
        QCOMPARE(result, accepted);
        // Accepted rows have an empty text and skip the log check. On failure the whole log is
        // printed, because the missing text alone would not show what was logged instead.
        if (!text.isEmpty())
            QVERIFY2(f.log().contains(text), qPrintable(f.log().lines().join(QLatin1Char('\n'))));
    }

    // A file that changed again after the scan waits in the delayed table;
    // the delayed archiver takes it up with the state the archiver saw.
    void archiverDelaysAFileThatChangedAgain()
    {
        QVERIFY(f.writeInSpace(QStringLiteral("/a.txt"), "hello"));
        f.m_Clock.advance(2500);
        f.m_Space->requestScan(CScanJob(CScanJob::ST_Manual), 0);
        QCOMPARE(runTaskOnce(*task(CTask::TT_Scanner)), QStringLiteral("none"));
        QCOMPARE(rowsOf(CTask::TT_Archiver), 1);
        // The file grows from 5 to 11 bytes, so it differs from the queued event by its size, even
        // if both writes fall within the same tick of the modification time.
        QVERIFY(f.writeInSpace(QStringLiteral("/a.txt"), "hello again"));
        f.m_Scheduler.m_Calls.clear();
        // The event has left tbl_eventfs for the delayed table, which counts as progress: the
        // archiver wants to go on at once. Nothing is sent yet, since the state it was told of is
        // no longer on disk.
        QCOMPARE(runTaskOnce(*task(CTask::TT_Archiver)), QStringLiteral("asap"));
        QCOMPARE(rowsOf(CTask::TT_Archiver), 0);
        QCOMPARE(rowsOf(CTask::TT_DelayedArchiver), 1);
        QVERIFY(f.m_Scheduler.count(CTask::TT_DelayedArchiver) >= 1);
        QCOMPARE(f.eventsOut().size(), 0);

        QCOMPARE(runTaskOnce(*task(CTask::TT_DelayedArchiver)), QStringLiteral("in 30000"));
        QCOMPARE(rowsOf(CTask::TT_DelayedArchiver), 0);
        // Exactly one version comes out of the two writes; the first content, seen only by the
        // scan, is never sent.
        QCOMPARE(f.eventsOut().size(), 1);
        QCOMPARE(f.eventsOut().at(0).getEventType(), CEvent::ET_CreateFileVersion);
    }

    // A step that asks for a rescan drops the queue: the scan finds every
    // change again. When that scan brings the same step back, it can never
    // be carried out; it is left out, and the changes after it are stored.
    void archiverLeavesOutAStepTheRescanBroughtBack()
    {
        QVERIFY(f.writeInSpace(QStringLiteral("/b.txt"), "no row moved here"));
        QVERIFY(f.writeInSpace(QStringLiteral("/c.txt"), "new"));
        // Queues what a scan would find: a move from "gone.txt", which has no row, to "b.txt", and
        // the creation of "c.txt". It is called twice with the same result, the second time in
        // place of the requested rescan.
        const auto queue = [this] {
            CEvent move(CEvent::ET_FS_FileMoved);
            move.setString(CEvent::AK_FS_FilePath, QStringLiteral("/"));
            move.setString(CEvent::AK_FS_FileName, QStringLiteral("gone.txt"));
            move.setString(CEvent::AK_FS_FileNewPath, QStringLiteral("/"));
            move.setString(CEvent::AK_FS_FileNewName, QStringLiteral("b.txt"));
            CEvent created(CEvent::ET_FS_FileCreated);
            created.setString(CEvent::AK_FS_FilePath, QStringLiteral("/"));
            created.setString(CEvent::AK_FS_FileName, QStringLiteral("c.txt"));
            CDBAPI api;
            // The loop takes pointers so that it fills in the two events themselves and not
            // copies. The move comes first: it must fail before the creation is reached.
            for (CEvent *event : { &move, &created }) {
                // Size and time are read from the file as it is now; for the move that is the file
                // under its new name. Values that do not match would make the file look changed
                // again, and the event would be delayed instead of tried.
                const QFileInfo info(f.m_Root.toString() + QLatin1Char('/') + event->getString(
                                         event == &move ? CEvent::AK_FS_FileNewName : CEvent::AK_FS_FileName));
                event->header.setCreator(f.m_SpaceID);
                event->setBool(CEvent::AK_FS_IsDirectory, false);
                event->setUInt64(CEvent::AK_FS_FileSize, quint64(info.size()));
                event->setDateTime(CEvent::AK_FS_FileModifyTime, info.lastModified().toUTC());
                QByteArray md5;
                // Gives the stored bytes and also fills md5, the identity the row is inserted
                // with.
                const QByteArray binary = event->toBinaryWithIdentity(md5);
                if (!api.insertEventFs(f.m_SpaceID, binary, md5))
                    return false;
            }
            return true;
        };
        QVERIFY(queue());
        // The failing move empties the whole queue, the creation of "c.txt" included, although
        // that one could be stored. This loses nothing, because the requested error scan finds it
        // again.
        QCOMPARE(runTaskOnce(*task(CTask::TT_Archiver)), QStringLiteral("in 30000"));
        QCOMPARE(rowsOf(CTask::TT_Archiver), 0);
        QCOMPARE(f.m_Space->getRequestedScanJob(), CScanJob(CScanJob::ST_Error));
        QCOMPARE(f.eventsOut().size(), 0);

        QVERIFY(queue());
        // The same move fails again, but now it is skipped alone: "c.txt" is stored and no event
        // for the move is sent. Dropping the queue each time would go round in circles and never
        // store anything.
        QCOMPARE(runTaskOnce(*task(CTask::TT_Archiver)), QStringLiteral("asap"));
        QCOMPARE(rowsOf(CTask::TT_Archiver), 0);
        QCOMPARE(f.eventsOut().size(), 1);
        QCOMPARE(f.eventsOut().at(0).getString(CEvent::AK_FileName), QStringLiteral("c.txt"));
        QVERIFY(f.log().contains(QStringLiteral("cannot be stored, left out:")));
    }

    // An archiver run stores its events in one transaction. A file that
    // vanished is skipped and the rest stored; a database failure in the
    // middle, or in the removal of the batch's queue rows at its end, leaves
    // the whole batch queued, and the next runs (one event a transaction)
    // store it.
    void archiverBatchFailureLeavesItsEventsQueued_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<int>("occurrence");
        // The second outgoing event fails after the first one was already written in the same
        // transaction, so the test sees whether that one is taken back. The other row fails at the
        // very end, when all outgoing events are written.
        QTest::newRow("an outgoing event") << QStringLiteral("INSERT INTO tbl_eventout") << 2;
        QTest::newRow("the queue rows' removal") << QStringLiteral("DELETE FROM tbl_eventfs WHERE ID IN") << 1;
    }

    void archiverBatchFailureLeavesItsEventsQueued()
    {
        QFETCH(QString, statement);
        QFETCH(int, occurrence);
        for (const char *name : { "/a.txt", "/b.txt", "/c.txt", "/d.txt" })
            QVERIFY(f.writeInSpace(QString::fromLatin1(name), name));
        f.m_Clock.advance(2500);
        f.m_Space->requestScan(CScanJob(CScanJob::ST_Manual), 0);
        QCOMPARE(runTaskOnce(*task(CTask::TT_Scanner)), QStringLiteral("none"));
        QCOMPARE(rowsOf(CTask::TT_Archiver), 4);
        // Removed after the scan, so its event is queued but its file is gone when the archiver
        // gets there. It must neither fail the batch nor produce an outgoing event.
        QVERIFY(QFile::remove(f.m_Root.toString() + QStringLiteral("/c.txt")));

        CDBConnection::current()->faultInjection().failExecution(statement, occurrence);
        // Both spies are in place before the failing run: a signal for a change that was rolled
        // back would make the interface show files the database does not have.
        QSignalSpy changed(CSwitchBoard::instance(), &CSwitchBoard::fileEntryChanged);
        QSignalSpy versionsChanged(CSwitchBoard::instance(), &CSwitchBoard::versionEntryChanged);
        QCOMPARE(runTaskOnce(*task(CTask::TT_Archiver)), QStringLiteral("in 30000"));
        CDBConnection::current()->faultInjection().clear();
        QCOMPARE(rowsOf(CTask::TT_Archiver), 4);
        QCOMPARE(f.eventsOut().size(), 0);
        // The first file's row had been written before the failure. No row with a ".txt" name may
        // remain, or the next run would find files recorded whose events are still queued.
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_file"), QStringLiteral("Name LIKE '%.txt'")), 0);
        // Signals that were posted arrive only now; without this the two counts would be zero
        // whatever the run had emitted.
        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 0); // nothing shown that was not stored
        QCOMPARE(versionsChanged.count(), 0);

        // The injected failure is gone, and the events are now stored one a transaction. All four
        // rows go: three are stored and the vanished file's row is dropped.
        QCOMPARE(runTaskOnce(*task(CTask::TT_Archiver)), QStringLiteral("asap"));
        QCOMPARE(rowsOf(CTask::TT_Archiver), 0);
        QStringList names;
        for (const CEvent &event : f.eventsOut())
            names.append(event.getString(CEvent::AK_FileName));
        names.sort(); // in the scan's order, which is the folder's
        QCOMPARE(names, (QStringList{ "a.txt", "b.txt", "d.txt" }));
        // The signals come through the event loop, so the test waits for them. At least three,
        // since other entries may be reported as changed too.
        QTRY_VERIFY(changed.count() >= 3);
        QStringList versioned;
        // qAsConst keeps the loop from detaching the spy's list. Each signal carries a version,
        // whose file ID leads to the name; so each stored file is reported exactly once and under
        // its own row.
        for (const QList<QVariant> &arguments : qAsConst(versionsChanged))
            versioned.append(CDBFile::getByID(arguments.at(0).value<CDBVersion>().getFileID()).getName());
        versioned.sort();
        QCOMPARE(versioned, (QStringList { "a.txt", "b.txt", "d.txt" }));
    }

    // A batch whose package entries a failed write undid is rolled back
    // whole. Here the disk fills while the third file is packed, after the
    // first two went into the same package in the batch's write session:
    // no version may name an entry that is gone, so every event stays
    // queued, and the next runs store them all with their contents.
    void archiverBatchWhosePackageEntriesWereUndoneIsRolledBack()
    {
        QVERIFY(f.writeInSpace(QStringLiteral("/a.txt"), "a"));
        QVERIFY(f.writeInSpace(QStringLiteral("/b.txt"), "b"));
        f.m_Clock.advance(2500);
        f.m_Space->requestScan(CScanJob(CScanJob::ST_Manual), 0);
        QCOMPARE(runTaskOnce(*task(CTask::TT_Scanner)), QStringLiteral("none"));
        // Queued last; incompressible and below the package size, so that it
        // goes into the package of the first two.
        QByteArray large(1900000, Qt::Uninitialized);
        // The fixed seed gives the same bytes in every run, so the size of the package does not
        // vary between runs.
        QRandomGenerator random(50);
        // Fills the buffer as 475000 numbers of four bytes. The 1900000 bytes divide evenly by
        // four; with another size the last bytes would stay uninitialised.
        random.fillRange(reinterpret_cast<quint32 *>(large.data()), large.size() / 4);
        QVERIFY(f.writeInSpace(QStringLiteral("/c.bin"), large));
        // A second scan of its own puts c.bin behind the other two in the queue. Found in one scan
        // together with them, it could come first, and the package would then hold nothing that
        // the failed write could undo.
        f.m_Clock.advance(2500);
        f.m_Space->requestScan(CScanJob(CScanJob::ST_Manual), 0);
        QCOMPARE(runTaskOnce(*task(CTask::TT_Scanner)), QStringLiteral("none"));
        QCOMPARE(rowsOf(CTask::TT_Archiver), 3);

        // The limit lets the database grow, not the package past c.bin's half.
        CDBQuery checkpoint = CDBQuery::create(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        // Moves the write-ahead log into the database file and cuts it to zero length, so that the
        // sizes measured next are not inflated by old log pages.
        QVERIFY(checkpoint.execute());
        qint64 database = 0;
        // The larger of the two files counts, not their sum, because the limit applies to the size
        // of a single file. A missing file has size 0 and does no harm.
        for (const char *suffix : { "", "-wal" })
            database = qMax(database, QFileInfo(IDBSettings::current()->getDatabasePath() + QLatin1String(suffix)).size());
        // Leaves 256 KiB for the database to grow during the run. With a database of 400000 bytes
        // the limit is 662144.
        const qint64 limit = database + 262144;
        // Half of c.bin is 950000 bytes, so a limit below 900000 stops its write before the
        // middle. From 637856 bytes of database on, the room left for growth would push the limit
        // too high, and the test says so here.
        QVERIFY2(limit < 900000, qPrintable(QStringLiteral("the test database is too large: %1").arg(database)));
        {
            // The limit holds for this block only. It must be gone before the runs below, which
            // have to write c.bin in full.
            const CFileSizeLimit full { rlim_t(limit) };
            QCOMPARE(runTaskOnce(*task(CTask::TT_Archiver)), QStringLiteral("in 30000"));
        }
        QCOMPARE(rowsOf(CTask::TT_Archiver), 3);
        QCOMPARE(f.eventsOut().size(), 0);
        // Versions of a.txt and b.txt would point at package entries the failed write took away;
        // none may have been committed.
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_version")), 0);

        // How many runs the three events need is left open; only that each run ends without a
        // failure, as "asap".
        while (rowsOf(CTask::TT_Archiver) > 0)
            QCOMPARE(runTaskOnce(*task(CTask::TT_Archiver)), QStringLiteral("asap"));
        QCOMPARE(f.eventsOut().size(), 3);
        const QMap<QString, QByteArray> contents{ { "a.txt", "a" }, { "b.txt", "b" }, { "c.bin", large } };
        for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
            bool ok = false;
            const QList<CDBFile> rows = CDBFile::listByPathAndName(f.m_SpaceID, QStringLiteral("/"), it.key(), 10, &ok);
            QVERIFY(ok && rows.size() == 1);
            const CDBVersion version = CDBVersion::getByID(rows.first().getCurrentVersionIDInFS(), &ok);
            QVERIFY(ok && version.isValid());
            const CPath out = CPath::fromLocalPath(f.m_Folder->path() + QStringLiteral("/src/out"));
            // Reads each content back through the version's resource. The rows alone would look
            // right even if an entry were missing from the package or held another file's bytes.
            QVERIFY(f.m_Space->getVersionCache()->copyOut(version.getResourceID(), version.getGlobalID(), out, nullptr,
                                                          nullptr, true));
            QFile restored(out.toString());
            QVERIFY(restored.open(QIODevice::ReadOnly));
            QCOMPARE(restored.readAll(), it.value());
        }
    }

    // The archiver collects its lines and writes them together, but a
    // batch's lines are in the log file by the time it is committed: a kill
    // loses no line of committed work.
    void archiverBatchLinesAreInTheLogWhenItCommits()
    {
        for (const char *name : { "/a.txt", "/b.txt", "/c.txt" })
            QVERIFY(f.writeInSpace(QString::fromLatin1(name), name));
        f.m_Clock.advance(2500);
        f.m_Space->requestScan(CScanJob(CScanJob::ST_Manual), 0);
        QCOMPARE(runTaskOnce(*task(CTask::TT_Scanner)), QStringLiteral("none"));
        QCOMPARE(rowsOf(CTask::TT_Archiver), 3);

        const QString logs = f.m_Folder->path() + QStringLiteral("/logs");
        CLogAtCommitScheduler scheduler(logs);
        // The Space keeps a plain pointer to this local scheduler. It is put back to the fixture's
        // further down, before the local one is destroyed.
        f.m_Space->setTaskScheduler(&scheduler);
        {
            CLog log(QStringLiteral("log.log"));
            log.restart(CPath::fromLocalPath(logs), CLog::eLevelDebug, CLog::eFile, false);
            // The result is not compared here: a failing QCOMPARE returns at once and would leave
            // the Space pointing at a scheduler that no longer exists.
            runTaskOnce(*task(CTask::TT_Archiver));
        }
        f.m_Space->setTaskScheduler(&f.m_Scheduler);
        QCOMPARE(f.eventsOut().size(), 3);
        QCOMPARE(scheduler.count(CTask::TT_MessageBuilder), 1); // one batch, one commit
        for (const CEvent &event : f.eventsOut()) {
            // Looks in the copy taken at the commit, not in the file: lines written only when the
            // log is closed must not count.
            QVERIFY2(scheduler.logAtCommit.contains("FileGlobalID=" + event.getByteArray(CEvent::AK_FileGlobalID)),
                     scheduler.logAtCommit.constData());
        }
    }

    // A large file is archived outside any batch: a failure after it does
    // not take it (or what came before it) back.
    void archiverStoresLargeFilesOutsideItsBatches()
    {
        QVERIFY(f.writeInSpace(QStringLiteral("/a.txt"), "a"));
        // Exactly ImportDelaySize bytes, so the limit itself has to count as large. If it did not,
        // all three files would share one batch.
        QVERIFY(f.writeInSpace(QStringLiteral("/large.bin"), QByteArray(int(CFSDBOperations::ImportDelaySize), 'l')));
        QVERIFY(f.writeInSpace(QStringLiteral("/b.txt"), "b"));
        f.m_Clock.advance(2500);
        f.m_Space->requestScan(CScanJob(CScanJob::ST_Manual), 0);
        QCOMPARE(runTaskOnce(*task(CTask::TT_Scanner)), QStringLiteral("none"));
        QCOMPARE(rowsOf(CTask::TT_Archiver), 3);

        // The third event's outgoing event fails, whichever file it is: in
        // one batch for all three, nothing would stay stored.
        CDBConnection::current()->faultInjection().failExecution(QStringLiteral("INSERT INTO tbl_eventout"), 3);
        runTaskOnce(*task(CTask::TT_Archiver));
        CDBConnection::current()->faultInjection().clear();
        QVERIFY(rowsOf(CTask::TT_Archiver) < 3);
        QVERIFY(!f.eventsOut().isEmpty());
        // Every event is either sent or still queued. A sum above 3 would mean one to be sent
        // twice, a sum below 3 one that was lost.
        QCOMPARE(f.eventsOut().size() + rowsOf(CTask::TT_Archiver), 3);
    }

    void delayedArchiverReportsAllUndelayedWhenEmpty()
    {
        // The signal may arrive only through the event loop, hence the waiting compare below. It
        // is sent for the whole Space with the kind of delay, so a listener can clear all its
        // marks at once.
        QSignalSpy undelayed(CSwitchBoard::instance(), &CSwitchBoard::fileAllUndelayed);
        QCOMPARE(runTaskOnce(*task(CTask::TT_DelayedArchiver)), QStringLiteral("in 300000"));
        QTRY_COMPARE(undelayed.count(), 1);
        QCOMPARE(undelayed.at(0).at(0).toUInt(), f.m_SpaceID);
        QCOMPARE(undelayed.at(0).at(1).value<ZQ::FileDelayType>(), ZQ::FDT_LocalFSEvent);
    }

    void purgeWaitsForDownloadsBeforeTheSpaceBecomesActive()
    {
        QVERIFY(f.reload({ CSpace::P_UNPURGING_SPACE_IN_FS }));
        CDBAPI api;
        bool duplicate = false;
        // One open download is enough to hold the Space back. There are no purge/unpurge rows
        // here, so the transfer is the only thing to wait for.
        QVERIFY(api.insertTransferLoad(f.m_SpaceID, QByteArray("R").leftJustified(30, 'R'), &duplicate, 1.0));
        QCOMPARE(runTaskOnce(*task(CTask::TT_PurgeUnpurge)), QStringLiteral("in 60000"));
        QCOMPARE(f.m_Space->getPhase(), CSpace::P_UNPURGING_SPACE_IN_FS);

        // Stands for the end of the download. The task is not told; it finds the table empty on
        // its next run, which is why it had asked for one in 60000 ms.
        dbtest::exec(QStringLiteral("DELETE FROM tbl_transferload"));
        QCOMPARE(runTaskOnce(*task(CTask::TT_PurgeUnpurge)), QStringLiteral("in 300000"));
        QCOMPARE(f.m_Space->getPhase(), CSpace::P_ACTIVE);
        // The option has to go together with the phase, or the active Space would still be marked
        // for moving files from a backup.
        QCOMPARE(int(f.m_Space->getPhaseOptions() & CSpace::PF_MoveFilesFromBackupInFS), 0);
    }

    // The end of an unpurge changes the phase: the run stops before the
    // next row and comes back at once.
    void purgeStopsWhenThePhaseChanges()
    {
        QVERIFY(f.reload({ CSpace::P_UNPURGING_SPACE_IN_FS }));
        CDBAPI api;
        CEvent unpurgeSpace = f.ownEvent(CEvent::ET_UnPurgeSpace, CEvent::EO_Internal);
        // This row is inserted first and is therefore the one that ends the phase. The garbage row
        // behind it only serves to show whether the run went on.
        QVERIFY(api.insertEventPurgeUnpurge(f.m_SpaceID, QByteArray(), unpurgeSpace.toBinary(), QByteArray(16, 'u')));
        QVERIFY(insertGarbage(CTask::TT_PurgeUnpurge));
        QCOMPARE(runTaskOnce(*task(CTask::TT_PurgeUnpurge)), QStringLiteral("asap"));
        QCOMPARE(f.m_Space->getPhase(), CSpace::P_ACTIVE);
        // The remaining row is the garbage: nextRun shows that the task would have removed it had
        // it reached it.
        QCOMPARE(rowsOf(CTask::TT_PurgeUnpurge), 1);
    }

    // A task whose Space is gone does nothing and asks for no next run.
    void aTaskWithoutItsSpaceEnds_data()
    {
        QTest::addColumn<quint32>("bit");
        QTest::newRow("synchronizer") << quint32(CTask::TT_Synchronizer);
        QTest::newRow("archiver") << quint32(CTask::TT_Archiver);
        QTest::newRow("purge/unpurge") << quint32(CTask::TT_PurgeUnpurge);
        QTest::newRow("scanner") << quint32(CTask::TT_Scanner);
    }
    void aTaskWithoutItsSpaceEnds()
    {
        QFETCH(quint32, bit);
        // A task set can be built for an ID no Space has; its tasks find no Space when they run.
        // The set lives until the end of the function, so the task stays valid during the run.
        CSpaceTaskSet orphans(f.m_SpaceID + 1000);
        CAssertSpy asserts;
        QCOMPARE(runTaskOnce(*dynamic_cast<CSpaceTask *>(orphans.getTask(bit))), QStringLiteral("none"));
        QVERIFY(asserts.contains(QStringLiteral("m_TaskSpace")));
    }

    void purgeDropsFailedDownloadsAndMissingBackups()
    {
        CDBAPI api;
        const QByteArray md5(16, 'm');
        // Another Space's failed download goes as well.
        QVERIFY(api.insertEventPurgeUnpurge(f.m_SpaceID + 100, "failed", f.ownEvent(CEvent::ET_PurgeFile, CEvent::EO_Internal).toBinary(), md5));
        // Its resource ID is not the "failed" marker, so the task must take the download as still
        // running and leave the row alone.
        CEvent waiting = f.ownEvent(CEvent::ET_UnPurgeFileVersion, CEvent::EO_Internal);
        QVERIFY(api.insertEventPurgeUnpurge(f.m_SpaceID, QByteArray("D").leftJustified(30, 'D'), waiting.toBinary(),
                                            QByteArray(16, 'w')));
        CEvent fromBackup = f.ownEvent(CEvent::ET_UnPurgeSpaceFromBackup, CEvent::EO_Internal);
        QVERIFY(api.insertEventPurgeUnpurge(f.m_SpaceID, QByteArray(), fromBackup.toBinary(), QByteArray(16, 'b')));
        // The folder "gone" is never made, so the backup the event refers to does not exist. The
        // task then drops the event and forgets the backup root.
        QVERIFY(f.m_Space->setBackupSpaceRoot(CPath::fromLocalPath(f.m_Folder->path() + QStringLiteral("/gone"))));
        QCOMPARE(runTaskOnce(*task(CTask::TT_PurgeUnpurge)), QStringLiteral("in 300000"));
        // Counted over all Spaces, because the failed row was inserted under another Space's ID
        // and rowsOf would not see it.
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_eventpurge_unpurge"), QStringLiteral("ResourceID = 'failed'")), 0);
        // The download still runs: its row waits; the backup row is gone unprocessed.
        QCOMPARE(rowsOf(CTask::TT_PurgeUnpurge), 1);
        QVERIFY(f.m_Space->getBackupSpaceRoot().isEmpty());
    }

    // The commit triggers of the database layer reach the Space's own tasks,
    // after the commit and never after a rollback.
    void commitTriggersStartTheRealTasks_data()
    {
        QTest::addColumn<quint32>("bit");
        QTest::newRow("synchronizer") << quint32(CTask::TT_Synchronizer);
        QTest::newRow("delayed synchronizer") << quint32(CTask::TT_DelayedSynchronizer);
        QTest::newRow("purge/unpurge") << quint32(CTask::TT_PurgeUnpurge);
        QTest::newRow("archiver") << quint32(CTask::TT_Archiver);
        QTest::newRow("delayed archiver") << quint32(CTask::TT_DelayedArchiver);
        QTest::newRow("scanner") << quint32(CTask::TT_Scanner);
    }
    void commitTriggersStartTheRealTasks()
    {
        QFETCH(quint32, bit);
        // The fixture's recording scheduler is replaced by the Space's real task set, so that a
        // trigger puts the task itself into a queue.
        f.m_Space->setTaskScheduler(f.m_Manager->getTaskSet(f.m_SpaceID).data());
        CSpaceTask *spaceTask = task(bit);
        // In milliseconds. The delay is long enough that the task stays in the schedule queue and
        // is not run while the test looks at it.
        const qint64 hour = 3600000;
        {
            CDBTransactionGuard transaction;
            QVERIFY(transaction.begin());
            QVERIFY(CDBCommitTrigger::addToTransaction(
                new CDBScheduleTaskCommitTrigger(bit, CDBScheduleTaskCommitTrigger::M_Delayed, f.m_SpaceID, hour)));
            // Rolled back when the guard goes.
        }
        // The trigger went with the rollback: the task is in no queue. This also gives the second
        // block a known starting state.
        QVERIFY(spaceTask->getQueue() == nullptr);
        {
            CDBTransactionGuard transaction;
            QVERIFY(transaction.begin());
            QVERIFY(CDBCommitTrigger::addToTransaction(
                new CDBScheduleTaskCommitTrigger(bit, CDBScheduleTaskCommitTrigger::M_Delayed, f.m_SpaceID, hour)));
            // Adding the trigger must not start anything yet: a task running before the commit
            // would not see the rows it was started for.
            QVERIFY(spaceTask->getQueue() == nullptr);
            QVERIFY(transaction.commit());
        }
        // The manual clock never reaches the due time: the task waits.
        QVERIFY(spaceTask->getQueue() == sTaskManager()->getScheduleQueue());
        // The compare can be exact because the manual clock does not move between the commit and
        // this line.
        QCOMPARE(spaceTask->getCurrentInfo().getExecTime(), CClock::nowMSecsSinceEpoch() + hour);
        // The schedule queue belongs to the global task manager and outlives the test, so the task
        // is taken out before cleanup tears down its Space.
        spaceTask->unschedule();
    }
};

// The test class is declared in a .cpp file, so the code moc generates for its Q_OBJECT has to be
// included here, after the class, or the program does not link.
ZQ_TEST_MAIN(CSyncTasksTest)
#include "CSyncTasksTest.moc"
