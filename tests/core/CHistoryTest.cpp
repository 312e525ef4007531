/*
 * Runs CHistory against a test database and compares what it keeps in several places: the row in
 * tbl_history, the record in its cache, the upload and download counts, and the signals it emits.
 * Before each test init() builds new fake services and a new history, and cleanup() deletes both
 * and empties the tables. Tests feed events or direct inserts into the history, often drive the
 * transfer calls for the same resource id, and then read the row back with a query of their own.
 * Rows written with storeRow go round the history, which sets up what an earlier run would have
 * left. Statuses are written as numbers: an outgoing file version, for example, goes 120, 130,
 * 140, 150.
 */
#include <QSignalSpy>
#include <QtTest>

#include "../db/CDBTestDatabase.h"
#include "CFakeCoreServices.h"
#include "CTestEnvironment.h"
#include "core/CHistory.h"
#include "core/CHistoryMessage.h"
#include "core/CSwitchBoard.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBGlobal.h"
#include "db/CDBTransactionGuard.h"
#include "db/EventLevels.h"
#include "events/CEvent.h"

namespace {

// A copy of the columns the tests look at. The default status -100 also serves as "no such row",
// so a deleted row can be expected with the same comparison as a changed one.
struct Row
{
    int status = -100;
    int origin = 0;
    int event = 0;
    QString subject;
    QString details;
    QByteArray resource;
    double lastActive = 0.0;
    bool exists = false;
};

// Reads the table by its own query and not through the history, so a cached record cannot hide a
// missing write. Without a row, or when the query fails, the defaults of Row come back with exists
// false.
Row row(quint32 id)
{
    Row result;
    CDBQuery query = CDBQuery::create(QStringLiteral("SELECT * FROM tbl_history WHERE ID = ?"));
    query.bindValue(0, QVariant(id));
    if (query.execute() && query.next()) {
        result.exists = true;
        result.status = query.getInt("Status");
        result.origin = query.getInt("Origin");
        result.event = query.getInt("Event");
        result.subject = query.getString("Subject");
        result.details = query.getString("Details");
        result.resource = query.getByteArray("ResourceID");
        result.lastActive = query.getDouble("LastActiveTime");
    }
    return result;
}

// Builds an event that can be passed to eventOut and then to eventIn. eventOut leaves the history
// id in it, and that id is how the way back finds the row again.
CEvent newVersion(const QByteArray &resource)
{
    CEvent event(CEvent::ET_NewFileVersion);
    event.header.setCreator(1);
    event.setString(CEvent::AK_FilePath, "/Docs");
    event.setString(CEvent::AK_FileName, "a.txt");
    event.setByteArray(CEvent::AK_ResourceGlobalID, resource);
    event.setUInt64(CEvent::AK_FileSize, 42);
    return event;
}

} // namespace

class CHistoryTest : public QObject
{
    Q_OBJECT

    CDBTestDatabase m_Database;
    // The fixture owns both objects. QtTest calls init() and cleanup() around each test function
    // and each data row, so no history outlives its test, and a test may replace m_History as long
    // as it leaves a valid pointer for cleanup().
    CFakeCoreServices *m_Services = nullptr;
    CHistory *m_History = nullptr;

    // A row written straight into the table (outside the history).
    quint32 storeRow(quint32 spaceID, int status, const QByteArray &resource = QByteArray(),
                     const QString &subject = QStringLiteral("/s"), int kind = 3)
    {
        // The history is not told about this row: it has to load it, or it goes on without it. The
        // activity time is fixed at 1000.0.
        quint32 id = 0;
        CDBAPI api;
        api.insertHistory(spaceID, History::H_GUI, kind, status, 0, resource, "Work", "alice", subject, QString(), 0,
                          0, id, 0.0, 1000.0);
        return id;
    }

    // Goes through the history, so the row, the cached record and the counts change together.
    // Returns 0 when the insert fails; the kind is fixed at 3, the same as for a new file version.
    quint32 insert(int status, const QByteArray &resource = QByteArray(), const QString &subject = QStringLiteral("/s"),
                   quint32 spaceID = 1)
    {
        quint32 id = 0;
        if (!m_History->insertHistoryEvent(spaceID, History::H_GUI, 3, status, 0, resource, "Work", "alice", subject,
                                           QString(), 0, 0, id, 0.0))
            return 0;
        return id;
    }

    // The record in memory and the row agree (while a transfer runs, the
    // record's activity time follows the transfer's).
    bool agrees(quint32 id, bool withTime = true)
    {
        // The activity time can be left out with withTime, since a running transfer moves it in
        // the record without writing the row.
        const Row stored = row(id);
        const CHistoryRecordPtr record = m_History->getRecord(id);
        return stored.exists && record->getStatus() == stored.status && record->getSubject() == stored.subject
            && record->getDetails() == stored.details
            && (!withTime || record->getLastActiveTimeMs() == stored.lastActive)
            && record->getResourceID() == stored.resource;
    }

    // Every stored field of the cached record equals its row.
    bool cachedRecordIsRow(quint32 id)
    {
        // Asked first on purpose: a record that getRecord had just read from the table would match
        // its row and prove nothing about the cache.
        if (!m_History->hasRecord(id))
            return false;
        CDBQuery query = CDBQuery::create(QStringLiteral("SELECT * FROM tbl_history WHERE ID = ?"));
        query.bindValue(0, QVariant(id));
        if (!query.execute() || !query.next())
            return false;
        // The row is read into a record without an owner, so both sides are compared through the
        // same getters and the same conversion from the columns.
        const CHistoryRecordPtr stored = CHistoryRecord::create();
        stored->readFromQuery(query);
        const CHistoryRecordPtr cached = m_History->getRecord(id);
        return cached->getSpaceID() == stored->getSpaceID() && cached->getOrigin() == stored->getOrigin()
            && cached->getEvent() == stored->getEvent() && cached->getStatus() == stored->getStatus()
            && cached->getStartTimeMs() == stored->getStartTimeMs()
            && cached->getLastActiveTimeMs() == stored->getLastActiveTimeMs() && cached->getSize() == stored->getSize()
            && cached->getResourceID() == stored->getResourceID() && cached->getSpaceName() == stored->getSpaceName()
            && cached->getUserName() == stored->getUserName() && cached->getSubject() == stored->getSubject()
            && cached->getDetails() == stored->getDetails() && cached->getHistFileID() == stored->getHistFileID()
            && cached->getHistVersionID() == stored->getHistVersionID();
    }

    // The archiver's outgoing event for a file the scanner recorded, in a
    // transaction as the archiver stores it; the history id it ends with.
    quint32 sendCreatedVersion(quint32 historyID)
    {
        // The path, name and size repeat those of createdFileEvent(), so the subject matches the
        // scanner's record. The create time of 5000 ms is expected later as the start time of the
        // record.
        CEvent event(CEvent::ET_CreateFileVersion);
        event.setString(CEvent::AK_FilePath, "/Docs");
        event.setString(CEvent::AK_FileName, "a.txt");
        event.setByteArray(CEvent::AK_ResourceGlobalID, "RES-A");
        event.setUInt64(CEvent::AK_FileSize, 12);
        event.setDateTime(CEvent::AK_FileCreateTime, QDateTime::fromMSecsSinceEpoch(5000, Qt::UTC));
        // A return before commit() leaves the transaction open, and the guard rolls it back when
        // it goes out of scope. The caller then gets 0 and no row has changed.
        CDBTransactionGuard transaction;
        if (!transaction.begin() || !m_History->eventOut(1, event, historyID, 5, 6, QString(), QString())
            || !transaction.commit())
            return 0;
        return event.getUInt(CEvent::AK_HistoryID);
    }

    // The scanner's event of a new file "/Docs/a.txt" of 12 bytes.
    static CEvent createdFileEvent()
    {
        CEvent created(CEvent::ET_FS_FileCreated);
        created.setString(CEvent::AK_FS_FilePath, "/Docs");
        created.setString(CEvent::AK_FS_FileName, "a.txt");
        created.setUInt64(CEvent::AK_FS_FileSize, 12);
        return created;
    }

private slots:
    void initTestCase() { QVERIFY(m_Database.create()); }

    void init()
    {
        // The services come first because the history looks up the Spaces there. Only Spaces 1 and
        // 2 exist; ids such as 7, 9 and 99 in the tests stand for Spaces that are not current.
        m_Services = new CFakeCoreServices;
        m_Services->add(1, "Work");
        m_Services->add(2, "Home");
        m_History = new CHistory;
        QVERIFY(m_History->initHistory());
    }

    void cleanup()
    {
        // The reverse order of init(): the history goes while its services still exist. The tables
        // are emptied after that, so the next initHistory() finds no rows of this test.
        delete m_History;
        delete m_Services;
        for (const char *table : { "tbl_history", "tbl_transferout", "tbl_transferload", "tbl_transferoutdelayed",
                                   "tbl_version" })
            QVERIFY(dbtest::exec(QStringLiteral("DELETE FROM %1").arg(table)));
    }

    void localChangeLifecycle()
    {
        // insertEventFs writes the new history id into the event. The later calls get the same
        // event object and find their row through that id, so a copy made before the insert would
        // not do.
        CEvent created = createdFileEvent();
        QVERIFY(m_History->insertEventFs(created, 1));
        const quint32 id = created.getUInt(CEvent::AK_HistoryID);
        QVERIFY(id != 0);
        QCOMPARE(row(id).status, 100);
        QCOMPARE(row(id).origin, int(History::H_GUI));
        QCOMPARE(row(id).event, int(History::H_E_CREATE_FILE));
        QCOMPARE(row(id).subject, QStringLiteral("/Docs/a.txt"));
        QVERIFY(agrees(id));
        QCOMPARE(m_History->getUploadCount(), 1);

        QVERIFY(m_History->delayEventFs(created));
        QCOMPARE(row(id).status, 110);
        QVERIFY(agrees(id));

        // A local change that was never sent has no final state to show: completing it deletes the
        // row and the cached record, and the upload count falls from 1 back to 0.
        QVERIFY(m_History->eventComplete(created));
        QVERIFY(!row(id).exists);
        QVERIFY(!m_History->hasRecord(id));
        QCOMPARE(m_History->getUploadCount(), 0);

        // Nothing to do: other types, events without a history id.
        CEvent moved(CEvent::ET_FS_FileMoved);
        QVERIFY(m_History->insertEventFs(moved, 1));
        QCOMPARE(moved.getUInt(CEvent::AK_HistoryID), 0u);
        QVERIFY(m_History->delayEventFs(moved));
        QVERIFY(m_History->eventComplete(moved));
    }

    // The scanner's records, stored a batch to a transaction: each batch
    // reaches the cache and the view only at its commit, in order, with the
    // Space names of that moment; a rollback leaves none of its records, and
    // a failed row leaves the others of its batch.
    void recordsOfATransactionFollowItsCommit_data()
    {
        // failedInsert is the position, counted from 1, of the insert that fails in each batch; 0
        // lets them all pass.
        QTest::addColumn<bool>("commit");
        QTest::addColumn<int>("failedInsert");
        QTest::newRow("committed") << true << 0;
        QTest::newRow("second batch rolled back") << false << 0;
        QTest::newRow("a failed row in each batch") << true << 2;
    }

    void recordsOfATransactionFollowItsCommit()
    {
        QFETCH(bool, commit);
        QFETCH(int, failedInsert);
        QSignalSpy published(m_History, &CHistory::doHistoryRecordChanged);
        QList<quint32> ids;
        QStringList names;
        QList<quint32> expected;
        // Stores three records, the middle one in Space 2. With failedInsert 2 the insert at i = 1
        // fails, so a batch adds two ids instead of three. The names in the list are those
        // expected at the commit of the batch.
        const auto storeBatch = [&](const QString &firstSpaceName) {
            if (failedInsert)
                CDBConnection::current()->faultInjection().failExecution("INSERT INTO tbl_history", failedInsert);
            for (int i = 0; i < 3; ++i) {
                CEvent created = createdFileEvent();
                created.setString(CEvent::AK_FS_FileName, QStringLiteral("f%1-%2").arg(ids.size()).arg(i));
                const quint32 spaceID = i == 1 ? 2 : 1;
                if (!m_History->insertEventFs(created, spaceID)) {
                    QCOMPARE(i + 1, failedInsert);
                    continue;
                }
                ids << created.getUInt(CEvent::AK_HistoryID);
                names << (spaceID == 2 ? QStringLiteral("Home") : firstSpaceName);
                // The row is written, but its transaction is still open: a record cached now would
                // stay behind after a rollback.
                QVERIFY(!m_History->hasRecord(ids.last()));
            }
            CDBConnection::current()->faultInjection().clear();
            // Only batches committed earlier may have been published: 0 signals after the first
            // batch, and as many as the first batch stored after the second.
            QCOMPARE(published.count(), expected.size());
        };
        {
            CDBTransactionGuard transaction;
            QVERIFY(transaction.begin());
            storeBatch(QStringLiteral("Work"));
            // The commit publishes the first batch, so its ids become the expected ones. The Space
            // is renamed only afterwards: records of the first batch must keep "Work" and those of
            // the second must get "Renamed".
            QVERIFY(transaction.commitAndBegin());
            expected = ids;
            m_Services->add(1, QStringLiteral("Renamed"));
            storeBatch(QStringLiteral("Renamed"));
            // Without the commit the guard leaves its scope with the second batch open and rolls
            // it back, and expected stays at the first batch. The three data rows end with 6, 3
            // and 4 stored records.
            if (commit) {
                QVERIFY(transaction.commit());
                expected = ids;
            }
        }
        QList<quint32> order;
        for (const QList<QVariant> &arguments : qAsConst(published))
            order << arguments.at(0).toUInt();
        QCOMPARE(order, expected);
        QCOMPARE(CDBTestDatabase::count("tbl_history"), expected.size());
        for (int i = 0; i < ids.size(); ++i) {
            const bool kept = i < expected.size();
            // Ids past the expected ones belong to the batch that was rolled back; they must be
            // missing from the cache as well as from the table.
            QCOMPARE(m_History->hasRecord(ids.at(i)), kept);
            if (!kept)
                continue;
            QVERIFY(cachedRecordIsRow(ids.at(i)));
            QCOMPARE(m_History->getRecord(ids.at(i))->getSpaceName(), names.at(i));
        }
    }

    void uploadRoundTrip()
    {
        CEvent event = newVersion("RES-1");
        QVERIFY(m_History->eventOut(1, event, 0, 5, 6, QString(), QString()));
        const quint32 id = event.getUInt(CEvent::AK_HistoryID);
        QCOMPARE(row(id).status, 120);
        QCOMPARE(row(id).resource, QByteArray("RES-1"));
        QCOMPARE(m_History->getRecord(id)->getHistFileID(), 5u);

        // A transfer with the same resource id overlays the status that is shown: -1 while the
        // upload is queued, -2 once it has started. The stored status stays at 120 meanwhile.
        m_History->addUpload(1, "RES-1", 10.0);
        QCOMPARE(m_History->getRecord(id)->getEffectiveStatus(), -1);
        m_History->uploadStarted(1, "RES-1");
        QCOMPARE(m_History->getRecord(id)->getEffectiveStatus(), -2);

        bool duplicate = false;
        CDBAPI api;
        // uploadFinished gets the id of a row in tbl_transferout and deletes that row along with
        // the step from 120 to 130, so the row has to exist first.
        QVERIFY(api.insertTransferOut(1, 1, "MD5", "RES-1", &duplicate, 1.0));
        const quint32 rowID = dbtest::scalar("SELECT ID FROM tbl_transferout").toUInt();
        QVERIFY(m_History->uploadFinished(rowID, "RES-1"));
        QCOMPARE(CDBTestDatabase::count("tbl_transferout"), 0);
        QCOMPARE(row(id).status, 130);
        QCOMPARE(m_History->getRecord(id)->getEffectiveStatus(), 130);
        QVERIFY(agrees(id));

        // Read back from the log: own event.
        QVERIFY(m_History->eventIn(event, 1));
        QCOMPARE(row(id).status, 140);
        QVERIFY(m_History->eventComplete(event));
        QCOMPARE(row(id).status, 150);
        QVERIFY(agrees(id));
        QCOMPARE(m_History->getUploadCount(), 0);
    }

    // The outgoing event of a file recorded by the scanner, whether its
    // record is cached, was trimmed from the cache or lost its row: the
    // row, the cached record and the signals in their order.
    void outgoingEventOfARecordedFile_data()
    {
        // "before" is a list of steps separated by blanks that prepare the record. The signals
        // expected are those of the one send that follows, not those of the preparation.
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("sameRow");
        QTest::addColumn<QStringList>("signalNames");
        // A trimmed record counts as in progress still.
        QTest::addColumn<int>("uploads");
        // A trimmed record is first loaded again, which shows as "added" and "record", and then
        // updated, which shows as "changed" and "record".
        const QStringList loaded { "added", "record", "changed", "record" };
        QTest::newRow("cached") << "" << true << QStringList { "changed", "record" } << 1;
        QTest::newRow("trimmed") << "trim" << true << loaded << 1;
        // The sibling has the same subject apart from upper and lower case and so shares the
        // message. The message survives the trim, hence no "added", and two open records give an
        // upload count of 2.
        QTest::newRow("trimmed, its message kept") << "sibling trim" << true
                                                   << QStringList { "record", "changed", "record" } << 2;
        QTest::newRow("trimmed, sent again") << "trim send trim" << true << loaded << 1;
        // With its row gone, or moved to a Space that is not current, the old id cannot be used
        // and a new row is inserted. The trimmed record is still counted, so the count is 2 with
        // the new one.
        QTest::newRow("row deleted") << "trim delete" << false << QStringList { "added", "record" } << 2;
        QTest::newRow("row of an unknown Space") << "trim move" << false << QStringList { "added", "record" } << 2;
    }

    void outgoingEventOfARecordedFile()
    {
        QFETCH(QString, before);
        QFETCH(bool, sameRow);
        QFETCH(QStringList, signalNames);
        QFETCH(int, uploads);
        CEvent created = createdFileEvent();
        QVERIFY(m_History->insertEventFs(created, 1));
        const quint32 id = created.getUInt(CEvent::AK_HistoryID);
        // Steps run from left to right. "trim" drops the record from the cache and leaves its row,
        // "send" must come back with the same id, and "delete" and "move" change the table behind
        // the back of the history.
        for (const QString &step : before.split(' ', Qt::SkipEmptyParts)) {
            if (step == "trim")
                m_History->removeRecord(id, false);
            else if (step == "sibling")
                QVERIFY(insert(100, QByteArray(), "/DOCS/A.TXT") != 0);
            else if (step == "send")
                QCOMPARE(sendCreatedVersion(id), id);
            else if (step == "delete")
                QVERIFY(dbtest::exec(QStringLiteral("DELETE FROM tbl_history WHERE ID = %1").arg(id)));
            else if (step == "move")
                QVERIFY(dbtest::exec(QStringLiteral("UPDATE tbl_history SET SpaceID = 9 WHERE ID = %1").arg(id)));
        }

        QStringList names;
        QList<quint32> recordIDs;
        // Connected only after the preparation, so the list holds the signals of the last send
        // alone. The lambdas refer to local lists and are disconnected before the checks, any of
        // which may leave the function.
        QList<QMetaObject::Connection> connections {
            connect(m_History, &CHistory::doHistoryMessageAdded, this, [&](quint32) { names << "added"; }),
            connect(m_History, &CHistory::doHistoryMessageChanged, this, [&](quint32) { names << "changed"; }),
            connect(m_History, &CHistory::doHistoryMessageDeleted, this, [&](quint32) { names << "deleted"; }),
            connect(m_History, &CHistory::doHistoryRecordChanged, this, [&](quint32 record) {
                names << "record";
                recordIDs << record;
            }),
        };
        const quint32 sent = sendCreatedVersion(id);
        for (const QMetaObject::Connection &connection : connections)
            disconnect(connection);

        QVERIFY(sent != 0);
        // Comparing the two truth values covers both directions: the row has to be reused where it
        // can be, and must not be reused where it cannot.
        QCOMPARE(sent == id, sameRow);
        QCOMPARE(names, signalNames);
        for (quint32 record : recordIDs)
            QCOMPARE(record, sent);
        const Row stored = row(sent);
        QCOMPARE(stored.status, int(History::H_S_OUTGOING));
        QCOMPARE(stored.resource, QByteArray("RES-A"));
        QVERIFY(cachedRecordIsRow(sent));
        QCOMPARE(m_History->getRecord(sent)->getHistFileID(), 5u);
        QCOMPARE(m_History->getRecord(sent)->getStartTimeMs(), 5000.0);
        QCOMPARE(m_History->getUploadCount(), uploads);
        // One message is left in each case, since the subjects differ at most in upper and lower
        // case.
        QCOMPARE(m_History->getFilteredMessageIDs(7, QString(), 5, 1).size(), 1);
    }

    void delayedUploadBecomesSentDelayed()
    {
        CEvent event = newVersion("RES-2");
        QVERIFY(m_History->eventOut(1, event, 0, 0, 0, QString(), QString()));
        const quint32 id = event.getUInt(CEvent::AK_HistoryID);
        QVERIFY(dbtest::exec("INSERT INTO tbl_version(SpaceID, FileID, CreatorID, CreateTime, Flags, GlobalID, "
                             "ResourceID) VALUES (1, 1, 1, 0, 0, 'V1', X'5245532D32')"));
        // The upload is queued first, so the check below also shows that a delayed upload is no
        // longer displayed as queued: the effective status is 125 and not -1.
        m_History->addUpload(1, "RES-2", 1.0);
        QVERIFY(m_History->uploadDelayed("RES-2"));
        QCOMPARE(row(id).status, 125);
        QVERIFY(m_History->isUploadDelayed("RES-2"));
        QCOMPARE(m_History->getRecord(id)->getEffectiveStatus(), 125);

        // The event comes back from the log while its file is still waiting. It becomes 145 and
        // not 140, which records that the upload itself is still to be done.
        QVERIFY(m_History->eventIn(event, 1));
        QCOMPARE(row(id).status, 145);

        bool duplicate = false;
        CDBAPI api;
        QVERIFY(api.insertTransferOut(1, 1, "MD5", "RES-2", &duplicate, 1.0));
        QSignalSpy versions(m_History, &CHistory::versionEntryChanged);
        // From 145 the finished upload leads straight to 150, because the log has already
        // confirmed the event; in the usual order it would lead from 120 to 130. The spy is
        // created just before, so its one signal belongs to this call.
        QVERIFY(m_History->uploadFinished(dbtest::scalar("SELECT ID FROM tbl_transferout").toUInt(), "RES-2"));
        QCOMPARE(row(id).status, 150);
        QVERIFY(!m_History->isUploadDelayed("RES-2"));
        QCOMPARE(versions.count(), 1);

        // Delaying is only for 120.
        QVERIFY(m_History->historyEventDelayed(id));
        QCOMPARE(row(id).status, 150);
        QVERIFY(m_Database.log().contains("Trying to delay history event with invalid status"));
    }

    void failedFinishKeepsEverything()
    {
        // Two records share one resource, so finishing the upload has to update two rows, and the
        // failure can be placed between them.
        const quint32 first = insert(120, "RES-3");
        const quint32 second = insert(120, "RES-3", "/t");
        m_History->uploadStarted(1, "RES-3");
        bool duplicate = false;
        CDBAPI api;
        QVERIFY(api.insertTransferOut(1, 1, "MD5", "RES-3", &duplicate, 1.0));
        const quint32 rowID = dbtest::scalar("SELECT ID FROM tbl_transferout").toUInt();
        // Begin, delete, first update pass; the second update fails.
        CDBConnection::current()->setFailureCountdown(4);
        QVERIFY(!m_History->uploadFinished(rowID, "RES-3"));
        CDBConnection::current()->setFailureCountdown(0);
        QCOMPARE(CDBTestDatabase::count("tbl_transferout"), 1);
        QCOMPARE(row(first).status, 120);
        QCOMPARE(row(second).status, 120);
        // The first update had already succeeded when the second failed, so both the rows and the
        // cached records must return to 120. The time is left out because the started upload has
        // moved it in the records.
        QVERIFY(agrees(first, false));
        QVERIFY(agrees(second, false));
        // The failed finish leaves the upload in place as running, so it can be finished again
        // later.
        QCOMPARE(m_History->getRecord(first)->getEffectiveStatus(), -2);
    }

    void failedUpdateKeepsTheStoredState()
    {
        const quint32 id = insert(140);
        // With a countdown of 1 the very next database call fails. The cached record must not have
        // taken the new status or subject before its row was written, or the two would differ from
        // here on.
        CDBConnection::current()->setFailureCountdown(1);
        QVERIFY(!m_History->updateHistoryEvent(id, 150, 0, 0, QStringLiteral("x"), QStringLiteral("/new"), true));
        CDBConnection::current()->setFailureCountdown(0);
        QCOMPARE(m_History->getRecord(id)->getStatus(), 140);
        QCOMPARE(m_History->getRecord(id)->getSubject(), QStringLiteral("/s"));
        QVERIFY(agrees(id));

        const quint32 outgoing = insert(120);
        CDBConnection::current()->setFailureCountdown(1);
        QVERIFY(!m_History->abortHistoryEvent(outgoing, "gone"));
        CDBConnection::current()->setFailureCountdown(0);
        QCOMPARE(m_History->getRecord(outgoing)->getStatus(), 120);
        QVERIFY(agrees(outgoing));
    }

    // An id without a row is not an error: the calls return true and write nothing. A caller that
    // needs to know asks for the found flag.
    void unknownIdsChangeNothing()
    {
        QVERIFY(m_History->completeHistoryEvent(9999, 0, 0, QString(), QString()));
        QVERIFY(m_History->abortHistoryEvent(9999, "x"));
        QVERIFY(m_History->historyEventDelayed(9999));
        // Starts as true so that the call itself has to clear it.
        bool found = true;
        QVERIFY(m_History->updateHistoryEvent(9999, 150, 0, 0, QString(), QString(), false, &found));
        QVERIFY(!found);
        // -2 means that there is no record, as opposed to -1, which stands for a transfer of
        // unknown size.
        QCOMPARE(m_History->getTransferProgress(9999), -2);
        QVERIFY(!m_History->isTransferActive(9999));
        QCOMPARE(CDBTestDatabase::count("tbl_history"), 0);

        // A row of a Space that is not current is not loaded.
        const quint32 foreign = storeRow(7, 120);
        // For a row it does not load, getRecord still returns a usable record, whose history id is
        // 0. Callers test that id and not the pointer.
        QCOMPARE(m_History->getRecord(foreign)->getHistoryID(), 0u);
    }

    void kindOutOfRangeIsStored()
    {
        quint32 id = 0;
        // The spy takes up the failed assertion, so the test can check its text and the insert can
        // go on. The value 30 is stored unchanged.
        CAssertSpy spy;
        QVERIFY(m_History->insertHistoryEvent(1, History::H_GUI, 30, 120, 0, QByteArray(), "Work", "alice", "/x",
                                              QString(), 0, 0, id, 0.0));
        QVERIFY(spy.contains("event >= History::H_E_UNKNOWN && event < History::H_E_COUNT"));
        QCOMPARE(row(id).event, 30);
    }

    void completionByStatus_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("new deleted") << 100 << -100;
        // -100 is the default status of Row and means here that the row is expected to be gone.
        // Only 100 and 290 end this way; 120 is not complete before its upload and stays as it is.
        QTest::newRow("sending deleted") << 290 << -100;
        QTest::newRow("outgoing stays") << 120 << 120;
        QTest::newRow("sent") << 140 << 150;
        QTest::newRow("event sent") << 310 << 320;
        QTest::newRow("received") << 500 << 520;
        QTest::newRow("received error") << 510 << 530;
        QTest::newRow("member event") << 700 << 710;
    }
    void completionByStatus()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        const quint32 id = insert(from);
        const double before = row(id).lastActive;
        QVERIFY(m_History->completeHistoryEvent(id, 0, 0, QString(), QString()));
        QCOMPARE(row(id).status, to);
        // A deleted row has no record to compare. For the others the activity time must not go
        // back.
        if (to != -100) {
            QVERIFY(agrees(id));
            QVERIFY(row(id).lastActive >= before);
        }
    }

    void abortAndDownloads()
    {
        // Aborting turns the open 125 into 170 with the given text. A record that is already final
        // keeps its status, and the call still succeeds.
        const quint32 outgoing = insert(125);
        QVERIFY(m_History->abortHistoryEvent(outgoing, "Space gone"));
        QCOMPARE(row(outgoing).status, 170);
        QCOMPARE(row(outgoing).details, QStringLiteral("Space gone"));
        const quint32 done = insert(150);
        QVERIFY(m_History->abortHistoryEvent(done, "x"));
        QCOMPARE(row(done).status, 150);

        const quint32 received = insert(500, "RES-D");
        // The download is tied to the record by the resource id alone: queued shows as -3, running
        // as -4, while the row stays at 500.
        m_History->addDownload(1, "RES-D", 1.0);
        QVERIFY(m_History->isDownloadQueued("RES-D"));
        QCOMPARE(m_History->getRecord(received)->getEffectiveStatus(), -3);
        QObject transfer;
        m_History->downloadStarted(1, "RES-D", &transfer);
        QCOMPARE(m_History->getRecord(received)->getEffectiveStatus(), -4);
        QVERIFY(m_History->isTransferActive(received));
        QCOMPARE(m_History->getDownloadCount(), 1);

        // An error text turns 500 into 510 and is stored under "Error". A later finish without an
        // error takes the record back to 500 and clears the details, so a failed download can be
        // repeated.
        QVERIFY(m_History->downloadFinished("RES-D", "Timeout"));
        QCOMPARE(row(received).status, 510);
        QCOMPARE(m_History->getRecord(received)->getDetailValue("Error", QString()), QStringLiteral("Timeout"));
        QVERIFY(!m_History->isDownloadQueued("RES-D"));
        QVERIFY(m_History->downloadFinished("RES-D", QString()));
        QCOMPARE(row(received).status, 500);
        QVERIFY(row(received).details.isEmpty());
        QVERIFY(agrees(received));
    }

    void progress_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percent");
        QTest::newRow("quarter") << qint64(50) << qint64(200) << 25;
        // 199 of 200 is 99.5 percent and is cut to 99, so 100 appears only when nothing is left.
        // More than the total is held at 100, and a total of -1 gives -1.
        QTest::newRow("almost") << qint64(199) << qint64(200) << 99;
        QTest::newRow("all") << qint64(200) << qint64(200) << 100;
        QTest::newRow("more") << qint64(300) << qint64(200) << 100;
        QTest::newRow("none") << qint64(0) << qint64(200) << 0;
        QTest::newRow("unknown total") << qint64(10) << qint64(-1) << -1;
    }
    void progress()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(int, percent);
        const quint32 id = insert(120, "RES-P");
        // The same resource is queued both ways; the upload wins, so the effective status is -1
        // and not -3.
        m_History->addUpload(1, "RES-P", 1.0);
        m_History->addDownload(1, "RES-P", 1.0);
        QCOMPARE(m_History->getRecord(id)->getEffectiveStatus(), -1);
        QSignalSpy progress(m_History, &CHistory::doProgressChanged);
        m_History->setTransferProgress("RES-P", done, total);
        QCOMPARE(m_History->getTransferProgress(id), percent);
        m_History->setTransferProgress("NONE", 1, 2);
        QCOMPARE(progress.count(), 2);
    }

    void ownEventChecks_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<quint32>("otherSpace");
        QTest::newRow("record gone") << true << 0u;
        QTest::newRow("record of another Space") << false << 2u;
    }
    void ownEventChecks()
    {
        QFETCH(bool, deleted);
        QFETCH(quint32, otherSpace);
        // otherSpace 0 stands for Space 1. In the second data row the record lies in Space 2,
        // while the event is read for Space 1.
        const quint32 id = insert(120, "RES-O", "/s", otherSpace ? otherSpace : 1);
        if (deleted)
            QVERIFY(m_History->completeHistoryEvent(insert(100), 0, 0, QString(), QString()));
        CEvent event = newVersion("RES-O");
        // 9999 is an id without a record. In both cases the id in the event does not lead to a
        // record of Space 1, so it must not be followed.
        event.header.setHistoryID(deleted ? 9999 : id);
        QVERIFY(m_History->eventIn(event, 1));
        const quint32 created = event.getUInt(CEvent::AK_HistoryID);
        // A new row is made with its origin in the log. It starts at 140, because the event is one
        // of this device and its transfer is already over, and the record that did not match stays
        // at 120.
        QVERIFY(created != id && created != 9999);
        QCOMPARE(row(created).status, 140);
        QCOMPARE(row(created).origin, int(History::H_LOG));
        QCOMPARE(row(id).status, 120);
    }

    void foreignEventLosesItsId()
    {
        const quint32 mine = insert(120, "RES-F");
        CEvent event = newVersion("RES-F");
        event.header.setHistoryID(mine);
        // The local device changes after the event was built, so the event now counts as sent by
        // another device. The history id in it was given out there and must not touch the local
        // row with the same number.
        m_Services->m_LocalDevice = "DEVICE-OTHER";
        QVERIFY(m_History->eventIn(event, 1));
        const quint32 created = event.getUInt(CEvent::AK_HistoryID);
        QVERIFY(created != mine);
        QCOMPARE(row(created).status, 500);
        QCOMPARE(row(created).origin, int(History::H_LOG));
        QCOMPARE(row(mine).status, 120);

        m_Services->m_LocalDevice = "DEVICE-LOCAL";
        CEvent joined(CEvent::ET_JoinSpace);
        joined.header.setCreator(1);
        joined.setString(CEvent::AK_UserName, "bob");
        // Switched back while the event is built and away again before it is read, so the join too
        // comes from another device. Its row gets 700, and together with the 500 above there are
        // two open downloads.
        m_Services->m_LocalDevice = "DEVICE-OTHER";
        QVERIFY(m_History->eventIn(joined, 1));
        QCOMPARE(row(joined.getUInt(CEvent::AK_HistoryID)).status, 700);
        QCOMPARE(m_History->getDownloadCount(), 2);
    }

    void invitations()
    {
        quint32 id = 0;
        // The flag chooses the kind that is stored: 10 when false and 9 when true. Both start at
        // 290.
        QVERIFY(m_History->insertInvitation(1, false, "alice", id, 5.0));
        QCOMPARE(row(id).event, 10);
        QCOMPARE(row(id).status, 290);
        QVERIFY(m_History->insertInvitation(1, true, "bob@example.org", id, 5.0));
        QCOMPARE(row(id).event, 9);
        // An aborted invitation ends at 330, whereas an aborted file upload ends at 170.
        QVERIFY(m_History->abortHistoryEvent(id, QString()));
        QCOMPARE(row(id).status, 330);

        CEvent invite(CEvent::ET_InviteUser);
        invite.header.setCreator(1);
        invite.setString(CEvent::AK_UserName, "bob");
        QVERIFY(m_History->insertInvitation(1, false, "bob", id, 5.0));
        // The id of the waiting invitation is passed in, so sending moves its row from 290 to 300
        // instead of adding one. Reading the event back makes it 310.
        QVERIFY(m_History->eventOut(1, invite, id, 0, 0, QString(), QString()));
        QCOMPARE(invite.getUInt(CEvent::AK_HistoryID), id);
        QCOMPARE(row(id).status, 300);
        QVERIFY(m_History->eventIn(invite, 1));
        QCOMPARE(row(id).status, 310);
    }

    void startRemovesUnsentAndFillsTables()
    {
        // These rows stand for what an earlier run left behind. They are stored directly, so the
        // running history plays no part and the new one below has to find them.
        const quint32 kept = storeRow(1, 120, "RES-U");
        const quint32 fresh = storeRow(1, 100);
        const quint32 delayed = storeRow(1, 110);
        const quint32 sending = storeRow(1, 290);
        const quint32 received = storeRow(1, 500, "RES-L");
        bool duplicate = false;
        CDBAPI api;
        QVERIFY(api.insertTransferOut(1, 1, "MD5", "RES-U", &duplicate, 1.0));
        QVERIFY(api.insertTransferOut(1, 2, "MD5", "MSG", &duplicate, 1.0));
        QVERIFY(api.insertTransferLoad(1, "RES-L", &duplicate, 1.0));
        QVERIFY(dbtest::exec("INSERT INTO tbl_transferoutdelayed(OriginalID, SpaceID, Type, CreateTime, BlobMD5, "
                             "GlobalID) VALUES (1, 1, 1, 0, X'00', X'5245532D56')"));
        QVERIFY(dbtest::exec("INSERT INTO tbl_version(SpaceID, FileID, CreatorID, CreateTime, Flags, GlobalID, "
                             "ResourceID) VALUES (1, 1, 1, 0, 0, 'V1', X'5245532D56')"));

        delete m_History;
        m_History = new CHistory;
        QVERIFY(m_History->initHistory());
        // 100, 110 and 290 were never sent and are dropped at the start. 120 and 500 stay, and the
        // rows of the transfer tables show them again as queued, -1 and -3.
        QVERIFY(!row(fresh).exists);
        QVERIFY(!row(delayed).exists);
        QVERIFY(!row(sending).exists);
        QCOMPARE(m_History->getRecord(kept)->getEffectiveStatus(), -1);
        QCOMPARE(m_History->getRecord(received)->getEffectiveStatus(), -3);
        // The entry for "MSG" must not be taken for a file upload: the status passed in, 7, comes
        // back unchanged.
        QCOMPARE(m_History->getEffectiveStatus("MSG", 7), 7);
        QVERIFY(m_History->isUploadDelayed("RES-V"));

        CAssertSpy spy;
        // A second call meets the assertion and must leave the tables in memory as they are; the
        // kept upload is still shown as queued.
        QVERIFY(m_History->initHistory());
        QVERIFY(spy.contains("!m_InitDone"));
        QCOMPARE(m_History->getRecord(kept)->getEffectiveStatus(), -1);
    }

    void endOfLogClosesOpenEvents()
    {
        const quint32 sent = insert(140);
        const quint32 waiting = insert(125);
        const quint32 uploaded = insert(130);
        const quint32 otherSpace = insert(140, QByteArray(), "/s", 2);
        // An invitation waits for its sender, not for the log.
        quint32 invitation = 0;
        QVERIFY(m_History->insertInvitation(1, false, QStringLiteral("bob"), invitation, 1000.0));
        for (int index = 0; index < EventLevels::EL_Count; ++index) {
            EventLevels::instance()->setLevel(1, index, 1);
            EventLevels::instance()->setLevel(1, index, 0);
        }
        // At the end of the log no more confirmations can come. 140 was confirmed and is completed
        // to 150; 130 was uploaded but not seen in the log, so it fails with 170; 125 still waits
        // for its upload and stays.
        m_History->reachedEndOfLog(1);
        QCOMPARE(row(invitation).status, 290);
        QCOMPARE(row(sent).status, 150);
        QCOMPARE(row(waiting).status, 125);
        QCOMPARE(row(uploaded).status, 170);
        QCOMPARE(row(uploaded).details, QStringLiteral("Unable to verify event transfer"));
        QCOMPARE(row(otherSpace).status, 140);
        QVERIFY(agrees(uploaded));
    }

    void endOfLogWithoutOpenCountsDoesNothing()
    {
        // Stored behind the back of the history, so its count of open events stays at zero and the
        // end of the log leaves the table alone. The same status inserted through the history
        // becomes 150 in the test above.
        const quint32 sent = storeRow(1, 140);
        for (int index = 0; index < EventLevels::EL_Count; ++index) {
            EventLevels::instance()->setLevel(1, index, 1);
            EventLevels::instance()->setLevel(1, index, 0);
        }
        m_History->reachedEndOfLog(1);
        QCOMPARE(row(sent).status, 140);
    }

    void deletedSpaceFailsItsUploads()
    {
        const quint32 outgoing = insert(120);
        const quint32 received = insert(500);
        // Fails the open uploads of the Space with a text that holds its name. The received event
        // stays at 500, as it needs nothing more from this device.
        m_History->spaceDeleted(1);
        QCOMPARE(row(outgoing).status, 170);
        QCOMPARE(row(outgoing).details, QStringLiteral("Space Work has been deleted"));
        QCOMPARE(row(received).status, 500);
        // A Space is handled once: the second call for Space 1 must not touch an upload that was
        // added after the first.
        const quint32 later = insert(120);
        m_History->spaceDeleted(1);
        QCOMPARE(row(later).status, 120);
        m_History->spaceDeleted(99);
    }

    void countsArePublishedOnceReady()
    {
        QSignalSpy counts(m_History, &CHistory::doHistoryEventCountChanged);
        insert(120);
        // The count has changed, but nothing is published before setCountsReady(), so receivers do
        // not see figures from a load that is still going on.
        m_History->checkCountChanged();
        QCOMPARE(counts.count(), 0);
        m_History->setCountsReady();
        m_History->checkCountChanged();
        QCOMPARE(counts.count(), 1);
        // The signal carries the uploads first and the downloads second. A further check with the
        // same figures emits nothing.
        QCOMPARE(counts.at(0).at(0).toInt(), 1);
        m_History->checkCountChanged();
        QCOMPARE(counts.count(), 1);
        // The timer of the main thread does the same.
        insert(500);
        // The macro runs the event loop while it waits, which the timer needs in order to fire.
        QTRY_COMPARE(counts.count(), 2);
        QCOMPARE(counts.at(1).at(1).toInt(), 1);
        // With nothing left to publish it stops, so an idle engine is not
        // woken twice a second; a changed count starts it again.
        QTRY_VERIFY(!m_History->isCountTimerActive());
        insert(120);
        QTRY_COMPARE(counts.count(), 3);
        QCOMPARE(counts.at(2).at(0).toInt(), 2);
        QTRY_VERIFY(!m_History->isCountTimerActive());
    }

    void createdOnAWorkerThreadLivesOnTheMainThread()
    {
        CHistory *history = nullptr;
        // The creating thread ends before the history is used. If the object still belonged to
        // that thread, its timer and queued calls would have no event loop to run in.
        QThread *creator = QThread::create([&history] { history = new CHistory; });
        creator->start();
        QVERIFY(creator->wait(5000));
        delete creator;
        QCOMPARE(history->thread(), QCoreApplication::instance()->thread());
        QSignalSpy counts(history, &CHistory::doHistoryEventCountChanged);
        QVERIFY(history->initHistory());
        quint32 id = 0;
        QVERIFY(history->insertHistoryEvent(1, History::H_GUI, 3, 120, 0, QByteArray(), "Work", "alice", "/w",
                                            QString(), 0, 0, id, 0.0));
        history->setCountsReady();
        // The signal arrives without a call of checkCountChanged(), which shows that the timer
        // works on the main thread.
        QTRY_COMPARE(counts.count(), 1);
        delete history;
    }

    void cutShortFirstLoadKeepsCountsUnpublished()
    {
        // Not started by a queue, the task may not go on: its first load is
        // cut short at the first row.
        insert(120);
        m_History->getFilterTask()->performTask();
        QVERIFY(m_History->getFilterTask()->isFirstRun());
        QVERIFY(!m_History->isCountsReady());

        // Nothing unfinished: the first load is complete, and a run that
        // cannot go on still ends with the counts ready.
        QVERIFY(dbtest::exec("DELETE FROM tbl_history"));
        m_History->getFilterTask()->performTask();
        QVERIFY(!m_History->getFilterTask()->isFirstRun());
        QVERIFY(m_History->isCountsReady());
    }

    void concurrentWritersAndView()
    {
        // Writers on several threads and the view on this one: no deadlock,
        // every row and record agree, and the counters add up.
        QList<QThread *> writers;
        // The writers only add up their failures. The checks are made on the test's own thread,
        // after the writers have ended.
        QAtomicInt failures;
        for (int w = 0; w < 4; ++w) {
            writers << QThread::create([this, w, &failures] {
                for (int i = 0; i < 25; ++i) {
                    quint32 id = 0;
                    // Five subjects for each of four writers give the 20 messages expected below,
                    // with five records each; 4 times 25 inserts give the 100 rows.
                    const QString subject = QStringLiteral("/w%1/%2").arg(w).arg(i % 5);
                    if (!m_History->insertHistoryEvent(1, History::H_GUI, 3, 120, 0, QByteArray(), "Work", "alice",
                                                       subject, QString(), 0, 0, id, 0.0)
                        || !m_History->updateHistoryEvent(id, 140, 0, 0, QString(), QString(), true)
                        || !m_History->completeHistoryEvent(id, 0, 0, QString(), QString()))
                        failures.fetchAndAddOrdered(1);
                }
            });
            writers.last()->start();
        }
        for (int i = 0; i < 200; ++i) {
            // Reads the view while records change status and move between the filters 3 and 5. A
            // message listed here may have changed by the time it is fetched, and that must do no
            // harm.
            for (quint32 message : m_History->getFilteredMessageIDs(7, QString(), i % 2 ? 3 : 5, 1))
                m_History->getHistoryMessage(message);
            QThread::msleep(1);
        }
        for (QThread *writer : writers) {
            // The limit of 30 seconds turns a deadlock into a failed test instead of a run that
            // does not end.
            QVERIFY(writer->wait(30000));
            delete writer;
        }
        QCOMPARE(failures.loadAcquire(), 0);
        QCOMPARE(CDBTestDatabase::count("tbl_history", "Status = 150"), 100);
        // Each record goes from 120 over 140 to 150, so each step up of the count has to be
        // matched by one step down, whichever thread made it.
        QCOMPARE(m_History->getUploadCount(), 0);
        QCOMPARE(m_History->getFilteredMessageIDs(7, QString(), 5, 1).size(), 20);
    }

    void subjectChangeMovesTheRecord()
    {
        // "/a" and "/A" belong to one message, because subjects are grouped without regard to
        // case. "/b" has a message to itself.
        const quint32 first = insert(140, QByteArray(), "/a");
        insert(140, QByteArray(), "/A");
        const quint32 only = insert(140, QByteArray(), "/b");
        QSignalSpy deleted(m_History, &CHistory::doHistoryMessageDeleted);
        QSignalSpy added(m_History, &CHistory::doHistoryMessageAdded);
        // The first move creates the message for "/c", and the old message stays because "/A" is
        // still in it. The second move empties the message of "/b", which is deleted, and joins
        // the existing one, so there are two records and still one "added".
        QVERIFY(m_History->updateHistoryEvent(first, 150, 0, 0, QString(), "/c", false));
        QCOMPARE(added.count(), 1);
        QCOMPARE(deleted.count(), 0);
        QVERIFY(m_History->updateHistoryEvent(only, 150, 0, 0, QString(), "/c", false));
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(CHistoryMessage(m_History, added.at(0).at(0).toUInt()).getRecordCount(), 2);
    }

    // The hub gets the message and record signals in batches: the same ones,
    // in the order the history emitted them on the writer's thread.
    void hubGetsTheSignalsInOrder()
    {
        typedef QPair<QString, quint32> Signal;
        QMutex mutex;
        QList<Signal> emitted;
        QList<Signal> relayed;
        // Returns a slot that appends to the given list under the mutex. It holds references to
        // the list and the mutex, so the connections have to be cut before those locals go.
        const auto record = [&mutex](QList<Signal> &list, const char *name) {
            return [&mutex, &list, name](quint32 id) {
                QMutexLocker locker(&mutex);
                list.append(Signal(QLatin1String(name), id));
            };
        };
        CSwitchBoard *hub = CSwitchBoard::instance();
        // The first four are direct and run on the writer's thread in the order of emission. The
        // hub's signals are connected in the default way and reach the lists through the test
        // object, so the two lists can be filled at different times.
        QList<QMetaObject::Connection> connections {
            connect(m_History, &CHistory::doHistoryMessageAdded, this, record(emitted, "added"), Qt::DirectConnection),
            connect(m_History, &CHistory::doHistoryMessageChanged, this, record(emitted, "changed"), Qt::DirectConnection),
            connect(m_History, &CHistory::doHistoryMessageDeleted, this, record(emitted, "deleted"), Qt::DirectConnection),
            connect(m_History, &CHistory::doHistoryRecordChanged, this, record(emitted, "record"), Qt::DirectConnection),
            connect(hub, &CSwitchBoard::doHistoryMessageAdded, this, record(relayed, "added")),
            connect(hub, &CSwitchBoard::doHistoryMessageChanged, this, record(relayed, "changed")),
            connect(hub, &CSwitchBoard::doHistoryMessageDeleted, this, record(relayed, "deleted")),
            connect(hub, &CSwitchBoard::doHistoryRecordChanged, this, record(relayed, "record")),
        };
        QThread *writer = QThread::create([this] {
            const quint32 first = insert(140, QByteArray(), "/a");
            insert(140, QByteArray(), "/A");
            const quint32 only = insert(140, QByteArray(), "/b");
            m_History->updateHistoryEvent(first, 150, 0, 0, QString(), "/c", false);
            m_History->updateHistoryEvent(only, 150, 0, 0, QString(), "/c", false);
        });
        writer->start();
        // Once the writer has ended, the first list no longer grows and can be compared while the
        // second one fills.
        QVERIFY(writer->wait(10000));
        delete writer;
        QCOMPARE(emitted.size(), 12);
        // Needs the event loop, because the batches reach the hub later than the direct signals.
        // Comparing whole lists also catches a signal that is lost, doubled or out of order.
        QTRY_COMPARE(relayed, emitted);
        for (const QMetaObject::Connection &connection : connections)
            disconnect(connection);
    }

    void cacheIsTrimmed()
    {
        // One transaction around the inserts spares a commit for each of the 1001 rows.
        QVERIFY(dbtest::exec("BEGIN"));
        for (int i = 0; i < 1001; ++i)
            storeRow(1, 150, QByteArray(), QStringLiteral("/f%1").arg(i));
        QVERIFY(dbtest::exec("COMMIT"));
        CDBAPI api;
        CDBQuery query = api.runHistoryQuery("SELECT * FROM tbl_history", {});
        while (query.next()) {
            CHistoryRecordPtr record = CHistoryRecord::create(m_History);
            record->readFromQuery(query);
            // The rows were stored directly, so each one is put into the cache by hand from the
            // query.
            m_History->updateMessageList(record, false);
        }
        QCOMPARE(m_History->getCachedRecordCount(), 1001);
        m_History->trimRecordCache();
        // Trimming removes 126 records in one go, from 1001 down to 875. That leaves room for new
        // records before the cache has to be trimmed again.
        QCOMPARE(m_History->getCachedRecordCount(), 875);
    }

    // An unfinished record trimmed from the cache while its upload was still
    // queued: removing its Space leaves no count behind; another Space's
    // trimmed record keeps its count.
    void removingASpaceRecountsTrimmedRecords()
    {
        // Three open records give a count of 3: two in Space 2 and one in Space 1. One of each
        // Space is then trimmed, which takes it out of the cache but not out of the count.
        const quint32 queued = insert(100, "RES-Q", "/q", 2);
        m_History->addUpload(2, "RES-Q", 1.0);
        const quint32 other = insert(100, "RES-O", "/o", 1);
        m_History->addUpload(1, "RES-O", 1.0);
        insert(100, QByteArray(), "/n", 2);
        QCOMPARE(m_History->getUploadCount(), 3);
        m_History->removeRecord(queued, false);
        m_History->removeRecord(other, false);

        // As the Space manager removes a Space.
        m_History->closeSpaceInProgress(2);
        QVERIFY(dbtest::exec("DELETE FROM tbl_history WHERE SpaceID = 2"));
        m_History->removeSpaceMessages(2);
        QCOMPARE(m_History->getUploadCount(), 1);
        QCOMPARE(m_History->getDownloadCount(), 0);
    }

    void removingASpace()
    {
        insert(120, "RES-X", "/a", 2);
        insert(500, QByteArray(), "/b", 2);
        insert(120, QByteArray(), "/c", 1);
        m_History->addUpload(2, "RES-X", 1.0);
        QCOMPARE(m_History->getUploadCount(), 2);
        QSignalSpy deleted(m_History, &CHistory::doHistoryMessageDeleted);
        // Closes the open events of Space 2, so the received one no longer counts as a download
        // even though its row is still in the table.
        m_History->closeSpaceInProgress(2);
        QCOMPARE(m_History->getDownloadCount(), 0);
        m_History->removeSpaceMessages(2);
        // One message each for "/a" and "/b"; "/c" belongs to Space 1 and stays, as do its count
        // and its place in the view.
        QCOMPARE(deleted.count(), 2);
        QCOMPARE(m_History->getUploadCount(), 1);
        // The passed status comes back, so the queued upload of the removed Space is forgotten;
        // otherwise the result would be -1.
        QCOMPARE(m_History->getEffectiveStatus("RES-X", 120), 120);
        QCOMPARE(m_History->getFilteredMessageIDs(7, QString(), 5, 1).size(), 1);
    }
};

ZQ_TEST_MAIN(CHistoryTest)
#include "CHistoryTest.moc"
