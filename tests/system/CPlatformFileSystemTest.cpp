/*
 * Runs CPlatformFileSystem against real files in a temporary folder and checks attributes, times,
 * renames, copies, removals and exact-case lookups. init() makes the folder and cleanup() removes
 * it, so a test starts with nothing on disk from the one before. Results are read back by a second
 * way where one exists, such as stat(), getxattr() or QFileInfo, so that a setter and getter that
 * are wrong in the same way do not pass. After a refused call the tests read
 * CPlatformError::last() at once, before another call can change it. Errors planned with
 * CPlatformError::inject() are shared state that outlives the call, which is why cleanup() clears
 * them.
 */
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "CFsTestFiles.h"
#include "CTestEnvironment.h"
#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformFileSystem.h"

using namespace FsTest;

namespace {

// Held as int so that combined sets fit the int column of the data table as they are.
constexpr int Hidden = CPlatformFileSystem::AttributeHidden;
constexpr int ReadOnly = CPlatformFileSystem::AttributeReadOnly;
constexpr int System = CPlatformFileSystem::AttributeSystem;

// Asks the kernel directly, past CPlatformFileSystem and its injected errors, so the tests see
// what is really stored on the file.
QByteArray userAttribute(const QString &path)
{
    char value[32] = {};
    const ssize_t length = ::getxattr(QFile::encodeName(path).constData(), CPlatformFileSystem::UserAttributeName,
                                      value, sizeof(value));
    // The value comes without a terminating zero, so its length is passed on. A missing attribute,
    // an empty one and one longer than the 32 bytes of the buffer all give an empty array.
    return length < 0 ? QByteArray() : QByteArray(value, int(length));
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky, so a
// plain file can be compared with a value like 0644.
mode_t modeOf(const QString &path)
{
    // Zeroed because the result of stat() is not checked: a missing file then gives mode 0.
    struct stat info = {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

} // namespace

class CPlatformFileSystemTest : public QObject
{
    Q_OBJECT

private:
    // Owned here, and null outside a running test, so path() may be called only between init() and
    // cleanup().
    QTemporaryDir *m_Dir = nullptr;

    // Only builds the name; nothing is created on disk.
    QString path(const QString &name) const { return m_Dir->filePath(name); }

    // Simulates a file system without user attributes.
    void useFallback(bool on)
    {
        // ENOTSUP is what Linux reports where user attributes are not supported. Error 0 ends the
        // simulation.
        CPlatformError::inject(CPlatformError::UserAttributes, on ? ENOTSUP : 0);
    }

private slots:
    // Qt Test calls this before every test function and again for every data row, so rows do not
    // see each other's files.
    void init()
    {
        m_Dir = new QTemporaryDir;
        QVERIFY(m_Dir->isValid());
    }

    void cleanup()
    {
        // Done here and not at the end of the tests, because a failed QVERIFY returns at once and
        // some tests end with an error still planned.
        CPlatformError::clearInjected();
        // Read-only files and folders must not keep the folder from going.
        QDirIterator it(m_Dir->path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        // The filter lets in dot files and goes down into subfolders, so entries at every depth
        // become writable again.
        while (it.hasNext())
            ::chmod(QFile::encodeName(it.next()).constData(), 0755);
        // The destructor deletes the folder with its content, so the modes must have been reset
        // before this.
        delete m_Dir;
        m_Dir = nullptr;
    }

    void attributesRoundTrip_data()
    {
        // Two ways of storing times six sets give twelve rows. The set 0 is among them because
        // clearing everything has to leave no stored record behind.
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<int>("attributes");
        for (const bool fallback : { false, true }) {
            const char *road = fallback ? "fallback" : "xattr";
            for (const int set : { 0, Hidden, ReadOnly, System, Hidden | ReadOnly, Hidden | ReadOnly | System })
                QTest::addRow("%s %d", road, set) << fallback << set;
        }
    }

    void attributesRoundTrip()
    {
        QFETCH(bool, fallback);
        QFETCH(int, attributes);
        const QString file = path(QStringLiteral("f.txt"));
        QVERIFY(writeFile(file));
        useFallback(fallback);

        // From the opposite set to the asked one, so that every bit changes.
        const int opposite = ~attributes & (Hidden | ReadOnly | System);
        // For Hidden | ReadOnly this stores System alone, and the next call must drop System and
        // add the other two. For a set without ReadOnly, this call takes the write permission
        // away, so the next one has to work on a file that is not writable.
        QVERIFY(CPlatformFileSystem::setAttributes(file, opposite));
        QVERIFY(CPlatformFileSystem::setAttributes(file, attributes));
        // Starts at -1, which is no valid set, so an output left untouched cannot pass for 0.
        int read = -1;
        QVERIFY(CPlatformFileSystem::attributes(file, &read));
        QCOMPARE(read, attributes);

        // ReadOnly lives in the file mode: with it no write bit is left for owner, group or
        // others, without it at least one is there.
        QCOMPARE(bool(modeOf(file) & 0222), !(attributes & ReadOnly));
        // These two have no counterpart in the mode, so they alone go into the user attribute or
        // the fallback.
        const int userBits = attributes & (Hidden | System);
        // A fallback record may exist only while there is a bit to keep. The real attribute must
        // stay empty, or the two stores could disagree later.
        if (fallback) {
            QCOMPARE(CPlatformFileSystem::hasFallbackAttributes(file), userBits != 0);
            QVERIFY(userAttribute(file).isEmpty());
        } else {
            // The bits are stored as decimal text. With no bits set the attribute has to be gone
            // or empty, which userAttribute() does not tell apart.
            QCOMPARE(userAttribute(file), userBits ? QByteArray::number(userBits) : QByteArray());
            QVERIFY(!CPlatformFileSystem::hasFallbackAttributes(file));
        }
    }

    // Hidden does not contain ReadOnly, so the call also clears it. From 0444 the mode becomes
    // 0644 and not 0666: group and others must not gain write permission they may not have had.
    void clearingReadOnlyGivesOwnerWriteOnly()
    {
        const QString file = path(QStringLiteral("f.txt"));
        QVERIFY(writeFile(file));
        ::chmod(QFile::encodeName(file).constData(), 0444);
        QVERIFY(CPlatformFileSystem::setAttributes(file, Hidden));
        QCOMPARE(modeOf(file), mode_t(0644));
    }

    // Fallback attributes are found by path, so a rename or removal has to update them along with
    // the file itself.
    void fallbackFollowsRenameAndRemoval()
    {
        useFallback(true);
        const QString folder = path(QStringLiteral("dir"));
        const QString file = folder + QStringLiteral("/f.txt");
        // The folder "dir" does not exist yet; the test counts on writeFile() to make it.
        QVERIFY(writeFile(file));
        QVERIFY(CPlatformFileSystem::setAttributes(file, Hidden));
        QVERIFY(CPlatformFileSystem::setAttributes(folder, System));

        // Renaming the folder must carry two records: its own System and the Hidden of the file
        // inside, whose path changes only in its leading part.
        const QString moved = path(QStringLiteral("moved"));
        QVERIFY(CPlatformFileSystem::renameNoReplace(folder, moved));
        int read = 0;
        QVERIFY(CPlatformFileSystem::attributes(moved + QStringLiteral("/f.txt"), &read));
        QCOMPARE(read, Hidden);
        QVERIFY(CPlatformFileSystem::attributes(moved, &read));
        QCOMPARE(read, System);
        // A record left at the old path would be picked up by a later file of that name.
        QVERIFY(!CPlatformFileSystem::hasFallbackAttributes(file));

        QVERIFY(CPlatformFileSystem::removeFile(moved + QStringLiteral("/f.txt")));
        QVERIFY(!CPlatformFileSystem::hasFallbackAttributes(moved + QStringLiteral("/f.txt")));
        // The same name is used again after the removal, and the new file must start without the
        // Hidden of the old one.
        QVERIFY(writeFile(moved + QStringLiteral("/f.txt")));
        QVERIFY(CPlatformFileSystem::attributes(moved + QStringLiteral("/f.txt"), &read));
        QCOMPARE(read, 0);
    }

    void attributeFailures()
    {
        int read = -1;
        QVERIFY(!CPlatformFileSystem::attributes(path(QStringLiteral("missing")), &read));
        QCOMPARE(CPlatformError::last(), ENOENT);
        // On failure the output is reset: it was -1 before the call and is 0 after it.
        QCOMPARE(read, 0);

        const QString file = path(QStringLiteral("f.txt"));
        QVERIFY(writeFile(file));
        // EIO is a real failure, unlike ENOTSUP, so it has to be reported and not answered by
        // switching to the fallback.
        CPlatformError::inject(CPlatformError::UserAttributes, EIO);
        QVERIFY(!CPlatformFileSystem::setAttributes(file, Hidden));
        QCOMPARE(CPlatformError::last(), EIO);
        // Lifted first, so that the EPERM checked below can only come from changing the mode.
        CPlatformError::inject(CPlatformError::UserAttributes, 0);
        CPlatformError::inject(CPlatformError::WriteAttributes, EPERM);
        QVERIFY(!CPlatformFileSystem::setAttributes(file, ReadOnly));
        QCOMPARE(CPlatformError::lastText(), CPlatformError::text(EPERM));
        // The refused ReadOnly must leave the owner's write bit as it was.
        QVERIFY(modeOf(file) & 0200);
    }

    // A birth time keeps its fraction of a millisecond, and its whole
    // milliseconds are those a time cut down to milliseconds has, even where
    // a double cannot hold the fraction exactly.
    void birthMilliseconds_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<qint64>("nanoseconds");
        // The expected part of a millisecond beyond the whole ones: 118250000 ns are 118 ms and
        // 0.25 ms more.
        QTest::addColumn<double>("fraction");
        QTest::newRow("whole") << qint64(1797261641) << qint64(118000000) << 0.0;
        QTest::newRow("microseconds") << qint64(1797261641) << qint64(118250000) << 0.25;
        // Near 1.8e12 a double has steps of about 0.00024 ms, so the nearest value to
        // ...118.999999 is ...119 exactly. Plain rounding would thus show the next millisecond;
        // the result must stay below it.
        QTest::newRow("last nanosecond of a millisecond") << qint64(1797261641) << qint64(118999999) << 0.999999;
        QTest::newRow("last nanosecond of a second") << qint64(1797261641) << qint64(999999999) << 0.999999;
    }

    void birthMilliseconds()
    {
        QFETCH(qint64, seconds);
        QFETCH(qint64, nanoseconds);
        QFETCH(double, fraction);
        const double time = CPlatformFileSystem::birthMilliseconds(seconds, nanoseconds);
        // Worked out in integers, which cut and do not round: 1797261641 s and 118999999 ns give
        // 1797261641118.
        const qint64 whole = seconds * 1000 + nanoseconds / 1000000;
        QCOMPARE(qint64(time), whole);
        // The tolerance of 0.001 ms leaves room for a few steps of the double but not for a lost
        // fraction like 0.25.
        QVERIFY2(std::fabs(time - double(whole) - fraction) < 0.001, qPrintable(QString::number(time, 'f', 6)));
    }

    void setTimes()
    {
        const QString file = path(QStringLiteral("f.txt"));
        QVERIFY(writeFile(file));
        const QDateTime modified = QDateTime::fromMSecsSinceEpoch(1500000000123, Qt::UTC);
        const QDateTime accessed = QDateTime::fromMSecsSinceEpoch(1400000000456, Qt::UTC);
        // The order is creation, modification, access. An invalid QDateTime means that this time
        // is left alone.
        QVERIFY(CPlatformFileSystem::setTimes(file, QDateTime(), modified, accessed));
        QFileInfo info(file);
        QCOMPARE(info.lastModified().toMSecsSinceEpoch(), modified.toMSecsSinceEpoch());
        QCOMPARE(info.lastRead().toMSecsSinceEpoch(), accessed.toMSecsSinceEpoch());

        // A creation time cannot be set: reported, while the others are set.
        const QDateTime before1970 = QDateTime::fromMSecsSinceEpoch(-1500, Qt::UTC);
        // -1500 ms lies 1.5 s before 1970. As the nanosecond part of a timespec may not be
        // negative, it has to be written as -2 s plus 500000000 ns; plain division would give -1 s
        // and -500 ms.
        QVERIFY(!CPlatformFileSystem::setTimes(file, modified, before1970, QDateTime()));
        QCOMPARE(CPlatformError::last(), ENOTSUP);
        // QFileInfo keeps what it has read, so without this the old times would be compared.
        info.refresh();
        QCOMPARE(info.lastModified().toMSecsSinceEpoch(), qint64(-1500));
        QCOMPARE(info.lastRead().toMSecsSinceEpoch(), accessed.toMSecsSinceEpoch());

        QVERIFY(!CPlatformFileSystem::setTimes(path(QStringLiteral("missing")), QDateTime(), modified, QDateTime()));
        QCOMPARE(CPlatformError::last(), ENOENT);
    }

    void renameNeverReplaces_data()
    {
        QTest::addColumn<bool>("folders");
        QTest::newRow("files") << false;
        QTest::newRow("folders") << true;
    }

    void renameNeverReplaces()
    {
        QFETCH(bool, folders);
        const QString from = path(QStringLiteral("from"));
        const QString to = path(QStringLiteral("to"));
        // In the folder case the content sits in a file inside, so a lost or merged folder shows
        // as well.
        const QString inFrom = folders ? from + QStringLiteral("/x") : from;
        const QString inTo = folders ? to + QStringLiteral("/x") : to;
        QVERIFY(writeFile(inFrom, "source"));
        QVERIFY(writeFile(inTo, "target"));

        // A plain rename() would silently replace the target file. Here both sides must keep their
        // content.
        QVERIFY(!CPlatformFileSystem::renameNoReplace(from, to));
        QCOMPARE(CPlatformError::last(), EEXIST);
        QCOMPARE(readFile(inTo), QByteArray("target"));
        QCOMPARE(readFile(inFrom), QByteArray("source"));

        if (folders) {
            // Even an empty folder is not replaced.
            QVERIFY(QFile::remove(inTo));
            // This is the folder case that a plain rename() lets through, since it replaces an
            // empty target folder.
            QVERIFY(!CPlatformFileSystem::renameNoReplace(from, to));
            QCOMPARE(CPlatformError::last(), EEXIST);
        }
        // The source must still be movable after the refused attempts.
        const QString free = path(QStringLiteral("free"));
        QVERIFY(CPlatformFileSystem::renameNoReplace(from, free));
        QVERIFY(!QFileInfo::exists(from));
        QCOMPARE(readFile(folders ? free + QStringLiteral("/x") : free), QByteArray("source"));
    }

    void renameAcrossFileSystems()
    {
        QTemporaryDir other(QStringLiteral("/dev/shm/kl-fs-XXXXXX"));
        struct stat here = {};
        struct stat there = {};
        // Different device numbers prove that the two folders are on different file systems. On
        // the same one the rename would succeed directly and the test would show nothing.
        if (!other.isValid() || ::stat(QFile::encodeName(m_Dir->path()).constData(), &here) != 0
            || ::stat(QFile::encodeName(other.path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
            QSKIP("needs a second file system (/dev/shm)");
        const QString from = other.filePath(QStringLiteral("f.txt"));
        QVERIFY(writeFile(from, "moved"));
        ::chmod(QFile::encodeName(from).constData(), 0640);
        const QString to = path(QStringLiteral("f.txt"));
        // rename() cannot cross file systems, so content and mode have to reach a new file before
        // the source goes.
        QVERIFY(CPlatformFileSystem::renameNoReplace(from, to));
        QVERIFY(!QFileInfo::exists(from));
        QCOMPARE(readFile(to), QByteArray("moved"));
        QCOMPARE(modeOf(to), mode_t(0640));

        // Folders do not move across file systems; an existing file is kept.
        QVERIFY(QDir().mkpath(other.filePath(QStringLiteral("d"))));
        QVERIFY(!CPlatformFileSystem::renameNoReplace(other.filePath(QStringLiteral("d")), path(QStringLiteral("d"))));
        QCOMPARE(CPlatformError::last(), EXDEV);
        // A second file under the old source name meets the one moved before. Neither may be lost:
        // the target keeps "moved" and the source stays.
        QVERIFY(writeFile(from, "second"));
        QVERIFY(!CPlatformFileSystem::renameNoReplace(from, to));
        QCOMPARE(readFile(to), QByteArray("moved"));
        QVERIFY(QFileInfo::exists(from));
    }

    void copyFile()
    {
        const QString from = path(QStringLiteral("from.bin"));
        QByteArray content(300 * 1024, 'x');
        // One odd byte in the uniform content makes shifted data visible.
        content[1000] = 'y';
        QVERIFY(writeFile(from, content));
        ::chmod(QFile::encodeName(from).constData(), 0640);
        const QDateTime modified = QDateTime::fromMSecsSinceEpoch(1300000000000, Qt::UTC);
        // Set after the content is written, since writing would move the modification time to now.
        QVERIFY(CPlatformFileSystem::setTimes(from, QDateTime(), modified, QDateTime()));
        QVERIFY(CPlatformFileSystem::setAttributes(from, Hidden | ReadOnly));

        const QString to = path(QStringLiteral("sub/to.bin"));
        QVERIFY(!CPlatformFileSystem::copyFile(from, to)); // no folder is created
        QCOMPARE(CPlatformError::last(), ENOENT);
        QVERIFY(QDir().mkpath(path(QStringLiteral("sub"))));
        QVERIFY(CPlatformFileSystem::copyFile(from, to));
        QCOMPARE(readFile(to), content);
        // The source was 0640 and lost its write bit through ReadOnly, so the copy must come out
        // as 0440, whatever mode a new file gets by default.
        QCOMPARE(modeOf(to), mode_t(0440));
        QCOMPARE(QFileInfo(to).lastModified().toMSecsSinceEpoch(), modified.toMSecsSinceEpoch());
        int read = 0;
        QVERIFY(CPlatformFileSystem::attributes(to, &read));
        QCOMPARE(read, Hidden | ReadOnly);
    }

    void copyRefusesExistingTargetAndFolders()
    {
        const QString from = path(QStringLiteral("from"));
        const QString to = path(QStringLiteral("to"));
        QVERIFY(writeFile(from, "new"));
        QVERIFY(writeFile(to, "old"));
        QVERIFY(!CPlatformFileSystem::copyFile(from, to));
        QCOMPARE(CPlatformError::last(), EEXIST);
        QCOMPARE(readFile(to), QByteArray("old"));

        // A folder as source is refused before a target appears, so no empty "copy" may be left
        // behind.
        QVERIFY(!CPlatformFileSystem::copyFile(m_Dir->path(), path(QStringLiteral("copy"))));
        QCOMPARE(CPlatformError::last(), EISDIR);
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("copy"))));
    }

    void removeFile()
    {
        const QString file = path(QStringLiteral("f.txt"));
        QVERIFY(writeFile(file));
        QVERIFY(CPlatformFileSystem::setAttributes(file, ReadOnly));
        // On Linux the right to delete depends on the folder, not on the mode of the file. The
        // refusal for ReadOnly therefore has to come from removeFile() itself.
        QVERIFY(!CPlatformFileSystem::removeFile(file));
        QCOMPARE(CPlatformError::last(), EACCES);
        QVERIFY(QFileInfo::exists(file));

        QVERIFY(!CPlatformFileSystem::removeFile(m_Dir->path()));
        QCOMPARE(CPlatformError::last(), EISDIR);

        // Clearing the attributes is enough to make the file removable again.
        QVERIFY(CPlatformFileSystem::setAttributes(file, 0));
        QVERIFY(CPlatformFileSystem::removeFile(file));
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(!CPlatformFileSystem::removeFile(file));
        QCOMPARE(CPlatformError::last(), ENOENT);

        // A link goes, never what it points to.
        QVERIFY(writeFile(path(QStringLiteral("target"))));
        // ReadOnly on the target shows that removing the link does not look through it: otherwise
        // the call below would be refused.
        QVERIFY(CPlatformFileSystem::setAttributes(path(QStringLiteral("target")), ReadOnly));
        QVERIFY(QFile::link(path(QStringLiteral("target")), path(QStringLiteral("link"))));
        QVERIFY(CPlatformFileSystem::removeFile(path(QStringLiteral("link"))));
        QVERIFY(QFileInfo::exists(path(QStringLiteral("target"))));
    }

    void existsExactCase()
    {
        QVERIFY(writeFile(path(QStringLiteral("Dir/Report.txt"))));
        QCOMPARE(CPlatformFileSystem::existsExactCase(path(QStringLiteral("Dir/Report.txt"))),
                 CPlatformFileSystem::ExactCaseExists);
        QCOMPARE(CPlatformFileSystem::existsExactCase(path(QStringLiteral("Dir/report.txt"))),
                 CPlatformFileSystem::ExactCaseMissing);
        // The case of a folder on the way counts too, not just that of the last name.
        QCOMPARE(CPlatformFileSystem::existsExactCase(path(QStringLiteral("dir/Report.txt"))),
                 CPlatformFileSystem::ExactCaseMissing);
        // A path below a file is missing, not a failure.
        QCOMPARE(CPlatformFileSystem::existsExactCase(path(QStringLiteral("Dir/Report.txt/x"))),
                 CPlatformFileSystem::ExactCaseMissing);
        bool ok = false;
        // The flag tells the answer "case-sensitive" from a query that failed. The checks above
        // need a temporary folder on a case-sensitive file system.
        QVERIFY(!CPlatformFileSystem::isCaseInsensitive(m_Dir->path(), &ok));
        QVERIFY(ok);

        // A failure to look must not be taken for a missing file, hence the third result. The
        // planned error stays set until cleanup().
        CPlatformError::inject(CPlatformError::ReadAttributes, EIO);
        QCOMPARE(CPlatformFileSystem::existsExactCase(path(QStringLiteral("Dir/Report.txt"))),
                 CPlatformFileSystem::ExactCaseFailed);
    }

    void caseSensitivityIsAskedOncePerMount()
    {
        QVERIFY(writeFile(path(QStringLiteral("Dir/a.txt"))));
        QVERIFY(writeFile(path(QStringLiteral("Dir/Sub/b.txt"))));
        QVERIFY(QFile::link(path(QStringLiteral("Dir/a.txt")), path(QStringLiteral("Dir/link"))));
        QCOMPARE(CPlatformFileSystem::existsExactCase(path(QStringLiteral("Dir/a.txt"))),
                 CPlatformFileSystem::ExactCaseExists);
        // Taken after the first lookup, which may have asked for this mount. From here on the
        // count must stand still.
        const int asked = CPlatformFileSystem::caseQueryCount();
        // Files, folders, a deeper level and a link are all on the same mount, so the kept answer
        // has to serve them all.
        for (const char *name : { "Dir/a.txt", "Dir/Sub", "Dir/Sub/b.txt", "Dir/link", "Dir" })
            QCOMPARE(CPlatformFileSystem::existsExactCase(path(QString::fromLatin1(name))),
                     CPlatformFileSystem::ExactCaseExists);
        QCOMPARE(CPlatformFileSystem::caseQueryCount(), asked);
        // The root of a mount is named on the file system above it: asked anew.
        QCOMPARE(CPlatformFileSystem::existsExactCase(QStringLiteral("/")), CPlatformFileSystem::ExactCaseExists);
        QCOMPARE(CPlatformFileSystem::caseQueryCount(), asked + 1);
    }

    void injectedFailuresCarryTheirText()
    {
        // Neither "a" nor "b" exists, so getting this error and not ENOENT shows that the planned
        // one comes first.
        CPlatformError::inject(CPlatformError::Copy, ENOSPC);
        QVERIFY(!CPlatformFileSystem::copyFile(path(QStringLiteral("a")), path(QStringLiteral("b"))));
        QCOMPARE(CPlatformError::lastText(), QStringLiteral("No space left on device"));
        CPlatformError::clearInjected();
        CPlatformError::clear();
        QCOMPARE(CPlatformError::last(), 0);
    }
};

// The Q_OBJECT class is defined in this source file, so the moc output is included after it.
ZQ_TEST_MAIN(CPlatformFileSystemTest)
#include "CPlatformFileSystemTest.moc"
