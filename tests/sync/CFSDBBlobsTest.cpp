/*
 * Exercises CFSDBOperations on a Space folder and rows that the fixture sets up for each test:
 * createBlob() takes a file into the version cache, correctTimeStampsInFS() settles time stamps
 * between disk and rows, and the attribute mapping is checked at the end. Most tests put a file
 * and its rows in place, disturb one of them through a hook, an injected error or a swapped
 * directory entry, then compare the return value, getStatus(), the version row object and the log.
 * The return value alone does not tell the outcome, since a skipped file also returns true. Hooks
 * and faults have to be set before the call they are meant to disturb.
 */
#include <QCryptographicHash>
#include <QSignalSpy>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../fs/CFsTestFiles.h"
#include "CSyncTestFixture.h"
#include "CTestEnvironment.h"
#include "core/CTaskManager.h"
#include "db/CDBConnection.h"
#include "fs/CFSInfo.h"
#include "sync/CVersionCache.h"
#include "sync/FileAttributes.h"
#include "system/platform/CPlatformError.h"

namespace {

// Builds a new QFileInfo on each call, so the time comes from the disk again and not from values
// cached in an older object.
QDateTime modifiedOf(const QString &path)
{
    return QFileInfo(path).lastModified().toUTC();
}

} // namespace

// Importing files into the version cache, and bringing the time stamps on
// disk in line with the rows.
class CFSDBBlobsTest : public QObject
{
    Q_OBJECT

    CSyncTestFixture m_Fixture;

    CSpace *space() { return m_Fixture.m_Space.data(); }
    QString pathOf(const QString &name) const { return m_Fixture.m_Root.toString() + QLatin1Char('/') + name; }

    // A file row with its version, and the file at its place.
    QPair<CDBFile, CDBVersion> fileOnDisk(const QString &name, const QByteArray &content)
    {
        // A failed write gives back two default-constructed rows, and no row is made in the
        // database.
        if (!m_Fixture.writeFile(name, content))
            return {};
        // The tests of refused imports depend on the version starting without a resource ID: they
        // check that it is empty afterwards.
        const CDBFile file = m_Fixture.makeFile(QStringLiteral("/"), name, CDBFileFlag::Visible);
        return { file, m_Fixture.makeVersion(file, QByteArray()) };
    }

    // Fails every row write while it lives: a step that succeeds under it
    // wrote nothing.
    struct NoRowWrites
    {
        // Covers both tables, because a time stamp correction can store a create time for the file
        // as well as for the version. Construct it after the test has prepared its own rows.
        NoRowWrites()
        {
            CDBConnection::current()->faultInjection().failExecution(QStringLiteral("UPDATE tbl_file"));
            CDBConnection::current()->faultInjection().failExecution(QStringLiteral("UPDATE tbl_version"));
        }
        // A failing QVERIFY leaves the test function early, and the destructor still lifts the
        // faults then.
        ~NoRowWrites() { CDBConnection::current()->faultInjection().clear(); }
    };

private slots:
    void init() { QVERIFY(m_Fixture.init()); }
    // Qt Test runs this after each test function and each data row, failed ones included. The
    // hooks are set through static calls, so one left in place would act on the next test's
    // import. The version cache's own after-backup hook is not reset here; the tests that set it
    // take it away themselves.
    void cleanup()
    {
        CFSDBOperations::setImportCopiedHook(nullptr);
        CFSDBOperations::setTimeToSetHook(nullptr);
        CPlatformError::clearInjected();
        CDBConnection::current()->faultInjection().clear();
        m_Fixture.cleanup();
    }
    // Runs once, after the last test, whereas cleanup() runs after each.
    void cleanupTestCase() { sTaskManager()->stop(); }

    // The sizes lie one byte apart around 10 * 1024 * 1024 = 10485760, which pins the limit as
    // inclusive: 10485759 bytes import without the busy signals, 10485760 bytes with them.
    void importFillsTheVersion_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("shownBusy");
        QTest::newRow("one byte below the limit") << 10485759 << false;
        QTest::newRow("at the limit") << 10485760 << true;
    }

    // A successful import has to leave the version object complete: both flags, a resource ID that
    // exists in the archive, the fingerprint and the archive time. createBlob() changes the object
    // passed in, so the checks read it directly.
    void importFillsTheVersion()
    {
        QFETCH(int, size);
        QFETCH(bool, shownBusy);
        QByteArray content(size, 'c');
        content[0] = 'x';
        auto rows = fileOnDisk(QStringLiteral("big.bin"), content);
        CDBVersion version = rows.second;
        CFSDBOperations operations(space(), nullptr);
        // A spy records only what is emitted after it is connected, so both have to exist before
        // createBlob() runs.
        QSignalSpy delayed(sSwitchBoard(), &CSwitchBoard::fileDelayed);
        QSignalSpy undelayed(sSwitchBoard(), &CSwitchBoard::fileUndelayed);
        // Taken before the import as the lower bound for the archive time, which is compared in
        // milliseconds since the epoch.
        const double before = double(QDateTime::currentMSecsSinceEpoch());

        QVERIFY(operations.createBlob(rows.first, version));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Success);
        // The mask keeps other flags of the version out of the comparison.
        QCOMPARE(version.getFlags() & (CDBVersionFlag::Archived | CDBVersionFlag::Compressed),
                 quint32(CDBVersionFlag::Archived | CDBVersionFlag::Compressed));
        QVERIFY(!version.getResourceID().isEmpty());
        QVERIFY(m_Fixture.m_Archive->exists(m_Fixture.m_SpaceID, version.getResourceID()));
        // The fingerprint is the MD5 of the file's plain content, although the version is flagged
        // as compressed.
        QCOMPARE(version.getFingerprint().toHex(), QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
        QVERIFY(version.getArchiveTimeValue() >= before);

        // Delivers events already queued. Without this, the check for zero signals on the small
        // file could pass merely because a signal was still waiting in the queue.
        QCoreApplication::processEvents();
        if (shownBusy) {
            // QTRY_COMPARE keeps the event loop running until the count matches or its timeout
            // ends, so a signal that arrives late still counts.
            QTRY_COMPARE(delayed.count(), 1);
            QTRY_COMPARE(undelayed.count(), 1);
            QCOMPARE(delayed.first().at(2).toString(), QStringLiteral("big.bin"));
            QCOMPARE(delayed.first().at(5).value<ZQ::FileDelayType>(), ZQ::FDT_Import);
            QCOMPARE(undelayed.first().at(5).value<ZQ::FileDelayType>(), ZQ::FDT_Import);
        } else {
            QCOMPARE(delayed.count(), 0);
            QCOMPARE(undelayed.count(), 0);
        }
    }

    // checkVersionArchived() gives its answer twice, as return value and in the Archived flag, and
    // the flag has to follow in both directions.
    void versionCacheTestRecordsTheAnswer()
    {
        auto rows = fileOnDisk(QStringLiteral("a.txt"), "content");
        CDBVersion version = rows.second;
        CFSDBOperations operations(space(), nullptr);
        QVERIFY(operations.createBlob(rows.first, version));
        // Cleared by hand, so that the flag found below can only come from the check.
        version.setFlag(CDBVersionFlag::Archived, false);
        QVERIFY(operations.checkVersionArchived(version));
        QVERIFY(version.getFlags() & CDBVersionFlag::Archived);
        // Nothing was imported under this ID, so the flag that was just set has to be dropped
        // again.
        version.setResourceID(CSyncTestFixture::resource("NOTCACHED"));
        QVERIFY(!operations.checkVersionArchived(version));
        QVERIFY(!(version.getFlags() & CDBVersionFlag::Archived));
    }

    // An open reader does not hinder the import, an open writer does. The import does not block
    // until the writer is done: it returns false with status Delay.
    void importWaitsForWriters()
    {
        auto rows = fileOnDisk(QStringLiteral("w.txt"), "being written");
        CDBVersion version = rows.second;
        CFSDBOperations operations(space(), nullptr);
        {
            FsTest::CChildHolder reader(pathOf(QStringLiteral("w.txt")));
            QVERIFY(reader.isReady());
            // The successful import fills a copy. The original stays without a resource ID, which
            // the last check of this test needs.
            CDBVersion copy = version;
            QVERIFY(operations.createBlob(rows.first, copy));
        }
        FsTest::CChildHolder writer(pathOf(QStringLiteral("w.txt")), true);
        QVERIFY(writer.isReady());
        // Empties the log so that the message looked for below must stem from this one call.
        m_Fixture.log().clear();
        QVERIFY(!operations.createBlob(rows.first, version));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Delay);
        QVERIFY(m_Fixture.log().contains(QStringLiteral("failed to get write lock")));
        QVERIFY(version.getResourceID().isEmpty());
    }

    void importOfAFileThatChanges()
    {
        auto rows = fileOnDisk(QStringLiteral("c.txt"), "first");
        CDBVersion version = rows.second;
        const QString path = pathOf(QStringLiteral("c.txt"));
        // Runs inside createBlob() and makes the file grow from 5 to 9 bytes. The QFile goes out
        // of scope at the end of the hook, which flushes and closes it before the import goes on.
        // The import then has to refuse what it copied.
        CFSDBOperations::setImportCopiedHook([path] {
            QFile file(path);
            if (file.open(QIODevice::Append))
                file.write("more");
        });
        CFSDBOperations operations(space(), nullptr);
        QVERIFY(!operations.createBlob(rows.first, version));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Delay);
        QVERIFY(version.getResourceID().isEmpty());
        QCOMPARE(version.getFlags() & CDBVersionFlag::Archived, 0u);
    }

    // A file whose entry cannot be written even with the default parameters
    // (here its content reads short while it is packed, and is whole again
    // before the import looks at the file) is left out with a [Critical]
    // line: the import skips it instead of failing, so the Space's later
    // changes are not held behind it.
    void fileThatCannotBePackedIsLeftOut()
    {
        const QByteArray content = "content that reads short";
        auto rows = fileOnDisk(QStringLiteral("p.txt"), content);
        CDBVersion version = rows.second;
        const QByteArray path = QFile::encodeName(pathOf(QStringLiteral("p.txt")));
        struct stat before;
        // Keeps the modification time, which the second hook needs to put back.
        QVERIFY(::stat(path.constData(), &before) == 0);
        // First of two hooks: it empties the file while the import is under way, so the content
        // reads short.
        space()->getVersionCache()->setAfterBackupHook([path] { (void)::truncate(path.constData(), 0); });
        // Second hook: restores content and modification time. Both matter, as a file that looks
        // changed ends in Delay, as in importOfAFileThatChanges(), and the Skip expected here
        // would not be reached.
        CFSDBOperations::setImportCopiedHook([path, content, before] {
            QFile file(QFile::decodeName(path));
            if (file.open(QIODevice::WriteOnly) && file.write(content) == content.size())
                file.close();
            // UTIME_OMIT leaves the access time alone; only the modification time is set back.
            const struct timespec times[2] = { { 0, UTIME_OMIT }, before.st_mtim };
            (void)::utimensat(AT_FDCWD, path.constData(), times, 0);
        });
        m_Fixture.log().clear();
        CFSDBOperations operations(space(), nullptr);
        const bool ok = operations.createBlob(rows.first, version);
        // Reset before the checks, because a failing QVERIFY returns at once and cleanup() does
        // not take this hook away.
        space()->getVersionCache()->setAfterBackupHook(nullptr);
        QVERIFY(ok);
        // Skip goes with a return value of true, but the version gets no resource ID.
        QCOMPARE(operations.getStatus(), CFSDBOperations::Skip);
        QVERIFY(m_Fixture.log().contains(QStringLiteral("the file could not be packed, even with the default parameters")));
        QVERIFY(version.getResourceID().isEmpty());
    }

    // What the path names by the time of the import (after the archiver's
    // own checks) is never waited on: anything but a regular file is skipped,
    // and a swap during the copy leaves the read on the file first opened.
    void importOfAnEntrySwappedIn_data()
    {
        // Entries swapped before the import starts expect Skip, those swapped during the copy
        // expect Delay.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::newRow("FIFO") << "fifo" << int(CFSDBOperations::Skip);
        QTest::newRow("socket") << "socket" << int(CFSDBOperations::Skip);
        QTest::newRow("link to a file") << "link" << int(CFSDBOperations::Skip);
        QTest::newRow("link to a FIFO") << "link to fifo" << int(CFSDBOperations::Skip);
        QTest::newRow("FIFO during the copy") << "fifo later" << int(CFSDBOperations::Delay);
        // The path no longer names the file read, even where the link leads
        // to a file of the same size and time.
        QTest::newRow("link to a twin during the copy") << "twin later" << int(CFSDBOperations::Delay);
    }

    void importOfAnEntrySwappedIn()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        auto rows = fileOnDisk(QStringLiteral("s.txt"), "regular content");
        CDBVersion version = rows.second;
        const QString path = pathOf(QStringLiteral("s.txt"));
        const QString fifo = pathOf(QStringLiteral("fifo"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        QVERIFY(m_Fixture.writeFile(QStringLiteral("other.txt"), "other"));
        const auto swap = [&] {
            if (kind == QLatin1String("fifo later")) {
                // Only installs the swap; it happens later, inside createBlob(). By then the outer
                // lambda has returned, so the paths are captured by value.
                space()->getVersionCache()->setAfterBackupHook([path, fifo] {
                    QFile::remove(path);
                    QFile::rename(fifo, path);
                });
                return;
            }
            if (kind == QLatin1String("twin later")) {
                const QString twin = pathOf(QStringLiteral("twin.txt"));
                QVERIFY(m_Fixture.writeFile(QStringLiteral("twin.txt"), "regular content"));
                struct stat original;
                QVERIFY(::stat(QFile::encodeName(path).constData(), &original) == 0);
                // Gives the twin the original's modification time. With the same 15 bytes of
                // content too, size and time alone cannot tell the two apart.
                const struct timespec times[2] = { { 0, UTIME_OMIT }, original.st_mtim };
                QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(twin).constData(), times, 0) == 0);
                QCOMPARE(QFileInfo(twin).size(), QFileInfo(path).size());
                space()->getVersionCache()->setAfterBackupHook([path, twin] {
                    QFile::remove(path);
                    QFile::link(twin, path);
                });
                return;
            }
            // The path has to be free first: QFile::rename() and QFile::link() do not replace an
            // existing entry.
            QVERIFY(QFile::remove(path));
            if (kind == QLatin1String("fifo"))
                QVERIFY(QFile::rename(fifo, path));
            else if (kind == QLatin1String("socket")) {
                // Closing the descriptor does not remove the socket's entry from the folder, so
                // the import still meets a socket at the path.
                const int socket = FsTest::bindSocket(path);
                QVERIFY(socket >= 0);
                ::close(socket);
            }
            else if (kind == QLatin1String("link"))
                QVERIFY(QFile::link(pathOf(QStringLiteral("other.txt")), path));
            else
                QVERIFY(QFile::link(fifo, path));
        };
        swap();
        m_Fixture.log().clear();
        CFSDBOperations operations(space(), nullptr);
        const bool ok = operations.createBlob(rows.first, version);
        space()->getVersionCache()->setAfterBackupHook(nullptr);
        // The rows know two outcomes: Skip returns true, Delay returns false.
        QCOMPARE(ok, status == CFSDBOperations::Skip);
        QCOMPARE(int(operations.getStatus()), status);
        QVERIFY(version.getResourceID().isEmpty());
        if (status == CFSDBOperations::Skip)
            QVERIFY(m_Fixture.log().contains(QStringLiteral("skipping, not a regular file:")));
    }

    // An entry missing on disk is no error: file and folder both report success, and no row is
    // updated.
    void timesOfAnEntryNotOnDisk()
    {
        const CDBFile file = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("gone"), CDBFileFlag::Visible);
        const CDBVersion version = m_Fixture.makeVersion(file, QByteArray());
        const CDBFile dir = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("gone dir"),
                                               CDBFileFlag::Visible | CDBFileFlag::Directory);
        CFSDBOperations operations(space(), nullptr);
        NoRowWrites noWrites;
        QVERIFY(operations.correctTimeStampsInFS(file, version));
        QVERIFY(operations.correctTimeStampsInFS(dir));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Success);
    }

    void timesFollowTheRows_data()
    {
        QTest::addColumn<bool>("rounding");
        QTest::newRow("kept as set") << false;
        QTest::newRow("kept rounded") << true;
    }

    // The version's create time is carried to the file's modification time, then the rows take
    // over what the disk really kept. With rounding, the wanted ...800123 ms becomes ...800000 ms
    // on disk, and the version row has to end up at ...800000 as well.
    void timesFollowTheRows()
    {
        QFETCH(bool, rounding);
        auto rows = fileOnDisk(QStringLiteral("t.txt"), "times");
        const QString path = pathOf(QStringLiteral("t.txt"));
        // 2000-01-01 00:00:00.123 UTC. The 123 ms are what the rounding hook cuts off.
        const QDateTime wanted = QDateTime::fromMSecsSinceEpoch(946684800123LL, Qt::UTC);
        CDBAPI api;
        QVERIFY(api.setVersionCreateTime(rows.second.getID(), wanted));
        if (rounding) {
            // A file system that keeps whole seconds.
            CFSDBOperations::setTimeToSetHook([](const QDateTime &time) { return time.addMSecs(-(time.toMSecsSinceEpoch() % 1000)); });
        }
        CFSDBOperations operations(space(), nullptr);
        // Read again from the database, since setVersionCreateTime() worked by ID and the objects
        // in the pair were made before it.
        const CDBFile file = CDBFile::getByID(rows.first.getID());
        const CDBVersion version = CDBVersion::getByID(rows.second.getID());
        QVERIFY(operations.correctTimeStampsInFS(file, version));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Success);

        const QDateTime kept = rounding ? wanted.addMSecs(-123) : wanted;
        QCOMPARE(modifiedOf(path), kept);
        const CDBVersion stored = CDBVersion::getByID(version.getID());
        QCOMPARE(stored.getCreateTime(), kept);
        const CDBFile storedFile = CDBFile::getByID(file.getID());
        // birthTime() is invalid where the platform or file system does not report one; the file
        // row then has to keep its create time.
        const QDateTime born = QFileInfo(path).birthTime();
        if (born.isValid())
            QCOMPARE(storedFile.getCreateTime(), born.toUTC());
        else
            QCOMPARE(storedFile.getCreateTime(), file.getCreateTime());

        // The next comparison agrees: nothing is written.
        NoRowWrites noWrites;
        // Uses the rows as stored by the first call. Had the rounded time not been written back,
        // row and disk would differ by 123 ms and be corrected again.
        QVERIFY(operations.correctTimeStampsInFS(storedFile, stored));
        QCOMPARE(modifiedOf(path), kept);
    }

    // A refused time change is logged but still returns true. Neither side moves: the file keeps
    // its time and the rows are not adapted to it.
    void timesThatCannotBeSet()
    {
        auto rows = fileOnDisk(QStringLiteral("r.txt"), "times");
        const QString path = pathOf(QStringLiteral("r.txt"));
        const QDateTime before = modifiedOf(path);
        CDBAPI api;
        QVERIFY(api.setVersionCreateTime(rows.second.getID(), QDateTime::fromMSecsSinceEpoch(946684800000LL, Qt::UTC)));
        // Makes setting times fail with EPERM until cleanup() clears the injection.
        CPlatformError::inject(CPlatformError::SetTimes, EPERM);
        CFSDBOperations operations(space(), nullptr);
        m_Fixture.log().clear();
        NoRowWrites noWrites;
        QVERIFY(operations.correctTimeStampsInFS(CDBFile::getByID(rows.first.getID()),
                                                 CDBVersion::getByID(rows.second.getID())));
        QVERIFY(m_Fixture.log().contains(QStringLiteral("failed to correct timestamps in fs")));
        QCOMPARE(modifiedOf(path), before);
    }

    // For a folder the disk leads: its birth time, where there is one, goes into the row's create
    // time. The second call shows that the two then agree, as it succeeds while row updates fail.
    void folderTimesFollowTheDisk()
    {
        QVERIFY(QDir().mkpath(pathOf(QStringLiteral("sub"))));
        const CDBFile dir = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("sub"),
                                               CDBFileFlag::Visible | CDBFileFlag::Directory);
        CFSDBOperations operations(space(), nullptr);
        QVERIFY(operations.correctTimeStampsInFS(dir));
        const QDateTime born = QFileInfo(pathOf(QStringLiteral("sub"))).birthTime();
        const CDBFile stored = CDBFile::getByID(dir.getID());
        QCOMPARE(stored.getCreateTime(), born.isValid() ? born.toUTC() : dir.getCreateTime());
        NoRowWrites noWrites;
        QVERIFY(operations.correctTimeStampsInFS(stored));
    }

    // By its row the file lies in the Space, but the link in its path leads out of it. In contrast
    // to a missing entry this is an Error with return value false, and the file behind the link
    // keeps its time.
    void nothingIsWrittenOutsideTheSpace()
    {
        // A folder of the Space that is a link to a folder outside it.
        const QString outside = m_Fixture.m_Folder->path() + QStringLiteral("/outside");
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(FsTest::writeFile(outside + QStringLiteral("/x"), "outside"));
        const QDateTime before = modifiedOf(outside + QStringLiteral("/x"));
        QVERIFY(QFile::link(outside, pathOf(QStringLiteral("link"))));
        const CDBFile file = m_Fixture.makeFile(QStringLiteral("/link/"), QStringLiteral("x"), CDBFileFlag::Visible);
        const CDBVersion version = m_Fixture.makeVersion(file, QByteArray());
        CFSDBOperations operations(space(), nullptr);
        NoRowWrites noWrites;
        QVERIFY(!operations.correctTimeStampsInFS(file, version));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Error);
        QCOMPARE(modifiedOf(outside + QStringLiteral("/x")), before);
    }

    // The last row combines the single bits: 0x1 | 0x2 | 0x4 = 0x7.
    void attributeMapping_data()
    {
        QTest::addColumn<int>("fsInfo");
        QTest::addColumn<quint32>("windows");
        QTest::newRow("none") << 0 << 0u;
        QTest::newRow("hidden") << int(CFSInfo::Hidden) << 0x2u;
        QTest::newRow("read-only") << int(CFSInfo::ReadOnly) << 0x1u;
        QTest::newRow("system") << int(CFSInfo::System) << 0x4u;
        QTest::newRow("all") << int(CFSInfo::Hidden | CFSInfo::ReadOnly | CFSInfo::System) << 0x7u;
    }

    void attributeMapping()
    {
        QFETCH(int, fsInfo);
        QFETCH(quint32, windows);
        // Each row is checked both ways, so the two functions have to be inverses for these three
        // attributes. With extra bits added, hidden becomes 0x2 | 0x20B0 = 0x20B2 and still has to
        // map back to Hidden alone.
        QCOMPARE(storedAttributesFromDisk(fsInfo), windows);
        QCOMPARE(diskAttributesFromStored(windows), fsInfo);
        // Archive, directory and the other Windows bits never reach the disk.
        QCOMPARE(diskAttributesFromStored(windows | 0x10 | 0x20 | 0x80 | 0x2000), fsInfo);
    }
};

// The Q_OBJECT class is defined in this source file, so its moc output is included below, after
// the class is complete.
ZQ_TEST_MAIN(CFSDBBlobsTest)
#include "CFSDBBlobsTest.moc"
