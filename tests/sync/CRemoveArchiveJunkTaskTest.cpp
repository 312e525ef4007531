/*
 * Checks which files in the archive folder count as junk, and that measuring and removing agree on
 * it. Each test starts on a fixture with one known Space, lays out files or database rows, then
 * asks the remove task's isJunk() about a path or runs the tasks once through runOnce(). Verdicts
 * depend on where a file lies as well as on what the database records about it, so tests vary one
 * while holding the other. The manager owns the shared counters: the measuring task fills the junk
 * amount, and the removing task brings it back to zero.
 */
#include <QSignalSpy>
#include <QtTest>

#include "CArchiveFixture.h"
#include "CTestEnvironment.h"
#include "core/CGlobal.h"
#include "core/CTaskManager.h"
#include "sync/CFindActualCacheSize.h"
#include "sync/CRemoveArchiveJunkTask.h"

namespace {

// Already in upper case, so spaceFolder() can use it unchanged as the folder name; an id in
// another form has to go through toUpper() first.
const QByteArray SpaceGlobalID = "SPACE000000000000000000000000001";
const QByteArray EntryA = "ENTRYAAAAAAAAAAAAAAAAAAAAAAAAAA1";

} // namespace

// The junk of the archive folder: what the measuring task counts and the
// junk task removes, and what both leave alone.
class CRemoveArchiveJunkTaskTest : public QObject
{
    Q_OBJECT

    CArchiveFixture f;
    // Row id of the Space that init() inserts, new for each test. Once a test rebuilds the fixture
    // itself, this id belongs to the discarded setup and must not be used.
    quint32 m_SpaceID = 0;

    // Takes a path relative to the archive root, without a leading slash; an empty name gives the
    // root itself, with no trailing slash.
    QString archive(const QString &name = QString()) const
    {
        const QString root = f.m_Manager->getArchivePath().toString();
        return name.isEmpty() ? root : root + QLatin1Char('/') + name;
    }
    // Builds on archive(): "ZZ" becomes the root, the Space's global id and "ZZ", joined by
    // slashes, and an empty name gives the Space's own folder.
    QString spaceFolder(const QString &name = QString()) const
    {
        return archive(QString::fromLatin1(SpaceGlobalID) + (name.isEmpty() ? QString() : QLatin1Char('/') + name));
    }

private slots:
    void init()
    {
        QVERIFY(f.setUp());
        m_SpaceID = f.insertSpace(SpaceGlobalID);
        QVERIFY(m_SpaceID != 0);
        // Comes after insertSpace(), so that the row is there when the Spaces are initialised. A
        // failed check above returns early, and Qt Test then skips the test function.
        f.m_Spaces->init();
    }

    void cleanup() { f.tearDown(); }
    // The task manager outlives the single tests, so it is stopped once after the last one, while
    // the fixture is torn down after each.
    void cleanupTestCase() { sTaskManager()->stop(); }

    void isJunk_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("junk");
        const QString space = QString::fromLatin1(SpaceGlobalID);
        QTest::newRow("in a junk folder") << QStringLiteral("toDelete/Junk_1/file") << true;
        QTest::newRow("in restored versions") << QStringLiteral("restoredVersions/report.txt") << true;
        QTest::newRow("package log of a known Space") << space + QStringLiteral("/package-log") << false;
        QTest::newRow("package log of an unknown Space")
            << QStringLiteral("OTHERSPACE0000000000000000000001/package-log") << true;
        QTest::newRow("unconfirmed package") << space + QStringLiteral("/PA/PACKAGE0000000000000000000000001") << true;
        QTest::newRow("other file of a Space") << space + QStringLiteral("/notes.txt") << true;
        // Same Space and same file name as the known package log, yet junk: folder names are
        // compared with case.
        QTest::newRow("lower-case folder") << QString::fromLatin1(SpaceGlobalID.toLower()) + QStringLiteral("/package-log") << true;
    }

    void isJunk()
    {
        QFETCH(QString, path);
        QFETCH(bool, junk);
        // The test writes none of these files itself; the answer has to come from the path and the
        // records.
        CRemoveArchiveJunkTask *task = f.m_Manager->getRemoveJunkTask();
        QCOMPARE(task->isJunk(CPath(archive(path))), junk);
    }

    // Spaces whose ids have another form of the global id: the package log
    // and the packages not uploaded yet stay, the cleanup included.
    void spacesOfEveryIdFormKeepTheirFiles_data()
    {
        QTest::addColumn<QByteArray>("globalID");
        QTest::newRow("30 characters") << QByteArray("GLOBAL30").leftJustified(30, '0');
        QTest::newRow("lower case") << QByteArray("spacelower").leftJustified(32, '0');
    }

    void spacesOfEveryIdFormKeepTheirFiles()
    {
        QFETCH(QByteArray, globalID);
        // Drops the Space from init(), so that the one with the unusual id is the only Space
        // known.
        f.tearDown();
        QVERIFY(f.setUp());
        const quint32 spaceID = f.insertSpace(globalID);
        QVERIFY(spaceID != 0);
        f.m_Spaces->init();
        const QByteArray resource = f.package(spaceID, EntryA, "contents");
        QVERIFY(!resource.isEmpty());
        // The folder on disk carries the id in upper case, whatever form the database row has.
        const QString folder = archive(QString::fromLatin1(globalID.toUpper()));
        const QString log = folder + QStringLiteral("/package-log");
        const QString package =
            folder + QLatin1Char('/') + QString::fromLatin1(resource.left(2)) + QLatin1Char('/') + QString::fromLatin1(resource);
        // Checked before the run too, so that a fixture that wrote nothing is not mistaken for a
        // cleanup that removed too much.
        QVERIFY(QFile::exists(log) && QFile::exists(package));
        CRemoveArchiveJunkTask *task = f.m_Manager->getRemoveJunkTask();
        QVERIFY(!task->isJunk(CPath(log)));
        QVERIFY(!task->isJunk(CPath(package)));
        CArchiveFixture::runOnce(task);
        QVERIFY(QFile::exists(log) && QFile::exists(package));
    }

    void aPackageNeverUploadedIsNoJunkOfAnUnknownSpace()
    {
        // The package's row belongs to the known Space while its file lies under a folder no Space
        // owns. The S_NEW row alone has to protect it; without a row, even a package in a known
        // Space's folder is junk, as isJunk_data() expects.
        const QByteArray resource = "PACKAGE0000000000000000000000001";
        QVERIFY(CDBAPI().insertPackage(m_SpaceID, resource, 10, CVersionCache::S_NEW));
        const QString path = QStringLiteral("OTHERSPACE0000000000000000000001/PA/") + QString::fromLatin1(resource);
        QVERIFY(CArchiveFixture::writeFile(archive(path), "only copy"));
        QVERIFY(!f.m_Manager->getRemoveJunkTask()->isJunk(CPath(archive(path))));
    }

    // A package that versions name holds their content: no row (the log
    // that named it was set aside) or a row that says it is not cached
    // makes no junk of it.
    void aPackageThatVersionsNameIsNoJunk_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("no row") << 0;
        QTest::newRow("not cached") << int(CVersionCache::S_NOT_CACHED);
    }

    void aPackageThatVersionsNameIsNoJunk()
    {
        QFETCH(int, status);
        const QByteArray resource = "PACKAGE0000000000000000000000002";
        // Zero is this test's own mark for inserting no package row; it is not passed on as a
        // status.
        if (status != 0)
            QVERIFY(CDBAPI().insertPackage(m_SpaceID, resource, 10, status));
        quint32 versionID = 0;
        // The version row names the package through its resource argument, and this reference is
        // what must keep the file in both cases.
        QVERIFY(CDBAPI().insertVersion(m_SpaceID, 1, 0, 0, 1, 10, 1, 0, QByteArray(16, 'f'),
                                       "VERSION0000000000000000000000002", resource, &versionID, 1000.0, 1000.0));
        const QString package = spaceFolder(QStringLiteral("PA/") + QString::fromLatin1(resource));
        QVERIFY(CArchiveFixture::writeFile(package, "only copy"));
        QVERIFY(!f.m_Manager->getRemoveJunkTask()->isJunk(CPath(package)));
        CArchiveFixture::runOnce(f.m_Manager->getRemoveJunkTask());
        QVERIFY(QFile::exists(package));
    }

    void confirmedPackageIsNoJunk()
    {
        const QByteArray resource = f.package(m_SpaceID, EntryA, "contents");
        const QString package = spaceFolder(QString::fromLatin1(resource.left(2)) + QLatin1Char('/') + QString::fromLatin1(resource));
        QVERIFY(QFile::exists(package));
        QVERIFY(!f.m_Manager->getRemoveJunkTask()->isJunk(CPath(package)));
    }

    // Measured, then removed: only the junk goes, folders left empty go with
    // it, and a folder that held a folder stays until the next run.
    void junkIsMeasuredAndRemoved()
    {
        const QByteArray resource = f.package(m_SpaceID, EntryA, QByteArray("contents ").repeated(100));
        QVERIFY(f.m_Manager->recalculateCacheSize());
        const QString package = spaceFolder(QString::fromLatin1(resource.left(2)) + QLatin1Char('/') + QString::fromLatin1(resource));
        QVERIFY(f.writeFile(archive(QStringLiteral("toDelete/Junk_1/a")), QByteArray(1000, 'a')));
        QVERIFY(f.writeFile(archive(QStringLiteral("toDelete/Junk_2/deep/b")), QByteArray(500, 'b')));
        QVERIFY(f.writeFile(archive(QStringLiteral("restoredVersions/c")), QByteArray(300, 'c')));
        // Lies in a known Space's folder, but no package or version row names it, so it counts as
        // junk.
        QVERIFY(f.writeFile(spaceFolder(QStringLiteral("ZZ/ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ")), QByteArray(200, 'z')));
        // A link is never entered: its target's files are neither counted nor removed.
        const QString outside = f.m_Dir->filePath(QStringLiteral("outside"));
        QVERIFY(f.writeFile(outside + QStringLiteral("/keep"), QByteArray(4000, 'k')));
        QVERIFY(QFile::link(outside, archive(QStringLiteral("toDelete/Junk_1/link"))));

        // Without this call the measuring run reports no junk, as
        // measuringStopsWhenTheSearchEnds() shows.
        f.m_Manager->startJunkSearch();
        CArchiveFixture::runOnce(f.m_Manager->getFindCacheSizeTask());
        // 1000 + 500 + 300 + 200 bytes. The 4000 behind the link and the real package are left
        // out.
        QCOMPARE(f.m_Manager->getJunkAmount(), qint64(2000));

        CArchiveFixture::runOnce(f.m_Manager->getRemoveJunkTask());
        // Both counters read zero after a finished run, so the removed amount can't be read
        // afterwards as a total.
        QCOMPARE(f.m_Manager->getJunkAmount(), qint64(0));
        QCOMPARE(f.m_Manager->getJunkRemoved(), qint64(0));
        QVERIFY(QFile::exists(package));
        QVERIFY(QFile::exists(spaceFolder(QStringLiteral("package-log"))));
        // Held only a file and the link, no real folder, so it goes in the first run.
        QVERIFY(!QFileInfo::exists(archive(QStringLiteral("toDelete/Junk_1"))));
        QVERIFY(!QFileInfo::exists(archive(QStringLiteral("restoredVersions"))));
        QVERIFY(!QFileInfo::exists(spaceFolder(QStringLiteral("ZZ"))));
        // Folders go one level per run here: "deep" in the first, "Junk_2" in the second,
        // "toDelete" in the third.
        QVERIFY(!QFileInfo::exists(archive(QStringLiteral("toDelete/Junk_2/deep"))));
        QVERIFY(QFileInfo::exists(archive(QStringLiteral("toDelete/Junk_2"))));
        QCOMPARE(f.readFile(outside + QStringLiteral("/keep")), QByteArray(4000, 'k'));

        // The next run takes the folder that was emptied, its parent the run after.
        CArchiveFixture::runOnce(f.m_Manager->getRemoveJunkTask());
        QVERIFY(!QFileInfo::exists(archive(QStringLiteral("toDelete/Junk_2"))));
        QVERIFY(QFileInfo::exists(archive(QStringLiteral("toDelete"))));
        CArchiveFixture::runOnce(f.m_Manager->getRemoveJunkTask());
        QVERIFY(!QFileInfo::exists(archive(QStringLiteral("toDelete"))));
        QVERIFY(QFile::exists(package));
    }

    // Runs the measuring task without startJunkSearch(): the 1000 bytes of junk on disk stay
    // uncounted, and the task signals exactly once, with false.
    void measuringStopsWhenTheSearchEnds()
    {
        QVERIFY(f.m_Manager->recalculateCacheSize());
        QVERIFY(f.writeFile(archive(QStringLiteral("toDelete/Junk_1/a")), QByteArray(1000, 'a')));
        QSignalSpy spy(f.m_Manager->getFindCacheSizeTask(), &CFindActualCacheSize::doJunkInCacheChanged);
        CArchiveFixture::runOnce(f.m_Manager->getFindCacheSizeTask());
        QCOMPARE(f.m_Manager->getJunkAmount(), qint64(0));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), false);
    }
};

ZQ_TEST_MAIN(CRemoveArchiveJunkTaskTest)
#include "CRemoveArchiveJunkTaskTest.moc"
