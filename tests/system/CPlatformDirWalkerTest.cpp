/*
 * Runs CPlatformDirWalker over real folders and checks what it reports at each step: an entry, a
 * folder that failed, or the end. Tests that judge a whole tree go through walk(), which turns the
 * steps into strings that can be compared as lists. Tests that change the tree between two steps
 * drive a walker by hand, since the moment of the change is what they are about. Errors injected
 * through CPlatformError outlast the call that sets them up, so they are cleared on both sides of
 * each test.
 */
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "CFsTestFiles.h"
#include "CTestEnvironment.h"
#include "system/platform/CPlatformDirWalker.h"
#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformFileSystem.h"

using namespace FsTest;

namespace {

// What one walk gave: entries in order ("d" marks folders), failed folders as "!path errno".
struct Walk
{
    // Kept in the order the walker gave them. The order among siblings is up to the file system,
    // so whole lists are sorted before they are compared.
    QStringList steps;
    // Leaves out the failure markers. A marker is told by its first character alone, so a test
    // must not give an entry in the walked root a name that begins with "!".
    QStringList entries() const
    {
        QStringList result;
        for (const QString &step : steps) {
            if (!step.startsWith(QLatin1Char('!')))
                result << step;
        }
        return result;
    }
};

// Steps a walker to its End and keeps each step as one string. A folder "locked" that fails with
// EACCES gives "!locked 13" on Linux. A start folder that fails has an empty relative path, so
// ENOENT there gives "! 2", with nothing before the space.
Walk walk(const QString &folder, bool recursive = true)
{
    Walk result;
    CPlatformDirWalker walker(folder, recursive);
    for (;;) {
        const CPlatformDirWalker::Step step = walker.next();
        if (step == CPlatformDirWalker::End)
            break;
        const QString path = QFile::decodeName(walker.relativePath());
        if (step == CPlatformDirWalker::FolderFailed)
            result.steps << QStringLiteral("!%1 %2").arg(path).arg(walker.error());
        else
            result.steps << (walker.isFolder() ? QStringLiteral("d ") : QString()) + path;
    }
    return result;
}

// Takes the list by value: the caller's list keeps its order for later index checks, and a braced
// list can be passed directly.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// symlink() stores the target as given and does not look whether it exists, so this can make a
// dangling link too. It gives false when something already has the link's name.
bool makeLink(const QString &target, const QString &link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

} // namespace

class CPlatformDirWalkerTest : public QObject
{
    Q_OBJECT

    QScopedPointer<QTemporaryDir> m_Dir;

    QString path(const QString &relative) const { return m_Dir->filePath(relative); }

private slots:
    // Qt Test calls this before each test and before each data row. Resetting the pointer deletes
    // the previous QTemporaryDir, which removes its tree, so no entry of one row turns up in the
    // walk of the next.
    void init()
    {
        m_Dir.reset(new QTemporaryDir);
        QVERIFY(m_Dir->isValid());
        CPlatformError::clearInjected();
    }

    // Runs after a failed test as well. A failing QVERIFY returns from the test at once, so
    // clearing at the end of the test body would not be enough.
    void cleanup() { CPlatformError::clearInjected(); }

    void listsEveryEntryAfterItsFolder()
    {
        QVERIFY(writeFile(path("a.txt"), "12345"));
        QVERIFY(writeFile(path(".hidden")));
        // One file in docs whose name holds a backslash, which is an ordinary character here and
        // must not be taken for a separator.
        QVERIFY(writeFile(path("docs/back\\slash.txt")));
        QVERIFY(writeFile(path("docs/new\nline/inner.txt")));
        QVERIFY(writeFile(path("docs/deep/er/most.txt")));
        QVERIFY(QDir().mkpath(path("empty")));
        const Walk all = walk(m_Dir->path());
        const QStringList expected = {
            ".hidden", "a.txt", "d docs", "d docs/deep", "d docs/deep/er", "docs/deep/er/most.txt",
            "docs/back\\slash.txt", "d docs/new\nline", "docs/new\nline/inner.txt", "d empty",
        };
        // Sorting both sides compares just which steps came, and their order is checked separately
        // below. It compares steps, not entries(), so an unexpected failure marker fails the test
        // too.
        QCOMPARE(sorted(all.steps), sorted(expected));
        // Folders come before what they hold.
        for (int i = 0; i < all.steps.size(); ++i) {
            // For "d docs/deep/er" the entry is "docs/deep/er" with its last slash at 9, so "d
            // docs/deep" must have a smaller index. A parent that was never listed would give -1
            // and pass, but the comparison above has already ruled that out.
            const QString entry = all.steps.at(i).startsWith("d ") ? all.steps.at(i).mid(2) : all.steps.at(i);
            const int slash = entry.lastIndexOf(QLatin1Char('/'));
            if (slash > 0)
                QVERIFY2(all.steps.indexOf("d " + entry.left(slash)) < i, qPrintable(entry));
        }
        // Without recursion the folders are still given as entries, but nothing they hold is.
        QCOMPARE(sorted(walk(m_Dir->path(), false).steps), sorted({ ".hidden", "a.txt", "d docs", "d empty" }));
    }

    void statusOfAnEntry()
    {
        QVERIFY(writeFile(path("a.txt"), "12345"));
        QVERIFY(CPlatformFileSystem::setAttributes(path("a.txt"), CPlatformFileSystem::AttributeHidden
                                                                     | CPlatformFileSystem::AttributeReadOnly));
        // The file is alone in the folder, so the first step must be this file and the second the
        // end, whatever order the file system lists in.
        CPlatformDirWalker walker(m_Dir->path(), true);
        QCOMPARE(walker.next(), CPlatformDirWalker::Entry);
        QCOMPARE(walker.name(), QByteArray("a.txt"));
        QCOMPARE(walker.absolutePath(), QFile::encodeName(path("a.txt")));
        CPlatformFileSystem::EntryState state;
        QVERIFY(walker.status(&state));
        CPlatformFileSystem::EntryState expected;
        // The same entry asked by its path is the reference for the times and the mode, which the
        // test cannot know beforehand.
        QVERIFY(CPlatformFileSystem::entryState(path("a.txt"), &expected));
        QCOMPARE(state.kind, CPlatformFileSystem::KindFile);
        QCOMPARE(state.size, qint64(5));
        QCOMPARE(state.modifiedMs, expected.modifiedMs);
        QCOMPARE(state.createdMs, expected.createdMs);
        QCOMPARE(state.mode, expected.mode);
        QCOMPARE(state.attributes, CPlatformFileSystem::AttributeHidden | CPlatformFileSystem::AttributeReadOnly);
        // With false the hidden attribute is left out of the result, while read-only is still
        // reported.
        QVERIFY(walker.status(&state, false));
        QCOMPARE(state.attributes, int(CPlatformFileSystem::AttributeReadOnly));
        QCOMPARE(walker.next(), CPlatformDirWalker::End);
    }

    void attributesWhereTheFileSystemKeepsNone()
    {
        QVERIFY(writeFile(path("docs/a.txt")));
        // With user attributes refused, setAttributes() must still succeed by way of its fallback.
        // The walker has to find the value there as well, and report 0 for docs, which was given
        // none.
        CPlatformError::inject(CPlatformError::UserAttributes, ENOTSUP);
        QVERIFY(CPlatformFileSystem::setAttributes(path("docs/a.txt"), CPlatformFileSystem::AttributeSystem));
        QVERIFY(CPlatformFileSystem::hasFallbackAttributes(path("docs/a.txt")));
        CPlatformDirWalker walker(m_Dir->path(), true);
        CPlatformFileSystem::EntryState state;
        // This is docs itself. A folder comes before what it holds and there is nothing beside it,
        // so the order of the two steps is certain.
        QCOMPARE(walker.next(), CPlatformDirWalker::Entry);
        QVERIFY(walker.status(&state));
        QCOMPARE(state.attributes, 0);
        QCOMPARE(walker.next(), CPlatformDirWalker::Entry);
        QCOMPARE(walker.relativePath(), QByteArray("docs/a.txt"));
        QVERIFY(walker.status(&state));
        QCOMPARE(state.attributes, int(CPlatformFileSystem::AttributeSystem));
        QVERIFY(CPlatformFileSystem::setAttributes(path("docs/a.txt"), 0));
    }

    void symbolicLinksAreNeitherListedNorFollowed()
    {
        QTemporaryDir outside;
        QVERIFY(writeFile(outside.filePath("secret.txt")));
        QVERIFY(writeFile(path("real/file.txt")));
        QVERIFY(makeLink(path("real/file.txt"), path("to-file")));
        QVERIFY(makeLink(path("real"), path("to-folder")));
        QVERIFY(makeLink(outside.path(), path("real/to-outside")));
        QVERIFY(makeLink(path("missing"), path("dangling")));
        // An entry that is neither a file, a folder nor a link gives no step either, not even a
        // failure.
        QVERIFY(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600) == 0);
        QCOMPARE(sorted(walk(m_Dir->path()).steps), sorted({ "d real", "real/file.txt" }));
        // The start folder itself is not followed either.
        QCOMPARE(walk(path("to-folder")).steps, QStringList { QStringLiteral("! %1").arg(ENOTDIR) });
    }

    void unreadableFolderIsAnErrorNotEmpty()
    {
        QVERIFY(writeFile(path("before.txt")));
        QVERIFY(writeFile(path("locked/inner.txt")));
        QVERIFY(writeFile(path("open/after.txt")));
        // Mode 0 does not keep root from listing a folder, so the walk has to run without
        // privileges for EACCES to appear.
        QVERIFY(::chmod(QFile::encodeName(path("locked")).constData(), 0) == 0);
        const QString root = m_Dir->path();
        // The codes 1 to 3 tell which check failed. A folder that cannot be read gives two steps:
        // its own entry first, then its failure.
        const int result = runUnprivileged(root, [root] {
            const Walk all = walk(root);
            if (!all.steps.contains(QStringLiteral("!locked %1").arg(EACCES)))
                return 1;
            if (all.steps.indexOf("d locked") > all.steps.indexOf(QStringLiteral("!locked %1").arg(EACCES)))
                return 2;
            // The walk goes on beside the folder it could not read.
            if (sorted(all.entries()) != sorted({ "before.txt", "d locked", "d open", "open/after.txt" }))
                return 3;
            return 0;
        });
        // The mode is restored before the result is compared: a failing QCOMPARE leaves the test,
        // and the locked folder could then stand in the way of removing the directory.
        QVERIFY(::chmod(QFile::encodeName(path("locked")).constData(), 0700) == 0);
        QCOMPARE(result, 0);
        QCOMPARE(walk(path("missing")).steps, QStringList { QStringLiteral("! %1").arg(ENOENT) });
    }

    void entryGoneBeforeItsStatus()
    {
        QVERIFY(writeFile(path("a.txt")));
        CPlatformDirWalker walker(m_Dir->path(), true);
        QCOMPARE(walker.next(), CPlatformDirWalker::Entry);
        // The file goes between the step and its status. status() must look at the entry when it
        // is called, so it fails with ENOENT, and the walk still ends normally.
        QVERIFY(QFile::remove(path("a.txt")));
        CPlatformFileSystem::EntryState state;
        QVERIFY(!walker.status(&state));
        QCOMPARE(CPlatformError::last(), ENOENT);
        QCOMPARE(walker.next(), CPlatformDirWalker::End);
    }

    // A folder the walk gave, changed before the walk enters it: never listed
    // as the folder it was, whether its status was read before the change,
    // after it (its parent's listing still names the old folder) or not at all.
    void folderChangedBeforeItIsEntered_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("error");
        struct Change
        {
            // A plain C string, because addRow() formats its name as printf does. Streamed into
            // the row, it becomes the QString the column holds.
            const char *name;
            int entering; // entering it after a status read before the change, or without one
            int status;   // its status read after the change
        };
        // After a rename nothing has the name, hence ENOENT. A new folder can be opened but is
        // another one, hence ESTALE. A link or a file cannot be entered as a folder, hence
        // ENOTDIR, while a status finds something there that is not the listed folder, hence
        // ESTALE.
        const Change changes[] = {
            { "rename", ENOENT, ENOENT },
            { "replace", ESTALE, ESTALE },
            { "link", ENOTDIR, ESTALE },
            { "file", ENOTDIR, ESTALE },
        };
        for (const Change &change : changes) {
            QTest::addRow("%s, status before", change.name) << change.name << "before" << change.entering;
            QTest::addRow("%s, status after", change.name) << change.name << "after" << change.status;
            QTest::addRow("%s, no status", change.name) << change.name << "none" << change.entering;
        }
    }

    void folderChangedBeforeItIsEntered()
    {
        QFETCH(QString, change);
        QFETCH(QString, status);
        QFETCH(int, error);
        QVERIFY(writeFile(path("d/inner.txt")));
        CPlatformDirWalker walker(m_Dir->path(), true);
        QCOMPARE(walker.next(), CPlatformDirWalker::Entry);
        QVERIFY(walker.isFolder());
        CPlatformFileSystem::EntryState state;
        if (status == "before") {
            QVERIFY(walker.status(&state));
            QVERIFY(state.inode != 0);
        }
        // The old folder is moved and not removed, so its inode stays in use and a new "d" cannot
        // be given the same number. For "rename" this is the whole change, which is why it has no
        // branch below.
        QVERIFY(QDir().rename(path("d"), path("moved")));
        if (change == "replace")
            QVERIFY(writeFile(path("d/other.txt")));
        else if (change == "link")
            QVERIFY(makeLink(path("moved"), path("d")));
        else if (change == "file")
            QVERIFY(writeFile(path("d")));
        // A failed status has already told the caller of the change, so the walker drops the
        // folder: the next step is End and not a second report by FolderFailed.
        if (status == "after") {
            QVERIFY(!walker.status(&state));
            QCOMPARE(CPlatformError::last(), error);
            // What is there now is not entered in its place.
            QCOMPARE(walker.next(), CPlatformDirWalker::End);
            return;
        }
        QCOMPARE(walker.next(), CPlatformDirWalker::FolderFailed);
        QCOMPARE(QString::fromUtf8(walker.relativePath()), QStringLiteral("d"));
        QCOMPARE(walker.error(), error);
    }

    // A folder listed a moment ago and walked on its own now: the walk of
    // another folder put in its place fails.
    void startFolderThatIsAnotherOne()
    {
        QVERIFY(writeFile(path("d/inner.txt")));
        CPlatformFileSystem::EntryState listed;
        QVERIFY(CPlatformFileSystem::entryState(path("d"), &listed));
        const CPlatformDirWalker::Identity identity { listed.device, listed.inode };
        // The unchanged folder passes with this identity, so the failure further down can come
        // only from the exchange.
        QCOMPARE(CPlatformDirWalker(path("d"), false, identity).next(), CPlatformDirWalker::Entry);
        QVERIFY(QDir().rename(path("d"), path("moved")));
        QVERIFY(writeFile(path("d/other.txt")));
        CPlatformDirWalker walker(path("d"), false, identity);
        QCOMPARE(walker.next(), CPlatformDirWalker::FolderFailed);
        QCOMPARE(walker.error(), ESTALE);
        QCOMPARE(walker.relativePath(), QByteArray());
    }

    // A folder changed while its entries are read in several parts ends its
    // listing with ESTALE: a rename between two reads can hide an entry
    // under both names. An entry renamed away and replaced, one made, one
    // removed, and a change in the clock step the root was opened in, just
    // after a change before it. A small folder comes in one read, one view
    // of it: a change beside that read is no stale listing.
    void folderChangedWhileItIsListed_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<QString>("change");
        // 3000 files are listed in several reads and 3 in one, so the same change must give a
        // stale listing for the first count and none for the second.
        for (const int files : { 3000, 3 }) {
            for (const char *change : { "replace", "create", "remove", "same step" })
                QTest::addRow("%d files, %s", files, change) << files << change;
        }
    }

    void folderChangedWhileItIsListed()
    {
        QFETCH(int, files);
        QFETCH(QString, change);
        for (int i = 0; i < files; ++i)
            QVERIFY(writeFile(path(QStringLiteral("file%1.txt").arg(i, 4, 10, QLatin1Char('0')))));
        QVERIFY(writeFile(path("sub/inner.txt")));
        QVERIFY(writeFile(path("sub2/inner.txt")));
        // Two changes so close together can carry the same time stamp, so comparing the folder's
        // times alone could miss the later one.
        if (change == "same step")
            QVERIFY(writeFile(path("before.txt")));
        CPlatformDirWalker walker(m_Dir->path(), true);
        // The first entry: the root is open and its listing has begun.
        QCOMPARE(walker.next(), CPlatformDirWalker::Entry);
        if (change == "replace") {
            QVERIFY(QDir().rename(path("sub"), path("moved")));
            QVERIFY(QDir().mkdir(path("sub")));
        } else if (change == "remove") {
            // The names are padded to four digits and start at file0000.txt, so file0001.txt
            // exists with 3 files as well as with 3000.
            QVERIFY(QFile::remove(path("file0001.txt")));
        } else {
            QVERIFY(writeFile(path("after.txt")));
        }
        QStringList failed;
        for (CPlatformDirWalker::Step step = walker.next(); step != CPlatformDirWalker::End; step = walker.next()) {
            if (step == CPlatformDirWalker::FolderFailed)
                failed << QStringLiteral("!%1 %2").arg(QString::fromUtf8(walker.relativePath())).arg(walker.error());
        }
        // The replaced folder itself may fail too, when its entry was read before the change.
        QCOMPARE(failed.contains(QStringLiteral("! %1").arg(ESTALE)), files > 3);
        // The filter keeps the failures that carry ESTALE. If it keeps the whole list, no folder
        // failed for another reason.
        QCOMPARE(failed.filter(QStringLiteral(" %1").arg(ESTALE)), failed);
        // Walked again, unchanged: nothing fails.
        QVERIFY(walk(m_Dir->path()).entries().size() > files);
        const QStringList steps = walk(m_Dir->path()).steps;
        QCOMPARE(steps.filter(QRegularExpression(QStringLiteral("^!"))), QStringList());
    }

    void depthIsBounded()
    {
        QString chain;
        // Makes one folder more than MaxDepth. Were the limit 3, the chain would be d/d/d/d: all
        // four are given as entries, but the last is not entered and fails with ENAMETOOLONG.
        for (int i = 0; i <= CPlatformDirWalker::MaxDepth; ++i)
            chain += QStringLiteral("/d");
        QVERIFY(QDir().mkpath(m_Dir->path() + chain));
        const Walk all = walk(m_Dir->path());
        QCOMPARE(all.entries().size(), CPlatformDirWalker::MaxDepth + 1);
        // mid(1) drops the leading slash, as the walker gives paths relative to its start folder.
        QCOMPARE(all.steps.last(), QStringLiteral("!%1 %2").arg(chain.mid(1)).arg(ENAMETOOLONG));
    }
};

ZQ_TEST_MAIN(CPlatformDirWalkerTest)
#include "CPlatformDirWalkerTest.moc"
