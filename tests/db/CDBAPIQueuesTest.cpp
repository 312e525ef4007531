/*
 * Checks the queues that CDBAPI keeps in the database: outgoing events that turn into transfers,
 * incoming messages and events, delayed copies, file-system events and purge events. The tests
 * fill a queue through the API, move or delete entries, and compare the rows, the returned
 * counters and the levels that EventLevels holds per Space. Database, recording history and
 * EventLevels are shared by the whole run, so a test takes a fresh Space number first and
 * restricts its counts to it where it can. Several tests inject a fault in the middle of a
 * multi-statement call to show that nothing half done remains.
 */
#include <QtTest>

#include "CDBTestDatabase.h"
#include "CTestEnvironment.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBTransactionGuard.h"
#include "db/EventLevels.h"
#include "db/IUploadHistory.h"

namespace {

// Records what the statement layer tells the history.
class CRecordingUploadHistory : public IUploadHistory
{
public:
    // One notification as it arrived. The member order matters, because blobUploadQueued fills it
    // by position.
    struct Call
    {
        quint32 spaceID;
        QByteArray globalID;
        double time;
    };

    // Appends in the order of the calls, so tests can check the sequence as well as the content.
    void blobUploadQueued(quint32 spaceID, const QByteArray &blobGlobalID, double queuedTime) override
    {
        calls.append({ spaceID, blobGlobalID, queuedTime });
    }

    // Emptied by init() before every test function and data row, so the counts start at zero.
    QList<Call> calls;
};

// Runs the query to its end and keeps the row order. The query is used up afterwards, so a test
// that also needs other columns must loop by itself.
QList<quint32> ids(CDBQuery &query, const QString &column = QStringLiteral("ID"))
{
    QList<quint32> list;
    while (query.next())
        list.append(query.getUInt(column));
    return list;
}

} // namespace

// Outgoing and incoming events, file-system and purge events, and the
// transfer queues.
class CDBAPIQueuesTest : public QObject
{
    Q_OBJECT

private:
    CDBTestDatabase m_Database;
    // Handed to IUploadHistory as a plain pointer, so it has to stay installed no longer than this
    // object lives; cleanupTestCase withdraws it.
    CRecordingUploadHistory m_History;
    // Grows with every newSpace() call and is never reset, which keeps rows and levels of one test
    // out of the next. insertTransferIn takes its number from insertSpace instead.
    quint32 m_NextSpace = 100;

    quint32 newSpace() { return m_NextSpace++; }
    // Reads the level from the process-wide instance. After a read it equals the number of rows
    // that read returned, which can be less than the number stored.
    static int level(quint32 space, int index) { return EventLevels::instance()->getLevel(space, index); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_Database.create());
        IUploadHistory::install(&m_History);
    }

    void cleanupTestCase() { IUploadHistory::install(nullptr); }

    void init() { m_History.calls.clear(); }

    // Moving takes the events up to and including the given id out of the event queue and puts the
    // blobs and one message into the transfer queue in their place.
    void moveEventOutToTransferOut()
    {
        CDBAPI api;
        const quint32 space = newSpace();
        for (const char *event : { "e1", "e2", "e3" })
            QVERIFY(api.insertEventOut(space, QByteArray(event)));
        CDBQuery events = api.getEventOutBySpace(space, 0);
        const QList<quint32> eventIDs = ids(events);
        QCOMPARE(eventIDs.size(), 3);
        QCOMPARE(level(space, EventLevels::EL_EventOut), 3);

        // QMap iterates by key, so BLOB-A comes first although it is inserted second. That makes
        // the expected order below independent of the insertion order.
        QMap<QByteArray, QByteArray> blobs;
        blobs.insert(QByteArray("BLOB-B"), QByteArray("md5-b"));
        blobs.insert(QByteArray("BLOB-A"), QByteArray("md5-a"));
        // The id is that of the second event: e1 and e2 are covered by the message and go, e3 came
        // later and must stay.
        QVERIFY(api.moveEventOutToTransferOut(space, eventIDs.at(1), QByteArray("MESSAGE"), blobs));

        CDBQuery rows = api.getTransferOutBySpace(space);
        QStringList order;
        QList<int> types;
        double createTime = 0;
        while (rows.next()) {
            order.append(QString::fromLatin1(rows.getByteArray(QStringLiteral("GlobalID"))));
            types.append(rows.getInt(QStringLiteral("Type")));
            createTime = rows.getDouble(QStringLiteral("CreateTime"));
        }
        // The message comes after the blobs, so a queue worked through in this order sends the
        // blobs first.
        QCOMPARE(order, (QStringList{ "BLOB-A", "BLOB-B", "MESSAGE" }));
        QCOMPARE(types, (QList<int>{ DB_TRANSFEROUT_BLOB, DB_TRANSFEROUT_BLOB, DB_TRANSFEROUT_MESSAGE }));
        QCOMPARE(level(space, EventLevels::EL_TransferOut), 3);
        CDBQuery left = api.getEventOutBySpace(space, 0);
        QCOMPARE(ids(left), QList<quint32>{ eventIDs.at(2) });

        // Three rows were queued but only two are reported: the message is not a blob upload.
        QCOMPARE(m_History.calls.size(), 2);
        QCOMPARE(m_History.calls.at(0).globalID, QByteArray("BLOB-A"));
        QCOMPARE(m_History.calls.at(1).globalID, QByteArray("BLOB-B"));
        QCOMPARE(m_History.calls.at(0).spaceID, space);
        // createTime was last set by the MESSAGE row, so the match with the time reported for
        // BLOB-A shows that one move uses a single timestamp throughout.
        QCOMPARE(m_History.calls.at(0).time, createTime);

        int type = 0;
        QVERIFY(api.getTransferOut(space, QByteArray("BLOB-B"), &type));
        QCOMPARE(type, int(DB_TRANSFEROUT_BLOB));
        // A missing row is reported as false, the same result as for a failed lookup, so the bool
        // alone does not tell them apart.
        QVERIFY(!api.getTransferOut(space, QByteArray("NONE"), &type));
    }

    void moveWithoutBlobsQueuesOnlyTheMessage()
    {
        CDBAPI api;
        const quint32 space = newSpace();
        QVERIFY(api.insertEventOut(space, QByteArray("e")));
        // 0xFFFFFFFF is the largest quint32, so no event id lies above it and the whole event
        // queue of the Space is moved.
        QVERIFY(api.moveEventOutToTransferOut(space, 0xFFFFFFFF, QByteArray("MSG"), {}));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_eventout"), QStringLiteral("SpaceID = %1").arg(space)), 0);
        // Type 2 is the message row. The comparison with X'' would not match NULL, so it also
        // shows that a message stores an empty digest rather than none.
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_transferout"),
                                        QStringLiteral("SpaceID = %1 AND Type = 2 AND BlobMD5 = X''").arg(space)),
                 1);
        QVERIFY(m_History.calls.isEmpty());
    }

    void failedMoveKeepsTheEvents()
    {
        CDBAPI api;
        const quint32 space = newSpace();
        QVERIFY(api.insertEventOut(space, QByteArray("e")));
        QMap<QByteArray, QByteArray> blobs;
        blobs.insert(QByteArray("B"), QByteArray("m"));
        // Delete, blob insert, then the message insert fails.
        CDBConnection::current()->setFailureCountdown(3);
        QVERIFY(!api.moveEventOutToTransferOut(space, 0xFFFFFFFF, QByteArray("MSG"), blobs));
        CDBConnection::current()->setFailureCountdown(0);
        // The delete and the blob insert had already run when the third statement failed. One
        // event and no transfer row are only possible if both were rolled back.
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_eventout"), QStringLiteral("SpaceID = %1").arg(space)), 1);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_transferout"), QStringLiteral("SpaceID = %1").arg(space)), 0);
    }

    // Delaying parks the blob rows of the given Spaces outside the transfer queue, and undelaying
    // brings them back unchanged. Message rows stay in the queue throughout.
    void delayAndUndelayBlobs()
    {
        CDBAPI api;
        const quint32 space = newSpace();
        // Has no rows at all; it shows that a Space with nothing to move is a success and does not
        // disturb the others in the list.
        const quint32 idle = newSpace();
        QVERIFY(api.insertTransferOut(space, DB_TRANSFEROUT_BLOB, QByteArray(), QByteArray("RES"), nullptr, 5.0));
        QVERIFY(api.insertTransferOut(space, DB_TRANSFEROUT_MESSAGE, QByteArray(), QByteArray("MSG"), nullptr, 5.0));
        // X'524553' spells "RES" in bytes. No digest was passed, yet the column must not be NULL.
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_transferout"), QStringLiteral("GlobalID = X'524553' AND BlobMD5 IS NOT NULL")), 1);
        // Remembered to check later that undelaying restores the row under its old id and not
        // under a new one.
        const quint32 blobID = dbtest::scalar(QStringLiteral("SELECT ID FROM tbl_transferout WHERE SpaceID = %1 AND Type = 1").arg(space)).toUInt();
        // Gives the blob a version that refers to it through ResourceID. Its own GlobalID is
        // X'56', so the two ids can be told apart in the result below.
        QVERIFY(dbtest::exec(QStringLiteral(
            "INSERT INTO tbl_version (SpaceID, FileID, CreatorID, CreateTime, Flags, GlobalID, ResourceID) VALUES (%1, 1, 1, 0, 0, X'56', X'524553')").arg(space)));

        QList<QByteArray> moved;
        QVERIFY(api.delayTransferOutBlobs({ idle }, &moved));
        QVERIFY(moved.isEmpty());
        QVERIFY(!api.hasDelayedTransferOutBlobs({ space }));

        QVERIFY(api.delayTransferOutBlobs({ space, idle }, &moved));
        QCOMPARE(moved, QList<QByteArray>{ QByteArray("RES") });
        // One Space with delayed blobs is enough for true; idle has none.
        QVERIFY(api.hasDelayedTransferOutBlobs({ idle, space }));
        // The remaining row is the message.
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_transferout"), QStringLiteral("SpaceID = %1").arg(space)), 1);
        CDBQuery blobs = api.getTransferOutBlobsBySpaces({ space });
        QCOMPARE(blobs.rowCount(), 0);
        CDBQuery versions = api.getDelayedTransferOutVersions();
        QVERIFY(versions.next());
        // The GlobalID column carries the blob's id RES, not the X'56' of the version row.
        QCOMPARE(versions.getByteArray(QStringLiteral("GlobalID")), QByteArray("RES"));

        QVERIFY(api.undelayTransferOutBlobs({ space }, &moved));
        QCOMPARE(moved.size(), 1);
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT ID FROM tbl_transferout WHERE SpaceID = %1 AND Type = 1").arg(space)).toUInt(), blobID);
        QVERIFY(!api.hasDelayedTransferOutBlobs({ space }));
        CDBQuery back = api.getTransferOutBlobsBySpaces({ space, idle });
        QCOMPARE(back.rowCount(), 1);

        CAssertSpy spy;
        // An empty list is a caller error, asserted and refused, unlike a list of Spaces without
        // blobs, which succeeds.
        QVERIFY(!api.delayTransferOutBlobs({}, &moved));
        QVERIFY(spy.contains(QStringLiteral("!spaceIDs.isEmpty()")));
    }

    // The rows column is the number of message rows expected. A null global id stands for a call
    // that only moves the log position on.
    void insertTransferIn_data()
    {
        QTest::addColumn<QByteArray>("globalID");
        QTest::addColumn<QString>("position");
        QTest::addColumn<int>("rows");
        QTest::newRow("message") << QByteArray("MSG") << QStringLiteral("12") << 1;
        QTest::newRow("position only") << QByteArray() << QStringLiteral("13") << 0;
        QTest::newRow("null positions") << QByteArray("MSG2") << QString() << 1;
    }

    void insertTransferIn()
    {
        QFETCH(QByteArray, globalID);
        QFETCH(QString, position);
        QFETCH(int, rows);
        CDBAPI api;
        quint32 space = 0;
        // A real Space row is needed because the position is also written to tbl_space. The data
        // tag goes into an id argument, giving for example "IN-message", so the Spaces of the
        // three data rows differ.
        QVERIFY(api.insertSpace(space, 1, 5, 0, 0, QStringLiteral("S"), QByteArray("u"), QByteArray("IN-") + QTest::currentDataTag(),
                                QString(), QString(), 60, QByteArray("k"), 0, 1, QByteArray(), 1, QDateTime::currentDateTimeUtc(), 0));
        // The read itself is the point: it brings the level of this Space to a known 0, so that
        // the next check sees the effect of the insert alone.
        CDBQuery none = api.getTransferInBySpace(space);
        QCOMPARE(level(space, EventLevels::EL_TransferIn), 0);

        QVERIFY(api.insertTransferIn(space, globalID, position, position));
        // The level follows the insert without another read, and only when a message row was
        // really added.
        QCOMPARE(level(space, EventLevels::EL_TransferIn), rows);
        CDBQuery messages = api.getTransferInBySpace(space);
        QCOMPARE(messages.rowCount(), rows);
        if (rows) {
            QVERIFY(messages.next());
            // A null position must come back as an empty string; the next check rules out NULL,
            // which getString might not show.
            QCOMPARE(messages.getString(QStringLiteral("LogPosition")), position.isNull() ? QStringLiteral("") : position);
            QVERIFY(!messages.value(QStringLiteral("LogPosition")).isNull());
            QVERIFY(api.deleteTransferIn(messages.getUInt(QStringLiteral("ID"))));
        }
        // For a null position the second placeholder becomes nothing, so the condition reads
        // LogPosition = ''. A NULL in the column would not match and the count would be 0.
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_space"),
                                        QStringLiteral("ID = %1 AND LogPosition = '%2'").arg(space).arg(position)),
                 1);

        // A failed position write takes the message row with it.
        CDBConnection::current()->setFailureCountdown(2);
        // Statement 1 inserts the message "LOST", statement 2 writes position 99 and fails.
        // Keeping the message without its position would leave queue and log position out of step.
        QVERIFY(!api.insertTransferIn(space, QByteArray("LOST"), QStringLiteral("99"), QStringLiteral("99")));
        CDBConnection::current()->setFailureCountdown(0);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_transferin"), QStringLiteral("GlobalID = X'4C4F5354'")), 0);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_space"), QStringLiteral("ID = %1 AND LogPosition = '99'").arg(space)), 0);
    }

    // Reads of incoming events are capped at 1000 rows, lowest id first, and ids are not reused
    // after a delete. The second rule matters because delayed events remember the id of their
    // original.
    void eventInBatchesAndIDs()
    {
        CDBAPI api;
        const quint32 space = newSpace();
        {
            // One transaction around the 1500 inserts spares a commit per row.
            CDBTransactionGuard guard;
            QVERIFY(guard.begin());
            for (int i = 0; i < 1500; ++i)
                QVERIFY(api.insertEventIn(space, QByteArray::number(i)));
            QVERIFY(guard.commit());
        }
        CDBQuery batch = api.getEventInBySpace(space);
        QCOMPARE(batch.rowCount(), 1000);
        // 1500 rows are stored, but the level counts what the read returned.
        QCOMPARE(level(space, EventLevels::EL_EventIn), 1000);
        QVERIFY(batch.next());
        QCOMPARE(batch.getByteArray(QStringLiteral("Event")), QByteArray("0"));
        const quint32 first = batch.getUInt(QStringLiteral("ID"));

        // Taken before the rows are deleted. If ids were reused, the next insert could get this
        // number or a lower one.
        const quint32 highest = dbtest::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_eventin")).toUInt();
        QVERIFY(api.deleteWhere(QStringLiteral("tbl_eventin"), QStringLiteral("SpaceID"), space));
        QVERIFY(api.insertEventIn(space, QByteArray("again")));
        CDBQuery again = api.getEventInBySpace(space);
        QVERIFY(again.next());
        QVERIFY(again.getUInt(QStringLiteral("ID")) > highest);
        QVERIFY(first <= highest);
        QVERIFY(api.deleteEventIn(again.getUInt(QStringLiteral("ID"))));

        CAssertSpy spy;
        QVERIFY(!api.insertEventIn(space, QByteArray()));
        QVERIFY(spy.contains(QStringLiteral("!event.isNull()")));
        // "again" was deleted above, so any row found here would come from the refused insert.
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_eventin"), QStringLiteral("SpaceID = %1").arg(space)), 0);
    }

    // One incoming event can wait in several delay groups at once. Each group holds its own copy,
    // tied to the queue entry through the original event id, and the copies have to come back as a
    // single event.
    void delayedEvents()
    {
        CDBAPI api;
        const quint32 space = newSpace();
        QVERIFY(api.insertEventIn(space, QByteArray("later")));
        CDBQuery in = api.getEventInBySpace(space);
        QVERIFY(in.next());
        const quint32 original = in.getUInt(QStringLiteral("ID"));
        // Gets a higher id than "later", so the order after the return shows whether the event
        // went back to its old place.
        QVERIFY(api.insertEventIn(space, QByteArray("after")));
        // Inserted out of order on purpose of the check below, which expects the group ids
        // ascending.
        for (quint32 group : { 30u, 10u, 20u }) {
            quint32 newID = 0;
            QVERIFY(api.insertEventDelayed(space, QByteArray("later"), original, group, &newID));
            QVERIFY(newID != 0);
        }
        // Frees the id in the incoming queue; the copy needs it to bring the event back under its
        // old number.
        QVERIFY(api.deleteEventIn(original));
        QCOMPARE(api.getDelayGroupIDsByOriginalEventID(original), (QList<quint32>{ 10, 20, 30 }));
        QCOMPARE(api.getDelayGroupIDsBySpace(space), (QList<quint32>{ 10, 20, 30 }));
        QVERIFY(api.getDelayGroupIDsBySpace(newSpace()).isEmpty());
        CDBQuery group = api.getEventDelayedByGroup(space, 20);
        QCOMPARE(group.rowCount(), 1);
        CDBQuery copies = api.getEventDelayedByOriginalEventID(original);
        QCOMPARE(copies.rowCount(), 3);

        int copied = -1;
        QVERIFY(api.copyAllEventDelayedToEventIn(space, &copied));
        // Three delayed rows share one original id, so one event is queued and counted, not three.
        QCOMPARE(copied, 1);
        // Copying and deleting are separate calls. Leaving this one out keeps the delayed rows,
        // the state that delayedEventsReturnOnceEach starts from.
        QVERIFY(api.deleteAllEventDelayed(space));
        CDBQuery back = api.getEventInBySpace(space);
        QVERIFY(back.next());
        // The event has its old id again and therefore comes before "after".
        QCOMPARE(back.getUInt(QStringLiteral("ID")), original);
        QCOMPARE(back.getByteArray(QStringLiteral("Event")), QByteArray("later"));
        QCOMPARE(back.rowCount(), 2);
    }

    // Copying back can be repeated: an event already in the queue with the same id and the same
    // content counts as returned and is neither added again nor treated as an error.
    void delayedEventsReturnOnceEach()
    {
        CDBAPI api;
        const quint32 space = newSpace();
        // Event 1 was copied back before, but its delayed rows were not deleted.
        QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO tbl_eventin (ID, SpaceID, Event) VALUES (900001, %1, X'01')")
                                 .arg(space)));
        quint32 newID = 0;
        QVERIFY(api.insertEventDelayed(space, QByteArray("\x01"), 900001, 1, &newID));
        QVERIFY(api.insertEventDelayed(space, QByteArray("\x01"), 900001, 2, &newID));
        QVERIFY(api.insertEventDelayed(space, QByteArray("\x02"), 900002, 1, &newID));

        // Folds the queue into one string such as "900001:01,900002:02", so ids, contents and
        // order are compared at once. The inner SELECT does the sorting.
        auto queued = [space] {
            return dbtest::scalar(QStringLiteral("SELECT group_concat(ID || ':' || hex(Event), ',') FROM (SELECT * FROM "
                                                 "tbl_eventin WHERE SpaceID = %1 ORDER BY ID)").arg(space)).toString();
        };
        {
            // Copy and delete share a transaction, so a failure between them leaves the delayed
            // rows in place and the queue as it was.
            CDBTransactionGuard guard;
            QVERIFY(guard.begin());
            int copied = -1;
            QVERIFY(api.copyAllEventDelayedToEventIn(space, &copied));
            // Of the three delayed rows two belong to 900001, which is already queued; only 900002
            // is new.
            QCOMPARE(copied, 1);
            QVERIFY(api.deleteAllEventDelayed(space));
            QVERIFY(guard.commit());
        }
        QCOMPARE(queued(), QStringLiteral("900001:01,900002:02"));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_eventdelayed"), QStringLiteral("SpaceID = %1").arg(space)), 0);
    }

    void delayedEventsThatCannotReturnAreKept_data()
    {
        QTest::addColumn<bool>("takenID");
        QTest::newRow("ID taken by another event") << true;
        QTest::newRow("insert fails") << false;
    }

    // If one event cannot go back, the whole copy must fail and the delayed rows must stay, as
    // they are then the only record of the events.
    void delayedEventsThatCannotReturnAreKept()
    {
        QFETCH(bool, takenID);
        CAssertSpy spy;
        CDBAPI api;
        const quint32 space = newSpace();
        // Event ids are unique across the whole table, so the Space number is added to give the
        // two data rows different ids.
        const quint32 original = 910000 + space;
        if (takenID) {
            // X'FF' differs from "mine". With equal content the id would count as already
            // returned, and the copy would succeed.
            QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO tbl_eventin (ID, SpaceID, Event) VALUES (%1, %2, X'FF')")
                                     .arg(original).arg(space)));
        } else {
            // The text matches an insert into tbl_eventin that names the ID column first. The
            // delayed inserts that follow go to another table and are not hit.
            CDBConnection::current()->faultInjection().failExecution(QStringLiteral("INSERT INTO tbl_eventin (ID"));
        }
        quint32 newID = 0;
        QVERIFY(api.insertEventDelayed(space, QByteArray("mine"), original, 1, &newID));
        QVERIFY(api.insertEventDelayed(space, QByteArray("other"), original + 1, 1, &newID));

        int copied = -1;
        QVERIFY(!api.copyAllEventDelayedToEventIn(space, &copied));
        // The event under original + 1 has a free id, yet the counter is 0: nothing is returned in
        // part.
        QCOMPARE(copied, 0);
        // With the id taken, the one row left is the foreign X'FF' event; otherwise the queue is
        // empty.
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_eventin"), QStringLiteral("SpaceID = %1").arg(space)),
                 takenID ? 1 : 0);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_eventdelayed"), QStringLiteral("SpaceID = %1").arg(space)), 2);
    }

    // File-system events are told apart by Space and digest, not by content. A duplicate or a
    // missing row is no error: the call returns true and reports the case through its out
    // parameter.
    void fileSystemEvents()
    {
        CDBAPI api;
        const quint32 space = newSpace();
        bool duplicate = false;
        QVERIFY(api.insertEventFs(space, QByteArray("ev"), QByteArray("md5"), &duplicate));
        QVERIFY(!duplicate);
        // The content differs but the digest is the same, so no row is added; the count further
        // down stays at 1.
        QVERIFY(api.insertEventFs(space, QByteArray("ev2"), QByteArray("md5"), &duplicate));
        QVERIFY(duplicate);
        // The same digest in another Space is not a duplicate. 1000 is added to get a number well
        // away from those newSpace() hands out.
        QVERIFY(api.insertEventFs(space + 1000, QByteArray("ev"), QByteArray("md5"), &duplicate));
        QVERIFY(!duplicate);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_eventfs"), QStringLiteral("SpaceID = %1").arg(space)), 1);

        CDBQuery byDigest = api.getEventFsByMD5(space, QByteArray("md5"));
        QVERIFY(byDigest.next());
        const quint32 id = byDigest.getUInt(QStringLiteral("ID"));
        bool updated = false;
        QVERIFY(api.updateEventFs(id, QByteArray("ev3"), QByteArray("md5b"), &updated));
        QVERIFY(updated);
        QVERIFY(api.deleteEventFs(id));
        // The row was just deleted: the statement still succeeds, and only updated tells the
        // caller that nothing was written.
        QVERIFY(api.updateEventFs(id, QByteArray("ev4"), QByteArray("md5c"), &updated));
        QVERIFY(!updated);

        for (int i = 0; i < 3; ++i)
            QVERIFY(api.insertEventFsDelayed(space, QByteArray("d"), QByteArray::number(i)));
        // A limit of -1 returns every row, while 2 below cuts the result, and the level follows
        // the cut result.
        CDBQuery all = api.getEventFsDelayedBySpace(space, -1);
        QCOMPARE(all.rowCount(), 3);
        QCOMPARE(level(space, EventLevels::EL_EventFsDelayed), 3);
        CDBQuery some = api.getEventFsDelayedBySpace(space, 2);
        QCOMPARE(some.rowCount(), 2);
        QCOMPARE(level(space, EventLevels::EL_EventFsDelayed), 2);
        CDBQuery delayed = api.getEventFsDelayedByMD5(space, QByteArray("1"));
        QVERIFY(delayed.next());
        QVERIFY(api.updateEventFsDelayed(delayed.getUInt(QStringLiteral("ID")), QByteArray("x"), QByteArray("1"), &updated));
        QVERIFY(updated);
        QVERIFY(api.deleteEventFsDelayed(delayed.getUInt(QStringLiteral("ID"))));
        CDBQuery none = api.getEventFsBySpace(space, 1000);
        QCOMPARE(none.rowCount(), 0);
        // The only row of this Space was deleted above, and a read that returns nothing brings the
        // level down to 0.
        QCOMPARE(level(space, EventLevels::EL_EventFs), 0);
    }

    // The rows of a batch leave by their ids, in one statement per
    // EventFsDeleteBatch ids; other rows, of either table, stay.
    void fileSystemEventRowsByID_data()
    {
        QTest::addColumn<bool>("delayedTable");
        QTest::newRow("queue") << false;
        QTest::newRow("delayed table") << true;
    }

    void fileSystemEventRowsByID()
    {
        QFETCH(bool, delayedTable);
        CDBAPI api;
        const quint32 space = newSpace();
        // One id is taken out and one without a row is added below, so the list again has
        // EventFsDeleteBatch + 2 entries and needs a second statement.
        const int rows = CDBAPI::EventFsDeleteBatch + 2;
        {
            CDBTransactionGuard guard;
            QVERIFY(guard.begin());
            for (int i = 0; i < rows; ++i) {
                QVERIFY(api.insertEventFs(space, QByteArray("e"), QByteArray::number(i)));
                QVERIFY(api.insertEventFsDelayed(space, QByteArray("d"), QByteArray::number(i)));
            }
            QVERIFY(guard.commit());
        }
        // This local hides the ids() helper, so the helper cannot be called in this function.
        QList<quint32> ids;
        CDBQuery all = delayedTable ? api.getEventFsDelayedBySpace(space, 0) : api.getEventFsBySpace(space, 0);
        while (all.next())
            ids.append(all.getUInt(QStringLiteral("ID")));
        QCOMPARE(ids.size(), rows);
        // Taken from the middle of the list, so a delete by id range instead of by single ids
        // would remove this row and be noticed.
        const quint32 kept = ids.takeAt(rows / 2);
        ids.append(ids.last() + 1000); // no row
        // An empty list succeeds and deletes nothing; otherwise the kept row would be missing
        // below.
        QVERIFY(api.deleteEventFsRows({}, delayedTable));
        QVERIFY(api.deleteEventFsRows(ids, delayedTable));
        const QString table = delayedTable ? QStringLiteral("tbl_eventfsdelayed") : QStringLiteral("tbl_eventfs");
        const QString other = delayedTable ? QStringLiteral("tbl_eventfs") : QStringLiteral("tbl_eventfsdelayed");
        QCOMPARE(CDBTestDatabase::count(table, QStringLiteral("SpaceID = %1").arg(space)), 1);
        QCOMPARE(CDBTestDatabase::count(table, QStringLiteral("ID = %1").arg(kept)), 1);
        // Both tables were filled with the same number of rows, so a delete aimed at the wrong
        // table would show here.
        QCOMPARE(CDBTestDatabase::count(other, QStringLiteral("SpaceID = %1").arg(space)), rows);
    }

    // ResourceID shows how far a purge event is: it holds the id of the resource being waited for,
    // becomes NULL once the download succeeded and the text 'failed' if it did not.
    void purgeEvents()
    {
        CDBAPI api;
        const quint32 space = newSpace();
        // A null resource id is stored as an empty blob and not as NULL, because NULL marks a
        // finished download.
        QVERIFY(api.insertEventPurgeUnpurge(space, QByteArray(), QByteArray("p0"), QByteArray("m0")));
        QVERIFY(api.insertEventPurgeUnpurge(space, QByteArray("RES"), QByteArray("p1"), QByteArray("m1")));
        QVERIFY(api.insertEventPurgeUnpurge(space, QByteArray("RES"), QByteArray("p2"), QByteArray("m2")));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_eventpurge_unpurge"),
                                        QStringLiteral("SpaceID = %1 AND ResourceID = X''").arg(space)),
                 1);
        CDBQuery rows = api.getEventPurgeUnpurgeBySpace(space);
        QCOMPARE(level(space, EventLevels::EL_EventPurgeUnpurge), 3);
        QVERIFY(rows.next());
        // The first row is p0, which had no resource. It gets one of its own, so the result for
        // RES must leave it alone.
        QVERIFY(api.setEventPurgeUnpurgeResourceID(rows.getUInt(QStringLiteral("ID")), QByteArray("OTHER")));

        bool changed = false;
        // Both events waiting for RES are updated by one call, hence the two NULL rows below.
        QVERIFY(api.setEventPurgeUnpurgeDownloadResult(QByteArray("RES"), true, &changed));
        QVERIFY(changed);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_eventpurge_unpurge"),
                                        QStringLiteral("SpaceID = %1 AND ResourceID IS NULL").arg(space)),
                 2);
        QVERIFY(api.setEventPurgeUnpurgeDownloadResult(QByteArray("OTHER"), false, &changed));
        QVERIFY(changed);
        // The marker is text while real ids are blobs, so typeof tells it from a resource whose
        // bytes happen to spell "failed".
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_eventpurge_unpurge"),
                                        QStringLiteral("typeof(ResourceID) = 'text' AND ResourceID = 'failed'")),
                 1);
        // No row waits for this id. The call succeeds and reports through changed that nothing was
        // touched; the delete below treats an unknown id as success too.
        QVERIFY(api.setEventPurgeUnpurgeDownloadResult(QByteArray("NONE"), true, &changed));
        QVERIFY(!changed);
        QVERIFY(api.deleteEventPurgeUnpurgeByResourceID(QByteArray("NONE")));
        QVERIFY(api.deleteEventPurgeUnpurgeBySpace(space));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_eventpurge_unpurge"), QStringLiteral("SpaceID = %1").arg(space)), 0);
    }
};

ZQ_TEST_MAIN(CDBAPIQueuesTest)
#include "CDBAPIQueuesTest.moc"
