/*
 * Checks which call on a space a commit trigger makes for each task bit and mode, and when it
 * makes it. Fake spaces are installed globally for the whole run; a trigger looks its space up
 * there, and the fake space it gets writes every task call as text into one shared list, which the
 * tests compare with the expected text. That list, the lookup log and the possible flag live in
 * the test object and are reset before each test. The last test goes through a real database
 * transaction, the others call the trigger directly.
 */
#include <QtTest>

#include "CDBTestSupport.h"
#include "CTestEnvironment.h"
#include "db/CDBConnection.h"
#include "db/CDBScheduleTaskCommitTrigger.h"
#include "db/IScheduleTaskSpace.h"

namespace {

// A Space that records the operations called on it.
class CRecordingSpace : public IScheduleTaskSpace
{
public:
    // The list is borrowed, not owned: it belongs to the CRecordingSpaces that made this space and
    // has to outlive it.
    explicit CRecordingSpace(QStringList *calls, bool possible)
        : m_Calls(calls)
        , m_Possible(possible)
    {
    }

    // All four state queries answer with the same flag, so a data row can show that a call depends
    // on one of them, but not on which.
    bool isArchivingPossible() const override { return m_Possible; }
    bool isDownloadPossible() const override { return m_Possible; }
    bool isPurgePossible() const override { return m_Possible; }
    bool isOnline() const override { return m_Possible; }
    // The task bit is written in base 16 without a prefix, so 0x400000 gives "asap 400000". Delays
    // are written in decimal.
    void scheduleTaskAsap(quint32 taskBit) override { record(QStringLiteral("asap %1").arg(taskBit, 0, 16)); }
    void scheduleTask(quint32 taskBit, qint64 delay) override
    {
        record(QStringLiteral("schedule %1 %2").arg(taskBit, 0, 16).arg(delay));
    }
    void triggerDelayedArchiver() override { record(QStringLiteral("triggerDelayedArchiver")); }
    void triggerDelayedSynchronizer() override { record(QStringLiteral("triggerDelayedSynchronizer")); }
    void scheduleDelayedSynchronizer(qint64 delay) override { record(QStringLiteral("scheduleDelayedSynchronizer %1").arg(delay)); }
    void triggerDownloader() override { record(QStringLiteral("triggerDownloader")); }
    void triggerMessageBuilder() override { record(QStringLiteral("triggerMessageBuilder")); }
    void scheduleMessageBuilder(qint64 delay) override { record(QStringLiteral("scheduleMessageBuilder %1").arg(delay)); }
    void triggerPurgeUnpurge() override { record(QStringLiteral("triggerPurgeUnpurge")); }
    void requestScan(int scanType, qint64 delay) override
    {
        record(QStringLiteral("requestScan %1 %2").arg(scanType).arg(delay));
    }
    // The flag ends up as 0 or 1 in the text, so a call without high priority reads
    // "triggerSynchronizer 0".
    void triggerSynchronizer(bool highPriority) override
    {
        record(QStringLiteral("triggerSynchronizer %1").arg(highPriority));
    }
    void scheduleSynchronizer(qint64 delay) override { record(QStringLiteral("scheduleSynchronizer %1").arg(delay)); }
    void triggerTransferIn() override { record(QStringLiteral("triggerTransferIn")); }
    void scheduleTransferIn(qint64 delay) override { record(QStringLiteral("scheduleTransferIn %1").arg(delay)); }
    void triggerTransferOut() override { record(QStringLiteral("triggerTransferOut")); }
    void scheduleTransferOut(qint64 delay) override { record(QStringLiteral("scheduleTransferOut %1").arg(delay)); }
    void triggerTransferDelete() override { record(QStringLiteral("triggerTransferDelete")); }
    void scheduleTransferDelete(qint64 delay) override { record(QStringLiteral("scheduleTransferDelete %1").arg(delay)); }

private:
    void record(const QString &call) { m_Calls->append(call); }

    QStringList *m_Calls;
    bool m_Possible;
};

// Knows a single space, number 7. Each lookup of it makes a new recording space, but all of them
// append to the same list, so the calls can still be read after a space is gone.
class CRecordingSpaces : public IScheduleTaskSpaces
{
public:
    QSharedPointer<IScheduleTaskSpace> getSpace(quint32 spaceId) override
    {
        // Logged before the number is checked, so a lookup that finds nothing still leaves a
        // trace.
        lookups.append(spaceId);
        if (spaceId != 7)
            return QSharedPointer<IScheduleTaskSpace>();
        // The flag is copied into the space here, so a test has to set it before the trigger runs.
        return QSharedPointer<IScheduleTaskSpace>(new CRecordingSpace(&calls, possible));
    }

    QList<quint32> lookups;
    QStringList calls;
    bool possible = true;
};

} // namespace

class CDBScheduleTaskCommitTriggerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void dispatchesByTaskBit_data();
    void dispatchesByTaskBit();
    void validityAndEquality();
    void goneSpaceOnlyAsserts();
    void runsAfterCommitOnly();

private:
    CTestDBSettings *m_Settings = nullptr;
    CRecordingSpaces m_Spaces;
};

void CDBScheduleTaskCommitTriggerTest::initTestCase()
{
    m_Settings = new CTestDBSettings;
    // The installed pointer refers to a member of this object, so cleanupTestCase() takes it out
    // again before the object goes away.
    IScheduleTaskSpaces::install(&m_Spaces);
}

void CDBScheduleTaskCommitTriggerTest::cleanupTestCase()
{
    IScheduleTaskSpaces::install(nullptr);
    delete m_Settings;
}

// Qt Test runs this before every data row too. Without it, the calls of one row would still be in
// the list when the next is compared.
void CDBScheduleTaskCommitTriggerTest::init()
{
    m_Spaces.lookups.clear();
    m_Spaces.calls.clear();
    m_Spaces.possible = true;
}

// An empty call means that nothing may be recorded. Every row runs with a delay of 500, so a delay
// showing up in an asap row would be noticed.
void CDBScheduleTaskCommitTriggerTest::dispatchesByTaskBit_data()
{
    QTest::addColumn<quint32>("taskBit");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("possible");
    QTest::addColumn<QString>("call");

    const int asap = CDBScheduleTaskCommitTrigger::M_Asap;
    const int delayed = CDBScheduleTaskCommitTrigger::M_Delayed;
    QTest::newRow("archiver") << 0x2u << asap << true << "asap 2";
    QTest::newRow("archiver, not possible") << 0x2u << asap << false << "";
    QTest::newRow("archiver, delayed") << 0x2u << delayed << true << "schedule 2 500";
    // Expected even though the space reports nothing as possible; the delayed form of the same bit
    // two rows down is dropped in that state.
    QTest::newRow("delayed archiver") << 0x10u << asap << false << "triggerDelayedArchiver";
    QTest::newRow("delayed archiver, delayed") << 0x10u << delayed << true << "schedule 10 500";
    QTest::newRow("delayed archiver, delayed, not possible") << 0x10u << delayed << false << "";
    QTest::newRow("delayed synchronizer") << 0x20u << asap << true << "triggerDelayedSynchronizer";
    QTest::newRow("delayed synchronizer, delayed") << 0x20u << delayed << true << "scheduleDelayedSynchronizer 500";
    QTest::newRow("downloader") << 0x80u << asap << true << "triggerDownloader";
    QTest::newRow("downloader, delayed, not possible") << 0x80u << delayed << false << "";
    QTest::newRow("message builder") << 0x2000u << asap << true << "triggerMessageBuilder";
    QTest::newRow("message builder, delayed") << 0x2000u << delayed << true << "scheduleMessageBuilder 500";
    QTest::newRow("purge") << 0x8000u << asap << true << "triggerPurgeUnpurge";
    QTest::newRow("purge, delayed") << 0x8000u << delayed << true << "schedule 8000 500";
    // Both modes of this bit end in requestScan and differ just in the delay: asap passes 0
    // although the trigger was given 500.
    QTest::newRow("scanner") << 0x40000u << asap << true << "requestScan 4 0";
    QTest::newRow("scanner, delayed") << 0x40000u << delayed << true << "requestScan 4 500";
    QTest::newRow("statistics") << 0x400000u << asap << true << "asap 400000";
    QTest::newRow("statistics, offline") << 0x400000u << delayed << false << "";
    QTest::newRow("synchronizer") << 0x800000u << asap << true << "triggerSynchronizer 0";
    QTest::newRow("synchronizer, delayed") << 0x800000u << delayed << true << "scheduleSynchronizer 500";
    QTest::newRow("transfer in") << 0x2000000u << asap << true << "triggerTransferIn";
    QTest::newRow("transfer out, delayed") << 0x4000000u << delayed << true << "scheduleTransferOut 500";
    QTest::newRow("transfer delete") << 0x8000000u << asap << true << "triggerTransferDelete";
    QTest::newRow("transfer delete, delayed") << 0x8000000u << delayed << true << "scheduleTransferDelete 500";
    // A bit that no task answers to, and below it a mode that is neither asap nor delayed: both
    // are ignored without a call.
    QTest::newRow("bit without task") << 0x4u << asap << true << "";
    QTest::newRow("other mode") << 0x2000u << 5 << true << "";
}

void CDBScheduleTaskCommitTriggerTest::dispatchesByTaskBit()
{
    QFETCH(quint32, taskBit);
    QFETCH(int, mode);
    QFETCH(bool, possible);
    QFETCH(QString, call);

    m_Spaces.possible = possible;
    CDBScheduleTaskCommitTrigger trigger(taskBit, mode, 7, 500);
    trigger.trigger();
    // The empty case needs its own branch, because QStringList(call) with an empty string is a
    // list of one entry and would not equal an empty list.
    QCOMPARE(m_Spaces.calls, call.isEmpty() ? QStringList() : QStringList(call));
}

void CDBScheduleTaskCommitTriggerTest::validityAndEquality()
{
    // Starting from a valid trigger, each following line spoils one value: no task bit, a negative
    // mode, space 0.
    QVERIFY(CDBScheduleTaskCommitTrigger(0x2000, 1, 7).isValid());
    QVERIFY(!CDBScheduleTaskCommitTrigger(0, 1, 7).isValid());
    QVERIFY(!CDBScheduleTaskCommitTrigger(0x2000, -1, 7).isValid());
    QVERIFY(!CDBScheduleTaskCommitTrigger(0x2000, 1, 0).isValid());

    // The others differ from this one in a single value each, so a comparison that skipped space,
    // delay or task would fail here.
    const CDBScheduleTaskCommitTrigger a(0x2000, 1, 7, 0);
    const CDBScheduleTaskCommitTrigger same(0x2000, 1, 7, 0);
    const CDBScheduleTaskCommitTrigger otherSpace(0x2000, 1, 8, 0);
    const CDBScheduleTaskCommitTrigger otherDelay(0x2000, 1, 7, 5);
    const CDBScheduleTaskCommitTrigger otherTask(0x80, 1, 7, 0);
    QVERIFY(a.isEqual(&same));
    QVERIFY(!a.isEqual(&otherSpace));
    QVERIFY(!a.isEqual(&otherDelay));
    QVERIFY(!a.isEqual(&otherTask));

    // An invalid trigger calls nothing.
    CDBScheduleTaskCommitTrigger(0x2000, 1, 0).trigger();
    // Checks the lookups rather than the calls: an invalid trigger has to stop before it even asks
    // for its space.
    QVERIFY(m_Spaces.lookups.isEmpty());
}

void CDBScheduleTaskCommitTriggerTest::goneSpaceOnlyAsserts()
{
    // Has to exist before the trigger runs, to catch the assertion raised when space 9 is not
    // found.
    CAssertSpy spy;
    CDBScheduleTaskCommitTrigger(0x2000, 1, 9).trigger();
    QVERIFY(spy.contains(QStringLiteral("!space.isNull()")));
    QCOMPARE(m_Spaces.lookups, QList<quint32>({ 9 }));
    QVERIFY(m_Spaces.calls.isEmpty());
}

void CDBScheduleTaskCommitTriggerTest::runsAfterCommitOnly()
{
    CDBConnection *connection = CDBConnection::current();
    QVERIFY(connection->begin());
    QVERIFY(CDBCommitTrigger::addToTransaction(new CDBScheduleTaskCommitTrigger(0x2000, 1, 7)));
    // Equal to the trigger added just before. Adding it succeeds, yet after the commit the two
    // together make one call.
    QVERIFY(CDBCommitTrigger::addToTransaction(new CDBScheduleTaskCommitTrigger(0x2000, 1, 7)));
    QVERIFY(CDBCommitTrigger::addToTransaction(new CDBScheduleTaskCommitTrigger(0x2000000, 1, 7)));
    QVERIFY(m_Spaces.calls.isEmpty());
    QVERIFY(connection->commit());
    // Three triggers were added but two calls are expected, in the order in which the distinct
    // ones were added.
    QCOMPARE(m_Spaces.calls, QStringList({ QStringLiteral("triggerMessageBuilder"), QStringLiteral("triggerTransferIn") }));
}

ZQ_TEST_MAIN(CDBScheduleTaskCommitTriggerTest)
#include "CDBScheduleTaskCommitTriggerTest.moc"
