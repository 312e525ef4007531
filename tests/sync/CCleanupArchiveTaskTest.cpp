/*
 * Tests the cache cleanup at three levels: the amount to free for a given limit and size, the
 * class a single package is put in, and complete runs with their effect on packages, logs and the
 * next run time. File, version and package rows are written with plain SQL, so each case controls
 * exactly how a resource is used and how old it is. A manual clock stands in for the real one
 * during the whole test case, which lets ages and run times be compared to the millisecond. The
 * fixture and its Space are new for each test row, but the settings and the clock are shared, so
 * cleanup puts the limit back.
 */
#include <QtTest>

#include "CArchiveFixture.h"
#include "CTestEnvironment.h"
#include "core/CGlobal.h"
#include "core/CTaskManager.h"
#include "db/CDBFileFlag.h"
#include "db/CDBGlobal.h"
#include "db/CDBVersionFlag.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "misc/CManualClock.h"
#include "sync/CCleanupArchiveTask.h"

namespace {

const QByteArray EntryA = "ENTRYAAAAAAAAAAAAAAAAAAAAAAAAAA1";
const QByteArray EntryB = "ENTRYBBBBBBBBBBBBBBBBBBBBBBBBBB2";
const QByteArray EntryC = "ENTRYCCCCCCCCCCCCCCCCCCCCCCCCCC3";

// CurrentInFolder, OldInFolder and OldVersion differ in the version IDs stored in the file row.
// The trashed, virtual and offline cases differ only in flags, and PlainCurrent has neither a
// special flag nor a version in the folder.
enum Use { NoVersion, CurrentInFolder, OldInFolder, OldVersion, TrashedCurrent, VirtualCurrent, PlainCurrent,
           OfflineFile, OfflineVersion };

} // namespace

class CCleanupArchiveTaskTest : public QObject
{
    Q_OBJECT

    CArchiveFixture f;
    CManualClock m_Clock;
    quint32 m_SpaceID = 0;
    // Source of the row IDs in useResource; it can restart at 0 for each test because the tables
    // are set up anew.
    int m_Counter = 0;

    CCleanupArchiveTask *task() { return f.m_Manager->getCleanupTask(); }
    qint64 now() const { return CClock::nowMSecsSinceEpoch(); }

    static void setLimit(qint64 limit) { sSettings()->setSetting(SettingID::VersionCacheSize, limit); }

    // A file with one version of the resource, used as the case says.
    void useResource(const QByteArray &resource, int use, quint32 spaceID)
    {
        // Adds no rows at all, so the resource is one that no file refers to.
        if (use == NoVersion)
            return;
        // One number serves as file ID and version ID and also makes the names unique: the first
        // call gives file 1 named f1 with version V1.
        const int n = ++m_Counter;
        int fileFlags = CDBFileFlag::Visible;
        int versionFlags = 0;
        if (use == TrashedCurrent)
            fileFlags |= CDBFileFlag::Trashed;
        if (use == VirtualCurrent)
            fileFlags |= CDBFileFlag::Virtual;
        if (use == OfflineFile)
            fileFlags |= CDBFileFlag::OfflineAvailable;
        if (use == OfflineVersion)
            versionFlags |= CDBVersionFlag::VersionOfflineAvailable;
        // A failing QVERIFY leaves only this helper. The calling test is marked as failed but runs
        // on.
        QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO tbl_file(ID, SpaceID, CreatorID, CreateTime, Flags, Path, Name) "
                                            "VALUES (%1, %2, 1, 1.0, %3, '', 'f%1')")
                                 .arg(n)
                                 .arg(spaceID)
                                 .arg(fileFlags)));
        QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO tbl_version(ID, FileID, SpaceID, CreatorID, CreateTime, GlobalID, "
                                            "ResourceID, Flags) VALUES (%1, %1, %2, 1, 1.0, 'V%1', X'%3', %4)")
                                 .arg(n)
                                 .arg(spaceID)
                                 .arg(f.hex(resource))
                                 .arg(versionFlags)));
        const quint32 version = quint32(n);
        // An ID that no inserted version has, for example 100001 for version 1. Pointing
        // CurrentVersionID at it makes the inserted version an old one without a second version
        // row.
        const quint32 other = version + 100000;
        quint32 current = version;
        quint32 inFolder = 0;
        switch (use) {
        case CurrentInFolder:
            inFolder = version;
            break;
        case OldInFolder:
            current = other;
            inFolder = version;
            break;
        case OldVersion:
            current = other;
            break;
        default:
            break;
        }
        // Written last because both IDs depend on the case. An inFolder of 0 means that no version
        // is in the folder.
        QVERIFY(dbtest::exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionID = %1, CurrentVersionIDInFS = %2 WHERE ID = %3")
                                 .arg(current)
                                 .arg(inFolder)
                                 .arg(n)));
    }

    // Status and both times of a package row (times as ages in ms).
    static void setRow(const QByteArray &resource, int status, qint64 statusAge, qint64 accessAge)
    {
        // Ages count back from the manual clock, so an accessAge of 700000 is older than one of
        // 650000. The times are formatted with 'f' and no decimals, since the default number
        // format would round them to six digits and lose the milliseconds. The package row must
        // already exist, as an UPDATE that matches nothing also succeeds.
        const double now = double(CClock::nowMSecsSinceEpoch());
        QVERIFY(dbtest::exec(QStringLiteral("UPDATE tbl_package SET Status = %1, StatusUpdateTime = %2, AccessTime = %3 "
                                            "WHERE ResourceID = X'%4'")
                                 .arg(status)
                                 .arg(now - double(statusAge), 0, 'f', 0)
                                 .arg(now - double(accessAge), 0, 'f', 0)
                                 .arg(CArchiveFixture::hex(resource))));
    }

private slots:
    // Installed before the first fixture is set up, so that times taken through CClock come from
    // the manual clock from the start.
    void initTestCase() { CClock::install(&m_Clock); }

    void init()
    {
        QVERIFY(f.setUp());
        m_SpaceID = f.insertSpace("GLOBAL000000000000000000000001");
        QVERIFY(m_SpaceID != 0);
        m_Counter = 0;
    }

    void cleanup()
    {
        f.tearDown();
        // A test may leave a limit as low as 0, which would make the next one free everything.
        setLimit(524288000);
    }

    void cleanupTestCase()
    {
        // The task manager stops before the clock is taken out, so its tasks do not see the time
        // jump. The clock must be out before this object, which owns it, is destroyed.
        sTaskManager()->stop();
        CClock::install(nullptr);
    }

    void amountToFree_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("amount");
        // Cleanup aims below the limit, at nine tenths of it: 524288000 - 52428800 = 471859200,
        // and 600000000 - 471859200 = 128140800.
        QTest::newRow("above the limit") << qint64(524288000) << qint64(600000000) << qint64(128140800);
        QTest::newRow("no limit") << qint64(-1) << qint64(600000000) << qint64(0);
        // The lower target counts only once the limit is exceeded; a size equal to the limit frees
        // nothing, although it is above nine tenths.
        QTest::newRow("at the limit") << qint64(524288000) << qint64(524288000) << qint64(0);
        QTest::newRow("size unknown") << qint64(524288000) << qint64(-1) << qint64(0);
        QTest::newRow("limit 0 frees everything") << qint64(0) << qint64(1000) << qint64(1000);
    }

    void amountToFree()
    {
        QFETCH(qint64, limit);
        QFETCH(qint64, size);
        QFETCH(qint64, amount);
        setLimit(limit);
        // The size is set by hand and only the calculation is called, so no package is needed and
        // the freed count must still be 0.
        f.m_Manager->setCacheSize(size);
        task()->calculateAmountToFree();
        QCOMPARE(task()->getAmount(), amount);
        QCOMPARE(f.m_Manager->getCleanupAmount(), amount);
        QCOMPARE(task()->getFreed(), qint64(0));
    }

    // Nothing to free: only idle package logs go, and the task comes back in
    // five minutes.
    void nothingToFreeRemovesIdleLogsOnly()
    {
        const QByteArray resource = f.package(m_SpaceID, EntryA, "contents");
        QVERIFY(f.m_Manager->recalculateCacheSize());
        const QString log = f.m_Manager->getArchivePath().toString() + QStringLiteral("/GLOBAL000000000000000000000001/package-log");
        // Checked before the run, so that its absence afterwards proves the removal.
        QVERIFY(QFile::exists(log));
        // One millisecond more than ten minutes, which makes the log idle.
        m_Clock.advance(600001);
        const CTaskInfo next = CArchiveFixture::runOnce(task());
        QCOMPARE(next.getExecTime() - now(), CCleanupArchiveTask::IdleMSecs);
        QVERIFY(!QFile::exists(log));
        QCOMPARE(f.packageStatus(resource), int(CVersionCache::S_NEW));
    }

    void cacheSizeThatCannotBeReadRetriesLater()
    {
        // A size of -1 means unknown, so the task has to work it out from the table, and dropping
        // that table makes this fail.
        f.m_Manager->setCacheSize(-1);
        QVERIFY(dbtest::exec(QStringLiteral("DROP TABLE tbl_package")));
        CAssertSpy asserts;
        const CTaskInfo next = CArchiveFixture::runOnce(task());
        QCOMPARE(next.getExecTime() - now(), CCleanupArchiveTask::RetryCacheSizeMSecs);
    }

    // Class 1 goes in pass 1; class 2 is stored as S_EVICT_2 and waits for
    // pass 2, which runs only while the cache is still above its target.
    void passesRemoveByEvictionClass_data()
    {
        QTest::addColumn<bool>("onlyFirst");
        QTest::newRow("target reached in pass 1") << true;
        QTest::newRow("pass 2 needed") << false;
    }

    void passesRemoveByEvictionClass()
    {
        QFETCH(bool, onlyFirst);
        // Three packages with real content compete for eviction. The fixture creates them as
        // S_NEW, a status cleanup leaves alone, so setRow has to turn them into S_UPLOADED further
        // down.
        const QByteArray evict1 = f.package(m_SpaceID, EntryA, QByteArray("first ").repeated(3000));
        const QByteArray evict2 = f.package(m_SpaceID, EntryB, QByteArray("second ").repeated(3000));
        const QByteArray kept = f.package(m_SpaceID, EntryC, QByteArray("third ").repeated(3000));
        const QByteArray fresh = "NEWPACKAGE0000000000000000000001";
        const QByteArray gone = "GONEPACKAGE000000000000000000001";
        CDBAPI api;
        // These two have only a package row. They check that cleanup changes neither a new package
        // nor one that is already out of the cache.
        QVERIFY(api.insertPackage(m_SpaceID, fresh, 0, CVersionCache::S_NEW));
        QVERIFY(api.insertPackage(m_SpaceID, gone, 0, CVersionCache::S_NOT_CACHED));
        useResource(evict1, CurrentInFolder, m_SpaceID);
        useResource(evict2, OldVersion, m_SpaceID);
        useResource(kept, PlainCurrent, m_SpaceID);
        // Least recently used first: class 2, then class 1, then class 4.
        setRow(evict2, CVersionCache::S_UPLOADED, 600000, 700000);
        setRow(evict1, CVersionCache::S_UPLOADED, 600000, 650000);
        setRow(kept, CVersionCache::S_UPLOADED, 600000, 600000);
        setRow(fresh, CVersionCache::S_NEW, 600000, 600000);
        setRow(gone, CVersionCache::S_NOT_CACHED, 600000, 600000);
        // The limit below is derived from this size, so it must be current.
        QVERIFY(f.m_Manager->recalculateCacheSize());

        const qint64 total = f.m_Manager->getCacheSize();
        const qint64 first = f.packageSize(evict1);
        qint64 limit = 0;
        // With a total of 300 and a first package of 100, the limit becomes 200 * 10 / 9 = 222 and
        // its target 222 - 22 = 200. The amount to free is then 100, which evict1 covers alone. In
        // the other case the limit stays 0, so the amount is the whole cache and pass 2 has to
        // run.
        if (onlyFirst) {
            // The smallest limit whose target lies within the first package.
            limit = (total - first) * 10 / 9;
            while (total - (limit - limit / 10) > first)
                ++limit;
        }
        setLimit(limit);
        const CTaskInfo next = CArchiveFixture::runOnce(task());

        QCOMPARE(f.packageStatus(evict1), int(CVersionCache::S_NOT_CACHED));
        QCOMPARE(f.packageStatus(evict2), onlyFirst ? int(CVersionCache::S_EVICT_2) : int(CVersionCache::S_NOT_CACHED));
        QCOMPARE(f.packageStatus(kept), int(CVersionCache::S_UPLOADED));
        QCOMPARE(f.packageStatus(fresh), int(CVersionCache::S_NEW));
        QCOMPARE(f.packageStatus(gone), int(CVersionCache::S_NOT_CACHED));
        QVERIFY(f.m_Manager->exists(m_SpaceID, kept));
        // The size the manager keeps must match the sum over the package rows after the removals.
        QCOMPARE(f.m_Manager->getCacheSize(), f.sumOfCachedSizes());
        QCOMPARE(f.m_Manager->getCleanupFreed(), task()->getFreed());
        // Class 4 cannot go: the amount is not reached and the task comes back in a minute.
        QCOMPARE(next.getExecTime() - now(), onlyFirst ? CCleanupArchiveTask::IdleMSecs : CCleanupArchiveTask::BusyMSecs);
    }

    void evaluation_data()
    {
        QTest::addColumn<int>("use");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("expected");
        const int up = CVersionCache::S_UPLOADED;
        // Expected values 0 to 3 are eviction classes; the others are statuses, meaning that the
        // package stays. An uploaded package without any version gets 0.
        QTest::newRow("no version") << int(NoVersion) << 0 << up << 0;
        QTest::newRow("current in folder") << int(CurrentInFolder) << 0 << up << 1;
        // Being in the folder helps only the current version: an old one gets class 2 whether it
        // is there or not.
        QTest::newRow("old version in folder") << int(OldInFolder) << 0 << up << 2;
        QTest::newRow("old version") << int(OldVersion) << 0 << up << 2;
        QTest::newRow("trashed file") << int(TrashedCurrent) << 0 << up << 2;
        QTest::newRow("virtual file") << int(VirtualCurrent) << 0 << up << 3;
        // The same use gives class 3 in a meta Space but keeps its status in a normal one, so the
        // mode alone decides here.
        QTest::newRow("meta Space") << int(PlainCurrent) << int(CSpace::M_Meta) << up << 3;
        QTest::newRow("normal Space") << int(PlainCurrent) << 0 << up << up;
        QTest::newRow("offline file") << int(OfflineFile) << 0 << up << int(CVersionCache::S_KEEP);
        QTest::newRow("offline version") << int(OfflineVersion) << 0 << up << int(CVersionCache::S_KEEP);
        // Without a version an uploaded package would get 0, but a new or uncached one keeps its
        // status, so the status takes precedence over the use.
        QTest::newRow("new package") << int(NoVersion) << 0 << int(CVersionCache::S_NEW) << int(CVersionCache::S_NEW);
        QTest::newRow("not cached")
            << int(NoVersion) << 0 << int(CVersionCache::S_NOT_CACHED) << int(CVersionCache::S_NOT_CACHED);
    }

    void evaluation()
    {
        QFETCH(int, use);
        QFETCH(int, mode);
        QFETCH(int, status);
        QFETCH(int, expected);
        // evaluatePackage gets no Space ID, so the mode can reach it only through the rows of the
        // resource. That is why they are inserted in a second Space with its own global ID.
        const quint32 spaceID = mode == 0 ? m_SpaceID : f.insertSpace("GLOBAL000000000000000000000002", mode);
        const QByteArray resource = "RESOURCE000000000000000000000001";
        useResource(resource, use, spaceID);
        // Ten minutes since the last access is beyond the 300 s threshold, so only use, mode and
        // status decide. Status and time are passed in, so no package row is needed.
        QCOMPARE(task()->evaluatePackage(resource, status, double(now() - 600000)), expected);
    }

    // Recently used: kept for the normal threshold (300 s), evaluated for the user's (5 s).
    void recentlyUsedPackage_data()
    {
        QTest::addColumn<bool>("user");
        QTest::addColumn<int>("expected");
        QTest::newRow("normal cleanup") << false << int(CVersionCache::S_UPLOADED);
        QTest::newRow("user cleanup") << true << 1;
    }

    void recentlyUsedPackage()
    {
        QFETCH(bool, user);
        QFETCH(int, expected);
        const QByteArray resource = "RESOURCE000000000000000000000001";
        useResource(resource, CurrentInFolder, m_SpaceID);
        task()->setUserRequested(user);
        // An age of 10 s lies between the two thresholds, so the same package is kept in a normal
        // cleanup and gets class 1 in one the user asked for.
        QCOMPARE(task()->evaluatePackage(resource, CVersionCache::S_UPLOADED, double(now() - 10000)), expected);
        task()->setUserRequested(false);
    }
};

// The test class is declared in a .cpp file with Q_OBJECT, so its moc file has to be included
// here, after the class.
ZQ_TEST_MAIN(CCleanupArchiveTaskTest)
#include "CCleanupArchiveTaskTest.moc"
