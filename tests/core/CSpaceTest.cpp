/*
 * Exercises CSpace objects against rows of a real test database: loading a row, writing single
 * fields back, the lock modes and a few small timing and naming rules. Most database cases follow
 * one path: insertSpace stores a row, load builds a fresh CSpace from it, a setter runs, and the
 * result is checked both in memory and in the table. QtTest runs init before each case and each
 * data row, so the database and the fake services must be set up there before insertSpace can
 * encrypt for the current user name. The lock cases use bare CSpace objects without a row. Two
 * pieces of global state, the failure countdown of the connection and the installed clock, are set
 * inside a case and put back by that same case.
 */
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <thread>

#include "../db/CDBTestDatabase.h"
#include "CFakeCoreServices.h"
#include "CSpaceTestSupport.h"
#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "core/CSpace.h"
#include "core/CSpaceHandle.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBFileFlag.h"
#include "db/CLocking.h"
#include "misc/CManualClock.h"

class CSpaceTest : public QObject
{
    Q_OBJECT

    CDBTestDatabase m_Database;
    // Exists from init to cleanup. insertSpace reads the user name from it, so a case that changes
    // the name must insert and load its rows first.
    CFakeCoreServices *m_Services = nullptr;

    // A tbl_space row with a readable URL and key unless given otherwise.
    quint32 insertSpace(quint32 phase = 5, const QString &root = QStringLiteral("/data/Work"))
    {
        CDBAPI api;
        quint32 id = 0;
        // The row keeps phase and options as separate arguments, while callers pass them packed in
        // one number: 0x10005 gives phase 5 from the low 16 bits and option 1 from the high ones.
        const bool ok = api.insertSpace(id, 1, phase & 0xFFFF, phase >> 16, 0, QStringLiteral("Original"),
                                        encryptFor(m_Services->m_UserName, "https://host/space"),
                                        "GLOBAL000000000000000000000001", root, QString(), 10,
                                        encryptFor(m_Services->m_UserName, "a2V5"), 1, 0, QByteArray(), 0,
                                        QDateTime::fromMSecsSinceEpoch(1000), 0);
        // 0 stands for a failed insert, which is why a case that needs nothing but the row can
        // pass the result straight to QVERIFY.
        return ok ? id : 0;
    }

    // Builds a new object on each call and bypasses the manager. A second load of the same id
    // therefore shows what reached the database, not what an earlier object holds in memory. A
    // failed query or a missing row gives a null pointer, so callers check it before use.
    QSharedPointer<CSpace> load(quint32 id)
    {
        QSharedPointer<CSpace> space(new CSpace(id));
        CDBAPI api;
        CDBQuery row = api.getSpace(id);
        if (!row.isActive() || !row.next())
            return QSharedPointer<CSpace>();
        space->loadFromRow(row);
        return space;
    }

private slots:
    void init()
    {
        QVERIFY(m_Database.create());
        m_Services = new CFakeCoreServices;
        // The result is dropped on purpose: the call is made for its effect, on the test thread,
        // before a case can start a worker that emits through the switch board.
        CSwitchBoard::instance();
    }

    void cleanup()
    {
        delete m_Services;
        m_Services = nullptr;
    }

    void phasePredicates()
    {
        // Phases missing here must count as gone: 4, 17 to 22 and everything from 27 up. The loop
        // runs to 101 so that values well above the highest listed phase are covered too.
        const QList<int> known = { 0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 23, 24, 25, 26 };
        for (int phase = 0; phase <= 101; ++phase)
            QCOMPARE(GONE_PHASE(phase), !known.contains(phase));
        QVERIFY(SERVER_USAGE_PHASE(13) && !SERVER_USAGE_PHASE(14) && SERVER_USAGE_PHASE(26));
        // Phase 4 is both gone, by the list above, and pre-active, so the predicates are not
        // mutually exclusive. Code that tests several of them depends on the order in which it
        // asks.
        QVERIFY(PRE_ACTIVE_PHASE(4) && PRE_ACTIVE_PHASE(24) && !PRE_ACTIVE_PHASE(5) && !PRE_ACTIVE_PHASE(23));
        QVERIFY(PATH_USAGE_PHASE(2) && !PATH_USAGE_PHASE(4));
    }

    void loadsRow_data()
    {
        QTest::addColumn<quint32>("phase");
        QTest::addColumn<QString>("root");
        QTest::addColumn<int>("pollSeconds");
        QTest::addColumn<int>("expectedPhase");
        QTest::addColumn<int>("expectedOptions");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<qint64>("expectedPoll");
        // The expected poll value is in another unit than the column and is no plain multiple of
        // it: 10 gives 100000, while 0 and 60 both give 300000. The name comes from the last part
        // of the root, here "Work".
        QTest::newRow("phase with option") << 0x10005u << "/data/Work" << 10 << 5 << 1 << "Work" << qint64(100000);
        // Without a root there is no last part to take, so the name falls back to the stored
        // original name.
        QTest::newRow("empty root, poll 0") << 5u << "" << 0 << 5 << 0 << "Original" << qint64(300000);
        QTest::newRow("bare drive, poll 60") << 16u << "D:" << 60 << 16 << 0 << "D:" << qint64(300000);
    }

    void loadsRow()
    {
        QFETCH(quint32, phase);
        QFETCH(QString, root);
        QFETCH(int, pollSeconds);
        const quint32 id = insertSpace(phase, root);
        // insertSpace always stores a poll value of 10 and no owner, so both are set directly in
        // the table. This has to happen before load, which reads them from the row.
        QVERIFY(dbtest::exec(QStringLiteral("UPDATE tbl_space SET PollInterval = %1, SpaceOwner = 7 WHERE ID = %2")
                                 .arg(pollSeconds)
                                 .arg(id)));
        QSharedPointer<CSpace> space = load(id);
        QVERIFY(space);
        QTEST(int(space->getPhase()), "expectedPhase");
        QTEST(int(space->getPhaseOptions()), "expectedOptions");
        QTEST(space->getName(), "expectedName");
        QTEST(space->getStatisticsPollInterval(), "expectedPoll");
        // A Space without creator takes its owner.
        QCOMPARE(space->getSpaceCreator(), 7u);
        // Only SpaceOwner was updated above, so a 7 in this column shows that loading also writes
        // the creator back to the row.
        QCOMPARE(spaceColumn(id, "SpaceCreator").toUInt(), 7u);
        QCOMPARE(space->getSpaceURLFullText(), QStringLiteral("https://host/space"));
        QCOMPARE(space->getSpaceKey(), QByteArray("key"));
        QCOMPARE(space->getStatusFlags(), 0u);
        QCOMPARE(space->getLockCount(), 0);
    }

    // In both columns a null QByteArray means "leave the stored value alone", while an empty but
    // non-null one is itself stored. The row "empty url" relies on that difference.
    void unreadableKeyLoadsWithFlag_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("dash key") << QByteArray() << QByteArray("-");
        QTest::newRow("empty url") << QByteArray("") << QByteArray();
        QTest::newRow("garbage key") << QByteArray() << QByteArray("not encrypted at all");
        QTest::newRow("other user's url") << encryptFor("mallory", "https://x") << QByteArray();
    }

    void unreadableKeyLoadsWithFlag()
    {
        QFETCH(QByteArray, url);
        QFETCH(QByteArray, key);
        const quint32 id = insertSpace();
        CDBAPI api;
        // isNull and not isEmpty: with isEmpty the row "empty url" would keep its readable URL and
        // the flag expected below would not be set.
        if (!url.isNull())
            QVERIFY(api.setSpaceFieldBytes(id, "URL", url));
        if (!key.isNull())
            QVERIFY(api.setSpaceFieldBytes(id, "SpaceKey", key));
        QSharedPointer<CSpace> space = load(id);
        QVERIFY(space);
        // An unreadable URL and an unreadable key raise the same single flag, and the comparison
        // is exact, so no other status bit may appear. The Space still loads and keeps its phase.
        QCOMPARE(space->getStatusFlags(), quint32(CSpace::SF_SpaceKeyUnreadable));
        QCOMPARE(space->getPhase(), CSpace::P_ACTIVE);
    }

    void rootQueryWithTwoRowsLeavesRootEntryZero()
    {
        const quint32 id = insertSpace();
        // Two rows with the same path and name make the root lookup ambiguous. The load must then
        // succeed with root entry 0 instead of picking one of them.
        for (int i = 0; i < 2; ++i)
            QVERIFY(dbtest::exec(
                QStringLiteral("INSERT INTO tbl_file (SpaceID, CreatorID, CreateTime, Flags, Path, Name) "
                               "VALUES (%1, 1, 0, 0, '', '/')").arg(id)));
        CAssertSpy asserts;
        QSharedPointer<CSpace> space = load(id);
        QVERIFY(space);
        QCOMPARE(space->getRootEntryID(), 0u);
        // The text is the asserted expression as written in the source of CSpace, so renaming a
        // variable there also means changing it here.
        QVERIFY(asserts.contains("spaceRoot.checkRows(CDBQuery::NoneOrSingle)"));
    }

    void setterFailureKeepsMemory_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("phase") << 0;
        QTest::newRow("mode") << 1;
        QTest::newRow("url") << 2;
        QTest::newRow("owner") << 3;
        QTest::newRow("transfer") << 4;
        QTest::newRow("join mode") << 5;
        QTest::newRow("backup root") << 6;
        QTest::newRow("log position") << 7;
        QTest::newRow("creator") << 8;
        QTest::newRow("creation time") << 9;
        QTest::newRow("local user") << 10;
        QTest::newRow("previous root") << 11;
    }

    // Runs one setter per data row with a database failure armed, then checks all the fields and
    // not just the one addressed. A setter that changes memory before its write has succeeded, or
    // that touches a neighbouring field, shows up here. The numbers in the data table must match
    // the case labels below.
    void setterFailureKeepsMemory()
    {
        QFETCH(int, which);
        const quint32 id = insertSpace();
        QSharedPointer<CSpace> space = load(id);
        QVERIFY(space);
        // Delivers events left over from loading before the spy exists, so that they cannot be
        // counted as signals of the setter.
        QCoreApplication::processEvents();
        QSignalSpy modified(CSwitchBoard::instance(), &CSwitchBoard::doSpaceModified);
        // Armed only after insert and load, which need a working database themselves.
        CDBConnection::current()->setFailureCountdown(1);
        // Starts as true so that a data row without a matching case fails at the check below
        // instead of passing unnoticed.
        bool result = true;
        switch (which) {
        case 0: result = space->setPhase(CSpace::P_ARCHIVED); break;
        case 1: result = space->setMode(CSpace::M_Meta); break;
        case 2: result = space->setSpaceURLInDB(QStringLiteral("https://other")); break;
        case 3: result = space->setSpaceOwner(9); break;
        case 4: result = space->setTransferEnabled(false); break;
        case 5: result = space->setJoinMode(CSpace::JM_DownloadNone); break;
        case 6: result = space->setBackupSpaceRoot(CPath("/backup")); break;
        case 7: result = space->setLogPosition(QStringLiteral("77"), true); break;
        case 8: result = space->setSpaceCreator(9); break;
        case 9: result = space->setCreationTime(QDateTime::fromMSecsSinceEpoch(5000, Qt::UTC)); break;
        case 10: result = space->setLocalUser(3, 4); break;
        case 11: result = space->setPreviousSpaceRoot(CPath("/previous")); break;
        }
        // Disarmed before the first check, because a failing QVERIFY or QCOMPARE returns at once
        // and would leave the countdown set for later statements.
        CDBConnection::current()->setFailureCountdown(0);
        QVERIFY(!result);
        QCOMPARE(space->getPhase(), CSpace::P_ACTIVE);
        QCOMPARE(space->getMode(), CSpace::M_Normal);
        QCOMPARE(space->getSpaceURLFullText(), QStringLiteral("https://host/space"));
        QCOMPARE(space->getSpaceOwner(), 0u);
        QVERIFY(space->isTransferEnabled());
        QCOMPARE(space->getJoinMode(), CSpace::JM_DownloadCurrentVersions);
        QVERIFY(space->getBackupSpaceRoot().isEmpty());
        QVERIFY(space->getLogPosition().isEmpty());
        QCOMPARE(space->getSpaceCreator(), 0u);
        QCOMPARE(space->getCreationTime().toMSecsSinceEpoch(), qint64(1000));
        QCOMPARE(space->getLocalUser(), 0u);
        QCOMPARE(space->getLocalDevice(), 0u);
        QVERIFY(space->getPreviousSpaceRoot().isEmpty());
        QCOMPARE(space->getLockCount(), 0);
        // The error path has to give back the database lock as well as the Space lock, or other
        // threads would wait for it from then on.
        QVERIFY(!CLocking::global().isOwnedByCurrentThread());
        // A signal queued by the failed setter would arrive only now, so the count is read after
        // the event loop has run.
        QCoreApplication::processEvents();
        QCOMPARE(modified.count(), 0);
    }

    void settersWriteThenEmit()
    {
        const quint32 id = insertSpace();
        QSharedPointer<CSpace> space = load(id);
        QCoreApplication::processEvents();
        QSignalSpy modified(CSwitchBoard::instance(), &CSwitchBoard::doSpaceModified);
        QVERIFY(space->setSpaceURLInDB(QStringLiteral("https://moved/space")));
        QVERIFY(space->setJoinMode(CSpace::JM_DownloadAllVersions));
        QVERIFY(space->setJoinMode(CSpace::JM_DownloadAllVersions));
        QVERIFY(space->setLocalUser(3, 4));
        // Four successful calls but two signals: a setter returning true does not imply that a
        // change was announced. The macro runs the event loop while it waits, which lets queued
        // signals arrive.
        QTRY_COMPARE(modified.count(), 2);
        QCOMPARE(modified.at(0).at(0).toUInt(), id);
        QSharedPointer<CSpace> reloaded = load(id);
        QCOMPARE(reloaded->getSpaceURLFullText(), QStringLiteral("https://moved/space"));
        QCOMPARE(reloaded->getJoinMode(), CSpace::JM_DownloadAllVersions);
        QCOMPARE(reloaded->getLocalUser(), 3u);
        QCOMPARE(reloaded->getLocalDevice(), 4u);
        // The column must hold the encrypted form, so the new host name may not appear in its
        // bytes.
        QVERIFY(!spaceColumn(id, "URL").toByteArray().contains("moved"));
    }

    void urlIsNotStoredForNobody()
    {
        // Encrypted for an empty user name, the URL would be unreadable at
        // the next start: the stored one stays.
        const quint32 id = insertSpace();
        QSharedPointer<CSpace> space = load(id);
        const QByteArray stored = spaceColumn(id, "URL").toByteArray();
        // Cleared only now, since both the insert and the load above need the name to encrypt and
        // decrypt.
        m_Services->m_UserName.clear();
        CRecordingLog log;
        log.start();
        QVERIFY(!space->setSpaceURLInDB(QStringLiteral("https://moved/space")));
        QVERIFY(log.contains(QStringLiteral("[Critical]")) && log.contains(QStringLiteral("unable to crypt server url")));
        // Memory and column must both keep the old URL; if only one changed, the Space would
        // differ after the next load.
        QCOMPARE(space->getSpaceURLFullText(), QStringLiteral("https://host/space"));
        QCOMPARE(spaceColumn(id, "URL").toByteArray(), stored);
    }

    void modifiedArrivesOnTheGuiThread()
    {
        QSharedPointer<CSpace> space = load(insertSpace());
        QCoreApplication::processEvents();
        // Serves as context of the connection: the lambda runs on this object's thread, and the
        // connection ends with it, so the lambda cannot touch the local list after the case has
        // returned.
        QObject receiver;
        QList<QThread *> threads;
        connect(CSwitchBoard::instance(), &CSwitchBoard::doSpaceModified, &receiver,
                [&threads](quint32) { threads << QThread::currentThread(); });
        // A QThread: its database connection goes when it finishes.
        QScopedPointer<QThread> worker(QThread::create([&space] { space->setJoinMode(CSpace::JM_DownloadNone); }));
        worker->start();
        // Blocks this thread without running its event loop. The setter must therefore finish
        // without help from the GUI thread, and the queued signal is delivered only by the waiting
        // comparison that follows.
        QVERIFY(worker->wait(60000));
        QTRY_COMPARE_WITH_TIMEOUT(threads.size(), 1, 10000);
        QCOMPARE(threads.first(), QCoreApplication::instance()->thread());
    }

    void phaseChanges()
    {
        const quint32 id = insertSpace(22);
        QSharedPointer<CSpace> space = load(id);
        // Taken after the load as the reference for "nothing written": a phase change stores a new
        // time, so an equal value means that the row was left alone.
        const double before = spaceColumn(id, "PhaseChangeTime").toDouble();
        m_Database.log().clear();

        // Unchanged phase 22: nothing written, but the history hears of the
        // deleted Space (it passed the Space's status gate).
        QSharedPointer<CFakeSpace> known = m_Services->add(id, QStringLiteral("Work"));
        QVERIFY(space->setPhaseAndOptions(CSpace::P_SERVER_GONE, CSpace::PF_None, false));
        QCOMPARE(spaceColumn(id, "PhaseChangeTime").toDouble(), before);
        // Asking the gate also closes it, so the first question normally gets true. False here
        // means that somebody asked before, which is the trace left by the history.
        QVERIFY(!known->isStatusGateOpen());
        // Clearing an option that is not set does nothing.
        QVERIFY(space->setPhaseAndOptions(CSpace::P_SERVER_GONE, CSpace::PF_MoveFilesFromBackupInFS, true));
        QCOMPARE(spaceColumn(id, "PhaseChangeTime").toDouble(), before);
        QVERIFY(!m_Database.log().contains("SET SPACE PHASE"));

        QVERIFY(space->setPhase(CSpace::P_ACTIVE));
        QCOMPARE(spaceColumn(id, "Phase").toUInt(), 5u);
        QVERIFY(m_Database.log().contains("SET SPACE PHASE"));
        QVERIFY(m_Database.log().contains("CSpace::Phase (P_ACTIVE), CSpace::PhaseOptions (PF_None)"));

        // The last argument selects the direction: false sets the option, true clears it. In the
        // column the option sits above the low 16 bits, so phase 5 becomes 0x10005 and then 5
        // again.
        QVERIFY(space->setPhaseAndOptions(CSpace::P_ACTIVE, CSpace::PF_MoveFilesFromBackupInFS, false));
        QCOMPARE(spaceColumn(id, "Phase").toUInt(), 0x10005u);
        QVERIFY(space->setPhaseAndOptions(CSpace::P_ACTIVE, CSpace::PF_MoveFilesFromBackupInFS, true));
        QCOMPARE(spaceColumn(id, "Phase").toUInt(), 5u);
    }

    void setModeOfflineAvailable()
    {
        const quint32 id = insertSpace();
        QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO tbl_file (SpaceID, CreatorID, CreateTime, Flags, Path, Name) "
                                            "VALUES (%1, 1, 0, 4, '/a', 'f')").arg(id)));
        CSpaceManager registry; // queues the downloads of the new mode
        QSharedPointer<CSpace> space = registry.getSpace(id, 0, __FILE__, __LINE__);
        QVERIFY(space->setMode(CSpace::M_PureMetaOfflineAvailable));
        QCOMPARE(space->getMode(), CSpace::M_PureMetaOfflineAvailable);
        QCOMPARE(spaceColumn(id, "Mode").toInt(), 3);
        // The same condition is counted before and after the failing call, so it also shows that
        // the flag on the file row was not taken away halfway.
        const QString flagged =
            QStringLiteral("SpaceID = %1 AND (Flags & %2) != 0").arg(id).arg(CDBFileFlag::OfflineAvailable);
        QCOMPARE(CDBTestDatabase::count("tbl_file", flagged), 1);

        // A failure inside the transaction keeps the old mode and every row.
        CDBConnection::current()->setFailureCountdown(2);
        QVERIFY(!space->setMode(CSpace::M_Normal));
        CDBConnection::current()->setFailureCountdown(0);
        QCOMPARE(space->getMode(), CSpace::M_PureMetaOfflineAvailable);
        QCOMPARE(spaceColumn(id, "Mode").toInt(), 3);
        QCOMPARE(CDBTestDatabase::count("tbl_file", flagged), 1);
        QVERIFY(!CLocking::global().isOwnedByCurrentThread());
    }

    // A value without a name is printed as its number, so an unknown phase in the database still
    // gives a usable log text: 22 has a name, 77 has none.
    void enumTextNamesOrNumbers()
    {
        QCOMPARE(CSpace::enumText("Phase", 22, false), QStringLiteral("CSpace::Phase (P_SERVER_GONE)"));
        QCOMPARE(CSpace::enumText("Phase", 77, false), QStringLiteral("CSpace::Phase (77)"));
        QCOMPARE(CSpace::enumText("PhaseOptions", 1, true),
                 QStringLiteral("CSpace::PhaseOptions (PF_MoveFilesFromBackupInFS)"));
    }

    void databaseFilesAreOwnerOnly()
    {
        // Written to first because SQLite creates the -wal and -shm files when a database in WAL
        // mode is used, and the loop requires all three to exist.
        QVERIFY(insertSpace());
        const QString path = CDBConnection::current()->databaseName();
        const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        for (const QString &file : QStringList { path, path + "-wal", path + "-shm" }) {
            QVERIFY2(QFile::exists(file), qPrintable(file));
            // On Unix, Qt reports the rights of the current user in addition to those of the
            // owner. Those extra bits are masked out, so what remains must be exactly owner read
            // and write, with nothing for group or others.
            QCOMPARE(QFile(file).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), ownerOnly);
        }
    }

    void storedPhaseTimeReadsTheClock()
    {
        CManualClock clock(1234567890000);
        CClock::install(&clock);
        const quint32 id = insertSpace();
        QSharedPointer<CSpace> space = load(id);
        QVERIFY(space->setPhase(CSpace::P_ARCHIVED));
        // The clock is a local object, so it is uninstalled before the case ends and before the
        // comparison, which may return early.
        CClock::install(nullptr);
        // The column is read as a double. 1234567890000 is far below 2 to the power of 53, so it
        // survives the conversion exactly and can be compared as an integer.
        QCOMPARE(qint64(spaceColumn(id, "PhaseChangeTime").toDouble()), qint64(1234567890000));
    }

    // ---- lock

    void mode3ThenReadReleasesDatabaseLast()
    {
        // Mode 3 takes the database lock together with the write lock on the Space. The nested
        // read raises the global level as well, from 1 to 2, so the first unlock brings it down to
        // 1 and both locks stay held until the second.
        CSpace space(1);
        space.lock(3, __FILE__, __LINE__);
        space.lock(1, __FILE__, __LINE__);
        QCOMPARE(space.getLockCount(), 2);
        QCOMPARE(space.getGlobalLevel(), 2);
        space.unlock();
        QVERIFY(CLocking::global().isOwnedByCurrentThread());
        QVERIFY(space.isWriteLockedByCurrentThread());
        space.unlock();
        QVERIFY(!space.isWriteLockedByCurrentThread());
        QVERIFY(!CLocking::global().isOwnedByCurrentThread());
    }

    // Here the outer lock leaves the database alone and only the inner one takes it: lock count 2,
    // global level 1. unlock gets no mode and has to work out from its own bookkeeping what to
    // release, so the first call frees the database and the Space stays write-locked until the
    // second.
    void mode2ThenMode3CountsOneGlobalLevel()
    {
        CSpace space(1);
        space.setPublished();
        CAssertSpy asserts;
        space.lock(2, "caller.cpp", 10);
        space.lock(3, "caller.cpp", 11);
        QCOMPARE(space.getLockCount(), 2);
        QCOMPARE(space.getGlobalLevel(), 1);
        // A published Space, and this thread held no database lock: flagged.
        QCOMPARE(asserts.count(), 1);
        QCOMPARE(space.getLockerFile(), QStringLiteral("caller.cpp"));
        QCOMPARE(space.getLockerLine(), 10);
        space.unlock();
        QVERIFY(!CLocking::global().isOwnedByCurrentThread());
        QVERIFY(space.isWriteLockedByCurrentThread());
        space.unlock();
        QVERIFY(!space.isWriteLockedByCurrentThread());
    }

    void ownerReadAndModeZero()
    {
        CSpace space(1);
        // Mode 0 takes nothing and is not counted, so it must not be paired with an unlock.
        space.lock(0, "zero.cpp", 1);
        QCOMPARE(space.getLockCount(), 0);
        QVERIFY(!space.isWriteLockedByCurrentThread());
        space.lock(2, "writer.cpp", 5);
        // The thread that holds the write lock may read again without blocking itself. The read is
        // counted and needs its own unlock, but the writer stays on record as locker, and with
        // mode 2 outside the global level remains 0.
        space.lock(1, "reader.cpp", 6);
        QCOMPARE(space.getLockCount(), 2);
        QCOMPARE(space.getLockerFile(), QStringLiteral("writer.cpp"));
        QCOMPARE(space.getGlobalLevel(), 0);
        space.unlock();
        space.unlock();
        QCOMPARE(space.getLockCount(), 0);
    }

    void writerWaitsForWriter()
    {
        CSpace space(1);
        space.lock(2, __FILE__, __LINE__);
        std::atomic<bool> acquired { false };
        std::thread other([&] {
            space.lock(2, __FILE__, __LINE__);
            acquired = true;
            space.unlock();
        });
        // Gives the other thread time to reach its lock call. Should it start late, the flag is
        // still false, so a slow machine cannot make this check fail.
        QTest::qWait(50);
        QVERIFY(!acquired);
        // Must come before join: the other thread is waiting for this lock, and joining first
        // would hang both.
        space.unlock();
        QTRY_VERIFY_WITH_TIMEOUT(acquired, 10000);
        other.join();
    }

    void handleUnlocksOnceWithLastCopy()
    {
        QSharedPointer<CSpace> space(new CSpace(1));
        space->lock(2, __FILE__, __LINE__);
        {
            // The handle takes over a lock that is already held and does not lock by itself.
            // Copies share that one lock, so the inner copy going away changes nothing and the
            // last handle unlocks. An additional unlock by hand would be one too many.
            CSpaceHandle first(space);
            {
                CSpaceHandle copy = first;
                QCOMPARE(copy->getSpaceID(), 1u);
            }
            QVERIFY(space->isWriteLockedByCurrentThread());
        }
        QVERIFY(!space->isWriteLockedByCurrentThread());
        QCOMPARE(space->getLockCount(), 0);
    }

    // ---- small rules

    void statusGateOpensOncePer80Seconds()
    {
        CManualClock clock(1000000);
        CClock::install(&clock);
        CSpace space(1);
        QVERIFY(space.isStatusGateOpen());
        QVERIFY(!space.isStatusGateOpen());
        // With the gate passed at 1000000, a question at 1079999 is still refused and one at
        // 1080000 succeeds. The refused questions in between do not restart the interval.
        clock.advance(79999);
        QVERIFY(!space.isStatusGateOpen());
        clock.advance(1);
        QVERIFY(space.isStatusGateOpen());
        CClock::install(nullptr);
    }

    void statisticsStaleness()
    {
        CManualClock clock(1000000);
        CClock::install(&clock);
        const quint32 id = insertSpace();
        QSharedPointer<CSpace> space = load(id);
        QVERIFY(space->isStatisticsStale());
        // The first text becomes the depot status and the last the disk space used. Both are also
        // written to the row, as the reload at the end shows.
        QVERIFY(space->setStatistics("1", "", "", "", "", "", "200"));
        QCOMPARE(space->getDepotDiskUsed(), qint64(200));
        QVERIFY(!space->isStatisticsStale());
        // Fresh at 1000000, stale at 1020001. A Space that has never received statistics counts as
        // stale from the start.
        clock.advance(20001);
        QVERIFY(space->isStatisticsStale());
        QSharedPointer<CSpace> reloaded = load(id);
        QCOMPARE(reloaded->getDepotDiskUsed(), qint64(200));
        QCOMPARE(reloaded->getDepotStatus(), 1);
        CClock::install(nullptr);
    }

    // The lengths sit on both sides of the limits: 30 and 32 characters are accepted, 29 and 33
    // refused. The row "separator" has a valid length of 32, so its slash alone must cause the
    // refusal.
    void transferPathsTakeOnlyGlobalIDs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("generator form") << "ABCDEFGHIJ0123456789ABCDEFGHIJ01" << true;
        QTest::newRow("lower case, 30") << "abcdefghij0123456789abcdefghij" << true;
        QTest::newRow("too short") << "ABCDEFGHIJ0123456789ABCDEFGHI" << false;
        QTest::newRow("too long") << "ABCDEFGHIJ0123456789ABCDEFGHIJ012" << false;
        QTest::newRow("parent step") << "../../../../../../../../etc/passwd" << false;
        QTest::newRow("separator") << "ABCDEFGHIJ0123456789/BCDEFGHIJ01" << false;
        QTest::newRow("empty") << "" << false;
    }

    void transferPathsTakeOnlyGlobalIDs()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        CSpace space(4);
        const CPath in = space.getTransferInPath(name);
        const CPath out = space.getTransferOutPath(name);
        // Refusal is reported as an empty path, so callers have to test for it before opening a
        // file. Both directions must apply the same rule.
        QCOMPARE(!in.isEmpty(), valid);
        QCOMPARE(!out.isEmpty(), valid);
        if (valid) {
            QCOMPARE(in.getLastElement(), name);
            // The Space id, 4 here, is a directory of its own in the path, which keeps the
            // transfers of different Spaces apart.
            QVERIFY(in.toString().contains(QStringLiteral("transferIn/4/")));
            QVERIFY(out.toString().contains(QStringLiteral("transferOut/4/")));
        }
    }
};

// The moc file is included after the class because Q_OBJECT is used inside a .cpp file, and the
// generated code needs the full class definition.
ZQ_TEST_MAIN(CSpaceTest)
#include "CSpaceTest.moc"
