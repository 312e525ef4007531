#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "../db/CDBTestDatabase.h"
#include "CTestEnvironment.h"
#include "core/CSpace.h"
#include "core/CSpaceHandle.h"
#include "core/CSpaceUnlocker.h"
#include "core/CSwitchBoard.h"
#include "db/CDBQuery.h"
#include "db/CLocking.h"

namespace {

const int InversionTimeoutMs = 60000;

// Runs each job on a thread of its own. A job still blocked when the time is
// up means two locks were taken in opposite orders: the run stops with a
// fatal error instead of hanging the suite.
void runConcurrently(const std::vector<std::function<void()>> &jobs)
{
    QSemaphore finished;
    std::vector<std::thread> threads;
    for (const std::function<void()> &job : jobs) {
        threads.emplace_back([&finished, job] {
            job();
            finished.release();
        });
    }
    if (!finished.tryAcquire(int(jobs.size()), InversionTimeoutMs))
        qFatal("Space lock: threads still blocked after %d ms (lock-order inversion?)", InversionTimeoutMs);
    for (std::thread &thread : threads)
        thread.join();
}

// Holds a lock on its own thread until told to let go.
class CHolder
{
public:
    explicit CHolder(std::function<void()> take, std::function<void()> release)
        : m_Thread([this, take, release] {
            take();
            m_Taken.release();
            m_Go.acquire();
            release();
        })
    {
    }
    ~CHolder()
    {
        letGo();
        m_Thread.join();
    }
    bool waitTaken() { return m_Taken.tryAcquire(1, InversionTimeoutMs); }
    void letGo()
    {
        if (!m_Released.exchange(true))
            m_Go.release();
    }

private:
    QSemaphore m_Taken;
    QSemaphore m_Go;
    std::atomic<bool> m_Released { false };
    std::thread m_Thread;
};

} // namespace

class CSpaceLockTest : public QObject
{
    Q_OBJECT

    // A new Space reads its delayed events from the database.
    CDBTestDatabase m_Database;

private slots:
    void initTestCase()
    {
        QVERIFY(m_Database.create());
        CSwitchBoard::instance();
    }

    // Writers of every kind, database writers that take the Space after the
    // database lock, and readers, all on one Space: every writer is alone,
    // no reader sees a writer, and nobody waits forever.
    void mixedHoldersStayExclusiveAndFinish()
    {
        CSpace space(1);
        space.setPublished();
        const int rounds = 2000;
        int unguarded = 0; // written only under the write lock
        std::atomic<int> writersInside { 0 };
        std::atomic<int> violations { 0 };
        auto write = [&](const std::function<void()> &lock, const std::function<void()> &unlock) {
            return [&, lock, unlock] {
                for (int i = 0; i < rounds; ++i) {
                    lock();
                    if (writersInside.fetch_add(1) != 0)
                        ++violations;
                    ++unguarded;
                    writersInside.fetch_sub(1);
                    unlock();
                }
            };
        };
        auto plain = [&](int mode) {
            return write([&space, mode] { space.lock(mode, __FILE__, __LINE__); }, [&space] { space.unlock(); });
        };
        auto nested = [&](int outer, int inner) {
            return write(
                [&space, outer, inner] {
                    space.lock(outer, __FILE__, __LINE__);
                    space.lock(inner, __FILE__, __LINE__);
                },
                [&space] {
                    space.unlock();
                    space.unlock();
                });
        };
        // A transaction that then writes through the Space: database first.
        auto databaseFirst = write(
            [&space] {
                CLocking::lockDatabase();
                space.lock(2, __FILE__, __LINE__);
            },
            [&space] {
                space.unlock();
                CLocking::unlockDatabase();
            });
        auto databaseThenMode3 = write(
            [&space] {
                CLocking::lockDatabase();
                space.lock(3, __FILE__, __LINE__);
            },
            [&space] {
                space.unlock();
                CLocking::unlockDatabase();
            });
        auto reader = [&] {
            for (int i = 0; i < rounds; ++i) {
                space.lock(1, __FILE__, __LINE__);
                if (writersInside.load() != 0)
                    ++violations;
                space.unlock();
            }
        };
        CAssertSpy asserts;
        runConcurrently({ plain(3), plain(2), nested(3, 1), nested(3, 3), nested(2, 1), databaseFirst,
                          databaseThenMode3, reader, reader });
        QCOMPARE(violations.load(), 0);
        QCOMPARE(unguarded, 7 * rounds);
        QCOMPARE(asserts.count(), 0);
        QCOMPARE(space.getLockCount(), 0);
        QCOMPARE(space.getGlobalLevel(), 0);
        QVERIFY(!CLocking::global().isOwnedByCurrentThread());
    }

    // Watchers add paths while the scanner takes them and others ask
    // whether any wait: every path is taken exactly once.
    void changeBufferLosesNoPath()
    {
        CSpace space(1);
        const int perAdder = 1500;
        std::atomic<int> addersDone { 0 };
        QList<CPath> taken;
        auto adder = [&](const QString &prefix) {
            return [&, prefix] {
                for (int i = 0; i < perAdder; i += 3) {
                    space.addChangedPaths({ CPath(QStringLiteral("%1/%2").arg(prefix).arg(i)),
                                            CPath(QStringLiteral("%1/%2").arg(prefix).arg(i + 1)),
                                            CPath(QStringLiteral("%1/%2").arg(prefix).arg(i + 2)) });
                }
                ++addersDone;
            };
        };
        auto taker = [&] {
            for (;;) {
                const bool last = addersDone.load() == 2;
                taken += space.takeChangedPaths();
                if (last)
                    break;
            }
        };
        auto asker = [&] {
            while (addersDone.load() < 2)
                space.hasChangedPaths();
        };
        runConcurrently({ adder("a"), adder("b"), taker, asker });
        QCOMPARE(taken.size(), 2 * perAdder);
        QCOMPARE(QSet<CPath>(taken.begin(), taken.end()).size(), 2 * perAdder);
        QVERIFY(!space.hasChangedPaths());
    }

    // The root's volume is refreshed (by the scanner, archiver, purge and
    // phase task) while other threads copy it: a refresh never writes the
    // shared value under a read lock.
    void volumeRefreshBesideReaders()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        CSpace space(1);
        space.setPublished();
        QVERIFY(space.setSpaceRoot(CPath::fromLocalPath(root.path())));
        const int rounds = 2000;
        auto refresh = [&space] {
            for (int i = 0; i < rounds; ++i)
                space.refreshVolumeInfo();
        };
        std::atomic<int> invalid { 0 };
        auto read = [&space, &invalid] {
            for (int i = 0; i < rounds; ++i) {
                const CFSVolumeInfo volume = space.getSpaceVolumeInfo();
                if (!volume.isValid() || volume.getTotalSize() <= 0)
                    ++invalid;
            }
        };
        runConcurrently({ refresh, refresh, read, read });
        QCOMPARE(invalid.load(), 0);
    }

    void readersShareTheSpace()
    {
        CSpace space(1);
        CHolder first([&] { space.lock(1, __FILE__, __LINE__); }, [&] { space.unlock(); });
        QVERIFY(first.waitTaken());
        CHolder second([&] { space.lock(1, __FILE__, __LINE__); }, [&] { space.unlock(); });
        QVERIFY(second.waitTaken());
    }

    // Mode 3 holds the database for the whole hold: another thread's
    // transaction waits, and gets both locks once the holder is done.
    void mode3KeepsDatabaseWritersOut()
    {
        CSpace space(1);
        space.setPublished();
        CHolder holder([&] { space.lock(3, __FILE__, __LINE__); }, [&] { space.unlock(); });
        QVERIFY(holder.waitTaken());
        std::atomic<bool> inTransaction { false };
        std::thread writer([&] {
            CLocking::lockDatabase();
            inTransaction = true;
            space.lock(2, __FILE__, __LINE__);
            space.unlock();
            CLocking::unlockDatabase();
        });
        QTest::qWait(50);
        QVERIFY(!inTransaction);
        holder.letGo();
        QTRY_VERIFY_WITH_TIMEOUT(inTransaction, InversionTimeoutMs);
        writer.join();
        QCOMPARE(space.getLockCount(), 0);
    }

    // While another thread holds the database, mode 3 waits for it before
    // it takes the Space: readers of the Space are not held up meanwhile.
    void mode3WaitsForTheDatabaseFirst()
    {
        CSpace space(1);
        space.setPublished();
        CHolder database([] { CLocking::lockDatabase(); }, [] { CLocking::unlockDatabase(); });
        QVERIFY(database.waitTaken());
        std::atomic<bool> written { false };
        std::thread writer([&] {
            space.lock(3, __FILE__, __LINE__);
            written = true;
            space.unlock();
        });
        QTest::qWait(50); // gives the writer time to queue on the database lock
        CHolder reader([&] { space.lock(1, __FILE__, __LINE__); }, [&] { space.unlock(); });
        const bool readWhileWaiting = reader.waitTaken();
        reader.letGo();
        database.letGo();
        QTRY_VERIFY_WITH_TIMEOUT(written, InversionTimeoutMs);
        writer.join();
        QVERIFY(readWhileWaiting);
    }

    // The database lock taken inside a hold of a published Space (mode 3
    // or a query, which takes it too outside a transaction) comes after the
    // Space lock: flagged with the caller's place, except where no other
    // thread can interfere or this thread holds the database lock already.
    void databaseLockInsideAHold_data()
    {
        QTest::addColumn<int>("outer");
        QTest::addColumn<QString>("take");
        QTest::addColumn<bool>("published");
        QTest::addColumn<bool>("databaseHeld");
        QTest::addColumn<bool>("flagged");
        QTest::newRow("mode 3 in write hold") << 2 << "mode 3" << true << false << true;
        QTest::newRow("mode 3, database first") << 2 << "mode 3" << true << true << false;
        QTest::newRow("mode 3, not yet published") << 2 << "mode 3" << false << false << false;
        QTest::newRow("mode 3 inside mode 3") << 3 << "mode 3" << true << false << false;
        QTest::newRow("query in read hold") << 1 << "query" << true << false << true;
        QTest::newRow("query in write hold") << 2 << "query" << true << false << true;
        QTest::newRow("query, database first") << 1 << "query" << true << true << false;
        QTest::newRow("query, not yet published") << 2 << "query" << false << false << false;
        QTest::newRow("query inside mode 3") << 3 << "query" << true << false << false;
        QTest::newRow("statement in read hold") << 1 << "statement" << true << false << true;
    }

    void databaseLockInsideAHold()
    {
        QFETCH(int, outer);
        QFETCH(QString, take);
        QFETCH(bool, published);
        QFETCH(bool, databaseHeld);
        QFETCH(bool, flagged);
        CSpace space(1);
        if (published)
            space.setPublished();
        CLogCapture log;
        CAssertSpy asserts;
        if (databaseHeld)
            CLocking::lockDatabase();
        space.lock(outer, "outer.cpp", 10);
        if (take == QLatin1String("mode 3")) {
            space.lock(3, "offender.cpp", 77);
            QCOMPARE(space.getLockCount(), 2);
            space.unlock();
        } else {
            CDBQuery query = CDBQuery::create(take == QLatin1String("query")
                                                  ? QStringLiteral("SELECT COUNT(*) FROM tbl_eventdelayed")
                                                  : QStringLiteral("DELETE FROM tbl_eventdelayed WHERE SpaceID = 0"));
            QVERIFY(query.execute());
        }
        QCOMPARE(asserts.count(), flagged ? 1 : 0);
        if (flagged && take == QLatin1String("mode 3"))
            QVERIFY(log.contains("offender.cpp") && log.contains("77"));
        space.unlock();
        if (databaseHeld) {
            QVERIFY(CLocking::global().isOwnedByCurrentThread());
            CLocking::unlockDatabase();
        }
        QVERIFY(!CLocking::global().isOwnedByCurrentThread());
        QVERIFY(!space.isWriteLockedByCurrentThread());
    }

    // Two levels handed out, one wrapped in a copied handle and one in an
    // unlocker: each closes exactly its own level.
    void eachWrapperClosesOneLevel()
    {
        QSharedPointer<CSpace> space(new CSpace(1));
        space->lock(2, __FILE__, __LINE__);
        space->lock(2, __FILE__, __LINE__);
        CAssertSpy asserts;
        {
            CSpaceUnlocker unlocker(space);
            {
                CSpaceHandle handle(space);
                CSpaceHandle copy = handle;
                CSpaceHandle another = copy;
            }
            QCOMPARE(space->getLockCount(), 1);
            QVERIFY(space->isWriteLockedByCurrentThread());
        }
        QCOMPARE(space->getLockCount(), 0);
        QVERIFY(!space->isWriteLockedByCurrentThread());
        QCOMPARE(asserts.count(), 0);
        // The Space is free for another thread again.
        runConcurrently({ [&] {
            space->lock(2, __FILE__, __LINE__);
            space->unlock();
        } });
    }
};

ZQ_TEST_MAIN(CSpaceLockTest)
#include "CSpaceLockTest.moc"
