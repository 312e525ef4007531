/*
 * Runs CDir against real files in a folder that CFsFixture renews before every test, covering
 * creation, renaming, removal, copying, listing and navigation. The outcome is checked on disk
 * with Qt's own QFileInfo and QDir, so CDir does not vouch for itself. Failures are checked
 * through the fixture's log, where the number of critical lines also shows that nothing else went
 * wrong. Where the order or number of steps matters, CRecordingDir stands in for CDir and collects
 * the paths passed to processingPath.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "CFsTestFiles.h"
#include "CRecordingLog.h"
#include "fs/CDir.h"
#include "fs/CFile.h"
#include "CTestEnvironment.h"
#include "system/platform/CPlatformError.h"

using namespace FsTest;

namespace {

// Records every path a recursive operation announces.
class CRecordingDir : public CDir
{
public:
    using CDir::CDir;
    // Grows in call order and is never cleared, so it covers all operations run on the same
    // object, not just the last one.
    QStringList paths;

protected:
    void processingPath(const QString &path) override { paths.append(path); }
};

} // namespace

class CDirTest : public QObject
{
    Q_OBJECT

private:
    CFsFixture m_Fixture;
    // Refers into m_Fixture and must stay declared after it, as members are initialised in the
    // order of their declaration.
    CRecordingLog &m_Log = m_Fixture.log();

    // text gives a name in the fixture folder as a QString for Qt's own file calls, path gives it
    // as the CPath that CDir and CFile take. Tests use the first to prepare and check, the second
    // to call the code under test.
    QString text(const QString &name) const { return m_Fixture.text(name); }
    CPath path(const QString &name) const { return m_Fixture.path(name); }
    int criticalCount() const { return m_Fixture.criticalCount(); }

    // tree/a.txt, tree/b.txt, tree/sub/c.txt, tree/sub/deep/d.txt
    void makeTree()
    {
        // Each file holds its own relative name, so a test can tell from the content which file it
        // finds after a rename or copy.
        for (const char *name : { "tree/a.txt", "tree/b.txt", "tree/sub/c.txt", "tree/sub/deep/d.txt" })
            QVERIFY(writeFile(text(QString::fromLatin1(name)), name));
    }

    // A read-only file that only an explicit attribute change lets go.
    void makeReadOnly(const QString &name)
    {
        QVERIFY(writeFile(text(name)));
        CFile file(path(name));
        QVERIFY(file.setAttributes(CFSInfo::ReadOnly));
    }

private slots:
    void initTestCase() { m_Fixture.start(); }
    // QtTest calls init and cleanup around each test function and, for a data-driven one, around
    // each row. So every row starts from a renewed folder, and if renew fails the test body is not
    // run.
    void init() { QVERIFY(m_Fixture.renew()); }
    void cleanup() { m_Fixture.finish(); }

    void mkdirAndFriendsLogTheirFailures()
    {
        CDir dir(CPath(m_Fixture.folder()));
        // A bare name is taken relative to dir's own folder, while the log line checked below
        // carries the full path.
        QVERIFY(dir.mkdir(CPath(QStringLiteral("new"))));
        QVERIFY(!dir.mkdir(CPath(QStringLiteral("new"))));
        QVERIFY(m_Log.contains(QStringLiteral("[Critical] CDir::mkdir File exists %1").arg(text(QStringLiteral("new")))));
        QVERIFY(dir.mkpath(path(QStringLiteral("a/b/c"))));
        // Unlike mkdir, mkpath succeeds when the path is already there.
        QVERIFY(dir.mkpath(path(QStringLiteral("a/b/c"))));
        QVERIFY(writeFile(text(QStringLiteral("file"))));
        // A path cannot lead through a plain file, so this fails although nothing called x exists.
        QVERIFY(!dir.mkpath(path(QStringLiteral("file/x"))));
        QVERIFY(m_Log.contains(QStringLiteral("[Critical] CDir::mkpath")));
        QVERIFY(dir.rmpath(path(QStringLiteral("a/b/c"))));
        // rmpath removes c and then each parent left empty, so b and a go too. The fixture folder
        // itself stays because it still holds new and file.
        QVERIFY(!QFileInfo::exists(text(QStringLiteral("a"))));
        QVERIFY(!dir.rmpath(path(QStringLiteral("a/b/c"))));
        QVERIFY(m_Log.contains(QStringLiteral("[Critical] CDir::rmpath")));
        QVERIFY(!dir.rmdir(CPath(QStringLiteral("missing"))));
        QVERIFY(m_Log.contains(QStringLiteral("[Critical] CDir::rmdir No such file or directory")));
        // One line each from the second mkdir, the mkpath through a file, the second rmpath and
        // the rmdir of a missing folder. A total of 4 also proves that the successful calls logged
        // nothing critical.
        QCOMPARE(criticalCount(), 4);
    }

    void renameNeverReplacesAndCallsTheHook()
    {
        makeTree();
        CRecordingDir dir(path(QStringLiteral("tree")));
        QVERIFY(!dir.rename(CPath(QStringLiteral("a.txt")), CPath(QStringLiteral("b.txt"))));
        // The content is still b.txt's own name; had a.txt replaced it, this would read
        // tree/a.txt.
        QCOMPARE(readFile(text(QStringLiteral("tree/b.txt"))), QByteArray("tree/b.txt"));
        QVERIFY(m_Log.contains(QStringLiteral("[Critical] CDir::rename File exists %1 %2")
                                   .arg(text(QStringLiteral("tree/a.txt")), text(QStringLiteral("tree/b.txt")))));
        QVERIFY(dir.rename(CPath(QStringLiteral("sub")), CPath(QStringLiteral("moved"))));
        QVERIFY(QFileInfo::exists(text(QStringLiteral("tree/moved/deep/d.txt"))));
        // The hook receives the source path and not the target. It is called for the refused
        // rename as well, so an announced path does not mean that the step succeeded.
        QCOMPARE(dir.paths, QStringList({ text(QStringLiteral("tree/a.txt")), text(QStringLiteral("tree/sub")) }));
    }

    void removeContentsOfAFileFails()
    {
        QVERIFY(writeFile(text(QStringLiteral("f.txt"))));
        CDir dir(CPath(m_Fixture.folder()));
        // removeContents fails on a plain file and leaves it in place; it fails on a missing path
        // too instead of treating it as already empty.
        QVERIFY(!dir.removeContents(path(QStringLiteral("f.txt"))));
        QVERIFY(QFileInfo::exists(text(QStringLiteral("f.txt"))));
        QVERIFY(!dir.removeContents(path(QStringLiteral("missing"))));
    }

    void recursiveRemoval()
    {
        makeTree();
        CRecordingDir dir(CPath(m_Fixture.folder()));
        // The second argument asks for recursion and the third is force, which the next test
        // varies.
        QVERIFY(dir.rmdir(path(QStringLiteral("tree")), true, false));
        QVERIFY(!QFileInfo::exists(text(QStringLiteral("tree"))));
        // Files before folders, each folder after its contents.
        QCOMPARE(dir.paths, QStringList({ text(QStringLiteral("tree/a.txt")), text(QStringLiteral("tree/b.txt")),
                                          text(QStringLiteral("tree/sub/c.txt")),
                                          text(QStringLiteral("tree/sub/deep/d.txt")),
                                          text(QStringLiteral("tree/sub/deep")), text(QStringLiteral("tree/sub")),
                                          text(QStringLiteral("tree")) }));
        QCOMPARE(criticalCount(), 0);
    }

    void removalStopsAtTheFirstFailureUnlessForced_data()
    {
        QTest::addColumn<bool>("force");
        QTest::newRow("stop") << false;
        QTest::newRow("force") << true;
    }

    void removalStopsAtTheFirstFailureUnlessForced()
    {
        QFETCH(bool, force);
        makeTree();
        // The name is chosen to sort before c.txt, so the removal in tree/sub meets the failure
        // first. With a later name c.txt would be gone in both rows and the test could not tell
        // them apart.
        makeReadOnly(QStringLiteral("tree/sub/a-locked.txt"));
        CDir dir(CPath(m_Fixture.folder()));
        // The result is false in both rows: force carries on after a failure but does not hide it.
        QVERIFY(!dir.rmdir(path(QStringLiteral("tree")), true, force));
        QVERIFY(QFileInfo::exists(text(QStringLiteral("tree/sub/a-locked.txt"))));
        QVERIFY(m_Log.contains(QStringLiteral("[Critical] CFile::remove Permission denied")));
        // Files of the tree's own folder come first and are gone either way.
        QVERIFY(!QFileInfo::exists(text(QStringLiteral("tree/a.txt"))));
        // sub/c.txt comes after the failure: only forcing reaches it.
        QCOMPARE(QFileInfo::exists(text(QStringLiteral("tree/sub/c.txt"))), !force);
        // The subfolder deep is handled after the files of sub, so it too survives unless the
        // removal is forced.
        QCOMPARE(QFileInfo::exists(text(QStringLiteral("tree/sub/deep"))), !force);
        // Without force the single critical line is the one from CFile::remove; the enclosing
        // folders pass the failure up without logging lines of their own.
        if (force) // the last step fails, for the folders still hold something
            QVERIFY(m_Log.contains(QStringLiteral("[Critical] CDir::rmdir Directory not empty")));
        else
            QCOMPARE(criticalCount(), 1);
    }

    void removalNeverFollowsLinks()
    {
        makeTree();
        QVERIFY(QDir().mkpath(text(QStringLiteral("victim/inside"))));
        QVERIFY(writeFile(text(QStringLiteral("victim/keep.txt"))));
        // The link sits inside the tree and points at a folder outside it, so following it would
        // delete files that the caller never named.
        QVERIFY(QFile::link(text(QStringLiteral("victim")), text(QStringLiteral("tree/link"))));
        CDir dir(CPath(m_Fixture.folder()));
        QVERIFY(dir.rmdir(path(QStringLiteral("tree")), true, false));
        // The tree can only be gone if the link was deleted as an entry of its own, since a folder
        // that still holds a link cannot be removed.
        QVERIFY(!QFileInfo::exists(text(QStringLiteral("tree"))));
        QVERIFY(QFileInfo::exists(text(QStringLiteral("victim/keep.txt"))));
        QVERIFY(QFileInfo::exists(text(QStringLiteral("victim/inside"))));
    }

    // box/..\victim.txt and box/..\outside-dir/inner.txt: names that, split
    // at '\', would point at victim.txt and outside-dir beside the box.
    void plantEscapingNames()
    {
        // The doubled backslash is a single one in the name. Only '/' separates here, so box holds
        // a file whose whole name is ..\victim.txt, next to a folder named ..\outside-dir.
        QVERIFY(writeFile(text(QStringLiteral("box/..\\victim.txt")), "planted"));
        QVERIFY(writeFile(text(QStringLiteral("box/..\\outside-dir/inner.txt")), "planted inner"));
        QVERIFY(writeFile(text(QStringLiteral("victim.txt")), "victim"));
        QVERIFY(writeFile(text(QStringLiteral("outside-dir/keep.txt")), "keep"));
    }

    // Checks the content of both outside files and then the complete listing of the fixture
    // folder. The comparison depends on order, so entries must be given sorted by name.
    void verifyOutsideUnchanged(const QStringList &entries)
    {
        QCOMPARE(readFile(text(QStringLiteral("victim.txt"))), QByteArray("victim"));
        QCOMPARE(readFile(text(QStringLiteral("outside-dir/keep.txt"))), QByteArray("keep"));
        // Hidden entries are included so that a stray file with a leading dot is noticed as well.
        const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
        QCOMPARE(QDir(text(QStringLiteral("outside-dir"))).entryList(all), QStringList(QStringLiteral("keep.txt")));
        QCOMPARE(QDir(m_Fixture.folder()).entryList(all, QDir::Name), entries);
    }

    void namesWithBackslashesStayInside_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("removeContents") << "removeContents";
        QTest::newRow("rmdir") << "rmdir";
        QTest::newRow("removeEntries") << "removeEntries";
    }

    void namesWithBackslashesStayInside()
    {
        QFETCH(QString, operation);
        plantEscapingNames();
        CDir dir(CPath(m_Fixture.folder()));
        if (operation == QLatin1String("removeContents")) {
            QVERIFY(dir.removeContents(path(QStringLiteral("box"))));
            QVERIFY(QDir(text(QStringLiteral("box"))).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        } else if (operation == QLatin1String("rmdir")) {
            QVERIFY(dir.rmdir(path(QStringLiteral("box")), true, false));
        } else {
            // removeEntries works on the object's own folder, so it needs a CDir on box, while the
            // other two operations take box as an argument.
            CDir box(path(QStringLiteral("box")));
            QVERIFY(box.removeEntries(QStringList(), QDir::AllEntries));
        }
        // Only rmdir takes box itself away; removeContents and removeEntries empty a folder and
        // leave it standing.
        const bool boxStays = operation != QLatin1String("rmdir");
        verifyOutsideUnchanged(boxStays ? QStringList({ "box", "outside-dir", "victim.txt" })
                                        : QStringList({ "outside-dir", "victim.txt" }));
        // With no critical line the odd names were really handled, not left alone after a logged
        // error.
        QCOMPARE(criticalCount(), 0);
    }

    void copyKeepsNamesWithBackslashes()
    {
        plantEscapingNames();
        CDir dir(CPath(m_Fixture.folder()));
        QVERIFY(dir.copyRecursively(path(QStringLiteral("box")), path(QStringLiteral("copy"))));
        QCOMPARE(readFile(text(QStringLiteral("copy/..\\victim.txt"))), QByteArray("planted"));
        QCOMPARE(readFile(text(QStringLiteral("copy/..\\outside-dir/inner.txt"))), QByteArray("planted inner"));
        const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
        // Both names must arrive unchanged as direct entries of copy. Had they been split at the
        // backslash, the files would have landed beside copy and overwritten victim.txt, which the
        // check of the outside files would show.
        QCOMPARE(QDir(text(QStringLiteral("copy"))).entryList(all, QDir::Name),
                 QStringList({ "..\\outside-dir", "..\\victim.txt" }));
        verifyOutsideUnchanged({ "box", "copy", "outside-dir", "victim.txt" });
        QCOMPARE(criticalCount(), 0);
    }

    void copyIntoItselfIsRefused()
    {
        makeTree();
        CDir dir(CPath(m_Fixture.folder()));
        // The target lies below the source, where a recursive copy would keep meeting its own
        // output. Force is on to show that it does not lift this refusal.
        QVERIFY(!dir.copyRecursively(path(QStringLiteral("tree")), path(QStringLiteral("tree/sub/again")), true));
        QVERIFY(m_Log.contains(QStringLiteral("copy into itself refused")));
        // The refusal comes before anything is created, so no half-made target is left in the
        // source.
        QVERIFY(!QFileInfo::exists(text(QStringLiteral("tree/sub/again"))));
    }

    void linkToAFolderIsRemovedNotFollowed()
    {
        QVERIFY(writeFile(text(QStringLiteral("target/keep.txt"))));
        QVERIFY(QFile::link(text(QStringLiteral("target")), text(QStringLiteral("link"))));
        CDir dir(CPath(m_Fixture.folder()));
        // Given a link, removeContents removes the link itself and leaves the contents of the
        // folder behind it alone.
        QVERIFY(dir.removeContents(path(QStringLiteral("link"))));
        // isSymLink looks at the link itself; exists would follow it and answer for the target
        // instead.
        QVERIFY(!QFileInfo(text(QStringLiteral("link"))).isSymLink());
        QVERIFY(QFileInfo::exists(text(QStringLiteral("target/keep.txt"))));

        // The first removal took the link away, so it is made again for rmdir.
        QVERIFY(QFile::link(text(QStringLiteral("target")), text(QStringLiteral("link"))));
        QVERIFY(dir.rmdir(path(QStringLiteral("link")), true, false));
        QVERIFY(!QFileInfo(text(QStringLiteral("link"))).isSymLink());
        QVERIFY(QFileInfo::exists(text(QStringLiteral("target/keep.txt"))));
        QCOMPARE(criticalCount(), 0);
    }

    void removeEntries()
    {
        makeTree();
        QVERIFY(writeFile(text(QStringLiteral("tree/keep.dat"))));
        CDir dir(path(QStringLiteral("tree")));
        // Wildcards and plain names can be mixed, and sub goes although it is a folder with
        // contents. Only keep.dat matches neither filter.
        QVERIFY(dir.removeEntries({ QStringLiteral("*.txt"), QStringLiteral("sub") }, QDir::AllEntries));
        QCOMPARE(QDir(text(QStringLiteral("tree"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList(QStringLiteral("keep.dat")));

        // x.ro sorts before y.ro, so the failure on the read-only file comes first and shows
        // whether the removal goes on.
        makeReadOnly(QStringLiteral("tree/x.ro"));
        QVERIFY(writeFile(text(QStringLiteral("tree/y.ro"))));
        QVERIFY(!dir.removeEntries({ QStringLiteral("*.ro") }, QDir::Files));
        QVERIFY(QFileInfo::exists(text(QStringLiteral("tree/y.ro")))); // stopped before it
    }

    void copyRecursively()
    {
        makeTree();
        CRecordingDir dir(path(QStringLiteral("tree")));
        QVERIFY(dir.copyTo(path(QStringLiteral("copy"))));
        for (const char *name : { "a.txt", "b.txt", "sub/c.txt", "sub/deep/d.txt" }) {
            const QString relative = QString::fromLatin1(name);
            QCOMPARE(readFile(text(QStringLiteral("copy/") + relative)), QByteArray("tree/") + name);
        }
        // The tree has 4 files and 2 folders below its root, which makes 6; with the root it would
        // be 7. The check stands before the further copies, since they use the same object and its
        // list is not cleared.
        QCOMPARE(dir.paths.size(), 6);

        // Without force an existing target ends the copy at once.
        QVERIFY(writeFile(text(QStringLiteral("copy/a.txt")), "changed"));
        QVERIFY(!dir.copyTo(path(QStringLiteral("copy"))));
        QVERIFY(m_Log.contains(QStringLiteral("[Critical] CDir::mkdir File exists")));
        // Only the line from mkdir is there: no file copy was tried after the target folder was
        // found to exist.
        QCOMPARE(criticalCount(), 1);

        // With force it copies into it, failing on (and keeping) existing files.
        QVERIFY(QFile::remove(text(QStringLiteral("copy/sub/c.txt"))));
        // The forced copy returns true although it logs failures for existing files, so a caller
        // cannot learn from the result that some were kept. A forced rmdir, by contrast, returns
        // false after a failure.
        QVERIFY(dir.copyTo(path(QStringLiteral("copy")), true));
        QCOMPARE(readFile(text(QStringLiteral("copy/a.txt"))), QByteArray("changed"));
        QCOMPARE(readFile(text(QStringLiteral("copy/sub/c.txt"))), QByteArray("tree/sub/c.txt"));
        // a.txt, b.txt and sub/deep/d.txt were still there, which gives 3 failures; sub/c.txt had
        // been removed and is copied afresh.
        QCOMPARE(m_Log.count(QStringLiteral("[Critical] CFile::copy File exists")), 3);
    }

    void copyStopsAtTheFirstFailure()
    {
        makeTree();
        // Makes the platform's copy step report a full disk, so the failure needs no real one.
        CPlatformError::inject(CPlatformError::Copy, ENOSPC);
        CDir dir(CPath(m_Fixture.folder()));
        QVERIFY(!dir.copyRecursively(path(QStringLiteral("tree")), path(QStringLiteral("copy"))));
        // Exactly one line means that the second file was not tried after the first had failed.
        QCOMPARE(m_Log.count(QStringLiteral("[Critical] CFile::copy No space left on device")), 1);
        QVERIFY(!QFileInfo::exists(text(QStringLiteral("copy/sub"))));
    }

    void exactNames_data()
    {
        QTest::addColumn<QStringList>("names");
        // The flags travel as int and are turned back into QDir::Filters when the row is fetched.
        QTest::addColumn<int>("filters");
        QTest::addColumn<QStringList>("expected");
        const int all = QDir::AllEntries | QDir::NoDotAndDotDot;
        // The file on disk is A.txt, so a.txt finds it only as long as QDir::CaseSensitive is not
        // set.
        QTest::newRow("case-sensitive") << QStringList { "a.txt" } << (all | QDir::CaseSensitive) << QStringList();
        QTest::newRow("ignoring case") << QStringList { "a.txt" } << all << QStringList { "A.txt" };
        QTest::newRow("no wildcards") << QStringList { "*.txt" } << all << QStringList();
        // Both names match A.txt when case is ignored, and the file is listed once for each of
        // them. Callers that pass overlapping names must expect duplicates.
        QTest::newRow("once per filter") << QStringList { "a.txt", "A.TXT" } << all
                                         << QStringList { "A.txt", "A.txt" };
        // Sub exists, but as a folder, so asking for files alone leaves it out even though the
        // name fits.
        QTest::newRow("kind filter") << QStringList { "Sub" } << int(QDir::Files) << QStringList();
        QTest::newRow("folder") << QStringList { "Sub" } << int(QDir::Dirs | QDir::CaseSensitive)
                                << QStringList { "Sub" };
    }

    void exactNames()
    {
        QFETCH(QStringList, names);
        QFETCH(int, filters);
        QFETCH(QStringList, expected);
        QVERIFY(writeFile(text(QStringLiteral("list/A.txt"))));
        QVERIFY(writeFile(text(QStringLiteral("list/B.txt"))));
        QVERIFY(QDir().mkpath(text(QStringLiteral("list/Sub"))));
        const CDir dir(path(QStringLiteral("list")));
        QCOMPARE(dir.entryList(names, QDir::Filters(filters), QDir::Name, true), expected);
        // entryInfoList must select the same number of entries as entryList, duplicates included.
        const QList<CFileInfo> infos = dir.entryInfoList(names, QDir::Filters(filters), QDir::Name, true);
        QCOMPARE(infos.size(), expected.size());
        // Without exactNames the filters are wildcards.
        QCOMPARE(dir.entryList({ QStringLiteral("*.txt") }, QDir::Files, QDir::Name, false),
                 QStringList({ QStringLiteral("A.txt"), QStringLiteral("B.txt") }));
    }

    void existenceAndEntries()
    {
        makeTree();
        CDir tree(path(QStringLiteral("tree")));
        QVERIFY(tree.existsCaseSensitive());
        QVERIFY(tree.existsCaseSensitive(CPath(QStringLiteral("sub"))));
        QVERIFY(tree.existsCaseSensitive(CPath(QStringLiteral("a.txt"))));
        QVERIFY(!tree.existsCaseSensitive(CPath(QStringLiteral("A.txt"))));
        // The folder's own last component is compared by case too, not just the names inside it.
        QVERIFY(!CDir(path(QStringLiteral("Tree"))).existsCaseSensitive());
        QVERIFY(tree.exists(CPath(QStringLiteral("sub"))));
        QVERIFY(tree.hasEntries(QDir::Files));
        QVERIFY(writeFile(text(QStringLiteral("empty/only/.hidden"))));
        CDir empty(path(QStringLiteral("empty")));
        QVERIFY(!empty.hasEntries(QDir::Files));
        // The folder has no file of its own, only the subfolder only with .hidden in it. So
        // hasEntries looks into subfolders, and it counts a hidden file only when QDir::Hidden is
        // given.
        QVERIFY(empty.hasEntries(QDir::Files | QDir::Hidden));
        QVERIFY(!CDir::drives().isEmpty());
    }

    void pathsFollowNavigation()
    {
        makeTree();
        CDir dir(path(QStringLiteral("tree")));
        QVERIFY(dir.cd(CPath(QStringLiteral("sub"))));
        // The lock path and the info path must follow every change of folder; one left behind
        // would make the object lock or describe a folder it has moved away from.
        QCOMPARE(dir.getLockPath(), path(QStringLiteral("tree/sub")));
        QCOMPARE(dir.getInfoPath(), path(QStringLiteral("tree/sub")));
        QVERIFY(dir.cdUp());
        QCOMPARE(dir.getInfoPath(), path(QStringLiteral("tree")));
        dir.setPath(path(QStringLiteral("tree/sub/deep")));
        QCOMPARE(dir.getLockPath(), path(QStringLiteral("tree/sub/deep")));
        // Locking still works after the folder was changed with setPath.
        QVERIFY(dir.lockExclusive());
        CDir fromQDir(QDir(text(QStringLiteral("tree"))));
        // An object built from a plain QDir must take over its path as well.
        QCOMPARE(fromQDir.getInfoPath(), path(QStringLiteral("tree")));
    }
};

ZQ_TEST_MAIN(CDirTest)
#include "CDirTest.moc"
