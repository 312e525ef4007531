/*
 * Tests how CFSDBOperations keeps local file-system events in an ordinary and a delayed table,
 * each served by its own archiver task. Events enter through insertFSEvents, may move to the
 * delayed table with delayFSEvent, and leave through completeFSEvent or removeAllFSEvents; their
 * history records have to follow them on the way. The tests read back table rows, history records,
 * emitted signals and recorded task starts. Several cases rest on one rule: events of equal
 * identity share a row, unless that row is already completed and merely waits for its removal.
 * Fault injection and planted rows show what stays in the database when a call fails.
 */
#include <QSignalSpy>
#include <QtTest>

#include "CSyncTestFixture.h"
#include "CTestEnvironment.h"
#include "core/CScanJob.h"
#include "db/CDBConnection.h"
#include "db/CDBTransactionGuard.h"

namespace {

// Rows here are worked off by TT_Archiver, those of the delayed table by TT_DelayedArchiver.
const QString EventFs = QStringLiteral("tbl_eventfs");
const QString EventFsDelayed = QStringLiteral("tbl_eventfsdelayed");

// Builds an event whose size also shifts its modify time: size 10 gives 1600000000010 ms. Two
// events that differ only in size thus have different content but the same identity, which is what
// the merging tests need.
CEvent fsEvent(CEvent::EventType type, const QString &name, bool isDirectory = false, quint64 size = 1)
{
    CEvent event(type);
    event.header.setCreator(1);
    event.setBool(CEvent::AK_FS_IsDirectory, isDirectory);
    event.setString(CEvent::AK_FS_FilePath, QStringLiteral("/d/"));
    event.setString(CEvent::AK_FS_FileName, name);
    event.setUInt64(CEvent::AK_FS_FileSize, size);
    event.setDateTime(CEvent::AK_FS_FileModifyTime, QDateTime::fromMSecsSinceEpoch(1600000000000LL + qint64(size), Qt::UTC));
    return event;
}

// Tells whether a history record is still there; completing an event deletes its record.
bool historyRowExists(quint32 historyID)
{
    return CDBTestDatabase::count(QStringLiteral("tbl_history"), QStringLiteral("ID = %1").arg(historyID)) == 1;
}

// A stored row as a comparable line: table, type, name, size and its history
// record, numbered in order of appearance.
QStringList rowLines(const CSyncTestFixture &fixture)
{
    QStringList lines;
    // Real history ids keep growing from one run to the next, so their position in this list is
    // printed instead. Ids 7 and 9 become h0 and h1, and two rows sharing a record show the same
    // number.
    QList<quint32> histories;
    for (const QString &table : { EventFs, EventFsDelayed }) {
        for (CEvent event : fixture.storedEvents(table)) {
            const quint32 history = event.getUInt(CEvent::AK_HistoryID);
            // An event without a record is left out of the list, and indexOf then prints it as
            // h-1.
            if (history != 0 && !histories.contains(history))
                histories.append(history);
            lines << QStringLiteral("%1 %2 %3 %4 h%5")
                         .arg(table)
                         .arg(event.getEventType())
                         .arg(event.getString(CEvent::AK_FS_FileName))
                         .arg(event.getUInt64(CEvent::AK_FS_FileSize))
                         .arg(histories.indexOf(history));
        }
    }
    // The last line counts the records themselves, so one that no row refers to also makes two
    // results differ. Callers subtract this line when they count rows.
    lines << QStringLiteral("history records %1").arg(CSyncTestFixture::count(QStringLiteral("tbl_history")));
    return lines;
}

} // namespace

// The queues of local file-system events: merging equal events, the delayed
// table, batches, history records and the archiver triggers.
class CFSEventTablesTest : public QObject
{
    Q_OBJECT

    CSyncTestFixture m_Fixture;

    CSpace *space() { return m_Fixture.m_Space.data(); }

private slots:
    void init()
    {
        QVERIFY(m_Fixture.init());
        // Drops the task starts caused by the setup, so the counts belong to the test.
        m_Fixture.m_Scheduler.m_Calls.clear();
    }
    void cleanup() { m_Fixture.cleanup(); }

    // Even with the archiver requested, an empty list must not wake a task that would find no
    // work.
    void emptyListWritesNothing()
    {
        CFSDBOperations operations(space(), nullptr);
        // The second argument asks for the archiver to be scheduled, the third chooses the delayed
        // table.
        QVERIFY(operations.insertFSEvents({}, true, false));
        QCOMPARE(CSyncTestFixture::count(EventFs), 0);
        QVERIFY(m_Fixture.m_Scheduler.m_Calls.isEmpty());
    }

    // Two modifications of one file, sizes 10 and 20, must end as one row that keeps its id and
    // history record but holds the newer size.
    void equalModificationsShareOneRow()
    {
        CFSDBOperations operations(space(), nullptr);
        QVERIFY(operations.insertFSEvents({ fsEvent(CEvent::ET_FS_FileModified, QStringLiteral("f"), false, 10) },
                                          false, false));
        const QList<CEvent> first = m_Fixture.storedEvents(EventFs);
        QCOMPARE(first.size(), 1);
        const quint32 historyID = first.first().getUInt(CEvent::AK_HistoryID);
        QVERIFY(historyID != 0);

        QVERIFY(operations.insertFSEvents({ fsEvent(CEvent::ET_FS_FileModified, QStringLiteral("f"), false, 20) },
                                          false, false));
        const QList<CEvent> rows = m_Fixture.storedEvents(EventFs);
        QCOMPARE(rows.size(), 1);
        CEvent merged = rows.first();
        // An unchanged id shows that the row was updated in place and not deleted and inserted
        // again.
        QCOMPARE(merged.getUInt(CEvent::AK_EventID), first.first().getUInt(CEvent::AK_EventID));
        QCOMPARE(merged.getUInt(CEvent::AK_HistoryID), historyID);
        QCOMPARE(merged.getUInt64(CEvent::AK_FS_FileSize), quint64(20));
        QCOMPARE(merged.getUInt(CEvent::AK_EventOrigin), uint(CEvent::EO_Internal));
        // No second history record was made.
        QCOMPARE(CSyncTestFixture::count(QStringLiteral("tbl_history")), 1);
    }

    void fileEventsJoinTheirDelayedTwin_data()
    {
        QTest::addColumn<bool>("isDirectory");
        QTest::newRow("file") << false;
        QTest::newRow("folder") << true;
    }

    // A file event meant for the ordinary queue joins an equal one in the delayed table, and the
    // delayed archiver is scheduled in place of the ordinary one. A folder event gets its own row
    // in the queue.
    void fileEventsJoinTheirDelayedTwin()
    {
        QFETCH(bool, isDirectory);
        CFSDBOperations operations(space(), nullptr);
        QVERIFY(operations.insertFSEvents({ fsEvent(CEvent::ET_FS_FileCreated, QStringLiteral("n"), isDirectory, 1) },
                                          false, true));
        QCOMPARE(CSyncTestFixture::count(EventFsDelayed), 1);
        // The first insert is only preparation; the counts below must come from the second.
        m_Fixture.m_Scheduler.m_Calls.clear();

        QVERIFY(operations.insertFSEvents({ fsEvent(CEvent::ET_FS_FileCreated, QStringLiteral("n"), isDirectory, 2) },
                                          true, false));
        if (isDirectory) {
            // A folder's event never looks into the delayed table.
            QCOMPARE(CSyncTestFixture::count(EventFsDelayed), 1);
            QCOMPARE(CSyncTestFixture::count(EventFs), 1);
            QCOMPARE(m_Fixture.m_Scheduler.count(CTask::TT_Archiver), 1);
            QCOMPARE(m_Fixture.m_Scheduler.count(CTask::TT_DelayedArchiver), 0);
        } else {
            // The event was asked into this table but went to its twin, whose size changes from 1
            // to 2.
            QCOMPARE(CSyncTestFixture::count(EventFs), 0);
            const QList<CEvent> delayed = m_Fixture.storedEvents(EventFsDelayed);
            QCOMPARE(delayed.size(), 1);
            QCOMPARE(delayed.first().getUInt64(CEvent::AK_FS_FileSize), quint64(2));
            QCOMPARE(m_Fixture.m_Scheduler.count(CTask::TT_DelayedArchiver), 1);
            QCOMPARE(m_Fixture.m_Scheduler.count(CTask::TT_Archiver), 0);
        }
    }

    void eachArchiverIsScheduledOncePerBatch()
    {
        CFSDBOperations operations(space(), nullptr);
        QList<CEvent> events;
        for (int i = 0; i < 3; ++i)
            events << fsEvent(CEvent::ET_FS_FileModified, QStringLiteral("f%1").arg(i));
        // The type is part of an event's identity, so deleting f0 doesn't merge with modifying f0:
        // three modifications and one deletion make four rows.
        events << fsEvent(CEvent::ET_FS_FileDeleted, QStringLiteral("f0"));
        QVERIFY(operations.insertFSEvents(events, true, false));
        QCOMPARE(CSyncTestFixture::count(EventFs), 4);
        QCOMPARE(m_Fixture.m_Scheduler.count(CTask::TT_Archiver), 1);
        m_Fixture.m_Scheduler.m_Calls.clear();
        // New names are needed, because an event that has an equal one in the ordinary queue joins
        // it there, even when the delayed table is asked for.
        const QList<CEvent> fresh{ fsEvent(CEvent::ET_FS_FileModified, QStringLiteral("n1")),
                                   fsEvent(CEvent::ET_FS_FileModified, QStringLiteral("n2")) };
        QVERIFY(operations.insertFSEvents(fresh, true, true));
        QCOMPARE(m_Fixture.m_Scheduler.count(CTask::TT_Archiver), 0);
        QCOMPARE(m_Fixture.m_Scheduler.count(CTask::TT_DelayedArchiver), 1);
    }

    // A list is looked up in the tables once per batch; what it stores must
    // be what storing its events one by one stores. Events: "m a 5" a
    // modified file a of size 5, "c" a created file, "D" a created folder,
    // "d" a deleted file.
    void aListStoresWhatItsEventsStoreOneByOne_data()
    {
        // The first two columns fill the tables beforehand, events is the list under test, delayed
        // its target table, and rows the total expected in both tables.
        QTest::addColumn<QStringList>("queued");
        QTest::addColumn<QStringList>("delayedRows");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("delayed");
        QTest::addColumn<int>("rows");
        QTest::newRow("all new") << QStringList() << QStringList() << QStringList{ "m a 1", "c b 2", "d c 1" }
                                 << false << 3;
        // The queue starts with two rows. Modifying a and deleting c join them and creating b adds
        // one, which gives three.
        QTest::newRow("one waits in the queue") << QStringList{ "m a 1", "d c 1" } << QStringList()
                                                << QStringList{ "c b 2", "m a 5", "d c 1" } << false << 3;
        // File n joins its delayed row, while file m and folder d get rows in the queue: two
        // delayed and two queued make four.
        QTest::newRow("a created file waits delayed") << QStringList() << QStringList{ "c n 1", "D d 1" }
                                                      << QStringList{ "c m 2", "c n 7", "D d 7" } << false << 4;
        // The third event must find the row made by the first, although that row wasn't there when
        // the batch was looked up.
        QTest::newRow("the same event twice in the list")
            << QStringList() << QStringList() << QStringList{ "m a 1", "m b 2", "m a 9" } << false << 2;
        // Both events for a share one delayed row and q joins its twin in the queue, so two rows
        // remain.
        QTest::newRow("into the delayed table, twice and beside a queued twin")
            << QStringList{ "m q 1" } << QStringList() << QStringList{ "m a 1", "m q 3", "m a 2" } << true << 2;
    }

    // Runs the same events twice from the same starting rows, first as one list and then singly,
    // and compares the resulting tables line by line.
    void aListStoresWhatItsEventsStoreOneByOne()
    {
        QFETCH(QStringList, queued);
        QFETCH(QStringList, delayedRows);
        QFETCH(QStringList, events);
        QFETCH(bool, delayed);
        QFETCH(int, rows);
        // Splits "m a 5" into kind, name and size. Kinds other than m and d count as created, and
        // a capital D also marks a folder.
        const auto toEvents = [](const QStringList &lines) {
            QList<CEvent> list;
            for (const QString &line : lines) {
                const QStringList parts = line.split(QLatin1Char(' '));
                const QChar kind = parts.at(0).at(0);
                const CEvent::EventType type = kind == QLatin1Char('m') ? CEvent::ET_FS_FileModified
                    : kind == QLatin1Char('d')                          ? CEvent::ET_FS_FileDeleted
                                                                        : CEvent::ET_FS_FileCreated;
                list << fsEvent(type, parts.at(1), kind == QLatin1Char('D'), parts.at(2).toULongLong());
            }
            return list;
        };
        CFSDBOperations operations(space(), nullptr);
        // Indexed by the loop's bool: 0 holds the result of the whole list, 1 that of the single
        // events.
        QStringList stored[2];
        for (const bool oneByOne : { false, true }) {
            // The second pass must start from empty tables, or it would merge into the rows left
            // by the first.
            QVERIFY(operations.removeAllFSEvents(m_Fixture.m_SpaceID));
            // The starting rows are stored singly in both passes, so the passes differ in the
            // events under test alone.
            for (const CEvent &event : toEvents(queued))
                QVERIFY(operations.insertFSEvents({ event }, false, false));
            for (const CEvent &event : toEvents(delayedRows))
                QVERIFY(operations.insertFSEvents({ event }, false, true));
            if (oneByOne) {
                for (const CEvent &event : toEvents(events))
                    QVERIFY(operations.insertFSEvents({ event }, false, delayed));
            } else {
                QVERIFY(operations.insertFSEvents(toEvents(events), false, delayed));
            }
            stored[oneByOne] = rowLines(m_Fixture);
        }
        QCOMPARE(stored[0], stored[1]);
        // One line is taken off for the history count that rowLines adds at the end.
        QCOMPARE(stored[0].size() - 1, rows);
    }

    void longListsCommitInBatches_data()
    {
        // occurrence says which match of the statement text fails, and kept how many rows must
        // survive. The ends of the texts, a bracket and a space after the table name, keep
        // statements on tbl_eventfsdelayed from counting.
        QTest::addColumn<QString>("statement");
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<int>("kept");
        // The 2001st row fails: the third transaction goes, the first two stay.
        QTest::newRow("an insert") << QStringLiteral("INSERT INTO tbl_eventfs (") << 2001 << 2000;
        // The lookup of the second batch fails (a statement per 100 events):
        // the first batch stays.
        QTest::newRow("a lookup") << QStringLiteral("EventMD5, Event FROM tbl_eventfs ") << 11 << 1000;
    }

    // A list of 2500 is stored in transactions of 1000, 1000 and 500 events. With 100 events per
    // lookup a batch needs ten, so the eleventh lookup belongs to the second batch and 1000 rows
    // stay.
    void longListsCommitInBatches()
    {
        QFETCH(QString, statement);
        QFETCH(int, occurrence);
        QFETCH(int, kept);
        CFSDBOperations operations(space(), nullptr);
        QList<CEvent> events;
        // Distinct names, so that no two events merge and the row count equals the number of
        // events stored.
        for (int i = 0; i < 2500; ++i)
            events << fsEvent(CEvent::ET_FS_FileDeleted, QStringLiteral("f%1").arg(i));
        CDBConnection::current()->faultInjection().failExecution(statement, occurrence);
        QVERIFY(!operations.insertFSEvents(events, false, false));
        // The fault has to be gone before the table is counted and the list is stored again.
        CDBConnection::current()->faultInjection().clear();
        QCOMPARE(CSyncTestFixture::count(EventFs), kept);
        // Storing the list again keeps the stored rows and adds the rest.
        const QList<CEvent> before = m_Fixture.storedEvents(EventFs);
        QVERIFY(operations.insertFSEvents(events, false, false));
        const QList<CEvent> after = m_Fixture.storedEvents(EventFs);
        QCOMPARE(after.size(), 2500);
        QCOMPARE(after.first().getUInt(CEvent::AK_EventID), before.first().getUInt(CEvent::AK_EventID));
        // The ids up to the last old one still cover the same number of rows, so the repeat
        // replaced none and gave the added rows higher ids.
        QCOMPARE(CSyncTestFixture::count(EventFs, QStringLiteral("ID <= %1").arg(before.last().getUInt(CEvent::AK_EventID))),
                 kept);
    }

    // The call must fail before it writes anything, history records included.
    void refusedContinueWritesNothing()
    {
        CFSDBOperations operations(space(), nullptr);
        // A Space that isn't started makes the operations' continue test refuse.
        space()->setStarted(false);
        QVERIFY(!operations.insertFSEvents({ fsEvent(CEvent::ET_FS_FileModified, QStringLiteral("f")) }, true, false));
        QCOMPARE(CSyncTestFixture::count(EventFs), 0);
        QCOMPARE(CSyncTestFixture::count(QStringLiteral("tbl_history")), 0);
    }

    // One unreadable row that an event would have to merge with fails the whole batch, so the
    // event listed before it isn't stored either.
    void undecodableStoredEventFailsTheBatch()
    {
        CFSDBOperations operations(space(), nullptr);
        CEvent event = fsEvent(CEvent::ET_FS_FileDeleted, QStringLiteral("f"));
        CDBAPI api;
        // Stored under the event's real identity, so the lookup finds this row and has to decode
        // it.
        QVERIFY(api.insertEventFs(m_Fixture.m_SpaceID, QByteArray("garbage"), event.identityMD5()));
        QVERIFY(!operations.insertFSEvents({ fsEvent(CEvent::ET_FS_FileDeleted, QStringLiteral("other")), event },
                                           false, false));
        // The row left is the planted one; "other" has gone with its batch.
        QCOMPARE(CSyncTestFixture::count(EventFs), 1);
    }

    void delayRefusesOtherEvents_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("isDirectory");
        QTest::newRow("moved") << int(CEvent::ET_FS_FileMoved) << false;
        QTest::newRow("deleted") << int(CEvent::ET_FS_FileDeleted) << false;
        QTest::newRow("folder created") << int(CEvent::ET_FS_FileCreated) << true;
    }

    // Moves, deletions and folder events can't wait in the delayed table. The refusal must leave
    // the row where it was, or the event would be lost.
    void delayRefusesOtherEvents()
    {
        QFETCH(int, type);
        QFETCH(bool, isDirectory);
        CFSDBOperations operations(space(), nullptr);
        // The event is stored first, since delayFSEvent works on a row read back with its id.
        QVERIFY(operations.insertFSEvents({ fsEvent(CEvent::EventType(type), QStringLiteral("x"), isDirectory) }, false,
                                          false));
        const QList<CEvent> rows = m_Fixture.storedEvents(EventFs);
        CAssertSpy asserts;
        QVERIFY(!operations.delayFSEvent(rows.first()));
        QCOMPARE(asserts.count(), 1);
        QCOMPARE(CSyncTestFixture::count(EventFs), 1);
        QCOMPARE(CSyncTestFixture::count(EventFsDelayed), 0);
        // Nor is a row completed without its id.
        CEvent withoutRow = rows.first();
        // The id is the link to the stored row; with 0 there is no row to remove, so the call must
        // fail and leave the table alone.
        withoutRow.setUInt(CEvent::AK_EventID, 0);
        QVERIFY(!operations.completeFSEvent(withoutRow, false));
        QCOMPARE(CSyncTestFixture::count(EventFs), 1);
    }

    // Follows one event through its whole life: stored, delayed, completed. The history record
    // keeps its id during the move and disappears on completion.
    void delayMovesTheRowAndItsHistory()
    {
        CFSDBOperations operations(space(), nullptr);
        // The spy has to exist before the delay, since it records only what is emitted after its
        // creation.
        QSignalSpy delayed(&operations, &CFSDBOperations::fileDelayed);
        QVERIFY(operations.insertFSEvents({ fsEvent(CEvent::ET_FS_FileModified, QStringLiteral("f")) }, false, false));
        const CEvent row = m_Fixture.storedEvents(EventFs).first();
        const quint32 historyID = row.getUInt(CEvent::AK_HistoryID);
        m_Fixture.m_Scheduler.m_Calls.clear();

        QVERIFY(operations.delayFSEvent(row));
        QCOMPARE(CSyncTestFixture::count(EventFs), 0);
        QCOMPARE(CSyncTestFixture::count(EventFsDelayed), 1);
        // The record made at insertion is updated, not replaced: it's found under the old id with
        // a new status.
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT Status FROM tbl_history WHERE ID = %1").arg(historyID)).toInt(),
                 110);
        QCOMPARE(delayed.count(), 1);
        QCOMPARE(m_Fixture.m_Scheduler.count(CTask::TT_DelayedArchiver), 1);

        // Completing it from the delayed table ends the record and undelays.
        QSignalSpy undelayed(&operations, &CFSDBOperations::fileUndelayed);
        const CEvent delayedRow = m_Fixture.storedEvents(EventFsDelayed).first();
        // The flag names the table the row is in now, which the move has changed.
        QVERIFY(operations.completeFSEvent(delayedRow, true));
        QCOMPARE(CSyncTestFixture::count(EventFsDelayed), 0);
        QVERIFY(!historyRowExists(historyID));
        QCOMPARE(undelayed.count(), 1);
    }

    // When the delayed table already holds an equal event, the queued row gives way: it leaves
    // along with its history record, and the waiting row stays byte for byte as it was.
    void delayOfAnEventAlreadyWaiting()
    {
        CFSDBOperations operations(space(), nullptr);
        QVERIFY(operations.insertFSEvents({ fsEvent(CEvent::ET_FS_FileModified, QStringLiteral("f"), false, 1) },
                                          false, false));
        const CEvent row = m_Fixture.storedEvents(EventFs).first();
        const quint32 historyID = row.getUInt(CEvent::AK_HistoryID);
        // An equal event waits in the delayed table already.
        CEvent twin = fsEvent(CEvent::ET_FS_FileModified, QStringLiteral("f"), false, 5);
        QByteArray md5;
        // Fills md5 through the reference, so data and identity come from the same event.
        const QByteArray twinData = twin.toBinaryWithIdentity(md5);
        CDBAPI api;
        // Written directly, because insertFSEvents would join the queued row and leave the delayed
        // table empty.
        QVERIFY(api.insertEventFsDelayed(m_Fixture.m_SpaceID, twinData, md5));

        QVERIFY(operations.delayFSEvent(row));
        QCOMPARE(CSyncTestFixture::count(EventFs), 0);
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT Event FROM tbl_eventfsdelayed")).toByteArray(), twinData);
        QVERIFY(!historyRowExists(historyID));
    }

    // In an archiver batch the history completes at once, the queue rows
    // leave together, inside the batch's transaction.
    void deferredCompletionsLeaveTheirRowsTogether_data()
    {
        QTest::addColumn<bool>("delayedTable");
        QTest::addColumn<bool>("committed");
        QTest::newRow("queue") << false << true;
        QTest::newRow("delayed table") << true << true;
        QTest::newRow("rolled back") << false << false;
    }

    // Completes the first and third of three rows in a batch, so the removal has to pick single
    // rows and not a range.
    void deferredCompletionsLeaveTheirRowsTogether()
    {
        QFETCH(bool, delayedTable);
        QFETCH(bool, committed);
        const QString table = delayedTable ? EventFsDelayed : EventFs;
        CFSDBOperations operations(space(), nullptr);
        QVERIFY(operations.insertFSEvents({ fsEvent(CEvent::ET_FS_FileModified, QStringLiteral("a")),
                                            fsEvent(CEvent::ET_FS_FileModified, QStringLiteral("b")),
                                            fsEvent(CEvent::ET_FS_FileModified, QStringLiteral("c")) },
                                          false, delayedTable));
        const QList<CEvent> rows = m_Fixture.storedEvents(table);
        QCOMPARE(rows.size(), 3);
        {
            CDBTransactionGuard batch;
            QVERIFY(batch.begin());
            operations.deferFSEventRemoval(true);
            QVERIFY(operations.completeFSEvent(rows.at(0), delayedTable));
            QVERIFY(operations.completeFSEvent(rows.at(2), delayedTable));
            QVERIFY(!historyRowExists(rows.at(0).getUInt(CEvent::AK_HistoryID)));
            // Both events are completed but their rows are still in place: the count stays at 3
            // until removeCompletedFSEvents brings it to 1.
            QCOMPARE(CSyncTestFixture::count(table), 3);
            QVERIFY(operations.removeCompletedFSEvents());
            QCOMPARE(CSyncTestFixture::count(table), 1);
            // What was removed is not removed again.
            QVERIFY(operations.removeCompletedFSEvents());
            if (committed)
                QVERIFY(batch.commit());
            // Deferral is switched off before the guard goes out of scope. Without a commit the
            // guard then rolls back, and all three rows are there again.
            operations.deferFSEventRemoval(false);
        }
        const QList<CEvent> left = m_Fixture.storedEvents(table);
        QCOMPARE(left.size(), committed ? 1 : 3);
        if (committed)
            QCOMPARE(left.first().getString(CEvent::AK_FS_FileName), QStringLiteral("b"));
        // Without deferral the row leaves at once again.
        QVERIFY(operations.completeFSEvent(left.first(), delayedTable));
        QCOMPARE(CSyncTestFixture::count(table), left.size() - 1);
    }

    // An equal event that arrives in the batch after a completed one, while
    // the completed row still waits for its removal, gets a row of its own
    // instead of merging into the row about to go.
    void aCompletedRowTakesNoLaterEvent_data()
    {
        // completedDelayed says where the completed row lies and byDelay that its twin comes
        // through delayFSEvent and not insertFSEvents. storeDelayed is the table asked for,
        // twinTable the one where the twin must end.
        QTest::addColumn<bool>("completedDelayed");
        QTest::addColumn<bool>("byDelay");
        QTest::addColumn<bool>("storeDelayed");
        QTest::addColumn<QString>("twinTable");
        QTest::newRow("stored again") << false << false << false << EventFs;
        QTest::newRow("stored for the delayed table") << false << false << true << EventFsDelayed;
        QTest::newRow("stored again in the delayed table") << true << false << true << EventFsDelayed;
        // Here the completed row is in the delayed table, and the twin is moved there from the
        // queue while that row still waits for its removal.
        QTest::newRow("delayed onto it") << true << true << false << EventFsDelayed;
    }

    // The completed event has size 1 and its twin size 2. Had the twin merged into the completed
    // row, the removal would take both and no row would be left.
    void aCompletedRowTakesNoLaterEvent()
    {
        QFETCH(bool, completedDelayed);
        QFETCH(bool, byDelay);
        QFETCH(bool, storeDelayed);
        QFETCH(QString, twinTable);
        CFSDBOperations operations(space(), nullptr);
        QVERIFY(operations.insertFSEvents({ fsEvent(CEvent::ET_FS_FileModified, QStringLiteral("f"), false, 1) },
                                          false, completedDelayed));
        const CEvent completed = m_Fixture.storedEvents(completedDelayed ? EventFsDelayed : EventFs).first();
        const CEvent twin = fsEvent(CEvent::ET_FS_FileModified, QStringLiteral("f"), false, 2);
        CEvent twinRow;
        if (byDelay) {
            // Waiting in the queue beside its twin in the delayed table.
            CEvent stored = twin;
            QByteArray md5;
            const QByteArray data = stored.toBinaryWithIdentity(md5);
            // insertFSEvents would join the delayed row here, so the twin is written straight into
            // the queue.
            QVERIFY(CDBAPI().insertEventFs(m_Fixture.m_SpaceID, data, md5));
            twinRow = m_Fixture.storedEvents(EventFs).first();
        }
        {
            CDBTransactionGuard batch;
            QVERIFY(batch.begin());
            operations.deferFSEventRemoval(true);
            // Must come before the twin arrives, as the test is about a row already marked as
            // completed.
            QVERIFY(operations.completeFSEvent(completed, completedDelayed));
            if (byDelay)
                QVERIFY(operations.delayFSEvent(twinRow));
            else
                QVERIFY(operations.insertFSEvents({ twin }, false, storeDelayed));
            QVERIFY(operations.removeCompletedFSEvents());
            QVERIFY(batch.commit());
            operations.deferFSEventRemoval(false);
        }
        const QList<CEvent> rows = m_Fixture.storedEvents(twinTable);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().getUInt64(CEvent::AK_FS_FileSize), quint64(2));
        // The other table must be empty too, which shows that the completed row, and a queued twin
        // after its move, really left.
        QCOMPARE(CSyncTestFixture::count(twinTable == EventFs ? EventFsDelayed : EventFs), 0);
    }

    void removeAllEmptiesBothTables()
    {
        // Removal works by Space id alone, so it needs no Space object; the writer below does.
        CFSDBOperations operations(nullptr, nullptr);
        QSignalSpy all(sSwitchBoard(), &CSwitchBoard::fileAllUndelayed);
        QVERIFY(operations.removeAllFSEvents(m_Fixture.m_SpaceID));
        // Waits in the event loop, as the signal may arrive after the call has returned. It's sent
        // although no event was waiting.
        QTRY_COMPARE(all.count(), 1);
        QCOMPARE(all.first().at(0).toUInt(), m_Fixture.m_SpaceID);
        QCOMPARE(all.first().at(1).value<ZQ::FileDelayType>(), ZQ::FDT_LocalFSEvent);

        CFSDBOperations writer(space(), nullptr);
        QVERIFY(writer.insertFSEvents({ fsEvent(CEvent::ET_FS_FileModified, QStringLiteral("a")) }, false, false));
        QVERIFY(writer.insertFSEvents({ fsEvent(CEvent::ET_FS_FileModified, QStringLiteral("b")) }, false, true));
        CDBAPI api;
        // An undecodable row must not block the removal. Its key has 16 bytes, the length of an
        // MD5, and it has no history record, hence two records for three rows.
        QVERIFY(api.insertEventFs(m_Fixture.m_SpaceID, QByteArray("garbage"), QByteArray(16, 'g')));
        QCOMPARE(CSyncTestFixture::count(QStringLiteral("tbl_history")), 2);
        QVERIFY(operations.removeAllFSEvents(m_Fixture.m_SpaceID));
        QCOMPARE(CSyncTestFixture::count(EventFs), 0);
        QCOMPARE(CSyncTestFixture::count(EventFsDelayed), 0);
        QCOMPARE(CSyncTestFixture::count(QStringLiteral("tbl_history")), 0);
        {
            CAssertSpy asserts;
            // An id of 0 names no Space and is refused with an assertion.
            QVERIFY(!operations.removeAllFSEvents(0));
            QCOMPARE(asserts.expressions(), QStringList{ QStringLiteral("(spaceID != 0)") });
        }
    }

    // Events queued before a reset of the runtime state must not be applied afterwards, so the
    // reset empties the queue.
    void aNewSpaceDropsWaitingEvents()
    {
        CFSDBOperations operations(space(), nullptr);
        QVERIFY(operations.insertFSEvents({ fsEvent(CEvent::ET_FS_FileModified, QStringLiteral("a")) }, false, false));
        space()->resetRuntimeState();
        QCOMPARE(CSyncTestFixture::count(EventFs), 0);
    }

    // Recording a rescan error must do two things together: keep the error with the Space and
    // request an error scan, with a single start of the scanner.
    void rescanErrorRequestsOneScan()
    {
        CIdleSpaceTask task(m_Fixture.m_SpaceID);
        CFSDBOperations operations(space(), &task);
        // The current event is the one being applied; the status process
        // leaves is not what this test is about.
        CEvent event(CEvent::ET_PurgeFile);
        event.header.setCreator(1);
        operations.process(event);
        // Cleared after process, so the scanner start counted below comes from the rescan error.
        m_Fixture.m_Scheduler.m_Calls.clear();
        const CPath path = m_Fixture.m_Root + CPath(QStringLiteral("a"));
        QVERIFY(operations.setRescanErrorAndTriggerScan(path, CRescanErrorInfo::FileDoesNotExist));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Success);
        QCOMPARE(space()->getNextScanJob(), CScanJob(CScanJob::ST_Error));
        QCOMPARE(m_Fixture.m_Scheduler.count(CTask::TT_Scanner), 1);
        QCOMPARE(space()->getRescanErrors().size(), 1);
        QCOMPARE(space()->getRescanErrors().first().getError(), CRescanErrorInfo::FileDoesNotExist);
    }
};

ZQ_TEST_MAIN(CFSEventTablesTest)
#include "CFSEventTablesTest.moc"
