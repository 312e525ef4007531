/*
 * Checks the in-memory side of the history: records grouped into messages by space and subject,
 * the status and record order a message shows, the match of a message against a filter, and the
 * sorted list with a fixed capacity. Records are built by makeRecord() or in place and used with a
 * local CHistory. A message takes its record order from the history it belongs to, so changing
 * that history's view reorders it. The log capture spans the whole run and ends after the task
 * threads.
 */
#include <QSignalSpy>
#include <QtTest>

#include "../db/CDBTestSupport.h"
#include "CTestEnvironment.h"
#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CHistoryMessage.h"
#include "core/CSelectedHistoryList.h"
#include "core/CTaskManager.h"

namespace {

// The arguments from status on are not in the order of setAllFields(): here status comes before
// kind and lastActive before start. Space name and user are fixed, so records differ only by id,
// space id, subject, status, kind and times.
CHistoryRecordPtr makeRecord(CHistory *history, quint32 id, quint32 spaceID, const QString &subject, int status,
                             int kind = 3, double lastActive = 1000.0, double start = 0.0)
{
    CHistoryRecordPtr record = CHistoryRecord::create(history);
    record->setAllFields(id, spaceID, History::H_GUI, kind, status, start, lastActive, 0, QByteArray(), "Space",
                         "alice", subject, QString(), 0, 0);
    return record;
}

} // namespace

class CHistoryMessageTest : public QObject
{
    Q_OBJECT

    // Keeps the expected assertions and the task threads' lines quiet.
    QScopedPointer<CLogCapture> m_Quiet;

private slots:
    void initTestCase() { m_Quiet.reset(new CLogCapture); }

    // No task thread may log after the run: the test framework's handler
    // is gone by then.
    void cleanupTestCase()
    {
        if (CTaskManager::hasInstance())
            QVERIFY(sTaskManager()->stop());
        // Comes after stop(), so that lines the threads write while ending are still caught.
        m_Quiet.reset();
    }

    // The first record has status 150 and kind 3. Only the open upload at 100 takes the status
    // over; 320, 500 and 700 leave it at 150.
    void statusFollowsTheLowestRecordInProgress_data()
    {
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("expected");
        QTest::newRow("finished second") << 320 << 150;
        QTest::newRow("open upload") << 100 << 100;
        QTest::newRow("open download") << 500 << 150;
        QTest::newRow("received beats first") << 700 << 150;
    }
    void statusFollowsTheLowestRecordInProgress()
    {
        QFETCH(int, second);
        QFETCH(int, expected);
        CHistory history;
        CHistoryMessage message(1, false, makeRecord(&history, 1, 1, "/a", 150, 3, 2000.0), &history);
        QVERIFY(message.addRecord(makeRecord(&history, 2, 1, "/a", second, 19, 1000.0)));
        int kind = 0;
        int origin = 0;
        QCOMPARE(message.getStatus(kind, origin), expected);
        QCOMPARE(kind, expected == 150 ? 3 : 19);
        // Record 1 still stands for the message, also in the row where record 2 supplies status
        // and kind.
        QCOMPARE(message.getInfo().getHistoryID(), 1u);
    }

    void addAndRemoveRecords()
    {
        CHistory history;
        CHistoryMessage message(1, false, makeRecord(&history, 1, 1, "/a", 100), &history);
        // The id is known already, so no record is added and the result is false, but the newer
        // data wins: the status read below is 120.
        QVERIFY(!message.addRecord(makeRecord(&history, 1, 1, "/a", 120)));
        QCOMPARE(message.getRecordCount(), 1);
        QCOMPARE(message.getRecord(0)->getStatus(), 120);
        {
            CAssertSpy spy;
            QVERIFY(!message.addRecord(makeRecord(&history, 0, 1, "/a", 120)));
            QVERIFY(spy.contains("event.getHistoryID() > 0"));
        }
        bool found = false;
        bool wasLast = false;
        // Records are matched by id, not by object. The last one is reported through wasLast and
        // stays in the message, so getting rid of the message is up to the caller.
        message.removeRecord(makeRecord(&history, 1, 1, "/a", 120), found, wasLast);
        QVERIFY(found && wasLast);
        QCOMPARE(message.getRecordCount(), 1);
        message.removeRecord(makeRecord(&history, 9, 1, "/a", 120), found, wasLast);
        QVERIFY(!found && !wasLast);

        // Id 77 is not in the history, which gives an invalid message with id 0. Its key needs a
        // first record, so getKey() asserts and falls back to space 0 and an empty subject.
        CHistoryMessage empty(&history, 77);
        QCOMPARE(empty.getMessageID(), 0u);
        QVERIFY(!empty.isValid());
        CAssertSpy spy;
        QCOMPARE(empty.getKey(), CHistoryMessage::Key(0, QString()));
        QVERIFY(spy.contains("!m_SortedEvents.isEmpty()"));
    }

    void recordOrderFollowsTheHistory()
    {
        CHistory history;
        history.getFilterTask()->withdraw();
        CHistoryMessage message(1, false, makeRecord(&history, 1, 1, "/a", 150, 3, 1000.0, 5.0), &history);
        message.addRecord(makeRecord(&history, 2, 1, "/a", 150, 3, 3000.0, 1.0));
        message.addRecord(makeRecord(&history, 3, 1, "/a", 150, 3, 2000.0, 9.0));
        QCOMPARE(message.getRecord(0)->getHistoryID(), 2u);
        // Until here the latest activity, 3000, put record 2 first. Column 3 descending goes by
        // start time, 9, 5, 1, so the order becomes 3, 1, 2 without any record being added again.
        history.getFilteredMessageIDs(7, QString(), 3, 1);
        QCOMPARE(message.getRecord(0)->getHistoryID(), 3u);
        QCOMPARE(message.getRecord(1)->getHistoryID(), 1u);
        history.getFilteredMessageIDs(7, QString(), 1, 1);
        QCOMPARE(message.getRecord(0)->getHistoryID(), 3u);
        history.getFilteredMessageIDs(7, QString(), 5, 1);
        QCOMPARE(message.getRecord(0)->getHistoryID(), 2u);
    }

    void groupingIgnoresLetterCase()
    {
        CHistory history;
        history.getFilterTask()->withdraw();
        QSignalSpy added(&history, &CHistory::doHistoryMessageAdded);
        QSignalSpy changed(&history, &CHistory::doHistoryMessageChanged);
        QSignalSpy records(&history, &CHistory::doHistoryRecordChanged);
        history.updateMessageList(makeRecord(&history, 1, 1, "/Docs/A.txt", 150), true);
        history.updateMessageList(makeRecord(&history, 2, 1, "/docs/a.txt", 150), true);
        // Same subject but space 2, which makes it a message of its own. Records 1 and 2 share
        // message 1, hence two added signals, one changed signal and three record signals.
        history.updateMessageList(makeRecord(&history, 3, 2, "/docs/a.txt", 150), true);
        QCOMPARE(added.count(), 2);
        QCOMPARE(added.at(0).at(0).toUInt(), 1u);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(records.count(), 3);
        QCOMPARE(history.getFilteredMessageIDs(7, QString(), 5, 1), (QList<quint32> { 1, 2 }));

        // A load of a record of an existing key touches no message.
        history.updateMessageList(makeRecord(&history, 4, 1, "/DOCS/a.txt", 150), false);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(records.count(), 4);
        // Holds the message as it stands now. Record 5, added next, shows in a message fetched
        // afterwards (1, 2 and 5) but not in this one.
        CHistoryMessage snapshot(&history, 1);
        QCOMPARE(snapshot.getRecordCount(), 2);
        history.updateMessageList(makeRecord(&history, 5, 1, "/Docs/a.TXT", 150), true);
        QCOMPARE(snapshot.getRecordCount(), 2);
        QCOMPARE(CHistoryMessage(&history, 1).getRecordCount(), 3);

        // A second object for a cached id is replaced by the cached one.
        const CHistoryRecordPtr other = makeRecord(&history, 2, 1, "/docs/a.txt", 170);
        // Callers must go on with the returned record: the cached one keeps status 150, and the
        // 170 of the object passed in is not taken over.
        const CHistoryRecordPtr kept = history.updateMessageList(other, true);
        QVERIFY(kept != other);
        QCOMPARE(kept->getStatus(), 150);
    }

    // The message list's own comparison orders and groups as Qt's
    // comparison ignoring case: ASCII folded by hand, the rest by Qt.
    void keysCompareAsQt_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::newRow("same") << "/Docs/a.txt" << "/Docs/a.txt";
        QTest::newRow("letter case") << "/DOCS/A.txt" << "/docs/a.TXT";
        QTest::newRow("shorter first") << "/docs/file1" << "/docs/FILE10";
        QTest::newRow("both empty") << QString() << QString("");
        QTest::newRow("empty first") << QString() << "a";
        // "_" lies between "Z" and "a". Folding to lower case puts it before the letters, folding
        // to upper case after them, so this row pins the direction.
        QTest::newRow("underscore below folded letters") << "_" << "A";
        QTest::newRow("bracket below folded letters") << "[x" << "Zx";
        QTest::newRow("digits") << "/f9" << "/f10";
        // This non-ASCII character equals an ASCII letter once folded, so a mixed pair cannot be
        // decided by code value.
        QTest::newRow("Kelvin sign folds to k") << QString::fromUtf8("/\u212Aey") << "/KEY";
        QTest::newRow("long s folds to s") << QString::fromUtf8("/\u017Fun") << "/Sun";
        QTest::newRow("accents") << QString::fromUtf8("/caf\u00E9") << QString::fromUtf8("/CAF\u00C9");
        QTest::newRow("accent against ASCII") << QString::fromUtf8("/\u00E9a") << "/Ea";
        // U+10400 and U+10428 are a case pair outside the 16-bit range. Each takes two QChars,
        // which have to be folded as one character.
        QTest::newRow("surrogates fold") << QString::fromUtf8("/\xF0\x90\x90\x80x") << QString::fromUtf8("/\xF0\x90\x90\xA8X");
        QTest::newRow("surrogate against letter") << QString::fromUtf8("/\xF0\x90\x90\x80") << "/z";
        QTest::newRow("non-ASCII later") << QString::fromUtf8("abc\u00FCx") << QString::fromUtf8("ABC\u00DCy");
    }

    void keysCompareAsQt()
    {
        QFETCH(QString, left);
        QFETCH(QString, right);
        // Comparison functions promise only the sign of the result, so values are reduced to -1, 0
        // or 1 before they are compared.
        const auto sign = [](int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); };
        for (const auto &pair : { qMakePair(left, right), qMakePair(right, left) }) {
            const int expected = sign(QString::compare(pair.first, pair.second, Qt::CaseInsensitive));
            QCOMPARE(sign(CHistoryMessage::compareFolded(pair.first, pair.second)), expected);
            QCOMPARE(sign(CHistoryMessage::compareKeys({ 1, pair.first }, { 1, pair.second })), expected);
        }
        // The space id decides before the subject, even for "/f9" and "/f10", where the subjects
        // alone would give 1.
        QCOMPARE(CHistoryMessage::compareKeys({ 1, left }, { 2, right }), -1);
    }

    // The filter numbers are those of CHistoryFilterTask::buildQuery(), which picks rows in SQL. A
    // change to one side needs the other, or rows loaded from the database would not match the
    // view.
    void filterMatch_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("matches");
        QTest::newRow("all, no text") << 7 << "" << 150 << 3 << true;
        QTest::newRow("all, user") << 7 << "ALI" << 150 << 3 << true;
        QTest::newRow("all, space") << 7 << "work" << 150 << 3 << true;
        QTest::newRow("all, nothing") << 7 << "zzz" << 150 << 3 << false;
        QTest::newRow("subject") << 0 << "REPORT" << 150 << 3 << true;
        QTest::newRow("space name") << 1 << "Work" << 150 << 3 << true;
        QTest::newRow("space name not subject") << 1 << "report" << 150 << 3 << false;
        QTest::newRow("user") << 2 << "alice" << 150 << 3 << true;
        QTest::newRow("invited") << 3 << "REP" << 290 << 9 << true;
        QTest::newRow("invited wrong kind") << 3 << "" << 290 << 4 << false;
        QTest::newRow("joined") << 4 << "" << 710 << 4 << true;
        QTest::newRow("left") << 5 << "" << 710 << 7 << true;
        QTest::newRow("removed") << 6 << "" << 710 << 6 << true;
        QTest::newRow("downloads all") << 8 << "" << 710 << 4 << true;
        QTest::newRow("downloads all, upload") << 8 << "" << 150 << 3 << false;
        // Status -3 counts as open but not as running, while -4 counts as running.
        QTest::newRow("downloads open") << 9 << "" << -3 << 3 << true;
        QTest::newRow("downloads open, done") << 9 << "" << 520 << 3 << false;
        QTest::newRow("downloads running") << 10 << "" << -4 << 3 << true;
        QTest::newRow("downloads running, queued") << 10 << "" << -3 << 3 << false;
        QTest::newRow("uploads all") << 11 << "" << 330 << 3 << true;
        QTest::newRow("uploads open") << 12 << "" << 145 << 3 << true;
        QTest::newRow("uploads open, done") << 12 << "" << 150 << 3 << false;
        QTest::newRow("uploads running") << 13 << "" << -2 << 3 << true;
        QTest::newRow("uploads running, stored") << 13 << "" << 120 << 3 << false;
        QTest::newRow("errors") << 14 << "" << 530 << 3 << true;
        // Both conditions must hold: 530 is an error status, but "other" is in neither subject,
        // space name nor user name.
        QTest::newRow("errors, text") << 14 << "other" << 530 << 3 << false;
        QTest::newRow("trash") << 15 << "" << 150 << 17 << true;
        QTest::newRow("unknown filter") << 16 << "" << 150 << 3 << false;
    }
    void filterMatch()
    {
        QFETCH(int, filter);
        QFETCH(QString, text);
        QFETCH(int, status);
        QFETCH(int, kind);
        QFETCH(bool, matches);
        CHistoryMessageInfo info;
        info.m_Status = status;
        info.m_Kind = kind;
        info.m_Subject = "/Docs/report.txt";
        info.m_SpaceName = "Work";
        info.m_UserName = "alice";
        QCOMPARE(info.matchesFilter(filter, text), matches);
    }

    void selectionKeepsTheBest()
    {
        CHistory history;
        CSelectedHistoryList list(250, 3, 1);
        for (quint32 id = 1; id <= 300; ++id) {
            // Start times run from 0 to 96 and repeat, so many records tie on the sort column.
            const CHistoryRecordPtr record = makeRecord(&history, id, 1, "/a", 150, 3, 1000.0, double(id % 97));
            if (list.isCandidate(record))
                list.insert(record);
        }
        QCOMPARE(list.count(), 250);
        const QList<CHistoryRecordPtr> records = list.getRecords();
        QCOMPARE(records.size(), 250);
        // Strictly before, also for equal start times, so the comparator has to break ties itself.
        for (int i = 1; i < records.size(); ++i)
            QVERIFY(CSelectedHistoryList::comparatorFor(3, 1)(records.at(i - 1), records.at(i)));
        // The lowest start times (0 and 1) are out; a record before the last pushes it out.
        QVERIFY(!list.contains(97));
        const CHistoryRecordPtr best = makeRecord(&history, 1000, 1, "/a", 150, 3, 1000.0, 500.0);
        QVERIFY(list.isCandidate(best));
        list.insert(best);
        QCOMPARE(list.count(), 250);
        QCOMPARE(list.getRecords().first()->getHistoryID(), 1000u);
        QVERIFY(!list.isCandidate(makeRecord(&history, 1001, 1, "/a", 150, 3, 1000.0, 0.0)));

        list.remove(best);
        QVERIFY(!list.contains(1000));
        QCOMPARE(list.count(), 249);
        // The same sort again reports no change. A new one reports a change and empties the list,
        // which then has to be filled again.
        QVERIFY(!list.setSort(3, 1));
        QVERIFY(list.setSort(9, 1));
        QCOMPARE(list.count(), 0);
    }

    void sortColumns_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<bool>("firstBefore");
        QTest::newRow("event asc") << 0 << 0 << true;
        QTest::newRow("event desc") << 0 << 1 << false;
        QTest::newRow("subject asc") << 1 << 0 << false;
        QTest::newRow("space asc") << 2 << 0 << true;
        QTest::newRow("start desc") << 3 << 1 << true;
        QTest::newRow("user asc") << 4 << 0 << false;
        // Column 5 goes by update sequence, the higher first: b with 2 precedes a with 1, although
        // order is 0.
        QTest::newRow("sequence") << 5 << 0 << false;
    }
    void sortColumns()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(bool, firstBefore);
        CHistory history;
        CHistoryRecordPtr a = CHistoryRecord::create(&history);
        a->setAllFields(1, 1, 2, 3, 150, 50.0, 0.0, 0, QByteArray(), "A", "b", "b", QString(), 0, 0);
        a->setUpdateSequence(1);
        CHistoryRecordPtr b = CHistoryRecord::create(&history);
        b->setAllFields(2, 1, 2, 4, 150, 10.0, 0.0, 0, QByteArray(), "B", "a", "a", QString(), 0, 0);
        b->setUpdateSequence(2);
        const CSelectedHistoryList::Comparator comparator = CSelectedHistoryList::comparatorFor(column, order);
        QCOMPARE(comparator(a, b), firstBefore);
        QCOMPARE(comparator(b, a), !firstBefore);
        QVERIFY(!comparator(a, a));
    }
};

ZQ_TEST_MAIN(CHistoryMessageTest)
#include "CHistoryMessageTest.moc"
