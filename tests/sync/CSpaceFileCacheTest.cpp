/*
 * Runs a Space's file cache and its manager against real folders on disk. Tests park a file by
 * writing doc.txt into the Space root and handing it to storeVersion, then check the disk itself
 * as well as the cache's own answers, so a wrong answer and a wrong file both show up. Fixture,
 * clock and helpers are shared: init() builds a new fixture for each test and empties the
 * manager's list of pending cleanups, and cleanup() drops injected platform errors before the
 * fixture goes. The cleanup task is driven by hand, and its next run is measured against the
 * installed clock.
 */
#include <QtTest>

#include "CSyncTestFixture.h"
#include "CTestEnvironment.h"
#include "core/CGlobal.h"
#include "db/EventLevels.h"
#include "misc/CManualClock.h"
#include "sync/CGuiEventManager.h"
#include "sync/CSpaceFileCache.h"
#include "sync/CSpaceFileCacheManager.h"
#include "system/platform/CPlatformError.h"

namespace {

// The id is in lower case while the parked path below is in upper case, so a check of that path
// also shows that the cache folds the case of ids. The first two of the 32 characters, AB, name
// the fan-out folder.
const QByteArray VersionID = "ab12cd34ef56ab12cd34ef56ab12cd34";
const QString ParkedRelative = QStringLiteral(".tmp$/current/AB/AB12CD34EF56AB12CD34EF56AB12CD34");

// Missing parent folders are created and an existing file is truncated. A short write counts as
// failure, and the file is closed on return, before the cache gets to see it.
bool writeTo(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The marker keeps a file that cannot be opened apart from an empty one, and shows up as such in a
// failed comparison.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// True as soon as one of the three bits is set, so a negated check demands that owner, group and
// others all lack write permission.
bool hasWriteBits(const QString &path)
{
    return QFileInfo(path).permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther);
}

} // namespace

// The parking place of a Space's deleted and replaced versions, on a
// temporary Space folder, and the manager that throws caches away at the end
// of the log and removes them on its task.
class CSpaceFileCacheTest : public QObject
{
    Q_OBJECT

    CSyncTestFixture f;
    // Installed for the whole run of the class; the exact comparisons of nextRunIn() with the
    // task's constants depend on it.
    CManualClock m_Clock;

    // Looked up on each call, so that no pointer is carried over from one test's fixture to the
    // next.
    CSpaceFileCache *cache() { return f.m_Space->getSpaceFileCache(); }
    QString rootPath(const QString &relative = QString()) const
    {
        return relative.isEmpty() ? f.m_Root.toString() : f.m_Root.toString() + QLatin1Char('/') + relative;
    }
    CPath rootEntry(const QString &relative) const { return CPath::fromLocalPath(rootPath(relative)); }
    CCleanupSpaceFileCacheTask *task() { return sSpaceFileCacheManager()->getCleanupTask(); }
    // Milliseconds from the clock's present time to the task's planned run, so it has to be read
    // while the task is still scheduled.
    qint64 nextRunIn() { return task()->getNextInfo().getExecTime() - CClock::nowMSecsSinceEpoch(); }

    // A file parked for the version, holding the content.
    bool park(const QByteArray &content, const QByteArray &versionID = VersionID)
    {
        // storeVersion is reached only if the write worked. Success takes doc.txt out of the Space
        // root, which lets a test park several times; a refusal leaves doc.txt there with the new
        // content.
        return writeTo(rootPath(QStringLiteral("doc.txt")), content)
            && cache()->storeVersion(rootEntry(QStringLiteral("doc.txt")), versionID);
    }

    // A spaceID of 0 stands for the fixture's Space. The levels live in a shared instance by Space
    // id, so each is set to 0 first and a busy Space differs from an idle one only by its incoming
    // transfer level of 1.
    void setIdle(bool idle, quint32 spaceID = 0)
    {
        spaceID = spaceID ? spaceID : f.m_SpaceID;
        for (int index = 0; index < EventLevels::EL_Count; ++index)
            EventLevels::instance()->setLevel(spaceID, index, 0);
        if (!idle)
            EventLevels::instance()->setLevel(spaceID, EventLevels::EL_TransferIn, 1);
    }

    // One run as a worker would make it; the delay of the next run.
    qint64 runCleanupTask()
    {
        // Taken out of the schedule first, so that the run made here is the only one.
        task()->unschedule();
        task()->start();
        task()->performTask();
        // Read before the second unschedule(), which takes away the run that is being measured.
        const qint64 next = nextRunIn();
        task()->unschedule();
        task()->finish();
        return next;
    }

private slots:
    void initTestCase() { CClock::install(&m_Clock); }
    // The clock is a member of this object, so the global pointer to it must be gone before the
    // object is destroyed.
    void cleanupTestCase() { CClock::install(nullptr); }
    void init()
    {
        QVERIFY(f.init());
        // The manager and its task are reached through a global accessor and outlast a single
        // fixture. A Space left pending by an earlier test would upset the exact comparisons of
        // the pending list.
        task()->unschedule();
        for (quint32 id : sSpaceFileCacheManager()->getPendingCleanups())
            sSpaceFileCacheManager()->removePendingCleanup(id);
    }
    void cleanup()
    {
        // A test that fails between inject() and clearInjected() returns early with the error
        // still active. Clearing it here, before the fixture cleans up, keeps it from reaching
        // that step and the next test.
        CPlatformError::clearInjected();
        f.cleanup();
    }

    void storeVersionParksTheFileReadOnlyUnderItsFanOutFolder()
    {
        QVERIFY(park("first"));
        // Parking moves the file: the source is gone once the version is stored.
        QVERIFY(!QFile::exists(rootPath(QStringLiteral("doc.txt"))));
        QCOMPARE(contentOf(rootPath(ParkedRelative)), QByteArray("first"));
        QVERIFY(!hasWriteBits(rootPath(ParkedRelative)));
        // The folders keep their write bits so that they take new entries.
        QVERIFY(hasWriteBits(rootPath(QStringLiteral(".tmp$"))));
        QVERIFY(hasWriteBits(rootPath(QStringLiteral(".tmp$/current"))));
        QVERIFY(cache()->hasVersion(VersionID));
        QVERIFY(cache()->hasVersion(VersionID.toUpper()));

    }

    // The id in any letter case is one version: its parked copy gives way
    // only to the same content, never to another file.
    void aParkedCopyIsReplacedOnlyByTheSameContent_data()
    {
        QTest::addColumn<QByteArray>("secondID");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("parked");
        QTest::newRow("same content, same id") << VersionID << QByteArray("first") << true;
        QTest::newRow("same content, upper case") << VersionID.toUpper() << QByteArray("first") << true;
        QTest::newRow("other content, same id") << VersionID << QByteArray("other") << false;
        QTest::newRow("other content, upper case") << VersionID.toUpper() << QByteArray("other") << false;
    }

    void aParkedCopyIsReplacedOnlyByTheSameContent()
    {
        QFETCH(QByteArray, secondID);
        QFETCH(QByteArray, content);
        QFETCH(bool, parked);
        QVERIFY(park("first"));
        // For "other content, upper case" doc.txt is written again with "other" and storeVersion
        // returns false, so doc.txt stays and still holds "other". With the same content the call
        // succeeds and doc.txt is gone. The parked copy reads "first" in all four rows.
        QCOMPARE(park(content, secondID), parked);
        QCOMPARE(contentOf(rootPath(ParkedRelative)), QByteArray("first"));
        QCOMPARE(QFile::exists(rootPath(QStringLiteral("doc.txt"))), !parked);
        if (!parked)
            QCOMPARE(contentOf(rootPath(QStringLiteral("doc.txt"))), content);
    }

    // Restores cut short by a crash leave "restore-<id>" files; the start of
    // the Space removes those and nothing else.
    void staleRestoresAreRemoved()
    {
        const QString base = rootPath(QStringLiteral(".tmp$"));
        const QString stale = base + QStringLiteral("/restore-") + QString::fromLatin1(VersionID.toUpper());
        const QString outside = f.m_Folder->path() + QStringLiteral("/outside.txt");
        QVERIFY(writeTo(stale, "half a restore"));
        QVERIFY(writeTo(outside, "not ours"));
        // The link, the folder and the notes file share the "restore-" prefix with the stale file
        // but must survive, so the prefix alone is no ground for removal. Five entries lie in the
        // folder in the end, counting "current", and the expected count is 1.
        QVERIFY(QFile::link(outside, base + QStringLiteral("/restore-LINK0000000000000000000000000001")));
        QVERIFY(QDir().mkpath(base + QStringLiteral("/restore-FOLDER00000000000000000000000001")));
        QVERIFY(writeTo(base + QStringLiteral("/restore-notes.txt"), "user"));
        QVERIFY(park("parked"));

        QCOMPARE(cache()->removeStaleRestores(), 1);
        QVERIFY(!QFile::exists(stale));
        // Shows that the link was not followed to its target.
        QCOMPARE(contentOf(outside), QByteArray("not ours"));
        QVERIFY(QFileInfo(base + QStringLiteral("/restore-LINK0000000000000000000000000001")).isSymLink());
        QVERIFY(QFileInfo(base + QStringLiteral("/restore-FOLDER00000000000000000000000001")).isDir());
        QVERIFY(QFile::exists(base + QStringLiteral("/restore-notes.txt")));
        QCOMPARE(contentOf(rootPath(ParkedRelative)), QByteArray("parked"));
    }

    void aLinkedCacheFolderIsNotEntered()
    {
        const QString elsewhere = f.m_Folder->path() + QStringLiteral("/elsewhere");
        // The same name that staleRestoresAreRemoved() expects to be deleted, so here only the
        // link above it can be what saves the file.
        const QString victim = elsewhere + QStringLiteral("/restore-") + QString::fromLatin1(VersionID.toUpper());
        QVERIFY(writeTo(victim, "not ours"));
        // Nothing has been parked yet, so the name ".tmp$" is still free for the link; QFile::link
        // does not overwrite an existing entry.
        QVERIFY(QFile::link(elsewhere, rootPath(QStringLiteral(".tmp$"))));
        QCOMPARE(cache()->removeStaleRestores(), 0);
        QCOMPARE(contentOf(victim), QByteArray("not ours"));
    }

    void storeVersionKeepsTheSourceWhenItCannotPark()
    {
        // A missing source is an ordinary failure with a false result.
        QVERIFY(!cache()->storeVersion(rootEntry(QStringLiteral("missing.txt")), VersionID));
        QVERIFY(park("old"));
        // The same content again, whose older parked copy cannot be removed.
        QVERIFY(writeTo(rootPath(QStringLiteral("doc.txt")), "old"));
        // Storing the same content again has to remove the older copy first. With that step
        // failing, the call must return false and leave both the source and the older copy whole.
        CPlatformError::inject(CPlatformError::Remove, EACCES);
        QVERIFY(!cache()->storeVersion(rootEntry(QStringLiteral("doc.txt")), VersionID));
        CPlatformError::clearInjected();
        QCOMPARE(contentOf(rootPath(QStringLiteral("doc.txt"))), QByteArray("old"));
        QCOMPARE(contentOf(rootPath(ParkedRelative)), QByteArray("old"));
    }

    void idsThatAreNoGlobalIDsAreRefused_data()
    {
        // Ids become parts of a path, so separators and ".." could lead out of the cache folder.
        // The "too short" row has 29 characters and "too long" has 33, against the 32 required;
        // "other alphabet" has the right length and fails by its "-" alone.
        QTest::addColumn<QByteArray>("id");
        QTest::newRow("parent") << QByteArray("../../../../../../../../../../x");
        QTest::newRow("dot-dot inside") << QByteArray("ab/../../../../../../../../../.");
        QTest::newRow("slash") << QByteArray("ab12cd34ef56ab12cd34ef56ab12/d");
        QTest::newRow("backslash") << QByteArray("ab12cd34ef56ab12cd34ef56ab12\\d");
        QTest::newRow("too short") << QByteArray("ab12cd34ef56ab12cd34ef56ab12c");
        QTest::newRow("too long") << QByteArray("ab12cd34ef56ab12cd34ef56ab12cd34e");
        QTest::newRow("other alphabet") << QByteArray("ab12cd34ef56ab12cd34ef56ab12cd-4");
    }
    void idsThatAreNoGlobalIDsAreRefused()
    {
        QFETCH(QByteArray, id);
        // Emptied so that the warning looked for below must come from this row's calls.
        f.log().clear();
        QVERIFY(writeTo(rootPath(QStringLiteral("doc.txt")), "content"));
        QVERIFY(!cache()->storeVersion(rootEntry(QStringLiteral("doc.txt")), id));
        QVERIFY(QFile::exists(rootPath(QStringLiteral("doc.txt"))));
        QVERIFY(!cache()->hasVersion(id));
        // The target is checked as well, since a refused restore must not leave a file behind.
        QVERIFY(!cache()->restoreVersion(id, rootEntry(QStringLiteral("back.txt"))));
        QVERIFY(!QFile::exists(rootPath(QStringLiteral("back.txt"))));
        QVERIFY(cache()->getVersionPath(id).isEmpty());
        QVERIFY(f.log().contains(QStringLiteral("[Warning]")));
        QVERIFY(f.log().contains(QStringLiteral("no global id")));
    }

    void emptyArgumentsAreAssertions()
    {
        // Collects the assertions raised while it is in scope, so the calls can go on and return
        // false. The texts looked for are the asserted conditions themselves, parameter names
        // included, so renaming a parameter in the cache means changing them here too.
        CAssertSpy asserts;
        QVERIFY(!cache()->hasVersion(QByteArray()));
        QVERIFY(!cache()->storeVersion(CPath(), VersionID));
        QVERIFY(!cache()->restoreVersion(VersionID, CPath()));
        QVERIFY(asserts.contains(QStringLiteral("!versionGlobalID.isEmpty()")));
        QVERIFY(asserts.contains(QStringLiteral("!source.isEmpty()")));
        QVERIFY(asserts.contains(QStringLiteral("!target.isEmpty()")));
    }

    void restoreVersion_data()
    {
        QTest::addColumn<int>("target"); // 0 free, 1 identical file, 2 different file
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("stillParked");
        // Only a restore to a free target uses up the parked copy. An identical file already there
        // counts as success and the copy stays parked; a different file is a failure that changes
        // neither side.
        QTest::newRow("free target") << 0 << true << false;
        QTest::newRow("identical file") << 1 << true << true;
        QTest::newRow("different file") << 2 << false << true;
    }
    void restoreVersion()
    {
        QFETCH(int, target);
        QFETCH(bool, result);
        QFETCH(bool, stillParked);
        QVERIFY(park("parked content"));
        // In the "free target" row the folder "sub" does not exist, so restoreVersion has to
        // create it.
        const QString targetPath = rootPath(QStringLiteral("sub/back.txt"));
        if (target == 1)
            QVERIFY(writeTo(targetPath, "parked content"));
        // Differs from the parked content in letter case only, both being 14 bytes long, so
        // comparing sizes would not tell them apart.
        if (target == 2)
            QVERIFY(writeTo(targetPath, "parked CONTENT"));
        QCOMPARE(cache()->restoreVersion(VersionID, rootEntry(QStringLiteral("sub/back.txt"))), result);
        QCOMPARE(cache()->hasVersion(VersionID), stillParked);
        QCOMPARE(contentOf(targetPath), target == 2 ? QByteArray("parked CONTENT") : QByteArray("parked content"));
    }

    void restoreVersionOntoAFolderIsRefused()
    {
        QVERIFY(park("content"));
        QVERIFY(QDir().mkpath(rootPath(QStringLiteral("folder"))));
        CAssertSpy asserts;
        QVERIFY(!cache()->restoreVersion(VersionID, rootEntry(QStringLiteral("folder"))));
        QVERIFY(asserts.contains(QStringLiteral("!targetInfo.isDir()")));
        // A refused restore must not cost the parked copy.
        QVERIFY(cache()->hasVersion(VersionID));
        // Nothing parked: nothing to restore.
        QVERIFY(!cache()->restoreVersion("ZZ12CD34EF56AB12CD34EF56AB12CD34", rootEntry(QStringLiteral("x.txt"))));
    }

    void invalidateTakesTheFirstFreeName()
    {
        QVERIFY(cache()->invalidate()); // no cache yet
        QVERIFY(park("content"));
        // With "invalid" and "invalid_1" taken, the next name tried is "invalid_2". The "current"
        // folder is expected there with its fan-out folder and file, and gone from its old place.
        QVERIFY(QDir().mkpath(rootPath(QStringLiteral(".tmp$/invalid"))));
        QVERIFY(QDir().mkpath(rootPath(QStringLiteral(".tmp$/invalid_1"))));
        QVERIFY(cache()->invalidate());
        QVERIFY(!QFileInfo::exists(rootPath(QStringLiteral(".tmp$/current"))));
        QVERIFY(QFileInfo::exists(rootPath(QStringLiteral(".tmp$/invalid_2/AB/AB12CD34EF56AB12CD34EF56AB12CD34"))));
        QVERIFY(!cache()->hasVersion(VersionID));
    }

    void cleanupRemovesOnlyTheThrownAwayFolders()
    {
        QVERIFY(cache()->cleanup()); // no cache yet
        QVERIFY(park("old"));
        // cleanup() on its own leaves "current" alone; only what invalidate() has set aside is
        // removed.
        QVERIFY(cache()->cleanup());
        QVERIFY(cache()->hasVersion(VersionID));

        QVERIFY(cache()->invalidate());
        const QByteArray laterID = "CD12CD34EF56AB12CD34EF56AB12CD34";
        // Parking after invalidate() starts a new "current" beside "invalid", so the cleanup that
        // follows must tell the two apart.
        QVERIFY(park("parked after", laterID));
        QVERIFY(cache()->cleanup());
        QVERIFY(!QFileInfo::exists(rootPath(QStringLiteral(".tmp$/invalid"))));
        QVERIFY(cache()->hasVersion(laterID));

        // With nothing parked any more the whole cache folder goes.
        QVERIFY(cache()->invalidate());
        QVERIFY(cache()->cleanup());
        QVERIFY(!QFileInfo::exists(rootPath(QStringLiteral(".tmp$"))));
    }

    void clearRemovesTheCacheFolder()
    {
        QVERIFY(cache()->clear());
        QVERIFY(park("content"));
        // Leaves one set-aside folder and, after the next park, a fresh "current", so clear() has
        // both kinds to remove, whereas cleanup() would spare the second.
        QVERIFY(cache()->invalidate());
        QVERIFY(park("content"));
        QVERIFY(cache()->clear());
        QVERIFY(!QFileInfo::exists(rootPath(QStringLiteral(".tmp$"))));
    }

    // A restore under way passes its file through ".tmp$" too: clearing the
    // cache leaves it, and the folder that holds it.
    void clearLeavesWhatTheCacheDoesNotOwn()
    {
        QVERIFY(park("content"));
        QVERIFY(cache()->invalidate());
        QVERIFY(park("content"));
        const QString restore = QStringLiteral(".tmp$/restore-AB12CD34EF56AB12CD34EF56AB12CD99");
        QVERIFY(writeTo(rootPath(restore), "being restored"));
        // The result is true although ".tmp$" remains, because everything that belongs to the
        // cache is gone.
        QVERIFY(cache()->clear());
        QCOMPARE(contentOf(rootPath(restore)), QByteArray("being restored"));
        // Lists the whole folder, so a leftover "current" or "invalid" would fail the comparison
        // too.
        QCOMPARE(QDir(rootPath(QStringLiteral(".tmp$"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList({ QStringLiteral("restore-AB12CD34EF56AB12CD34EF56AB12CD99") }));
    }

    // A link in the place of a cache folder, pointing outside the Space: the
    // cache refuses it, and nothing outside the root is parked, renamed or
    // removed by any operation.
    void linkedCacheFoldersAreRefused_data()
    {
        QTest::addColumn<QString>("linked");
        QTest::newRow(".tmp$") << QStringLiteral(".tmp$");
        QTest::newRow("current") << QStringLiteral(".tmp$/current");
        QTest::newRow("fan-out folder") << QStringLiteral(".tmp$/current/AB");
    }

    void linkedCacheFoldersAreRefused()
    {
        QFETCH(QString, linked);
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        // What a link at ".tmp$" would reach: "current" and "invalid" folders of someone else.
        const QStringList outsideFiles { "current/AB/AB12CD34EF56AB12CD34EF56AB12CD34", "invalid/keep.txt",
                                         "invalid_1/keep.txt", "AB12CD34EF56AB12CD34EF56AB12CD34", "AB/AB12CD34EF56AB12CD34EF56AB12CD34" };
        // The list holds the parked version's path as seen through each link: "current/AB/<id>"
        // for ".tmp$", "AB/<id>" for "current" and "<id>" for the fan-out folder. An operation
        // that followed a link would therefore find a file to read, replace or remove.
        for (const QString &file : outsideFiles)
            QVERIFY(writeTo(outside.filePath(file), "outside"));
        // Creates only the folders above the link, which keeps the linked name itself free.
        QVERIFY(QDir().mkpath(QFileInfo(rootPath(linked)).absolutePath()));
        QVERIFY(QFile::link(outside.path(), rootPath(linked)));

        QVERIFY(writeTo(rootPath(QStringLiteral("doc.txt")), "space file"));
        QVERIFY(!cache()->storeVersion(rootEntry(QStringLiteral("doc.txt")), VersionID));
        QCOMPARE(contentOf(rootPath(QStringLiteral("doc.txt"))), QByteArray("space file"));
        // A file with this id can be reached through the link, yet it must not count as a parked
        // version.
        QVERIFY(!cache()->hasVersion(VersionID));
        QVERIFY(!cache()->restoreVersion(VersionID, rootEntry(QStringLiteral("back.txt"))));
        QVERIFY(!QFileInfo::exists(rootPath(QStringLiteral("back.txt"))));
        cache()->invalidate();
        QVERIFY(cache()->cleanup());
        // The Space says so until the cache works again.
        QVERIFY(f.m_Space->getStatusFlags() & CSpace::SF_FileCacheRefused);
        // The refusal flag also has to surface in the status text, not only in the flags.
        QCOMPARE(f.m_Space->getStatusText(), QStringLiteral("Error caused synchronisation stop"));
        cache()->clear();
        for (const QString &file : outsideFiles)
            QVERIFY2(contentOf(outside.filePath(file)) == "outside", qPrintable(file));
        QVERIFY(f.log().contains("the Space file cache refuses a place that is no folder of this user"));
        // clear() may or may not have removed the link itself; either is accepted, but it must be
        // gone before the next store can work.
        if (QFileInfo(rootPath(linked)).isSymLink())
            QVERIFY(QFile::remove(rootPath(linked)));
        // A store that succeeds in a real folder is what withdraws the flag and the error text
        // again.
        QVERIFY(cache()->storeVersion(rootEntry(QStringLiteral("doc.txt")), VersionID));
        QCOMPARE(f.m_Space->getStatusFlags() & CSpace::SF_FileCacheRefused, 0u);
        QVERIFY(f.m_Space->getStatusText() != QLatin1String("Error caused synchronisation stop"));
    }

    void reachedEndOfLogThrowsTheCacheAwayOnlyWhenTheSpaceIsIdle()
    {
        QVERIFY(park("content"));
        setIdle(false);
        // An incoming transfer is still counted, so the parked version may yet be needed: nothing
        // is set aside and no cleanup is queued.
        sSpaceFileCacheManager()->reachedEndOfLog(f.m_SpaceID);
        QVERIFY(cache()->hasVersion(VersionID));
        QVERIFY(sSpaceFileCacheManager()->getPendingCleanups().isEmpty());

        // A GUI event waiting for its download keeps the cache too.
        setIdle(true);
        CEvent waiting(CEvent::ET_CreateFileVersion);
        waiting.setUInt(CEvent::AK_EventID, 7);
        QVERIFY(f.m_Space->getGuiEventManager()->waitForDownload(waiting, CSyncTestFixture::resource("R")));
        sSpaceFileCacheManager()->reachedEndOfLog(f.m_SpaceID);
        QVERIFY(cache()->hasVersion(VersionID));
        // Drops the waiting event; otherwise it would hold the cache in the next step as well.
        f.m_Space->getGuiEventManager()->clear();

        setIdle(true);
        sSpaceFileCacheManager()->reachedEndOfLog(f.m_SpaceID);
        QVERIFY(!cache()->hasVersion(VersionID));
        // The manager only renames the cache at this point. The Space is queued, and the actual
        // removal is left to the task's first run.
        QVERIFY(QFileInfo::exists(rootPath(QStringLiteral(".tmp$/invalid"))));
        QCOMPARE(sSpaceFileCacheManager()->getPendingCleanups(), QList<quint32>() << f.m_SpaceID);
        QCOMPARE(nextRunIn(), CCleanupSpaceFileCacheTask::FirstRunMSecs);

        // An unknown Space has no cache to throw away.
        setIdle(true, 4711);
        f.log().clear();
        sSpaceFileCacheManager()->reachedEndOfLog(4711);
        QVERIFY(f.log().contains(QStringLiteral("unable to invalidate/cleanup space file cache: 4711")));
    }

    void cleanupTaskRunsAgainLaterAndSoonerAfterAFailure()
    {
        QVERIFY(park("content"));
        QVERIFY(cache()->invalidate());
        sSpaceFileCacheManager()->scheduleCleanup(f.m_SpaceID);
        sSpaceFileCacheManager()->scheduleCleanup(4711); // no such Space: dropped
        // Scheduling does not check that a Space exists; the unknown id is sorted out when the
        // task runs.
        QCOMPARE(sSpaceFileCacheManager()->getPendingCleanups().size(), 2);

        CPlatformError::inject(CPlatformError::Remove, EBUSY);
        // The failed removal keeps the fixture's Space in the list and brings the next run forward
        // to the retry delay, while 4711 is dropped in the same run.
        QCOMPARE(runCleanupTask(), CCleanupSpaceFileCacheTask::RetryMSecs);
        CPlatformError::clearInjected();
        QCOMPARE(sSpaceFileCacheManager()->getPendingCleanups(), QList<quint32>() << f.m_SpaceID);

        // The second run succeeds and empties the list, so the task falls back to its idle delay.
        // Nothing was parked after invalidate(), so ".tmp$" goes as well.
        QCOMPARE(runCleanupTask(), CCleanupSpaceFileCacheTask::IdleMSecs);
        QVERIFY(sSpaceFileCacheManager()->getPendingCleanups().isEmpty());
        QVERIFY(!QFileInfo::exists(rootPath(QStringLiteral(".tmp$"))));
    }

    void removingTheSpaceRemovesItsCacheAndItsPendingCleanup()
    {
        QVERIFY(park("content"));
        sSpaceFileCacheManager()->scheduleCleanup(f.m_SpaceID);
        // The version is still in "current" and was never invalidated, so removing the Space has
        // to clear the whole cache and not just set-aside folders. Its id must leave the list too,
        // or the task would come back for a Space that is gone.
        QVERIFY(f.m_Manager->removeSpace(f.m_SpaceID, false, false, false));
        QVERIFY(!QFileInfo::exists(rootPath(QStringLiteral(".tmp$"))));
        QVERIFY(sSpaceFileCacheManager()->getPendingCleanups().isEmpty());
    }
};

// The test class uses Q_OBJECT inside a .cpp file, so its moc file has to be included here, after
// the class definition.
ZQ_TEST_MAIN(CSpaceFileCacheTest)
#include "CSpaceFileCacheTest.moc"
