/*
 * Drives process-wide singletons against Spaces that are inserted as rows and then fetched through
 * a registry, so the code under test finds the same objects the test holds. init() gives each test
 * a new database, services double and manager, while the clock, the volume figures and the
 * recording scheduler belong to the fixture and last for the whole run. A test typically sets the
 * figures or moves the clock, calls a singleton or commits a transaction, and then reads flags,
 * recorded scheduler calls or database rows. The manager is created after the services and deleted
 * before them.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

#include "../db/CDBTestDatabase.h"
#include "CFakeCoreServices.h"
#include "CTestEnvironment.h"
#include "core/CAppDataManager.h"
#include "core/CDiskFreeSpaceCheck.h"
#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "core/CTask.h"
#include "core/CTaskManager.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBScheduleTaskCommitTrigger.h"
#include "db/CDBTransactionGuard.h"
#include "db/CDataBase.h"
#include "core/HistoryStates.h"
#include "db/HistoryKinds.h"
#include "misc/CManualClock.h"

using D = CDiskFreeSpaceCheck;

// The seams the earlier subsystems left for the Space, driven against the
// real registry and real Spaces: the disk-space check, the application-data
// manager, the schedule commit trigger, the history and the database file.
class CSpaceSeamTest : public QObject
{
    Q_OBJECT

    CManualClock m_Clock { 1000000000 };
    CDBTestDatabase m_Database;
    QTemporaryDir m_Roots;
    CFakeCoreServices *m_Services = nullptr;
    CSpaceManager *m_Manager = nullptr;
    // One recorder serves all Spaces of a test, so the calls of two Spaces land in the same list.
    // Spaces are given its address, and as a member it still exists when cleanup() deletes the
    // manager.
    CRecordingScheduler m_Scheduler;
    // The volume reader looks these two up each time it is called, so a change made through
    // useFigures() counts from the next check on.
    qint64 m_Capacity = 0;
    qint64 m_Available = 0;

    // A started Space of this registration whose root is a real folder, its
    // tasks recorded.
    QSharedPointer<CSpace> makeSpace(const QString &name)
    {
        const QString root = m_Roots.path() + QLatin1Char('/') + name;
        // QVERIFY can't be used in a function that returns a value, so each failure here yields a
        // null pointer that the caller has to test. mkpath also succeeds on an existing folder,
        // which the data-driven test needs: it makes "Tasks" again for every row under the same
        // m_Roots.
        if (!QDir().mkpath(root))
            return {};
        // URL and key are stored encrypted under the user name of the services double, so
        // m_Services must exist before a Space is made.
        CUserDataCrypter crypter(m_Services->m_UserName);
        QByteArray url;
        QByteArray key;
        crypter.encrypt("https://host/s", url);
        crypter.encrypt("a2V5", key);
        CDBAPI api;
        quint32 id = 0;
        if (!api.insertSpace(id, 1, CSpace::P_ACTIVE, 0, CSpace::M_Normal, name, url,
                             QByteArray("GLOBAL") + name.toLatin1(), root, QString(), 10, key, 1, 0, QByteArray(), 0,
                             QDateTime::fromMSecsSinceEpoch(1000), 0))
            return {};
        // Taken from the registry instead of being constructed here: a singleton that looks the
        // Space up by ID then changes this very object.
        QSharedPointer<CSpace> space = m_Manager->getSpace(id, 0, __FILE__, __LINE__);
        if (space) {
            space->setStarted(true);
            space->setTaskScheduler(&m_Scheduler);
        }
        return space;
    }

    void useFigures(qint64 capacity, qint64 available)
    {
        m_Capacity = capacity;
        m_Available = available;
    }

    static int historyStatus(quint32 historyID)
    {
        return dbtest::scalar(QStringLiteral("SELECT Status FROM tbl_history WHERE ID = %1").arg(historyID)).toInt();
    }

    static quint32 insertOutgoing(quint32 spaceID)
    {
        quint32 historyID = 0;
        sHistory()->insertHistoryEvent(spaceID, History::H_GUI, 3, History::H_S_OUTGOING, 0, QByteArray(), "S",
                                       "alice", "/s", QString(), 0, 0, historyID, 0.0);
        return historyID;
    }

private slots:
    void initTestCase()
    {
        CClock::install(&m_Clock);
        QVERIFY(m_Roots.isValid());
        // The volume argument is ignored, so every volume reports the same figures and the Space's
        // volume and the data volume are full or fine together.
        sDiskFreeSpaceCheck()->setVolumeReader([this](CFSVolumeInfo &, qint64 *capacity, qint64 *available) {
            *capacity = m_Capacity;
            *available = m_Available;
            return true;
        });
    }

    void init()
    {
        QVERIFY(m_Database.create());
        // The switchboard call drops its result and is there to make the instance exist before the
        // manager is built.
        m_Services = new CFakeCoreServices;
        CSwitchBoard::instance();
        m_Manager = new CSpaceManager;
        m_Scheduler.m_Calls.clear();
    }

    void cleanup()
    {
        // The manager goes first, while the services still exist. The events left over are handled
        // last, so that they don't reach the Spaces or spies of the next test.
        delete m_Manager;
        m_Manager = nullptr;
        delete m_Services;
        m_Services = nullptr;
        QCoreApplication::processEvents();
    }

    void cleanupTestCase()
    {
        // Background tasks are stopped before the clock is taken away, and the clock must be taken
        // away because m_Clock dies with the fixture.
        sTaskManager()->stop();
        CClock::install(nullptr);
    }

    // One volume holds the Space and the data folder: a full volume sets
    // both flags through the registry, a fine one clears both.
    void diskChecksMarkRealSpaces()
    {
        QSharedPointer<CSpace> space = makeSpace("Disk");
        QVERIFY(space);
        QVERIFY(space->getSpaceVolumeInfo().isValid());
        QVERIFY(sAppDataManager()->getDataVolumeInfo().isValid());
        // Handles what making the Space has queued, so that the spy created next counts the
        // signals of the check alone.
        QCoreApplication::processEvents();
        QSignalSpy modified(CSwitchBoard::instance(), &CSwitchBoard::doSpaceModified);

        const QString unpurgeRows = QStringLiteral("SpaceID = %1").arg(space->getSpaceID());
        m_Scheduler.m_Calls.clear();

        // 9 MiB free of 4 GiB counts as full for both the Space and the data folder; further down,
        // 300 MiB free of the same 4 GiB clears both flags in a single check.
        useFigures(4 * D::GiB, 9 * D::MiB);
        QVERIFY(sDiskFreeSpaceCheck()->check(nullptr));
        QCOMPARE(space->getStatusFlags(), quint32(CSpace::SF_NoDiskFreeSpace | CSpace::SF_DataVolumeFull));
        QVERIFY(!space->isArchivingPossible());
        QVERIFY(!space->isDownloadPossible());
        // The signal may arrive through the event loop, so the test waits for it. Two flags were
        // set, hence at least two signals, and the first argument is the Space's ID.
        QTRY_VERIFY(modified.count() >= 2);
        QCOMPARE(modified.first().first().toUInt(), space->getSpaceID());
        // The reactions: archiving, purging and downloading stop.
        QStringList calls = m_Scheduler.texts();
        // The test looks for these entries and leaves the order open, as well as further calls
        // that the two flags may cause.
        for (const char *expected : { "cancel 2", "cancel 10", "cancel 8000", "cancel 80" })
            QVERIFY2(calls.contains(QLatin1String(expected)), qPrintable(calls.join(", ")));
        QCOMPARE(CDBTestDatabase::count("tbl_eventpurge_unpurge", unpurgeRows), 0);

        m_Scheduler.m_Calls.clear();
        useFigures(4 * D::GiB, 300 * D::MiB);
        QVERIFY(sDiskFreeSpaceCheck()->check(nullptr));
        QCOMPARE(space->getStatusFlags(), 0u);
        QVERIFY(space->isArchivingPossible());
        // The check must not leave a lock on the Space behind.
        QVERIFY(space->getLockCount() == 0);
        // They start again, and the whole Space is to be restored once.
        calls = m_Scheduler.texts();
        for (const char *expected : { "asap 2", "asap 10", "asap 8000", "asap 80" })
            QVERIFY2(calls.contains(QLatin1String(expected)), qPrintable(calls.join(", ")));
        QCOMPARE(CDBTestDatabase::count("tbl_eventpurge_unpurge", unpurgeRows), 1);
    }

    void dataVolumeFlagOnEverySpace()
    {
        QSharedPointer<CSpace> first = makeSpace("One");
        QSharedPointer<CSpace> second = makeSpace("Two");
        QVERIFY(first && second);
        // Called without a disk check, so the volume figures play no part: the manager has to find
        // both Spaces through the registry.
        sAppDataManager()->setDataVolumeFull();
        QCOMPARE(first->getStatusFlags(), quint32(CSpace::SF_DataVolumeFull));
        QCOMPARE(second->getStatusFlags(), quint32(CSpace::SF_DataVolumeFull));
        // The disk-space bit stays apart: clearing one leaves the other.
        QVERIFY(first->changeStatusFlagsLocked(CSpace::SF_NoDiskFreeSpace, true));
        sAppDataManager()->clearDataVolumeFull();
        QCOMPARE(first->getStatusFlags(), quint32(CSpace::SF_NoDiskFreeSpace));
        QCOMPARE(second->getStatusFlags(), 0u);
    }

    // The trigger keeps its own copies of the task bits and of the internal
    // scan type; each must reach the matching task of a real Space.
    void commitTriggerSchedulesTheMatchingTask_data()
    {
        QTest::addColumn<quint32>("bit");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("what");
        // Twelve task bits in two modes make 24 rows. The list is kept by hand, so a task bit
        // added to the trigger needs an entry here to be covered.
        const quint32 bits[] = { CTask::TT_Archiver,       CTask::TT_DelayedArchiver, CTask::TT_DelayedSynchronizer,
                                 CTask::TT_Downloader,     CTask::TT_MessageBuilder,  CTask::TT_PurgeUnpurge,
                                 CTask::TT_Scanner,        CTask::TT_StatisticsPoller, CTask::TT_Synchronizer,
                                 CTask::TT_TransferIn,     CTask::TT_TransferOut,     CTask::TT_TransferDelete };
        for (quint32 bit : bits) {
            QTest::addRow("0x%x asap", bit) << bit << int(CDBScheduleTaskCommitTrigger::M_Asap) << "asap";
            QTest::addRow("0x%x delayed", bit) << bit << int(CDBScheduleTaskCommitTrigger::M_Delayed) << "delay";
        }
    }

    void commitTriggerSchedulesTheMatchingTask()
    {
        QFETCH(quint32, bit);
        QFETCH(int, mode);
        QFETCH(QString, what);
        QSharedPointer<CSpace> space = makeSpace("Tasks");
        QVERIFY(space);
        m_Scheduler.m_Calls.clear();
        {
            // The guard has its own scope so that the transaction is over before the calls are
            // counted. Until commit() the trigger may only be pending, which the empty list
            // checks.
            CDBTransactionGuard transaction;
            QVERIFY(transaction.begin());
            QVERIFY(CDBCommitTrigger::addToTransaction(
                new CDBScheduleTaskCommitTrigger(bit, mode, space->getSpaceID(), 7000)));
            QVERIFY(m_Scheduler.m_Calls.isEmpty());
            QVERIFY(transaction.commit());
        }
        // Exactly one call: a bit that matched two tasks, or none, fails here. The 7000 ms handed
        // to the trigger must come through unchanged in delayed mode; for "asap" the argument is
        // not looked at.
        QCOMPARE(m_Scheduler.m_Calls.size(), 1);
        const CRecordingScheduler::Call call = m_Scheduler.m_Calls.first();
        QCOMPARE(call.bit, bit);
        QCOMPARE(call.what, what);
        if (mode == CDBScheduleTaskCommitTrigger::M_Delayed)
            QCOMPARE(call.arg, qint64(7000));
        // The scanner also needs to know what to scan, so in both modes the trigger has to leave
        // an internal scan job with the Space.
        if (bit == CTask::TT_Scanner)
            QCOMPARE(space->getNextScanJob(), CScanJob(CScanJob::ST_Internal));
    }

    // Called directly, as the server-status reaction does: the outgoing
    // records of that Space fail, once per 80 s of the clock, and no other
    // Space's records change.
    void historyFailsOutgoingRecordsOfADeletedSpace()
    {
        QVERIFY(sHistory()->initHistory());
        QSharedPointer<CSpace> gone = makeSpace("Gone");
        QSharedPointer<CSpace> kept = makeSpace("Kept");
        QVERIFY(gone && kept);
        const quint32 first = insertOutgoing(gone->getSpaceID());
        const quint32 other = insertOutgoing(kept->getSpaceID());
        QVERIFY(first && other);
        sHistory()->spaceDeleted(gone->getSpaceID());
        QCOMPARE(historyStatus(first), int(History::H_S_UPLOAD_FAILED));
        QCOMPARE(historyStatus(other), int(History::H_S_OUTGOING));

        // The first call has opened the gate at time 0. At 79999 ms the second record stays
        // outgoing, and one millisecond later, at 80000, the same call makes it fail.
        const quint32 second = insertOutgoing(gone->getSpaceID());
        m_Clock.advance(Space80sMinus1);
        sHistory()->spaceDeleted(gone->getSpaceID());
        QCOMPARE(historyStatus(second), int(History::H_S_OUTGOING));
        m_Clock.advance(1);
        sHistory()->spaceDeleted(gone->getSpaceID());
        QCOMPARE(historyStatus(second), int(History::H_S_UPLOAD_FAILED));
        QCOMPARE(historyStatus(other), int(History::H_S_OUTGOING));
        // An id the registry does not know changes nothing.
        sHistory()->spaceDeleted(4242);
    }

    // Whatever the umask, and however wide an existing file was left, the
    // database and its -wal and -shm files are owner-only once opened.
    void databaseFilesAreOwnerOnly()
    {
        // umask(0) sets the new mask and returns the old one. The mask belongs to the whole
        // process, and a failing QVERIFY returns early, so the destructor puts it back on every
        // way out.
        struct CUmask {
            const mode_t previous = ::umask(0);
            ~CUmask() { ::umask(previous); }
        } permissive;
        // init() has already created a database, but under the normal umask. Creating it again
        // here makes the files come into being while nothing is masked.
        QVERIFY(m_Database.create());
        const QString path = CDBConnection::current()->databaseName();
        // A write is needed for the -wal and -shm files to exist.
        QVERIFY(dbtest::exec(QStringLiteral("CREATE TABLE seam_probe (x INTEGER)")));
        const QStringList files { path, path + "-wal", path + "-shm" };
        const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        // Qt reports the rights of the current user next to those of the owner. A file of mode
        // 0600 therefore gives four bits, and taking away the two user bits leaves ownerOnly.
        const QFileDevice::Permissions userBits = QFileDevice::ReadUser | QFileDevice::WriteUser;
        for (const QString &file : files) {
            QVERIFY2(QFile::exists(file), qPrintable(file));
            QCOMPARE(QFile(file).permissions() & ~userBits, ownerOnly);
        }

        QVERIFY(CDataBase::instance()->shutDown());
        for (const QString &file : files) {
            // SQLite can remove -wal and -shm when the last connection closes, so just the files
            // still there are widened, to 0644. The restart has to narrow them again.
            if (QFile::exists(file))
                QVERIFY(QFile(file).setPermissions(ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        }
        QVERIFY(CDataBase::instance()->startUp());
        // Writes once more so that -wal and -shm are back in use; the umask is still 0 at this
        // point.
        QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO seam_probe VALUES (1)")));
        for (const QString &file : files) {
            if (QFile::exists(file))
                QCOMPARE(QFile(file).permissions() & ~userBits, ownerOnly);
        }
    }

private:
    // Derived from the Space's own gate, so the boundary test follows if the gate is changed.
    static const qint64 Space80sMinus1 = CSpace::StatusGateMSecs - 1;
};

ZQ_TEST_MAIN(CSpaceSeamTest)
#include "CSpaceSeamTest.moc"
