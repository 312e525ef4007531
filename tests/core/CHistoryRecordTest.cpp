/*
 * Checks single history records and the parts of CHistory that need no stored rows: the mapping
 * from a status to its final status and direction, and the sharing of its mutexes and locks. The
 * records come from makeRecord, which ties them to m_History and gives them fixed starting values,
 * or from create() without an owner. m_History is built together with the test object, is shared
 * by the tests and gets no initHistory() call here.
 */
#include <QtConcurrent>
#include <QtTest>
#include <thread>

#include "CTestEnvironment.h"
#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CHistoryEventLocker.h"
#include "core/CHistoryRecord.h"

// The slot of the process-wide history: the test looks whether it was created.
extern std::atomic<CHistory *> ZQ_ACCESSOR_SLOT(sHistory);

class CHistoryRecordTest : public QObject
{
    Q_OBJECT

    CHistoryRecordPtr makeRecord(quint32 id)
    {
        // The tests below count on these values: status 120, start time 0.0, last activity 1000.0,
        // details "Timeout", file id 7 and version id 8.
        CHistoryRecordPtr record = CHistoryRecord::create(&m_History);
        record->setAllFields(id, 1, History::H_GUI, 3, 120, 0.0, 1000.0, 10, "R", "Space", "alice", "/a",
                             "Timeout", 7, 8);
        return record;
    }

    CHistory m_History;

private slots:
    // A record without an owner never creates the history service: it locks
    // by itself and shows its stored status.
    void ownerlessRecordStandsAlone()
    {
        const CHistoryRecordPtr record = CHistoryRecord::create();
        record->setAllFields(4, 1, History::H_GUI, 3, 120, 0.0, 1000.0, 10, "R", "Space", "alice", "/a", QString(), 0, 0);
        record->updateStatus(130, 2000.0, 0, 0, QString(), QString());
        QCOMPARE(record->getEffectiveStatus(), 130);
        QCOMPARE(record->getInfo().getStatus(), 130);
        const CHistoryRecordPtr copy = CHistoryRecord::create();
        copy->copyFieldsFrom(*record);
        QCOMPARE(copy->getSubject(), QStringLiteral("/a"));
        QCOMPARE(copy->getOwner(), nullptr);
        // Compared last, so that it covers the calls above. m_History does not fill the slot
        // either, since it is constructed directly.
        QCOMPARE(ZQ_ACCESSOR_SLOT(sHistory).load(), nullptr);
    }

    void zeroStartTimeIsEpoch()
    {
        const CHistoryRecordPtr record = makeRecord(1);
        // A start time of 0.0 is a real moment and not a mark for "no time", so the date must not
        // be null.
        QCOMPARE(record->getStartTime(), QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC));
        QVERIFY(!record->getStartTime().isNull());
    }

    void dateCacheFollowsTheTime()
    {
        const CHistoryRecordPtr record = makeRecord(1);
        const QDateTime first = record->getStartTime();
        record->setStartTime(0.0);
        QCOMPARE(record->getStartTime(), first);
        // 86400000 ms is one full day: a date still cached from the first call would show 1
        // January and fail here.
        record->setStartTime(86400000.0);
        QCOMPARE(record->getStartTime(), QDateTime(QDate(1970, 1, 2), QTime(0, 0), Qt::UTC));
        record->setLastActiveTime(5.0);
        QCOMPARE(record->getLastActiveTimeMs(), 5.0);
        QCOMPARE(record->getLastActiveTime().toMSecsSinceEpoch(), qint64(5));
    }

    void updateStatusKeepsWhatIsNotGiven()
    {
        const CHistoryRecordPtr record = makeRecord(1);
        // 500.0 lies before the stored 1000.0, so the activity time stays. Zero ids and null
        // strings leave their fields as they were.
        record->updateStatus(140, 500.0, 0, 0, QString(), QString());
        QCOMPARE(record->getStatus(), 140);
        QCOMPARE(record->getLastActiveTimeMs(), 1000.0);
        QCOMPARE(record->getHistFileID(), 7u);
        QCOMPARE(record->getHistVersionID(), 8u);
        QCOMPARE(record->getSubject(), QStringLiteral("/a"));
        QCOMPARE(record->getDetails(), QStringLiteral("Timeout"));

        // An empty string that is not null does replace the details, while the zero version id
        // still keeps 8.
        record->updateStatus(150, 2000.0, 9, 0, QLatin1String(""), QStringLiteral("/b"));
        QCOMPARE(record->getLastActiveTimeMs(), 2000.0);
        QCOMPARE(record->getHistFileID(), 9u);
        QCOMPARE(record->getHistVersionID(), 8u);
        QVERIFY(record->getDetails().isEmpty());
        QVERIFY(!record->getDetails().isNull());
        QCOMPARE(record->getSubject(), QStringLiteral("/b"));

        // Unlike updateStatus, updateTransfer stores a zero file id as given, yet it too refuses
        // the older time 100.0.
        record->updateTransfer(120, 100.0, 42.0, 3, "S", 0, 0);
        QCOMPARE(record->getLastActiveTimeMs(), 2000.0);
        QCOMPARE(record->getStartTimeMs(), 42.0);
        QCOMPARE(record->getHistFileID(), 0u);
        QCOMPARE(record->getResourceID(), QByteArray("S"));

        // Here the null string is a value: it clears the details instead of keeping them.
        record->updateDetails(170, 3000.0, QString());
        QVERIFY(record->getDetails().isNull());
        QCOMPARE(record->getLastActiveTimeMs(), 3000.0);
        record->touchLastActiveTime(10.0);
        QCOMPARE(record->getLastActiveTimeMs(), 3000.0);
    }

    void recordTexts()
    {
        const CHistoryRecordPtr record = makeRecord(1);
        QCOMPARE(record->getDetailValue("Error", QString()), QStringLiteral("Timeout"));
        QCOMPARE(record->getEventText(), QStringLiteral("New Version"));
        QCOMPARE(record->getStatusText(), QStringLiteral("Created New Version"));
        QCOMPARE(record->getEffectiveStatus(), 120);
        QCOMPARE(record->getFinalStatus(), 150);
    }

    void finalStatusAndDirection_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("final");
        QTest::addColumn<int>("direction");
        // The columns are status, final status and direction. A final status of 0 means that there
        // is none to move to; direction 1 is upload, 2 download and 0 neither.
        const int rows[][3] = { { 100, 170, 1 }, { 110, 170, 1 }, { 120, 150, 1 }, { 125, 0, 1 }, { 130, 170, 1 },
                                { 140, 150, 1 }, { 145, 0, 1 }, { 150, 0, 0 }, { 160, 0, 0 }, { 170, 0, 0 },
                                { 290, 320, 1 }, { 300, 330, 1 }, { 310, 320, 1 }, { 320, 0, 0 }, { 330, 0, 0 },
                                { 500, 520, 2 }, { 510, 530, 2 }, { 520, 0, 0 }, { 530, 0, 0 }, { 700, 710, 2 },
                                { 710, 0, 0 }, { 0, 0, 0 }, { -1, 0, 1 }, { -2, 0, 1 }, { -3, 0, 2 }, { -4, 0, 2 } };
        for (const auto &row : rows)
            QTest::newRow(qPrintable(QString::number(row[0]))) << row[0] << row[1] << row[2];
    }
    void finalStatusAndDirection()
    {
        QFETCH(int, status);
        QFETCH(int, final);
        QFETCH(int, direction);
        QCOMPARE(History::finalStatus(status), final);
        QCOMPARE(History::transferDirection(status), direction);
    }

    void locksAreSharedByModulo()
    {
        // Ids 5 and 25 are 20 apart and share a mutex, 5 and 228 are 223 apart and share a record
        // lock. Code that holds the lock of one id can therefore block work on an unrelated id.
        QCOMPARE(&m_History.eventMutex(5), &m_History.eventMutex(25));
        QVERIFY(&m_History.eventMutex(5) != &m_History.eventMutex(6));
        QCOMPARE(&m_History.recordLock(5), &m_History.recordLock(228));

        // The locker holds the mutex of its id for other threads, recursively
        // for its own, and releases it on unlock.
        CHistoryEventLocker outer(5, &m_History);
        CHistoryEventLocker inner(25, &m_History);
        // A thread of its own: waiting on a QtConcurrent future may run the
        // work on this very thread, which holds the recursive mutex.
        auto tryOther = [this](quint32 id) {
            bool locked = false;
            std::thread other([&] {
                locked = m_History.eventMutex(id).try_lock();
                if (locked)
                    m_History.eventMutex(id).unlock();
            });
            // The join comes before the result is read, and it keeps the captured local alive
            // while the thread runs.
            other.join();
            return locked;
        };
        QVERIFY(!tryOther(45));
        QVERIFY(tryOther(6));
        // The second call must do nothing. If it released the mutex once more, it would take away
        // the hold of outer, and the other thread could lock id 5.
        inner.unlock();
        inner.unlock();
        QVERIFY(!tryOther(5));
        outer.unlock();
        QVERIFY(tryOther(5));
    }
};

ZQ_TEST_MAIN(CHistoryRecordTest)
#include "CHistoryRecordTest.moc"
