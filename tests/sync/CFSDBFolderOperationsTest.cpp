/*
 * Runs folder operations against a real folder and its database rows and compares both afterwards,
 * together with the returned bool, the status, the queued purge events, the rescan errors and the
 * log. The fixture base class supplies the Space, helpers that make rows with or without an entry
 * on the disk, and the set-up and tear-down steps around each run. Bool and status are checked
 * apart because they say different things: Skip comes with true in these tests, while Delay,
 * Rescan, Error and Abort come with false. Purge and unpurge work is read back from the stored
 * events, since the operations queue it for later.
 */
#include "CFolderOperationsFixture.h"

namespace {

// Operations whose task yields at the continue test after the allowed ones.
class CYieldingOperations : public COperations
{
public:
    // An allowance of 0 makes the very first continue test fail.
    CYieldingOperations(CSpace *space, int allowed)
        : COperations(space, nullptr)
        , m_Allowed(allowed)
    {
    }
    // Counts down on each call: with an allowance of 2 the answers are true, true, false. Later
    // calls go on answering false, as the counter has passed below zero by then.
    bool canContinue() override { return m_Allowed-- > 0; }

private:
    int m_Allowed;
};

} // namespace

// Changing a Space folder and its rows together: deleting, new rows, moves
// and removals, virtual entries, name conflicts and forced paths.
class CFSDBFolderOperationsTest : public QObject, public CFolderOperationsFixture
{
    Q_OBJECT

private slots:
    // Process-wide set-up happens once, while setUp() runs before each test and each data row, so
    // no row sees what another left behind.
    void initTestCase() { setUpProcess(); }
    void init() { QVERIFY(setUp()); }
    void cleanup() { tearDown(); }
    void cleanupTestCase() { tearDownProcess(); }

    // ---- deleting

    void calculateDeletePath_data()
    {
        QTest::addColumn<bool>("folderTarget");
        QTest::addColumn<QString>("targetPath");
        QTest::addColumn<QString>("targetName");
        QTest::addColumn<QString>("deletePath");
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("critical");
        // A trashed folder is its own trash root: the path to delete is the folder itself and the
        // depth is 1.
        QTest::newRow("the folder itself") << true << "/t/" << "x" << "/t/x" << 1 << false;
        // The depth counts folders from the file's own up to the trash root: y, x and t make 3.
        QTest::newRow("a file two levels below") << false << "/t/x/y/" << "f.txt" << "/t/x/y" << 3 << false;
        // The root row is named t but the path says T. They must match without regard to case, and
        // the result keeps the spelling of the target's path.
        QTest::newRow("letter case ignored") << false << "/T/X/" << "f.txt" << "/T/X" << 2 << false;
        // No folder above the file is the root /t, so the result falls back to the file's own
        // folder with depth 1, and the mismatch is reported.
        QTest::newRow("outside the trash root") << false << "/o/p/" << "f.txt" << "/o/p" << 1 << true;
    }

    void calculateDeletePath()
    {
        QFETCH(bool, folderTarget);
        QFETCH(QString, targetPath);
        QFETCH(QString, targetName);
        QFETCH(QString, deletePath);
        QFETCH(int, depth);
        QFETCH(bool, critical);
        const CDBFile target = m_Fixture.makeFile(targetPath, targetName, folderTarget ? Folder : Visible);
        // For a folder the root is the target row itself; for a file it is a separate row for /t.
        const CDBFile root = folderTarget && targetPath == QLatin1String("/t/")
            ? target
            : m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("t"), Folder);
        CPath result;
        int resultDepth = -1;
        CAssertSpy asserts;
        m_Fixture.log().clear();
        // The call returns true even for the target outside the root; that case shows up only in
        // the assertion and the critical log line.
        QVERIFY(CFSDBOperations::calculateDeletePath(target, folderTarget ? target : root, result, resultDepth));
        QCOMPARE(result.toString(), deletePath);
        QCOMPARE(resultDepth, depth);
        QCOMPARE(asserts.count(), critical ? 1 : 0);
        QCOMPARE(m_Fixture.log().contains(QStringLiteral("[Critical]")), critical);
    }

    void deletePathClimbsUntilAFolderHoldsEntries()
    {
        const CDBFile a = folderRow(QStringLiteral("/"), QStringLiteral("a"), true);
        const CDBFile b = folderRow(QStringLiteral("/a/"), QStringLiteral("b"), true);
        fileRow(QStringLiteral("/a/"), QStringLiteral("keep.txt"), "keep", true);
        COperations operations(space(), nullptr);
        // Depth 2 allows b and then a to go. The climb ends at a because keep.txt is still in it,
        // so only b loses its folder and its visible row.
        QVERIFY(operations.deletePath(CPath::fromLocalPath(QStringLiteral("/a/b")), 2, false));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Skip);
        QVERIFY(!reread(b).isVisible());
        // Zero is how a row says that nothing of it is on the disk.
        QCOMPARE(reread(b).getCurrentVersionIDInFS(), 0u);
        QVERIFY(!onDisk(QStringLiteral("a/b")));
        QVERIFY(reread(a).isVisible());
        QVERIFY(onDisk(QStringLiteral("a/keep.txt")));
    }

    void deletePathLeavesFilesTheFilterKeeps()
    {
        const CDBFile b = folderRow(QStringLiteral("/"), QStringLiteral("b"), true);
        // This file has no row, so it is content the Space doesn't know and must not delete along
        // with the folder.
        QVERIFY(m_Fixture.writeFile(QStringLiteral("b/mine.txt"), "user"));
        QVERIFY(m_Fixture.writeFile(QStringLiteral("b/Thumbs.db"), "junk"));
        COperations operations(space(), nullptr);
        m_Fixture.log().clear();
        QVERIFY(!operations.deletePath(CPath::fromLocalPath(QStringLiteral("/b")), 1, false));
        // Delay leaves the folder for a later try. Its row has to stay visible, as the folder is
        // still there.
        QCOMPARE(operations.getStatus(), CFSDBOperations::Delay);
        QCOMPARE(contentOf(QStringLiteral("b/mine.txt")), QByteArray("user"));
        QVERIFY(m_Fixture.log().contains(QStringLiteral("[Warning]")));
        QVERIFY(m_Fixture.log().contains(pathOf(QStringLiteral("b"))));
        QVERIFY(reread(b).isVisible());
    }

    void deletePathFindsAFileWhereTheFolderIs()
    {
        const CDBFile b = folderRow(QStringLiteral("/"), QStringLiteral("b"), false);
        // Records the folder as present on the disk, with the marker that folders carry in place
        // of a version id. The file written next makes row and disk disagree.
        CDBAPI().setFileVersionInFS(b.getID(), quint32(-1), 0);
        QVERIFY(m_Fixture.writeFile(QStringLiteral("b"), "a file"));
        COperations operations(space(), nullptr);
        QVERIFY(!operations.deletePath(CPath::fromLocalPath(QStringLiteral("/b")), 1, false));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Rescan);
        // The mismatch must leave exactly one rescan error behind, and the file found in the
        // folder's place must keep its content.
        QCOMPARE(space()->getRescanErrors().size(), 1);
        QCOMPARE(space()->getRescanErrors().first().getError(), CRescanErrorInfo::NotADirectory);
        QCOMPARE(contentOf(QStringLiteral("b")), QByteArray("a file"));
    }

    void deleteFileVersion_data()
    {
        QTest::addColumn<QByteArray>("onDisk");
        QTest::addColumn<bool>("timeKept");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("stays");
        // An edited copy is the user's work: the deletion is put off and the file stays.
        QTest::newRow("edited copy") << QByteArray("edited content") << false << int(CFSDBOperations::Delay) << true;
        QTest::newRow("edited copy, same size") << QByteArray("CONTENT") << false << int(CFSDBOperations::Delay)
                                                << true;
        // CONTENT and content both have 7 bytes and here the same time too, so neither size nor
        // time gives the edit away; the content itself has to be compared.
        QTest::newRow("edited copy, same size and time") << QByteArray("CONTENT") << true
                                                         << int(CFSDBOperations::Delay) << true;
        QTest::newRow("unchanged copy") << QByteArray("content") << false << int(CFSDBOperations::Success) << false;
        // An empty array stands for no file at the path. Nothing is left to delete, and that
        // counts as success.
        QTest::newRow("free path") << QByteArray() << false << int(CFSDBOperations::Success) << false;
    }

    void deleteFileVersion()
    {
        QFETCH(QByteArray, onDisk);
        QFETCH(bool, timeKept);
        QFETCH(int, status);
        QFETCH(bool, stays);
        const auto row = fileRow(QStringLiteral("/"), QStringLiteral("f.txt"), "content", true);
        // The helper put the recorded copy on the disk. It is taken away first, so that the disk
        // holds just what the data row asks for.
        QFile::remove(pathOf(QStringLiteral("f.txt")));
        if (!onDisk.isEmpty())
            QVERIFY(m_Fixture.writeFile(QStringLiteral("f.txt"), onDisk));
        // Gives the edited file the create time of the version row, to take the time away as a
        // hint of the edit.
        if (timeKept)
            QVERIFY(setModified(QStringLiteral("f.txt"), row.second.getCreateTime()));
        COperations operations(space(), nullptr);
        QCOMPARE(operations.deleteFileVersionInFS(row.first, row.second), status != CFSDBOperations::Delay);
        QCOMPARE(int(operations.getStatus()), status);
        // The fetched local hides the fixture method of the same name, hence the explicit this.
        QCOMPARE(this->onDisk(QStringLiteral("f.txt")), stays);
        // The row is the caller's to change.
        QCOMPARE(reread(row.first).getCurrentVersionIDInFS(), row.second.getID());
    }

    void unchangedCopiesGoIntoTheSpaceFileCache()
    {
        const auto row = fileRow(QStringLiteral("/"), QStringLiteral("c.txt"), "content", true);
        CSpaceFileCache *cache = sSpaceFileCacheManager()->getSpaceFileCache(spaceID());
        QVERIFY(cache);
        COperations operations(space(), nullptr);
        // An unchanged copy isn't destroyed but moved into the cache, where it is found by the
        // global id of its version.
        QVERIFY(operations.deleteFileVersionInFS(row.first, row.second));
        QVERIFY(!onDisk(QStringLiteral("c.txt")));
        QVERIFY(cache->hasVersion(row.second.getGlobalID()));

        // The restore takes it back: no version cache, no download.
        CDBVersion version = row.second;
        QVERIFY(operations.restoreFileVersionInFS(row.first, version));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Success);
        QCOMPARE(contentOf(QStringLiteral("c.txt")), QByteArray("content"));
        // Restoring takes the file out of the cache rather than copying it, so the cache no longer
        // has the version.
        QVERIFY(!cache->hasVersion(row.second.getGlobalID()));
        // The cache parks files read-only; the row's attributes hold.
        QVERIFY(QFileInfo(pathOf(QStringLiteral("c.txt"))).permissions().testFlag(QFile::WriteOwner));
        // No download was queued, which shows that the content came from the cache.
        QCOMPARE(m_Fixture.count(DownloadTable), 0);
        QCOMPARE(CDBVersion::getByID(version.getID()).getFingerprint(), md5("content"));
    }

    void aRowOutsideTheRootTouchesNothing()
    {
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("victim.txt"), "content", true);
        QFile victim(m_Fixture.m_Folder->path() + QStringLiteral("/victim.txt"));
        QVERIFY(victim.open(QIODevice::WriteOnly));
        // Same name and same content as the recorded version, so a comparison of content would
        // find nothing wrong. Only the check of the place can keep this file.
        victim.write("content");
        victim.close();
        // A folder of the Space that is a link to a place outside it.
        QVERIFY(QFile::link(m_Fixture.m_Folder->path(), pathOf(QStringLiteral("link"))));
        CDBFile outside = row.first;
        // Inside the Space the path reads /link/victim.txt, but through the link it leads to the
        // file in the folder above the root.
        outside.setPath(QStringLiteral("/link/"));
        COperations operations(space(), nullptr);
        m_Fixture.log().clear();
        QVERIFY(!operations.deleteFileVersionInFS(outside, row.second));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Error);
        QVERIFY(victim.exists());
        QVERIFY(m_Fixture.log().contains(QStringLiteral("outside the Space folder")));
    }

    // ---- new rows

    void newEntryRows()
    {
        QVERIFY(m_Fixture.writeFile(QStringLiteral("n.txt"), "new"));
        CFileRecord record = CFileRecord::fromPath(CFileInfo(fullPath(QStringLiteral("n.txt"))), m_Fixture.m_Root);
        // Both times are set to the epoch, so a row time at or after the moment taken below can't
        // come from the record.
        record.setModifyTime(QDateTime::fromMSecsSinceEpoch(0));
        record.setCreateTime(QDateTime::fromMSecsSinceEpoch(0));
        const double before = CDBGlobal::currentMSecsAsDouble();
        CDBFile file;
        CDBVersion version;
        QVERIFY(CFSDBOperations::createEntryFromRecord(record, file, version, space()));
        QVERIFY(version.getCreateTimeValue() >= before);
        // File and version share one creation time; two separate readings of the clock could
        // differ.
        QCOMPARE(file.getCreateTimeValue(), version.getCreateTimeValue());
        QCOMPARE(file.getCreatorID(), space()->getLocalDevice());
        QCOMPARE(version.getCreatorID(), space()->getLocalDevice());
        QCOMPARE(version.getFingerprint(), md5("new"));
        // An exact comparison: a new row carries the visible flag and no other.
        QCOMPARE(file.getFlags(), Visible);
        QVERIFY(!file.getGlobalID().isEmpty() && !version.getGlobalID().isEmpty());
    }

    void forcedFolders_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("trashed");
        QTest::addColumn<quint32>("flags");
        QTest::newRow("plain") << "d" << false << quint32(Folder);
        // CON is a reserved device name on Windows. The folder gets a row, but marked as invalid
        // and virtual, so that it isn't expected on the disk.
        QTest::newRow("invalid name") << "CON" << false
                                      << quint32(Folder | CDBFileFlag::Virtual | CDBFileFlag::InvalidPathName);
        // A trashed folder gets neither of those marks, although its name is the same.
        QTest::newRow("trashed, invalid name") << "CON" << true << quint32(Folder | CDBFileFlag::Trashed);
    }

    void forcedFolders()
    {
        QFETCH(QString, name);
        QFETCH(bool, trashed);
        QFETCH(quint32, flags);
        // The model is the entry that needs the folder. The new folder takes over its trashed
        // state and its trash time, but not its path or name.
        const CDBFile model = m_Fixture.makeFile(QStringLiteral("/x/"), QStringLiteral("m.txt"),
                                                 Visible | (trashed ? quint32(CDBFileFlag::Trashed) : 0u));
        COperations operations(space(), nullptr);
        const CDBFile dir = operations.createForcedDirectory(model, QStringLiteral("/"), name);
        QCOMPARE(dir.getFlags(), flags);
        QCOMPARE(dir.getAttributes(), 0);
        QCOMPARE(dir.getPermissions(), 0x7755);
        QCOMPARE(dir.getTrashTimeValue(), trashed ? model.getTrashTimeValue() : 0.0);
        // An id of 0 means the row is not stored yet; saving it is left to the caller.
        QCOMPARE(dir.getID(), 0u);
    }

    // ---- moves and removals

    void moveOntoAnOccupiedTarget_data()
    {
        QTest::addColumn<QByteArray>("atTarget");
        QTest::addColumn<int>("status");
        // The move has already happened as far as the disk shows: the source is gone and the
        // target holds the right content. That is a Skip with true, not an error.
        QTest::newRow("identical, source gone") << QByteArray("content") << int(CFSDBOperations::Skip);
        QTest::newRow("another file") << QByteArray("another file") << int(CFSDBOperations::Delay);
    }

    void moveOntoAnOccupiedTarget()
    {
        QFETCH(QByteArray, atTarget);
        QFETCH(int, status);
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("t.txt"), "content", true);
        CDBFile source = row.first;
        // The row was made as t.txt, with its file. Renaming only the source copy yields a source
        // that isn't on the disk and a target that is.
        source.setName(QStringLiteral("s.txt"));
        const bool identical = atTarget == "content";
        if (!identical) {
            QVERIFY(m_Fixture.writeFile(QStringLiteral("s.txt"), "content"));
            QVERIFY(m_Fixture.writeFile(QStringLiteral("t.txt"), atTarget));
        }
        CDBFile target = row.first;
        COperations operations(space(), nullptr);
        // For the foreign file the move returns false and leaves both files as they were.
        QCOMPARE(operations.moveFileInFS(source, target), status == CFSDBOperations::Skip);
        QCOMPARE(int(operations.getStatus()), status);
        QCOMPARE(contentOf(QStringLiteral("t.txt")), atTarget);
        QCOMPARE(onDisk(QStringLiteral("s.txt")), !identical);
    }

    void moveCreatesTheTargetFolder()
    {
        // The folder has a row but no directory, so the move has to create it before the file can
        // go in.
        folderRow(QStringLiteral("/"), QStringLiteral("new"), false);
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("m.txt"), "content", true);
        CDBFile target = row.first;
        target.setPath(QStringLiteral("/new/"));
        COperations operations(space(), nullptr);
        QVERIFY(operations.moveFileInFS(row.first, target));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Success);
        QCOMPARE(contentOf(QStringLiteral("new/m.txt")), QByteArray("content"));
        QVERIFY(!onDisk(QStringLiteral("m.txt")));
    }

    void moveOfAMissingRecordedSourceRescans()
    {
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("m.txt"), "content", true);
        // The row still claims a version on the disk, which makes the absence a surprise: the
        // Space needs a rescan, not a silent skip.
        QFile::remove(pathOf(QStringLiteral("m.txt")));
        CDBFile target = row.first;
        target.setName(QStringLiteral("n.txt"));
        COperations operations(space(), nullptr);
        QVERIFY(!operations.moveFileInFS(row.first, target));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Rescan);
        QCOMPARE(space()->getRescanErrors().first().getError(), CRescanErrorInfo::FileDoesNotExist);
    }

    void renameOfTheLetterCaseOnACaseInsensitiveDisk()
    {
        // Makes the platform layer treat this root as ignoring letter case, whatever the disk
        // below it does.
        CPlatformFileSystem::setTestCaseInsensitiveFolder(m_Fixture.m_Root.toString());
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("a.txt"), "content", true);
        CDBFile target = row.first;
        target.setName(QStringLiteral("A.txt"));
        COperations operations(space(), nullptr);
        QVERIFY(operations.moveFileInFS(row.first, target));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Success);
        // Instead of being renamed in place, the file leaves the disk. Both the caller's target
        // and the stored row then say that no version is there.
        QCOMPARE(target.getCurrentVersionIDInFS(), 0u);
        QCOMPARE(target.getFSID(), qint64(0));
        QVERIFY(!onDisk(QStringLiteral("a.txt")));
        QCOMPARE(reread(row.first).getCurrentVersionIDInFS(), 0u);
    }

    // With no override set, the rename goes through directly. The last check needs a disk that
    // tells a.txt from A.txt.
    void renameOfTheLetterCaseOnThisDisk()
    {
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("a.txt"), "content", true);
        CDBFile target = row.first;
        target.setName(QStringLiteral("A.txt"));
        COperations operations(space(), nullptr);
        QVERIFY(operations.moveFileInFS(row.first, target));
        QCOMPARE(contentOf(QStringLiteral("A.txt")), QByteArray("content"));
        QVERIFY(!onDisk(QStringLiteral("a.txt")));
    }

    void removals()
    {
        COperations operations(space(), nullptr);
        // A missing entry is no failure in either case, but the status differs: Success for a
        // folder, Skip for a file.
        QVERIFY(operations.deleteFSDir(fullPath(QStringLiteral("none")), true));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Success);
        QVERIFY(operations.deleteFSFile(fullPath(QStringLiteral("none"))));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Skip);

        QVERIFY(QDir().mkpath(pathOf(QStringLiteral("h/sub"))));
        QVERIFY(CFSInfo(fullPath(QStringLiteral("h"))).setAttributes(CFSInfo::Hidden));
        // Without the recursive flag a folder that still holds something stays, and the status
        // asks for a later try.
        QVERIFY(!operations.deleteFSDir(fullPath(QStringLiteral("h")), false));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Delay);
        QVERIFY(onDisk(QStringLiteral("h")));
        QVERIFY(QDir().rmdir(pathOf(QStringLiteral("h/sub"))));
        // Set once more, so that the second attempt starts from a hidden folder whatever the
        // refused one left behind.
        QVERIFY(CFSInfo(fullPath(QStringLiteral("h"))).setAttributes(CFSInfo::Hidden));
        QVERIFY(operations.deleteFSDir(fullPath(QStringLiteral("h")), false));
        QVERIFY(!onDisk(QStringLiteral("h")));
    }

    void recursiveRemovalUnlinksLinks()
    {
        const QString outside = m_Fixture.m_Folder->path() + QStringLiteral("/outside");
        QVERIFY(QDir().mkpath(outside));
        QFile kept(outside + QStringLiteral("/kept.txt"));
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.close();
        QVERIFY(QDir().mkpath(pathOf(QStringLiteral("r"))));
        // Following this link while deleting would empty a folder outside the Space. The link
        // itself has to be removed instead.
        QVERIFY(QFile::link(outside, pathOf(QStringLiteral("r/link"))));
        COperations operations(space(), nullptr);
        QVERIFY(operations.deleteFSDir(fullPath(QStringLiteral("r")), true));
        QVERIFY(!onDisk(QStringLiteral("r")));
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/kept.txt")));
    }

    void aFileHeldOpenElsewhereStays()
    {
        QVERIFY(m_Fixture.writeFile(QStringLiteral("busy.txt"), "busy"));
        // Encoded before the fork, so that the child needs no allocation: in a process with
        // threads, a forked child may only make async-signal-safe calls.
        const QByteArray path = QFile::encodeName(pathOf(QStringLiteral("busy.txt")));
        int toParent[2];
        int toChild[2];
        // One pipe for each direction: the child reports that it has the file open, and the parent
        // tells it when to let go.
        QVERIFY(::pipe(toParent) == 0 && ::pipe(toChild) == 0);
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::open(path.constData(), O_RDONLY);
            const char ready = fd >= 0 ? 'r' : 'x';
            (void)!::write(toParent[1], &ready, 1);
            // The child blocks here and so keeps the file open for as long as the parent tries to
            // delete it. It then leaves through _exit, which skips the exit handlers copied from
            // the parent.
            char done = 0;
            (void)!::read(toChild[0], &done, 1);
            ::_exit(0);
        }
        char ready = 0;
        // Waits for the child's report. Trying the removal earlier could hit a moment when nobody
        // holds the file; an x means that the open failed.
        const bool childReady = ::read(toParent[0], &ready, 1) == 1 && ready == 'r';
        COperations operations(space(), nullptr);
        const bool removed = childReady && operations.deleteFSFile(fullPath(QStringLiteral("busy.txt")));
        const char done = 'd';
        (void)!::write(toChild[1], &done, 1);
        ::waitpid(child, nullptr, 0);
        // Child and pipes are dealt with before the first check, because a failing QVERIFY returns
        // at once and would leave the child waiting.
        for (int fd : { toParent[0], toParent[1], toChild[0], toChild[1] })
            ::close(fd);
        QVERIFY(childReady);
        QVERIFY(!removed);
        QCOMPARE(operations.getStatus(), CFSDBOperations::Delay);
        QVERIFY(onDisk(QStringLiteral("busy.txt")));
    }

    // ---- virtual entries

    void virtualizeAFolderInOneStep()
    {
        // The tree is d, d/e and d/e/f.txt on the disk, plus d/v, which is virtual from the start.
        CDBFile d = folderRow(QStringLiteral("/"), QStringLiteral("d"), true);
        folderRow(QStringLiteral("/d/"), QStringLiteral("e"), true);
        fileRow(QStringLiteral("/d/e/"), QStringLiteral("f.txt"), "f", true);
        folderRow(QStringLiteral("/d/"), QStringLiteral("v"), false, CDBFileFlag::Virtual);
        COperations operations(space(), nullptr);
        QSignalSpy changed(&operations, &CFSDBOperations::fileEntryChanged);
        QVERIFY(operations.virtualize(d));
        QVERIFY(d.isVirtual());
        // One signal for each entry that changed: d, e and f.txt. The folder v was virtual already
        // and gives none.
        QCOMPARE(changed.size(), 3);
        // Counts rows with the virtual flag: the three changed ones and v make 4.
        QCOMPARE(m_Fixture.count(QStringLiteral("tbl_file"), QStringLiteral("Flags & 32")), 4);
        const QList<CEvent> queued = m_Fixture.storedEvents(PurgeTable);
        // A single recursive event on the top folder covers the whole tree, so nothing is queued
        // for the entries inside it.
        QCOMPARE(queued.size(), 1);
        QCOMPARE(queued.first().getEventType(), CEvent::ET_PurgeDirectory);
        QVERIFY(queued.first().getBool(CEvent::AK_IsRecursive));
    }

    void virtualizeInASpaceWithoutLocalFiles()
    {
        // A Space in this mode has no local files to remove, so the row turns virtual without a
        // purge being queued.
        QVERIFY(m_Fixture.reload(CSpace::P_ACTIVE, CSpace::M_Meta));
        CDBFile file = fileRow(QStringLiteral("/"), QStringLiteral("f.txt"), "f", false).first;
        COperations operations(space(), nullptr);
        QVERIFY(operations.virtualize(file));
        QVERIFY(reread(file).isVirtual());
        QCOMPARE(m_Fixture.count(PurgeTable), 0);
    }

    void virtualizeATrashedEntryIsRefused()
    {
        CDBFile file = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("t"), Visible | CDBFileFlag::Trashed);
        COperations operations(space(), nullptr);
        CAssertSpy asserts;
        // A trashed entry is refused with an assertion and an error, so callers have to rule it
        // out beforehand.
        QVERIFY(!operations.virtualize(file));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Error);
        QCOMPARE(asserts.expressions(), QStringList{ QStringLiteral("!target.isTrashed()") });
    }

    void devirtualizeSkips_data()
    {
        QTest::addColumn<bool>("underVirtualFolder");
        QTest::newRow("not virtual") << false;
        QTest::newRow("virtual folder above") << true;
    }

    void devirtualizeSkips()
    {
        QFETCH(bool, underVirtualFolder);
        // In the second case the folder above is virtual too. A real entry can't live inside it,
        // so the file must stay virtual.
        folderRow(QStringLiteral("/"), QStringLiteral("p"), false, underVirtualFolder ? CDBFileFlag::Virtual : 0);
        CDBFile file = m_Fixture.makeFile(QStringLiteral("/p/"), QStringLiteral("f"),
                                          Visible | (underVirtualFolder ? quint32(CDBFileFlag::Virtual) : 0u));
        COperations operations(space(), nullptr);
        // Having nothing to do counts as success: true together with Skip, and no event.
        QVERIFY(operations.devirtualize(file));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Skip);
        QCOMPARE(reread(file).isVirtual(), underVirtualFolder);
        QCOMPARE(m_Fixture.count(PurgeTable), 0);
    }

    void devirtualizeAFolder()
    {
        CDBFile d = folderRow(QStringLiteral("/"), QStringLiteral("d"), false, CDBFileFlag::Virtual);
        folderRow(QStringLiteral("/d/"), QStringLiteral("e"), false, CDBFileFlag::Virtual);
        m_Fixture.makeFile(QStringLiteral("/d/e/"), QStringLiteral("f"), Visible | CDBFileFlag::Virtual);
        COperations operations(space(), nullptr);
        // Clears the flag on the folder and on all it contains, and queues one recursive unpurge
        // for the top folder in place of one for each entry.
        QVERIFY(operations.devirtualize(d));
        QVERIFY(!d.isVirtual());
        QCOMPARE(m_Fixture.count(QStringLiteral("tbl_file"), QStringLiteral("Flags & 32")), 0);
        const QList<CEvent> queued = m_Fixture.storedEvents(PurgeTable);
        QCOMPARE(queued.size(), 1);
        QCOMPARE(queued.first().getEventType(), CEvent::ET_UnPurgeDirectory);
        QVERIFY(queued.first().getBool(CEvent::AK_IsRecursive));
    }

    // An entry real again takes back the purge queued when it turned
    // virtual: waiting, it would empty a live folder, or, unable to end, hold
    // back the unpurge behind it. Other entries' purges stay.
    void devirtualizeTakesBackItsPurge_data()
    {
        QTest::addColumn<bool>("isFolder");
        QTest::newRow("folder") << true;
        QTest::newRow("file") << false;
    }

    void devirtualizeTakesBackItsPurge()
    {
        QFETCH(bool, isFolder);
        CDBFile entry = isFolder ? folderRow(QStringLiteral("/"), QStringLiteral("d"), true)
                                 : fileRow(QStringLiteral("/"), QStringLiteral("d"), "d", true).first;
        if (isFolder)
            fileRow(QStringLiteral("/d/"), QStringLiteral("g.bin"), "g", true);
        CDBFile other = folderRow(QStringLiteral("/"), QStringLiteral("o"), true);
        COperations operations(space(), nullptr);
        // Turned virtual first, so its purge is stored ahead of the entry's and a removal that
        // took the wrong event would be noticed.
        QVERIFY(operations.virtualize(other));
        QVERIFY(operations.virtualize(entry));
        QCOMPARE(m_Fixture.count(PurgeTable), 2);
        QVERIFY(operations.devirtualize(entry));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Success);
        const QList<CEvent> queued = m_Fixture.storedEvents(PurgeTable);
        // The purge of o and the new unpurge. If the entry's own purge had stayed, there would be
        // 3.
        QCOMPARE(queued.size(), 2);
        QCOMPARE(queued.at(0).getEventType(), CEvent::ET_PurgeDirectory);
        QCOMPARE(queued.at(0).getString(CEvent::AK_FileName), QStringLiteral("o"));
        QCOMPARE(queued.at(1).getEventType(), isFolder ? CEvent::ET_UnPurgeDirectory : CEvent::ET_UnPurgeFileVersion);
    }

    void devirtualizeStopsWhenTheFolderTestFails()
    {
        folderRow(QStringLiteral("/"), QStringLiteral("p"), false);
        // Two rows of one folder: the test cannot tell which holds.
        folderRow(QStringLiteral("/"), QStringLiteral("p"), false);
        CDBFile file = m_Fixture.makeFile(QStringLiteral("/p/"), QStringLiteral("f"), Visible | CDBFileFlag::Virtual);
        COperations operations(space(), nullptr);
        // The ambiguous folder may raise assertions; the spy catches them, and only the outcome is
        // checked.
        CAssertSpy asserts;
        QVERIFY(!operations.devirtualize(file));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Error);
        // After a failed test the row must be as it was, so that a later try starts from the same
        // state.
        QVERIFY(reread(file).isVirtual());
    }

    // ---- name conflicts and forced paths

    void twoNamesOfOneLetterCase()
    {
        CDBFile lower = fileRow(QStringLiteral("/"), QStringLiteral("a.txt"), "lower", true).first;
        // Both files can be on the disk together only where it tells a.txt from A.txt.
        CDBFile upper = fileRow(QStringLiteral("/"), QStringLiteral("A.txt"), "upper", true).first;
        COperations operations(space(), nullptr);
        notificationsAbout(QStringLiteral("a.txt"));
        m_Fixture.log().clear();
        QVERIFY(operations.checkAndHandleNameConflict(lower));
        QVERIFY(lower.getFlags() & CDBFileFlag::NameConflict);
        // Both entries get the conflict mark, but only the other one turns virtual; the entry
        // passed in stays on the disk.
        QVERIFY(!lower.isVirtual());
        QVERIFY(reread(upper).getFlags() & CDBFileFlag::NameConflict);
        QVERIFY(reread(upper).isVirtual());
        // The clash concerns two rows but is reported once, in the log and to the user.
        QCOMPARE(m_Fixture.log().count(QStringLiteral("name conflict detected:")), 1);
        QCOMPARE(notificationsAbout(QStringLiteral("a.txt")), 1);
        const QList<CEvent> queued = m_Fixture.storedEvents(PurgeTable);
        QCOMPARE(queued.size(), 1);
        // Only the entry that turned virtual has a file to remove.
        QCOMPARE(queued.first().getByteArray(CEvent::AK_FileGlobalID), upper.getGlobalID());

        // With A.txt gone from the folder (into the trash) the mark goes.
        QVERIFY(CDBAPI().setFileFlagsAndClearVersionInFS(upper.getID(), Visible | CDBFileFlag::Trashed));
        // No other entry uses the name now, so checking again clears the mark.
        QVERIFY(operations.checkAndHandleNameConflict(lower));
        QVERIFY(!(reread(lower).getFlags() & CDBFileFlag::NameConflict));
        QVERIFY(!reread(lower).isVirtual());
    }

    void theEntryThatKeepsTheName_data()
    {
        QTest::addColumn<bool>("withFolder");
        QTest::newRow("a folder before a file") << true;
        QTest::newRow("the greater global id") << false;
    }

    void theEntryThatKeepsTheName()
    {
        QFETCH(bool, withFolder);
        // Both entries start out virtual and marked, so neither has the name yet and the check
        // must choose one to make real.
        const quint32 virtualFlag = CDBFileFlag::Virtual | CDBFileFlag::NameConflict;
        CDBFile first = withFolder ? folderRow(QStringLiteral("/"), QStringLiteral("Docs"), false, virtualFlag)
                                   : m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("Docs"), Visible | virtualFlag);
        CDBFile second = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("docs"), Visible | virtualFlag);
        // makeFile numbers its global ids: the second is the greater.
        COperations operations(space(), nullptr);
        // Started from the second entry in both cases, so in the folder case the entry passed in
        // is the one that loses.
        QVERIFY(operations.checkAndHandleNameConflict(second));
        // Exactly one of the two ends up real: the folder if there is one, otherwise the entry
        // with the greater global id.
        QCOMPARE(reread(first).isVirtual(), !withFolder);
        QCOMPARE(reread(second).isVirtual(), withFolder);
    }

    // The entry that kept a clashing name could not be written while the
    // other one held the place (its restore was skipped); once it is alone,
    // it is written: a folder with its content, a file. An entry that never
    // clashed is left to whoever makes it.
    void theEntryLeftAloneIsWritten_data()
    {
        QTest::addColumn<bool>("withFolder");
        QTest::addColumn<bool>("clashed");
        QTest::newRow("a folder") << true << true;
        QTest::newRow("a file") << false << true;
        QTest::newRow("a folder that never clashed") << true << false;
    }

    void theEntryLeftAloneIsWritten()
    {
        QFETCH(bool, withFolder);
        QFETCH(bool, clashed);
        // In the row, this mark is the only trace that the entry once clashed, and so the only
        // reason to write it now.
        const quint32 mark = clashed ? quint32(CDBFileFlag::NameConflict) : 0u;
        CDBFile kept = withFolder ? folderRow(QStringLiteral("/"), QStringLiteral("docs"), false, mark)
                                  : fileRow(QStringLiteral("/"), QStringLiteral("docs"), "kept", false, mark).first;
        // The other entry of the name went into the trash.
        folderRow(QStringLiteral("/"), QStringLiteral("Docs"), false, CDBFileFlag::Trashed);
        COperations operations(space(), nullptr);
        QVERIFY(operations.checkAndHandleNameConflict(kept));
        QVERIFY(!(reread(kept).getFlags() & CDBFileFlag::NameConflict));
        const QList<CEvent> queued = m_Fixture.storedEvents(PurgeTable);
        // The entry without the mark must queue nothing, even though its name is free in the same
        // way.
        QCOMPARE(queued.size(), clashed ? 1 : 0);
        if (!clashed)
            return;
        // The unpurge event does the writing. For a folder it is recursive, so that the content
        // comes back too.
        QCOMPARE(queued.first().getEventType(), withFolder ? CEvent::ET_UnPurgeDirectory : CEvent::ET_UnPurgeFileVersion);
        if (withFolder) {
            QCOMPARE(queued.first().getString(CEvent::AK_FileName), QStringLiteral("docs"));
            QVERIFY(queued.first().getBool(CEvent::AK_IsRecursive));
        } else {
            QCOMPARE(queued.first().getByteArray(CEvent::AK_FileGlobalID), kept.getGlobalID());
        }
    }

    // The task may yield at any point while the mark of the entry left alone
    // under a name is cleared (the removal that ended the clash often wakes
    // the scan): the step tried again still writes it. A mark or a virtual
    // flag cleared before the yield left the retry nothing to go by, and the
    // entry stayed off this disk.
    void aStoppedTryStillWritesTheEntryLeftAlone_data()
    {
        QTest::addColumn<bool>("withFolder");
        QTest::addColumn<bool>("wasVirtual");
        QTest::newRow("a folder") << true << false;
        QTest::newRow("a file") << false << false;
        QTest::newRow("a folder made virtual in the clash") << true << true;
    }

    void aStoppedTryStillWritesTheEntryLeftAlone()
    {
        QFETCH(bool, withFolder);
        QFETCH(bool, wasVirtual);
        const quint32 mark = CDBFileFlag::NameConflict | (wasVirtual ? quint32(CDBFileFlag::Virtual) : 0u);
        // Each stop point on an entry of its own, until a try runs through.
        for (int allowed = 0;; ++allowed) {
            // The names docs0, docs1 and so on keep the rounds apart, so that events left in the
            // queue by earlier rounds aren't counted for this one.
            const QString name = QStringLiteral("docs%1").arg(allowed);
            const CDBFile kept = withFolder ? folderRow(QStringLiteral("/"), name, false, mark)
                                            : fileRow(QStringLiteral("/"), name, "kept", false, mark).first;
            // The other entry of the name went into the trash.
            folderRow(QStringLiteral("/"), name.toUpper(), false, CDBFileFlag::Trashed);
            // If the operation asks three times whether it may go on, allowances 0, 1 and 2 each
            // stop it at another point, and 3 lets it finish and ends the loop.
            CYieldingOperations stopped(space(), allowed);
            CDBFile entry = kept;
            const bool ranThrough = stopped.checkAndHandleNameConflict(entry);
            if (!ranThrough) {
                QCOMPARE(stopped.getStatus(), CFSDBOperations::Abort);
                // The retry gets the row as stored, not the copy the stopped try worked on,
                // because that is all a later run of the task would have.
                entry = reread(kept);
                COperations retry(space(), nullptr);
                QVERIFY(retry.checkAndHandleNameConflict(entry));
            }
            const CDBFile after = reread(kept);
            // However the entry got here, straight through or by a retry, it must end up neither
            // marked nor virtual.
            QVERIFY2(!(after.getFlags() & (CDBFileFlag::NameConflict | CDBFileFlag::Virtual)), qPrintable(name));
            int restores = 0;
            for (const CEvent &queued : m_Fixture.storedEvents(PurgeTable)) {
                // Each comparison adds 0 or 1. A folder's event is recognised by name, a file's by
                // its global id.
                restores += withFolder ? queued.getString(CEvent::AK_FileName) == name
                                       : queued.getByteArray(CEvent::AK_FileGlobalID) == kept.getGlobalID();
            }
            // None would mean that the stop lost the restore; two would mean that the retry queued
            // it again.
            QVERIFY2(restores == 1, qPrintable(QStringLiteral("%1: %2 restores queued").arg(name).arg(restores)));
            if (ranThrough)
                break;
        }
    }

    void markingAMarkedEntryWritesNothing()
    {
        CDBFile file = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("m"), Visible | CDBFileFlag::NameConflict);
        COperations operations(space(), nullptr);
        // Makes updates of the file table fail, so a true result shows that none was attempted for
        // an entry already marked.
        CDBConnection::current()->faultInjection().failExecution(QStringLiteral("UPDATE tbl_file"));
        const bool result = operations.setNameConflict(file, false);
        // Cleared before the checks, since a failing QVERIFY would return with the fault still set
        // on the connection.
        CDBConnection::current()->faultInjection().clear();
        QVERIFY(result);
        QCOMPARE(operations.getStatus(), CFSDBOperations::Success);
    }

    void wildcardsFormNoGroup_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("other");
        // In an SQL LIKE pattern an underscore matches any one character, so an unescaped a_b.txt
        // would also find axb.txt and report a clash that isn't there.
        QTest::newRow("underscore") << "a_b.txt" << "axb.txt";
        // A percent sign matches any run of characters, so 50%.txt would find 50x.txt.
        QTest::newRow("percent") << "50%.txt" << "50x.txt";
        // The opposite case: these names differ in letter case alone and do clash, so a caret in
        // the name must not hide the match.
        QTest::newRow("caret") << "a^b.txt" << "a^B.txt";
    }

    void wildcardsFormNoGroup()
    {
        QFETCH(QString, name);
        QFETCH(QString, other);
        CDBFile file = m_Fixture.makeFile(QStringLiteral("/"), name, Visible);
        m_Fixture.makeFile(QStringLiteral("/"), other, Visible);
        COperations operations(space(), nullptr);
        QVERIFY(operations.checkAndHandleNameConflict(file));
        // The expected result follows from the names themselves: just the caret pair is equal
        // without regard to case.
        const bool sameLetters = name.compare(other, Qt::CaseInsensitive) == 0;
        QCOMPARE(bool(reread(file).getFlags() & CDBFileFlag::NameConflict), sameLetters);
        // Where the names clash, one entry of the pair turns virtual; otherwise none does.
        QCOMPARE(m_Fixture.count(QStringLiteral("tbl_file"), QStringLiteral("Flags & 32")), sameLetters ? 1 : 0);
    }

    void forcePath_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("status");
        QTest::newRow("b missing") << "missing" << int(CFSDBOperations::Success);
        // The row says that a is a folder on the disk, but a file is there. This is the one setup
        // for which the call returns false.
        QTest::newRow("a file named a") << "file" << int(CFSDBOperations::Rescan);
        // A folder that isn't meant to be on the disk ends the work with Skip, and nothing is
        // created below it.
        QTest::newRow("b virtual") << "virtual" << int(CFSDBOperations::Skip);
        QTest::newRow("b trashed") << "trashed" << int(CFSDBOperations::Skip);
    }

    void forcePath()
    {
        QFETCH(QString, setup);
        QFETCH(int, status);
        folderRow(QStringLiteral("/"), QStringLiteral("a"), setup != QLatin1String("file"));
        const CDBFile a = CDBFile::listByPathAndName(spaceID(), QStringLiteral("/"), QStringLiteral("a"), 6).first();
        // Marks a as present in every setup, so that in the file case row and disk contradict each
        // other.
        CDBAPI().setFileVersionInFS(a.getID(), quint32(-1), 0);
        if (setup == QLatin1String("file"))
            QVERIFY(m_Fixture.writeFile(QStringLiteral("a"), "file"));
        quint32 bFlags = 0;
        if (setup == QLatin1String("virtual"))
            bFlags = CDBFileFlag::Virtual;
        else if (setup == QLatin1String("trashed"))
            bFlags = CDBFileFlag::Trashed;
        // The row for b exists without its directory in all setups; only its flags decide whether
        // it may be created.
        const CDBFile b = folderRow(QStringLiteral("/a/"), QStringLiteral("b"), false, bFlags);
        const CDBFile c = m_Fixture.makeFile(QStringLiteral("/a/b/"), QStringLiteral("c.txt"), Visible);
        COperations operations(space(), nullptr);
        CAssertSpy asserts;
        // Skip returns true here as well, so a caller has to read the status to learn whether the
        // path now exists.
        QCOMPARE(operations.forcePathInFS(c), status != CFSDBOperations::Rescan);
        QCOMPARE(int(operations.getStatus()), status);
        // A peer's event reaches a virtual or trashed folder: no assertion.
        QCOMPARE(asserts.expressions(), QStringList());
        QCOMPARE(onDisk(QStringLiteral("a/b")), status == CFSDBOperations::Success);
        // A folder that was created is recorded with the folder marker; in the other cases the row
        // must still say that nothing is on the disk.
        QCOMPARE(reread(b).getCurrentVersionIDInFS(), status == CFSDBOperations::Success ? quint32(-1) : 0u);
        if (setup == QLatin1String("file"))
            QCOMPARE(contentOf(QStringLiteral("a")), QByteArray("file"));
    }

};

ZQ_TEST_MAIN(CFSDBFolderOperationsTest)
#include "CFSDBFolderOperationsTest.moc"
