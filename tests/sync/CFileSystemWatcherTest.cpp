/*
 * Runs CFileSystemWatcher on real inotify and checks which folders the Space is handed, which
 * folders stay watched, and which flag and scan job follow a failure. A test changes the disk,
 * then seen() polls the Space and gathers the handed folders in m_Seen until the expected ones are
 * there. drained() sends a marker change through the same watch as a barrier, and takeSeen() then
 * empties the collection for an exact comparison. The marker needs the folder "mark", which
 * startWatching() makes before it starts the thread.
 */
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "CWatcherTestSupport.h"
#include "core/CScanJob.h"
#include "sync/CFileSystemWatcher.h"
#include "sync/CLinuxFileSystemWatcherEngine.h"
#include "sync/CWatch.h"

namespace {

// The descriptors of this process whose link names hold the text
// ("inotify", "[eventpoll]").
int openDescriptors(const QString &kind)
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // A link such as "anon_inode:[eventpoll]" points to no existing path, so Qt takes it for a
    // broken link and lists it only with QDir::System. Without that flag the count would stay 0.
    for (const QFileInfo &entry : fds.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (entry.symLinkTarget().contains(kind) || QFile::symLinkTarget(entry.filePath()).contains(kind))
            ++count;
    }
    return count;
}

// Gives 0 when the file cannot be opened or holds no number; the overflow test skips on that
// value.
int readLimit(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 0;
}

} // namespace

// The watcher thread on real inotify: what reaches the Space when files and
// folders change, and how the watch follows the Space.
class CFileSystemWatcherTest : public QObject
{
    Q_OBJECT

    CWatcherFixture m_Fixture;
    QSharedPointer<CSpace> m_Space;
    // Folders handed over but not yet taken, without duplicates. It outlives a single seen() call,
    // so a folder that came during an earlier wait satisfies a later one at once, until takeSeen()
    // empties it.
    CPathList m_Seen;

    CFileSystemWatcher *watcher() const
    {
        return dynamic_cast<CFileSystemWatcher *>(m_Fixture.m_Manager->getFileSystemWatcher());
    }
    CLinuxFileSystemWatcherEngine *engine() const
    {
        return static_cast<CLinuxFileSystemWatcherEngine *>(watcher()->getEngine());
    }
    QString spacePath(const QString &relative) const { return m_Fixture.path(QStringLiteral("Space/") + relative); }

    bool startWatching()
    {
        // "mark" has to exist before the watcher starts. Made later, its creation would be a
        // change of its own and put "/" into the lists the tests compare exactly.
        if (!QDir().mkpath(spacePath(QStringLiteral("mark"))) || !watcher()->start())
            return false;
        // The watch is set up on the watcher's thread, so a successful start() does not mean that
        // it is in place yet. Changes made before this wait ends could be missed.
        return QTest::qWaitFor([this] { return engine()->hasWatch(m_Space->getSpaceID()); }, 10000);
    }

    // Collects what the Space was handed until every folder expected came.
    bool seen(const QStringList &expected)
    {
        const CPathList wanted = CWatcherFixture::spacePaths(expected);
        auto complete = [&] {
            // The wait calls this again and again, and each call moves whatever the Space has into
            // m_Seen. Folders that were not expected are kept too, so that takeSeen() shows them.
            for (const CPath &path : m_Space->takeChangedPaths()) {
                if (!m_Seen.contains(path))
                    m_Seen.append(path);
            }
            for (const CPath &path : wanted) {
                if (!m_Seen.contains(path))
                    return false;
            }
            return true;
        };
        return QTest::qWaitFor(complete, 10000);
    }

    // The folders handed since the last call, sorted; "mark" left out.
    QStringList takeSeen()
    {
        CPathList paths;
        // The swap leaves m_Seen empty for the next step, and sorting makes the result independent
        // of the order in which the changes arrived.
        paths.swap(m_Seen);
        CPath::sortPaths(paths);
        QStringList texts;
        for (const CPath &path : paths) {
            if (path.toString() != QLatin1String("/mark"))
                texts << path.toString();
        }
        return texts;
    }

    // A change in the folder "mark", reported after every earlier change
    // of the same watch: once it is seen, nothing earlier is on its way.
    bool drained()
    {
        // The counter runs on across the tests, so each marker has a new name: "mark1", "mark2"
        // and so on. QFile::rename refuses a target that exists, so a name used twice in one Space
        // would fail.
        static int n = 0;
        // Moved in: one event, so no part of it can arrive late.
        const QString name = QStringLiteral("mark%1").arg(++n);
        // A "/mark" left from an earlier barrier would satisfy seen() immediately, before the new
        // marker has come through.
        m_Seen.removeAll(CPath::fromLocalPath(QStringLiteral("/mark")));
        // The file is written beside the Space, outside the watched tree, so only the rename into
        // "mark" is reported.
        return CWatcherFixture::write(m_Fixture.path(name))
            && QFile::rename(m_Fixture.path(name), spacePath(QStringLiteral("mark/") + name)) && seen({ "/mark" });
    }

private slots:
    void init()
    {
        QVERIFY(m_Fixture.setUp());
        m_Space = m_Fixture.addSpace(QStringLiteral("Space"));
        QVERIFY(m_Space);
        m_Seen.clear();
    }

    void cleanup()
    {
        // The thread is stopped first, so that it no longer works on the Space when the reference
        // is dropped and the fixture is torn down.
        watcher()->stop();
        m_Space.clear();
        m_Fixture.tearDown();
    }

    void changesHandTheirFolders()
    {
        QVERIFY(QDir().mkpath(spacePath("docs")));
        QVERIFY(QDir().mkpath(spacePath("old")));
        // "docs" and "old" are made before the watch starts, so their own creation does not show
        // up as a change of "/".
        QVERIFY(startWatching());

        QVERIFY(CWatcherFixture::write(spacePath("docs/a.txt")));
        QVERIFY(seen({ "/docs" }));
        QVERIFY(drained());
        QCOMPARE(takeSeen(), QStringList { "/docs" });

        QVERIFY(QFile::rename(spacePath("docs/a.txt"), spacePath("docs/b.txt")));
        QVERIFY(drained());
        // A rename touches the folder under the old and the new name, but m_Seen keeps one entry.
        // The move below goes between two folders and hands both.
        QCOMPARE(takeSeen(), QStringList { "/docs" });

        QVERIFY(QFile::rename(spacePath("docs/b.txt"), spacePath("old/b.txt")));
        QVERIFY(drained());
        QCOMPARE(takeSeen(), QStringList({ "/docs", "/old" }));

        QVERIFY(QFile::remove(spacePath("old/b.txt")));
        QVERIFY(drained());
        QCOMPARE(takeSeen(), QStringList { "/old" });
        QCOMPARE(m_Space->getNextScanJob(), CScanJob(CScanJob::ST_FSChange));
    }

    void newFoldersAreWatchedAtOnce()
    {
        QVERIFY(startWatching());
        // A folder made a moment ago, then a file in it.
        QVERIFY(QDir().mkdir(spacePath("docs")));
        // Waiting for the parent to be handed over shows that the creation was handled before the
        // next level is made.
        QVERIFY(seen({ "/" }));
        QVERIFY(QDir().mkdir(spacePath("docs/sub")));
        QVERIFY(seen({ "/docs" }));
        QVERIFY(CWatcherFixture::write(spacePath("docs/sub/a.txt")));
        QVERIFY(seen({ "/docs/sub" }));
        // A tree moved in is watched with everything below it.
        QVERIFY(QDir().mkpath(m_Fixture.path("prepared/y/z")));
        QVERIFY(QDir().rename(m_Fixture.path("prepared"), spacePath("x")));
        // The barrier lets the watcher deal with the moved tree before the write below; that write
        // tests the watch on "z", three levels down.
        QVERIFY(drained());
        QVERIFY(CWatcherFixture::write(spacePath("x/y/z/deep.txt")));
        QVERIFY(seen({ "/x/y/z" }));
        QVERIFY(drained());
        takeSeen();

        // A moved folder keeps its watches under its new path.
        QVERIFY(QDir().rename(spacePath("docs"), spacePath("papers")));
        QVERIFY(drained());
        // Both names lie in the root, so the rename hands "/" alone and not the folder itself.
        QCOMPARE(takeSeen(), QStringList { "/" });
        QVERIFY(CWatcherFixture::write(spacePath("papers/sub/b.txt")));
        QVERIFY(drained());
        // The path has to read "/papers/sub". A watch still filed under the old name would hand
        // "/docs/sub".
        QCOMPARE(takeSeen(), QStringList { "/papers/sub" });

        // A folder moved out is no longer watched.
        QVERIFY(QDir().rename(spacePath("papers"), m_Fixture.path("outside")));
        QVERIFY(drained());
        QCOMPARE(takeSeen(), QStringList { "/" });
        // An inotify watch follows the directory and not its path, so one left on the moved folder
        // would still report this write.
        QVERIFY(CWatcherFixture::write(m_Fixture.path("outside/sub/c.txt")));
        QVERIFY(drained());
        QCOMPARE(takeSeen(), QStringList());
        QVERIFY(engine()->getWatch(m_Space->getSpaceID())->isComplete());
    }

    void excludedAndLinkedFoldersAreNotWatched()
    {
        QVERIFY(QDir().mkpath(spacePath(".tmp$/current")));
        QVERIFY(QDir().mkpath(m_Fixture.path("elsewhere")));
        QVERIFY(QFile::link(m_Fixture.path("elsewhere"), spacePath("link")));
        QVERIFY(startWatching());
        // The root and "mark" only: the file cache and the link are left out.
        QCOMPARE(engine()->getWatch(m_Space->getSpaceID())->getWatchCount(), 2);
        QVERIFY(CWatcherFixture::write(spacePath(".tmp$/current/x")));
        QVERIFY(CWatcherFixture::write(m_Fixture.path("elsewhere/y")));
        QVERIFY(drained());
        QCOMPARE(takeSeen(), QStringList());
    }

    void theCycleFollowsWatchableSpaces()
    {
        // The process may hold such descriptors for other reasons, so the test compares with the
        // counts from before the start and not with fixed numbers.
        const int polls = openDescriptors(QStringLiteral("[eventpoll]"));
        const int instances = openDescriptors(QStringLiteral("inotify"));
        m_Space->setStarted(false);
        QVERIFY(watcher()->start());
        QTRY_VERIFY(watcher()->isRunning());
        // With no watchable Space the thread runs, but the engine holds neither an epoll nor an
        // inotify descriptor.
        QVERIFY(!engine()->isInitialized());
        QCOMPARE(openDescriptors(QStringLiteral("[eventpoll]")), polls);
        QCOMPARE(openDescriptors(QStringLiteral("inotify")), instances);

        // Watchable now: a cycle starts without waiting for the next poll.
        m_Space->setStarted(true);
        QVERIFY(watcher()->spaceRunnabilityChanged(m_Space->getSpaceID()));
        QTRY_VERIFY(engine()->hasWatch(m_Space->getSpaceID()));
        QCOMPARE(openDescriptors(QStringLiteral("[eventpoll]")), polls + 1);
        QCOMPARE(openDescriptors(QStringLiteral("inotify")), instances + 1);

        // Periodic scans: the watch goes, and with the last one the cycle.
        QVERIFY(m_Space->setScanMode(CSpace::SM_Periodic));
        QTRY_VERIFY(!engine()->isInitialized());
        QVERIFY(!engine()->hasWatch(m_Space->getSpaceID()));
        // Only the epoll count is waited for. The inotify count is compared straight afterwards,
        // so that descriptor must be closed by then.
        QTRY_COMPARE(openDescriptors(QStringLiteral("[eventpoll]")), polls);
        QCOMPARE(openDescriptors(QStringLiteral("inotify")), instances);
        QVERIFY(m_Space->setScanMode(CSpace::SM_Automatic));
        QTRY_VERIFY(engine()->hasWatch(m_Space->getSpaceID()));
    }

    void aSpaceRemovedLosesItsWatch()
    {
        QVERIFY(startWatching());
        const quint32 id = m_Space->getSpaceID();
        // The manager drops the Space first and the watcher is told second, so the watcher has to
        // act on an ID that no longer leads to a Space.
        m_Fixture.m_Manager->forgetSpace(id);
        QVERIFY(watcher()->spaceRunnabilityChanged(id));
        QTRY_VERIFY(!engine()->hasWatch(id));
    }

    void aRootThatCannotBeWatchedIsFlagged_data()
    {
        QTest::addColumn<int>("injected");
        // 0 means that no error is injected: the test removes the root itself and expects the text
        // of ENOENT in the log.
        QTest::newRow("missing root") << 0;
        QTest::newRow("watch limit reached") << ENOSPC;
    }

    void aRootThatCannotBeWatchedIsFlagged()
    {
        QFETCH(int, injected);
        if (injected)
            CPlatformError::inject(CPlatformError::WatchFolder, injected);
        else
            QVERIFY(QDir(spacePath(QString())).removeRecursively());
        // The spy and the log are set up before the start, since the failure may be reported as
        // soon as the thread runs.
        QSignalSpy modified(m_Space.data(), &CSpace::doSpaceModified);
        CRecordingLog log;
        log.start();
        QVERIFY(watcher()->start());
        QTRY_VERIFY(m_Space->getStatusFlags() & CSpace::SF_FileSystemWatchError);
        QTRY_VERIFY(modified.count() >= 1);
        QVERIFY(log.contains(QStringLiteral("cannot watch the folder")));
        QVERIFY(log.contains(CPlatformError::text(injected ? injected : ENOENT)));
        QCOMPARE(m_Space->getNextScanJob(), CScanJob(CScanJob::ST_Error));
        QVERIFY(!engine()->hasWatch(m_Space->getSpaceID()));

        // Mended: the next update watches the folder and clears the flag.
        CPlatformError::clearInjected();
        // Both mending steps run for both rows. For the injected error the root still exists, and
        // mkpath succeeds on an existing folder.
        QVERIFY(QDir().mkpath(spacePath(QString())));
        QVERIFY(watcher()->spaceRunnabilityChanged(m_Space->getSpaceID()));
        QTRY_VERIFY(engine()->hasWatch(m_Space->getSpaceID()));
        QTRY_VERIFY(!(m_Space->getStatusFlags() & CSpace::SF_FileSystemWatchError));
    }

    void aNewFolderThatCannotBeWatchedIsRetried()
    {
        QVERIFY(startWatching());
        // Injected only after the root is watched, so the failure hits the new folder and the
        // Space keeps an incomplete watch instead of none.
        CPlatformError::inject(CPlatformError::WatchFolder, ENOSPC);
        QVERIFY(QDir().mkdir(spacePath("new")));
        // Its folder is still handed over, and the Space learns of the gap.
        QVERIFY(seen({ "/" }));
        QTRY_VERIFY(m_Space->getStatusFlags() & CSpace::SF_FileSystemWatchError);
        QCOMPARE(m_Space->getNextScanJob(), CScanJob(CScanJob::ST_Error));
        QVERIFY(!engine()->getWatch(m_Space->getSpaceID())->isComplete());

        CPlatformError::clearInjected();
        QVERIFY(watcher()->spaceRunnabilityChanged(m_Space->getSpaceID()));
        QTRY_VERIFY(!(m_Space->getStatusFlags() & CSpace::SF_FileSystemWatchError));
        // Written only after the flag has gone, which is the sign that the retry has closed the
        // gap.
        QVERIFY(CWatcherFixture::write(spacePath("new/a.txt")));
        QVERIFY(seen({ "/new" }));
    }

    void theRootRemovedEndsTheWatch()
    {
        QVERIFY(startWatching());
        CRecordingLog log;
        log.start();
        QVERIFY(QDir(spacePath(QString())).removeRecursively());
        QTRY_VERIFY(m_Space->getStatusFlags() & CSpace::SF_FileSystemWatchError);
        QTRY_VERIFY(log.contains(QStringLiteral("was removed or moved")));
    }

    void anInjectedOverflowAsksForAFullScan()
    {
        QVERIFY(startWatching());
        CPlatformError::inject(CPlatformError::WatchOverflow, EOVERFLOW);
        // The change gives the thread something to read; the injected overflow takes effect on it.
        QVERIFY(CWatcherFixture::write(spacePath("lost.txt")));
        QTRY_COMPARE(m_Space->getNextScanJob(), CScanJob(CScanJob::ST_Error));
        CPlatformError::clearInjected();
        // The watch goes on.
        QVERIFY(QDir().mkdir(spacePath("after")));
        QVERIFY(seen({ "/" }));
        QVERIFY(CWatcherFixture::write(spacePath("after/seen.txt")));
        QVERIFY(seen({ "/after" }));
    }

    void aRealOverflowAsksForAFullScan()
    {
        const int limit = readLimit(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
        // An unreadable limit comes back as 0 and is skipped like one too large to fill.
        if (limit <= 0 || limit > 100000)
            QSKIP("the kernel's queue is too long to fill here");
        QVERIFY(startWatching());
        QVERIFY(QDir().mkpath(spacePath("burst")));
        // The creation of "burst" must be handled before the lock is taken, or the files in it
        // might raise no events.
        QVERIFY(seen({ "/" }));
        {
            // The thread is held in the hand-over while the burst fills the
            // queue (each file gives a creation and a close after writing).
            m_Space->lock(2, __FILE__, __LINE__);
            // At two events a file, a limit of 16384 brings 32768 events, twice what the queue
            // holds.
            for (int i = 0; i < limit; ++i)
                QFile(spacePath(QStringLiteral("burst/f%1").arg(i))).open(QIODevice::WriteOnly);
            m_Space->unlock();
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_Space->getNextScanJob(), CScanJob(CScanJob::ST_Error), 20000);
        QVERIFY(drained());
    }

    void stopEndsWithinItsWait()
    {
        QVERIFY(startWatching());
        QElapsedTimer timer;
        timer.start();
        watcher()->stop();
        QVERIFY(!watcher()->isRunning());
        QVERIFY(timer.elapsed() < qint64(CFileSystemWatcher::StopWaitMs));

        // Again in the middle of a burst.
        QVERIFY(watcher()->start());
        QTRY_VERIFY(engine()->hasWatch(m_Space->getSpaceID()));
        QVERIFY(QDir().mkpath(spacePath("burst")));
        // Enough changes that the thread is likely to be busy with them when it is told to stop.
        for (int i = 0; i < 3000; ++i)
            QFile(spacePath(QStringLiteral("burst/f%1").arg(i))).open(QIODevice::WriteOnly);
        // Restarted so that the time spent making the files does not count against the limit of
        // stop().
        timer.restart();
        watcher()->stop();
        QVERIFY(!watcher()->isRunning());
        QVERIFY(timer.elapsed() < qint64(CFileSystemWatcher::StopWaitMs));
    }
};

ZQ_TEST_MAIN(CFileSystemWatcherTest)
#include "CFileSystemWatcherTest.moc"
