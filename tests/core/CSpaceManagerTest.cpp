/*
 * Runs a CSpaceManager on a fresh database and checks what it hands out, what it stores and what
 * is left after a failure. Rows go straight into tbl_space; the manager learns of them when its
 * init loads them or when an id is first looked up. Lock mode 0 returns a Space without a lock,
 * while mode 2 returns it write-locked and leaves the unlocking to the caller. Several tests run
 * lookups, walks and removals on other threads to provoke races. Recorders and clocks are
 * installed through static calls, so a test that installs one sets it back to null before the
 * local object dies.
 */
#include <QSignalSpy>
#include <QtConcurrent>
#include <QtTest>
#include <QTemporaryDir>
#include <atomic>

#include "../db/CDBTestDatabase.h"
#include "CFakeCoreServices.h"
#include "CRecordingSyncServices.h"
#include "CTestEnvironment.h"
#include "core/CSpaceHandle.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceTaskSet.h"
#include "core/CSwitchBoard.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CLocking.h"
#include "db/CDBConnection.h"
#include "db/IScheduleTaskSpace.h"
#include "events/CEvent.h"
#include "misc/CManualClock.h"
#include "db/HistoryKinds.h"
#include "db/CDBTransactionGuard.h"
#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CTask.h"
#include "core/CTaskManager.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"

// Counts the Spaces the commit triggers look up; schedules nothing.
class CLookupRecorder : public IScheduleTaskSpaces
{
public:
    // Notes the id first and then answers null, so the caller finds no Space to work on.
    QSharedPointer<IScheduleTaskSpace> getSpace(quint32 spaceId) override
    {
        lookups.append(spaceId);
        return QSharedPointer<IScheduleTaskSpace>();
    }
    // Kept in call order with repeats, so a list holding one id proves that exactly one lookup
    // took place.
    QList<quint32> lookups;
};

class CSpaceManagerTest : public QObject
{
    Q_OBJECT

    CDBTestDatabase m_Database;
    // This object owns the fakes and the manager. The fakes are created before the manager and
    // deleted after it, so they outlive it.
    CFakeCoreServices *m_Services = nullptr;
    CRecordingSyncServices *m_Sync = nullptr;
    CSpaceManager *m_Manager = nullptr;
    // Not reset between tests, so each row inserted during the run gets a global id of its own:
    // GLOBAL1, GLOBAL2 and so on.
    int m_Counter = 0;
    // Enough threads for every lookup of a round to run at once.
    QThreadPool m_Pool;

    // Reads the stored row and not the Space in memory, so a test can check both sides after a
    // change. The column name becomes part of the statement text, so pass only literals.
    static QVariant spaceColumnOf(quint32 id, const char *column)
    {
        // The column is filled in before the id: "FileCount" and 3 give SELECT FileCount FROM
        // tbl_space WHERE ID = 3.
        return dbtest::scalar(QStringLiteral("SELECT %1 FROM tbl_space WHERE ID = %2").arg(QLatin1String(column)).arg(id));
    }

    // Writes only the row; a manager that has already run its init meets the new Space at the
    // first lookup of the returned id. The default phase 5 loads as P_ACTIVE, and 100 is the
    // deleted phase.
    quint32 insertSpace(quint32 registrationID, const QString &root, quint32 phase = 5, int mode = 0,
                        const QByteArray &plainURL = "https://host/s", const QByteArray &depot = QByteArray())
    {
        // URL and key are encrypted under the fake's user name, so m_Services must exist before a
        // row is inserted.
        CUserDataCrypter crypter(m_Services->m_UserName);
        QByteArray url;
        QByteArray key;
        crypter.encrypt(plainURL, url);
        crypter.encrypt("a2V5", key);
        CDBAPI api;
        quint32 id = 0;
        const QByteArray global = QByteArray("GLOBAL") + QByteArray::number(++m_Counter);
        api.insertSpace(id, registrationID, phase, 0, mode, QStringLiteral("Orig"), url, global, root, QString(), 10,
                        key, 1, 0, depot, 0, QDateTime::fromMSecsSinceEpoch(1000), 0);
        return id;
    }

    // Walks with mode 0, so no lock is taken and none has to be released. The ids come back in the
    // order of the walk, which lets callers compare order as well as content.
    static QList<quint32> visit(CSpaceIterator spaces)
    {
        QList<quint32> ids;
        QSharedPointer<CSpace> space;
        while (spaces.next(space, 0, __FILE__, __LINE__))
            ids.append(space->getSpaceID());
        return ids;
    }

private slots:
    // Qt Test runs this before every test function and again for every data row, so no row sees a
    // Space left by the one before.
    void init()
    {
        QVERIFY(m_Database.create());
        // Must not be less than the thread count in concurrentFirstLookupsBuildOneSpace: its jobs
        // block until all have started, and a job without a thread would never report.
        m_Pool.setMaxThreadCount(8);
        m_Services = new CFakeCoreServices;
        m_Sync = new CRecordingSyncServices;
        CSwitchBoard::instance();
        m_Manager = new CSpaceManager;
    }

    // Runs once, after the cleanup of the last test; the task manager keeps running between tests.
    void cleanupTestCase() { sTaskManager()->stop(); }

    // Deletes in the reverse order of init. A test may already have deleted the manager, which is
    // harmless as long as it set the pointer to null.
    void cleanup()
    {
        delete m_Manager;
        m_Manager = nullptr;
        delete m_Sync;
        m_Sync = nullptr;
        delete m_Services;
        m_Services = nullptr;
        // Delivers what is still queued now, before the next test sets up its signal spies and
        // starts counting.
        QCoreApplication::processEvents();
    }

    void installsAndRemovesItself()
    {
        // The manager's init has not run yet, so it is the construction alone that has displaced
        // the fake as the current ICoreSpaces.
        QVERIFY(ICoreSpaces::current() != m_Services);
        const quint32 id = insertSpace(1, "/data/A");
        m_Manager->init();
        QVERIFY(ICoreSpaces::current()->getSpace(id));
        QCOMPARE(ICoreSpaces::current()->getSpaceIDs(), QList<quint32>({ id }));
        // Both seams hand out the registry's own object, unlocked.
        QSharedPointer<IScheduleTaskSpace> scheduled = IScheduleTaskSpaces::current()->getSpace(id);
        QVERIFY(scheduled);
        // The interface pointer is cast down to CSpace before comparing, so both sides are
        // addresses of the same type.
        QCOMPARE(static_cast<CSpace *>(scheduled.data()), m_Manager->getSpace(id, 0, __FILE__, __LINE__).data());
        QVERIFY(!IScheduleTaskSpaces::current()->getSpace(id + 100));
        delete m_Manager;
        // Without this, cleanup would delete the manager a second time.
        m_Manager = nullptr;
        QVERIFY(ICoreSpaces::current() == nullptr);
        QVERIFY(IScheduleTaskSpaces::current() == nullptr);
    }

    // Rows of registration 2 are treated like rows that do not exist: the lookup answers null,
    // just as it does for id 0 and for an id without a row.
    void getSpaceOnlyOfThisRegistration()
    {
        const quint32 mine = insertSpace(1, "/data/Mine");
        const quint32 other = insertSpace(2, "/data/Other");
        m_Manager->init();
        QCOMPARE(m_Manager->getSpaceIDs(), QList<quint32>({ mine }));
        QVERIFY(!m_Manager->getSpace(0, 2, __FILE__, __LINE__));
        QVERIFY(!m_Manager->getSpace(other, 2, __FILE__, __LINE__));
        QVERIFY(!m_Manager->getSpace(9999, 1, __FILE__, __LINE__));

        // The file and line given here are recorded as the locker's place. The write lock now
        // belongs to this thread and has to be closed by it.
        QSharedPointer<CSpace> space = m_Manager->getSpace(mine, 2, "caller.cpp", 42);
        QVERIFY(space);
        QVERIFY(space->isWriteLockedByCurrentThread());
        QCOMPARE(space->getLockerFile(), QStringLiteral("caller.cpp"));
        QCOMPARE(space->getLockerLine(), 42);
        {
            // The handle takes over the level opened by getSpace and its copy shares it. The
            // braces end both, which must close that level exactly once: the count is 0
            // afterwards, not below.
            CSpaceHandle handle(space);
            CSpaceHandle copy = handle;
        }
        QVERIFY(!space->isWriteLockedByCurrentThread());
        QCOMPARE(space->getLockCount(), 0);
        // The registry hands out its own object.
        QCOMPARE(m_Manager->getSpace(mine, 0, __FILE__, __LINE__).data(), space.data());
    }

    // The manager's init is left out on purpose, so neither lookup finds the Space loaded. The two
    // calls may still run one after the other; the next test forces them to overlap.
    void concurrentFirstLookupsShareOneSpace()
    {
        const quint32 id = insertSpace(1, "/data/A");
        auto take = [this, id] { return m_Manager->getSpace(id, 0, __FILE__, __LINE__).data(); };
        QFuture<CSpace *> first = QtConcurrent::run(take);
        QFuture<CSpace *> second = QtConcurrent::run(take);
        QVERIFY(first.result());
        QCOMPARE(first.result(), second.result());
        QCOMPARE(m_Manager->getSpaceIDs().size(), 1);
    }

    // Many first lookups of one id at once build and load one object: the
    // others wait for it (a second object would reset the live Space's
    // run-time state and recover its package log again).
    void concurrentFirstLookupsBuildOneSpace()
    {
        const int threads = 8;
        const int rounds = 30;
        for (int round = 0; round < rounds; ++round) {
            // A new row for each round, because an id can be looked up for the first time only
            // once.
            const quint32 id = insertSpace(1, "/data/A");
            // The counter belongs to the class and not to the manager, so only the difference over
            // this round says anything.
            const quint64 builtBefore = CSpace::builtCount();
            // The two semaphores form a starting gate: each job reports on ready and then blocks
            // on go. Once all 8 have reported, 8 permits are released together and the lookups
            // begin as close to each other as possible.
            QSemaphore ready;
            QSemaphore go;
            QList<QFuture<CSpace *>> lookups;
            for (int i = 0; i < threads; ++i) {
                lookups << QtConcurrent::run(&m_Pool, [this, id, &ready, &go] {
                    ready.release();
                    go.acquire();
                    return m_Manager->getSpace(id, 0, __FILE__, __LINE__).data();
                });
            }
            QVERIFY(ready.tryAcquire(threads, 30000));
            go.release(threads);
            QSet<CSpace *> seen;
            for (QFuture<CSpace *> &lookup : lookups)
                seen.insert(lookup.result());
            // Eight equal pointers collapse to one entry. Eight nulls would do so too, hence the
            // check of the entry itself that follows.
            QCOMPARE(seen.size(), 1);
            QVERIFY(*seen.begin());
            // Catches an object that was built and then thrown away, which the returned pointers
            // would not show.
            QCOMPARE(CSpace::builtCount() - builtBefore, quint64(1));
        }
        // One Space per round has to remain registered, so 30 ids in the end.
        QCOMPARE(m_Manager->getSpaceIDs().size(), rounds);
    }

    // A Space loaded again (after a join, a phase change) stays findable by
    // its global id the whole time: the new object takes the old one's place.
    void reloadedSpaceIsNeverMissing()
    {
        const quint32 id = insertSpace(1, "/data/A");
        // This lookup loads the Space before the polling thread starts; otherwise the time before
        // the first load would count as misses.
        const QString globalID = QString::fromLatin1(m_Manager->getSpace(id, 0, __FILE__, __LINE__)->getGlobalID());
        std::atomic<bool> done { false };
        // Polls the global id without pause while the main thread reloads, and counts every failed
        // search instead of stopping at the first.
        QFuture<int> misses = QtConcurrent::run(&m_Pool, [this, &globalID, &done] {
            int missed = 0;
            quint32 found = 0;
            while (!done.load())
                missed += m_Manager->findSpaceIDByGlobalID(globalID, found) ? 0 : 1;
            return missed;
        });
        // Holding the old object keeps its memory in use, so a new Space cannot appear at the same
        // address and the comparison at the end stays meaningful.
        QSharedPointer<CSpace> before = m_Manager->getSpace(id, 0, __FILE__, __LINE__);
        for (int round = 0; round < 100; ++round)
            QVERIFY(m_Manager->reloadSpace(id));
        // Has to come before result(), which waits for the polling loop to end.
        done.store(true);
        QCOMPARE(misses.result(), 0);
        QVERIFY(m_Manager->getSpace(id, 0, __FILE__, __LINE__) != before);
        QCOMPARE(m_Manager->getSpaceIDs(), QList<quint32>({ id }));
        QVERIFY(m_Manager->getTaskSet(id));
    }

    // A row in phase 100 can be looked up but never joins the listed ids. The slot has room for
    // one Space, so loading the second displaces the first.
    void deletedRowGoesToTheSlot()
    {
        const quint32 first = insertSpace(1, "/data/A", 100);
        const quint32 second = insertSpace(1, "/data/B", 100);
        QVERIFY(m_Manager->getSpace(first, 0, __FILE__, __LINE__));
        QCOMPARE(m_Manager->getDeletedSpace()->getSpaceID(), first);
        QVERIFY(m_Manager->getSpace(second, 0, __FILE__, __LINE__));
        QCOMPARE(m_Manager->getDeletedSpace()->getSpaceID(), second);
        QVERIFY(m_Manager->getSpaceIDs().isEmpty());
    }

    // Asks the same questions about an ordinary Space, a meta Space with an empty root and the
    // unknown id 777, to pin down which answers mean "no" and which leave the caller's variable
    // alone.
    void perSpaceQuestions()
    {
        // init checks every root: Alpha's is there, so its scans may run.
        QTemporaryDir roots;
        QVERIFY(QDir(roots.path()).mkdir(QStringLiteral("Alpha")));
        const quint32 a = insertSpace(1, roots.path() + QStringLiteral("/Alpha"));
        const quint32 meta = insertSpace(1, "", 5, CSpace::M_Meta);
        m_Manager->init();
        // Three ids go in and two names come out, so a caller cannot match names to ids by
        // position.
        QCOMPARE(m_Manager->getSpaceFolderNames({ meta, 777, a }), QStringList({ QString(), "Alpha" }));
        QVERIFY(!m_Manager->spaceRootExists(meta));
        QVERIFY(!m_Manager->spaceRootExists(777));
        // Starts with a mode that neither Space has, so both comparisons prove that the call wrote
        // its result.
        CSpace::JoinMode join = CSpace::JM_DownloadAllVersions;
        QVERIFY(m_Manager->getDownloadMode(meta, join));
        QCOMPARE(join, CSpace::JM_DownloadNone);
        QVERIFY(m_Manager->getDownloadMode(a, join));
        QCOMPARE(join, CSpace::JM_DownloadCurrentVersions);
        QVERIFY(!m_Manager->getDownloadMode(777, join));
        // Starts as true, so the false checked below must come from the call.
        bool found = true;
        QCOMPARE(m_Manager->getSpaceName(777, &found), QString());
        QVERIFY(!found);
        QCOMPARE(m_Manager->getSpaceName(meta, &found), QStringLiteral("Orig"));
        // Switching transfers off for an unknown id counts as success.
        QVERIFY(m_Manager->setTransferEnabled(false, 777));
        QSharedPointer<CSpace> alpha = m_Manager->getSpace(a, 0, __FILE__, __LINE__);
        // The Space's own scanner would take the job before it is looked at.
        if (QSharedPointer<CSpaceTaskSet> tasks = m_Manager->getTaskSet(a))
            tasks->withdrawAll();
        alpha->setStarted(true);
        m_Manager->requestScan(a, CScanJob::ST_FSChange);
        QCOMPARE(alpha->getNextScanJob().getType(), CScanJob::ST_FSChange);
        // Asking for a scan of an unknown id must pass without effect; the set of active Spaces is
        // unchanged after it.
        m_Manager->requestScan(777, CScanJob::ST_FSChange);
        QCOMPARE(m_Manager->getActiveSpaceIDs(), QList<quint32>({ a, meta }));
    }

    // The iterator fixes its ids when it is created but fetches each Space only when it gets
    // there. With a, b and c in the snapshot, d added and b gone, the walk yields a and c.
    void iteratorWalksASnapshot()
    {
        const quint32 a = insertSpace(1, "/data/A");
        const quint32 b = insertSpace(1, "/data/B");
        const quint32 c = insertSpace(1, "/data/C");
        m_Manager->init();
        CSpaceIterator spaces = m_Manager->getSpaceIterator();
        // Added after the snapshot: not visited; gone meanwhile: skipped.
        const quint32 later = insertSpace(1, "/data/D");
        QVERIFY(m_Manager->getSpace(later, 0, __FILE__, __LINE__));
        // The row goes before the registry entry: a lookup loads an unknown id from its row, so a
        // remaining row could bring b back.
        QVERIFY(dbtest::exec(QStringLiteral("DELETE FROM tbl_space WHERE ID = %1").arg(b)));
        m_Manager->forgetSpace(b);

        QSharedPointer<CSpace> space;
        // Each step returns the Space locked for this thread under the caller's file and line. The
        // iterator does not release it, so the loop body must.
        QVERIFY(spaces.next(space, 2, "walker.cpp", 7));
        QCOMPARE(space->getSpaceID(), a);
        QVERIFY(space->isWriteLockedByCurrentThread());
        QCOMPARE(space->getLockerFile(), QStringLiteral("walker.cpp"));
        space->unlock();
        QVERIFY(spaces.next(space, 2, __FILE__, __LINE__));
        QCOMPARE(space->getSpaceID(), c);
        space->unlock();
        // At the end the pointer is cleared as well, so no caller keeps the last Space by
        // accident, and asking again stays false.
        QVERIFY(!spaces.next(space, 2, __FILE__, __LINE__));
        QVERIFY(!space);
        QVERIFY(!spaces.next(space, 2, __FILE__, __LINE__));
        QCOMPARE(m_Manager->getFirstSpaceID(), a);
    }

    // One thread takes a write lock on Space after Space while another removes them all. Both must
    // finish, and no removed Space may turn up in a later walk.
    void iterationMeetsConcurrentRemoval()
    {
        QList<quint32> ids;
        for (int i = 0; i < 8; ++i)
            ids << insertSpace(1, QStringLiteral("/data/S%1").arg(i));
        m_Manager->init();
        std::atomic<bool> removing { true };
        QFuture<int> walker = QtConcurrent::run([this, &removing] {
            int visits = 0;
            // Takes a new snapshot for each pass until the flag drops. Every Space is unlocked
            // before the next is requested, so this thread holds at most one at a time.
            while (removing.load()) {
                CSpaceIterator spaces = m_Manager->getSpaceIterator();
                QSharedPointer<CSpace> space;
                while (spaces.next(space, 2, __FILE__, __LINE__)) {
                    ++visits;
                    space->unlock();
                }
            }
            return visits;
        });
        QFuture<bool> remover = QtConcurrent::run([this, ids] {
            bool all = true;
            // The call stands to the left of &&, so one failed removal does not cut short the
            // others and the result still reports it.
            for (quint32 id : ids)
                all = m_Manager->removeSpace(id, false, false, false) && all;
            return all;
        });
        // A lock-order inversion must fail the run, not hang it.
        QDeadlineTimer deadline(60000);
        // Waits in small steps that keep the main thread's event loop running, instead of blocking
        // in the future.
        while (!remover.isFinished() && !deadline.hasExpired())
            QTest::qWait(20);
        if (!remover.isFinished())
            qFatal("removal did not end: lock-order inversion between iteration and removal");
        // Lowered only after the remover has ended, so the walker covers the whole removal; from
        // here on its loop can finish.
        removing.store(false);
        walker.waitForFinished();
        QVERIFY(remover.result());
        QVERIFY(m_Manager->getSpaceIDs().isEmpty());
        QVERIFY(visit(m_Manager->getSpaceIterator()).isEmpty());
        // The slot holds a single deleted Space, so at most one of these eight lookups is answered
        // from it; the others have to find the phase in the row.
        for (quint32 id : ids)
            QCOMPARE(m_Manager->getSpace(id, 0, __FILE__, __LINE__)->getPhase(), CSpace::P_DELETED);
    }

    // Spaces a and c share URL and depot. The row without a depot and the row of registration 2
    // are decoys that must not show up in the results.
    void searchesByURLAndGlobalIDs()
    {
        const quint32 a = insertSpace(1, "/data/A", 5, 0, "https://one/x", "DEPOT1");
        const quint32 b = insertSpace(1, "/data/B", 5, 0, "https://two/x", "DEPOT2");
        const quint32 c = insertSpace(1, "/data/C", 5, 0, "https://one/x", "DEPOT1");
        insertSpace(1, "/data/NoDepot", 5, 0, "https://three/x");
        insertSpace(2, "/data/Other", 5, 0, "https://one/x", "DEPOT1");
        m_Manager->init();
        QCOMPARE(visit(m_Manager->getSpaceIteratorForURL("https://one/x")), QList<quint32>({ a, c }));
        QVERIFY(visit(m_Manager->getSpaceIteratorForURL("https://one/")).isEmpty());
        // Searching must not leave a lock behind, neither on the Spaces that matched nor on those
        // passed over.
        for (quint32 id : { a, b, c })
            QCOMPARE(m_Manager->getSpace(id, 0, __FILE__, __LINE__)->getLockCount(), 0);
        // Logical schemes: the comparison is on the logical protocol form.
        const quint32 host = insertSpace(1, "/data/H", 5, 0, "zq2s://12345:pw@h:4000/space");
        CTransferUrl url;
        // The row was added after init, so this lookup is what brings the Space into the registry.
        QVERIFY(m_Manager->getSpaceURL(host, url));
        QCOMPARE(visit(m_Manager->getSpaceIteratorForURL("zq2s://12345:pw@h:4000/space")), QList<quint32>({ host }));
        QCOMPARE(url.getType(), CTransferUrl::eZQ2);
        QCOMPARE(url.getHost(), QStringLiteral("h"));
        // The user number is the part of the URL before the password, here 12345; a URL without a
        // user part gives 0.
        QCOMPARE(m_Manager->getSpace(host, 0, __FILE__, __LINE__)->getSpaceURLUserNumber(), quint64(12345));
        QCOMPARE(m_Manager->getSpace(a, 0, __FILE__, __LINE__)->getSpaceURLUserNumber(), quint64(0));
        QVERIFY(!m_Manager->getSpaceURL(999, url));
        // A failed lookup leaves the caller's URL as it was, so the host is still the one read
        // before.
        QCOMPARE(url.getHost(), QStringLiteral("h"));
        for (quint32 id : { a, b, c, host })
            QCOMPARE(m_Manager->getSpace(id, 0, __FILE__, __LINE__)->getLockCount(), 0);

        const QString globalB = QString::fromLatin1(m_Manager->getSpace(b, 0, __FILE__, __LINE__)->getGlobalID());
        QCOMPARE(m_Manager->getSpaceIDByGlobalID(globalB), b);
        // Global ids are compared with regard to case, and 0 is the answer for "none".
        QCOMPARE(m_Manager->getSpaceIDByGlobalID(globalB.toLower()), 0u);
        quint32 found = 0;
        QVERIFY(m_Manager->findSpaceIDByGlobalID(globalB, found));
        QCOMPARE(found, b);
        // Any value other than a real result will do: the failed search must return false and
        // leave the 77 in place.
        found = 77;
        QVERIFY(!m_Manager->findSpaceIDByGlobalID("NOSUCHGLOBALID", found));
        QCOMPARE(found, 77u);
        QCOMPARE(m_Manager->getSpaceIDsByDepotGlobalID("DEPOT1"), QList<quint32>({ a, c }));
        QVERIFY(m_Manager->getSpaceIDsByDepotGlobalID("DEPOT9").isEmpty());
        // Spaces without a server id are not "the Spaces of the empty id".
        QVERIFY(m_Manager->getSpaceIDsByDepotGlobalID(QString()).isEmpty());
        QCOMPARE(m_Manager->getSpaceIDByGlobalID(QString()), 0u);
    }

    void updateAllSpaceTasksVisitsEverySpace()
    {
        const quint32 a = insertSpace(1, "/data/A");
        const quint32 b = insertSpace(1, "/data/B");
        m_Manager->init();
        CRecordingScheduler first;
        CRecordingScheduler second;
        // Each Space gets a recorder of its own, so a Space visited twice and one left out cannot
        // cancel each other in a shared count.
        for (auto pair : { qMakePair(a, &first), qMakePair(b, &second) }) {
            QSharedPointer<CSpace> space = m_Manager->getSpace(pair.first, 0, __FILE__, __LINE__);
            space->setTaskScheduler(pair.second);
            space->setStarted(true);
        }
        m_Manager->updateAllSpaceTasks();
        QCOMPARE(first.count(CTask::TT_MessageBuilder), 1);
        QCOMPARE(second.count(CTask::TT_MessageBuilder), 1);
        // The recorders are locals, while the Spaces live until cleanup deletes the manager.
        // Detaching them here keeps the Spaces from holding pointers to dead objects.
        for (quint32 id : { a, b })
            m_Manager->getSpace(id, 0, __FILE__, __LINE__)->setTaskScheduler(nullptr);
    }

    void performBackupFollowsTheSetting_data()
    {
        QTest::addColumn<int>("setting");
        QTest::addColumn<bool>("requested");
        QTest::newRow("off") << 0 << false;
        QTest::newRow("on") << 1 << true;
    }

    void performBackupFollowsTheSetting()
    {
        QFETCH(int, setting);
        QVERIFY(sSettings()->setSetting(SettingID::PerformBackup, setting));
        // Drops whatever setup and the changed setting have logged, so only performBackup itself
        // can produce the line looked for.
        m_Database.log().clear();
        m_Manager->performBackup();
        QTEST(m_Database.log().contains("Account backup requested"), "requested");
    }

    // Removal keeps the row and moves it to phase 100. The Space leaves the list and the
    // iteration, and one signal is sent, which arrives through the event loop.
    void removeSpaceForGood()
    {
        const quint32 id = insertSpace(1, "/data/A");
        m_Manager->init();
        QSignalSpy deleted(CSwitchBoard::instance(), &CSwitchBoard::doSpaceDeleted);
        // Keeps the object alive past the removal, so its path buffer can still be examined
        // afterwards.
        QSharedPointer<CSpace> space = m_Manager->getSpace(id, 0, __FILE__, __LINE__);
        space->setStarted(true);
        QVERIFY(space->addChangedPaths({ CPath("a.txt") }));
        QVERIFY(m_Manager->removeSpace(id, false, false, true));
        // What the Space collected while running is gone with it.
        QVERIFY(!space->hasChangedPaths());
        QVERIFY(!m_Manager->getSpaceIDs().contains(id));
        QSharedPointer<CSpace> slot = m_Manager->getDeletedSpace();
        QVERIFY(slot);
        QCOMPARE(slot->getPhase(), CSpace::P_DELETED);
        // Still reachable by id, through the slot only.
        QCOMPARE(m_Manager->getSpace(id, 0, __FILE__, __LINE__).data(), slot.data());
        QVERIFY(!visit(m_Manager->getSpaceIterator()).contains(id));
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT Phase FROM tbl_space WHERE ID = %1").arg(id)).toUInt(), 100u);
        QTRY_COMPARE(deleted.count(), 1);
        // An id that does not exist counts as removed, but no signal may be sent for it. The
        // events are processed before counting, as a queued signal would otherwise go unnoticed.
        QVERIFY(m_Manager->removeSpace(4242, false, false, true));
        QCoreApplication::processEvents();
        QCOMPARE(deleted.count(), 1);
    }

    // The registry starts what the sync layer keeps for each Space it loads,
    // in this order, and clears it with the Space.
    void loadAndRemoveReachTheSyncState()
    {
        const quint32 id = insertSpace(1, "/data/A");
        m_Manager->init();
        const QString n = QString::number(id);
        QCOMPARE(m_Sync->calls(), QStringList({ QStringLiteral("startVersionCache ") + n,
                                                QStringLiteral("resetLoading ") + n,
                                                QStringLiteral("removeStaleRestores ") + n }));
        QVERIFY(m_Manager->removeSpace(id, false, false, true));
        // Skips the three calls made while loading, which leaves only those made by the removal.
        const QStringList removal = m_Sync->calls().mid(3);
        const int reset = removal.indexOf(QStringLiteral("resetPublished ") + n);
        QVERIFY2(reset >= 0, qPrintable(removal.join(QLatin1Char(','))));
        // Also fails when the call is missing: indexOf then gives -1, which cannot be greater than
        // reset.
        QVERIFY(removal.indexOf(QStringLiteral("clearFileCache ") + n) > reset);
    }

    // Each row names a statement to fail at a different stage of the removal. Only the first row
    // archives, since it is aimed at the counting of files.
    void failedRemovalKeepsTheSpace_data()
    {
        QTest::addColumn<bool>("archive");
        QTest::addColumn<QString>("statement");
        QTest::newRow("counting") << true << QStringLiteral("SELECT COUNT(ID) FROM tbl_file");
        QTest::newRow("deleting rows") << false << QStringLiteral("DELETE FROM");
        QTest::newRow("storing the phase") << false << QStringLiteral("UPDATE tbl_space SET Phase = ?, PhaseChangeTime");
    }

    // A removal that fails at any of these stages must look as if it had never been tried: the
    // Space stays listed and active, the slot stays empty and no signal is sent.
    void failedRemovalKeepsTheSpace()
    {
        QFETCH(bool, archive);
        QFETCH(QString, statement);
        const quint32 id = insertSpace(1, "/data/A");
        m_Manager->init();
        QSignalSpy deleted(CSwitchBoard::instance(), &CSwitchBoard::doSpaceDeleted);
        // Set after init, so loading the Space is not disturbed.
        CDBConnection::current()->faultInjection().failExecution(statement);
        QVERIFY(!m_Manager->removeSpace(id, archive, false, false));
        // Lifted before the checks, which may need the database themselves.
        CDBConnection::current()->faultInjection().clear();
        QVERIFY(m_Manager->getSpaceIDs().contains(id));
        QVERIFY(!m_Manager->getDeletedSpace());
        QCOMPARE(m_Manager->getSpace(id, 0, __FILE__, __LINE__)->getPhase(), CSpace::P_ACTIVE);
        QCoreApplication::processEvents();
        QCOMPARE(deleted.count(), 0);
    }

    void removeSpaceArchives_data()
    {
        QTest::addColumn<bool>("recover");
        QTest::addColumn<int>("phase");
        QTest::newRow("archive") << false << int(CSpace::P_ARCHIVED);
        QTest::newRow("recover") << true << int(CSpace::P_INIT_RECOVER);
    }

    // Archiving keeps the Space listed but cuts its members down to the creator and the local
    // user. The recover flag changes only the phase expected at the end.
    void removeSpaceArchives()
    {
        QFETCH(bool, recover);
        const quint32 id = insertSpace(1, "/data/A");
        CDBAPI api;
        QList<quint32> members;
        for (int i = 1; i <= 3; ++i) {
            quint32 address = 0;
            QVERIFY(api.insertAddress(1, QStringLiteral("member%1").arg(i), QString(), QString(), 0, address));
            quint32 member = 0;
            QVERIFY(api.insertUser(0, id, address, QDateTime::fromMSecsSinceEpoch(1000), 7, member));
            members << member;
        }
        // The first member becomes the creator and the third the local user, so the second is the
        // one to be dropped. With ids 1, 2 and 3 the rows left are "1,2,3" less the 2, that is
        // "1,3".
        QVERIFY(dbtest::exec(QStringLiteral("UPDATE tbl_space SET SpaceCreator = %1, LocalUser = %2 WHERE ID = %3")
                                 .arg(members[0])
                                 .arg(members[2])
                                 .arg(id)));
        // The device belongs to the member about to be dropped, so it must vanish from the lookup
        // in memory too.
        quint32 device = 0;
        QVERIFY(api.insertDevice(members[1], QStringLiteral("DEVICE-GONE"), 0, 0, QDateTime::fromMSecsSinceEpoch(1000), 1,
                                 QStringLiteral("pc"), QStringLiteral("Linux"), device));
        // A count from an earlier archive that no longer holds.
        QVERIFY(dbtest::exec(QStringLiteral("UPDATE tbl_space SET FileCount = 42, FileSystemSize = 4200 WHERE ID = %1").arg(id)));
        m_Manager->init();
        QVERIFY(m_Manager->removeSpace(id, true, recover, false));
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT GROUP_CONCAT(ID) FROM (SELECT ID FROM tbl_user WHERE "
                                               "UserSpaceID = %1 ORDER BY ID)").arg(id)).toString(),
                 QStringLiteral("%1,%2").arg(members[0]).arg(members[2]));
        // Memory follows the rows: two members, and the removed member's
        // device no longer names anyone.
        QSharedPointer<CSpace> space = m_Manager->getSpace(id, 0, __FILE__, __LINE__);
        QCOMPARE(space->getUsers().keys(), QList<quint32>({ members[0], members[2] }));
        quint32 userID = 0;
        quint32 deviceID = 0;
        QVERIFY(!space->findDeviceMember(QStringLiteral("DEVICE-GONE"), userID, deviceID));
        // The archived Space keeps the count and size made as it closed.
        QCOMPARE(space->getFileCount(), 0);
        QCOMPARE(space->getFileSystemSize(), 0);
        // No file rows were inserted, so a new count gives 0 and replaces the 42 and 4200 set
        // above, in the row as well as in memory.
        QCOMPARE(spaceColumnOf(id, "FileCount").toInt(), 0);
        QCOMPARE(spaceColumnOf(id, "FileSystemSize").toLongLong(), 0LL);
        QVERIFY(m_Manager->getSpaceIDs().contains(id));
        // Starts with a phase that neither data row expects, so the call must have written it.
        CSpace::Phase phase = CSpace::P_ACTIVE;
        QVERIFY(m_Manager->getPhase(id, phase));
        QTEST(int(phase), "phase");
        QVERIFY(!m_Manager->getDeletedSpace());
    }

    // Row and history have to agree at each step: both empty after a refused or rolled back call,
    // both filled after the first one that lasts, and unchanged by a repeat.
    void addDownloadQueuesOnce()
    {
        const quint32 id = insertSpace(1, "/data/A");
        const QByteArray resource("RESOURCE0000000000000000000001");
        const QString rows = QStringLiteral("SpaceID = %1").arg(id);
        {
            // An empty resource raises one assert and stores nothing, yet the call returns true,
            // so the result alone does not tell that a download was queued.
            CAssertSpy asserts;
            QVERIFY(m_Manager->addDownload(QByteArray(), true, id));
            QCOMPARE(asserts.count(), 1);
        }
        QCOMPARE(CDBTestDatabase::count("tbl_transferload", rows), 0);

        // Rolled back: the history does not learn of it, the next call queues it.
        {
            // No commit follows, so leaving the block rolls the insert back.
            CDBTransactionGuard transaction;
            QVERIFY(transaction.begin());
            QVERIFY(m_Manager->addDownload(resource, false, id));
        }
        QCOMPARE(CDBTestDatabase::count("tbl_transferload", rows), 0);
        QVERIFY(!sHistory()->isDownloadQueued(resource));

        QVERIFY(m_Manager->addDownload(resource, false, id));
        QCOMPARE(CDBTestDatabase::count("tbl_transferload", rows), 1);
        QVERIFY(sHistory()->isDownloadQueued(resource));
        // Asking again for a queued resource succeeds without adding a second row.
        QVERIFY(m_Manager->addDownload(resource, false, id));
        QCOMPARE(CDBTestDatabase::count("tbl_transferload", rows), 1);
    }

    // Two events for one Space inside one outer transaction must lead to a single lookup, made
    // only when the outer commit goes through.
    void eventsOutShareOneSchedule()
    {
        const quint32 id = insertSpace(1, "/data/A");
        QSharedPointer<CSpace> space = m_Manager->getSpace(id, 0, __FILE__, __LINE__);
        CLookupRecorder recorder;
        // Takes the place of the manager behind this seam, so the lookups made at commit end up in
        // the list.
        IScheduleTaskSpaces::install(&recorder);
        CAssertSpy noSpaceBehindTheRecorder;
        {
            // insertEventOut runs inside this transaction, which is why the recorder must still be
            // empty after both calls.
            CDBTransactionGuard outer;
            QVERIFY(outer.begin());
            CEvent first(CEvent::ET_NewFileVersion);
            first.header.setCreator(1);
            first.setString(CEvent::AK_FileName, "a.txt");
            CEvent empty(CEvent::ET_NewFileVersion);
            empty.header.setCreator(1);
            QVERIFY(m_Manager->insertEventOut(first, *space, 0, 0, 0, QString(), QString()));
            QVERIFY(m_Manager->insertEventOut(empty, *space, 0, 0, 0, QString(), QString()));
            QVERIFY(recorder.lookups.isEmpty());
            QVERIFY(outer.commit());
        }
        QCOMPARE(recorder.lookups, QList<quint32>({ id }));
        const QString rows = QStringLiteral("SpaceID = %1").arg(id);
        QCOMPARE(CDBTestDatabase::count("tbl_eventout", rows), 2);
        // The event without a file name has to be stored with its content too, not as NULL.
        QCOMPARE(CDBTestDatabase::count("tbl_eventout", rows + " AND Event IS NOT NULL"), 2);
        // With two rows this holds only if their ids differ; with a single row MIN equals MAX and
        // the check fails.
        QVERIFY(dbtest::scalar(QStringLiteral("SELECT MIN(ID) < MAX(ID) FROM tbl_eventout")).toBool());
        QCOMPARE(CDBTestDatabase::count("tbl_history", rows), 2);
        // The recorder is a local, so it must be uninstalled before it goes out of scope.
        IScheduleTaskSpaces::install(nullptr);
    }

    void eventOutFailureKeepsNothing_data()
    {
        QTest::addColumn<int>("countdown");
        for (int step = 1; step <= 4; ++step)
            QTest::newRow(qPrintable(QStringLiteral("execution %1").arg(step))) << step;
    }

    // Lets one database execution fail, the first to the fourth depending on the row, and demands
    // that event and history are stored together or not at all.
    void eventOutFailureKeepsNothing()
    {
        QFETCH(int, countdown);
        const quint32 id = insertSpace(1, "/data/A");
        QSharedPointer<CSpace> space = m_Manager->getSpace(id, 0, __FILE__, __LINE__);
        CLookupRecorder recorder;
        IScheduleTaskSpaces::install(&recorder);
        CAssertSpy noSpaceBehindTheRecorder;
        CEvent event(CEvent::ET_NewFileVersion);
        event.header.setCreator(1);
        CDBConnection::current()->setFailureCountdown(countdown);
        const bool result = m_Manager->insertEventOut(event, *space, 0, 0, 0, QString(), QString());
        // Zero switches the countdown off, so the counting below cannot be hit by it.
        CDBConnection::current()->setFailureCountdown(0);
        const int stored = CDBTestDatabase::count("tbl_eventout") + CDBTestDatabase::count("tbl_history");
        // Whichever step failed: all or nothing, and the result tells which.
        QCOMPARE(stored, result ? 2 : 0);
        // The lookup belongs to the commit: one when the rows were stored, none when they were
        // rolled back.
        QCOMPARE(recorder.lookups.size(), result ? 1 : 0);
        IScheduleTaskSpaces::install(nullptr);
    }

    // Entering P_SERVER_GONE moves outgoing history records from status 120 to 170, but repeated
    // calls do so only once per time gate of 80000 on the clock.
    void serverGoneFailsOutgoingRecordsOncePerGate()
    {
        QVERIFY(sHistory()->initHistory());
        // Time moves only through advance, which makes both sides of the gate reachable without
        // waiting.
        CManualClock clock(1000000000);
        CClock::install(&clock);
        const quint32 id = insertSpace(1, "/data/Work");
        QSharedPointer<CSpace> space = m_Manager->getSpace(id, 0, __FILE__, __LINE__);
        // Returns 0 if the history did not fill in an id, which is why the first result is checked
        // before use.
        auto insertOutgoing = [id] {
            quint32 historyID = 0;
            sHistory()->insertHistoryEvent(id, History::H_GUI, 3, 120, 0, QByteArray(), "Work", "alice", "/s",
                                           QString(), 0, 0, historyID, 0.0);
            return historyID;
        };
        auto status = [](quint32 historyID) {
            return dbtest::scalar(QStringLiteral("SELECT Status FROM tbl_history WHERE ID = %1").arg(historyID)).toInt();
        };
        const quint32 first = insertOutgoing();
        QVERIFY(first);
        QVERIFY(space->setPhase(CSpace::P_SERVER_GONE));
        QCOMPARE(status(first), 170);
        const quint32 second = insertOutgoing();
        // 79000 after the first pass the gate is still closed: the phase is accepted, but the
        // second record keeps 120.
        clock.advance(79000);
        QVERIFY(space->setPhase(CSpace::P_SERVER_GONE));
        QCOMPARE(status(second), 120);
        // Now 80000 after the first pass, so the gate opens. It also shows that the refused call
        // at 79000 did not start the period anew.
        clock.advance(1000);
        QVERIFY(space->setPhase(CSpace::P_SERVER_GONE));
        QCOMPARE(status(second), 170);
        // Uninstalled before the local clock goes out of scope.
        CClock::install(nullptr);
    }

    // Logs in twice with the same manager, first with all roots present and then with all gone.
    // Three missing roots must give one signal, not three.
    void startReportsMissingRootsOnce()
    {
        QTemporaryDir roots;
        QList<quint32> ids;
        for (int i = 0; i < 3; ++i) {
            const QString name = QStringLiteral("S%1").arg(i);
            QVERIFY(QDir(roots.path()).mkdir(name));
            ids << insertSpace(1, roots.path() + QLatin1Char('/') + name);
        }
        m_Manager->init();
        QSignalSpy notFound(CSwitchBoard::instance(), &CSwitchBoard::doSpacesNotFound);
        m_Manager->start();
        QCoreApplication::processEvents();
        QCOMPARE(notFound.count(), 0);
        // A login with every root in place loses no Space and leaves SF_SpacePathNotFound clear on
        // each.
        QVERIFY(m_Manager->getSpaceIDs() == ids);
        for (quint32 id : ids)
            QCOMPARE(m_Manager->getSpace(id, 0, __FILE__, __LINE__)->getStatusFlags() & CSpace::SF_SpacePathNotFound, 0u);

        // The roots are gone at the next login: init flags all three, start reports once.
        // The started phase task may still be decorating a root: try again.
        QTRY_VERIFY(roots.remove());
        m_Manager->init();
        m_Manager->start();
        QTRY_COMPARE(notFound.count(), 1);
        for (quint32 id : ids)
            QVERIFY(m_Manager->getSpace(id, 0, __FILE__, __LINE__)->getStatusFlags() & CSpace::SF_SpacePathNotFound);
        // A missing root does not keep the Space from being started, nor the file system watcher
        // from running.
        QVERIFY(m_Manager->getSpace(ids.first(), 0, __FILE__, __LINE__)->isStarted());
        QVERIFY(m_Manager->getFileSystemWatcher()->isRunning());
        // Both tasks do their work in the background, so the test waits for their first info
        // instead of expecting it right after start.
        QTRY_VERIFY(!m_Manager->getPublishTask()->getLastInfo().isNull());
        QTRY_VERIFY(!m_Manager->getSpacePhaseTask()->getLastInfo().isNull());
    }
};

// The moc output is included after this because the Q_OBJECT class is declared in this source file
// and not in a header.
ZQ_TEST_MAIN(CSpaceManagerTest)
#include "CSpaceManagerTest.moc"
