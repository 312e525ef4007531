/*
 * Tests CVersionCache by what it leaves behind: zip packages, the header of the package log, rows
 * in tbl_package and tbl_version, and the archive manager's size counter. A version goes through
 * copyIn() into the current package, which has no row until it is ended; from there
 * copyOutAndEncrypt() makes a blob of it and copyInAndDecrypt() turns a blob back into a package.
 * Several tests stage a crash or damage by altering the log or the package between two cache
 * objects, the second of which runs initVersionCache() and has to find its way from the files and
 * rows alone.
 */
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtConcurrent>
#include <QtEndian>
#include <QBuffer>
#include <QtTest>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>
#include <random>
#include <ctime>
#include <sched.h>
#include <sys/mount.h>

#include "../core/CFakeCoreServices.h"
#include "../db/CDBTestDatabase.h"
#include "CFileSizeLimit.h"
#include "CTestEnvironment.h"
#include "core/CAppDataManager.h"
#include "core/CGlobal.h"
#include "core/CSpace.h"
#include "core/CSwitchBoard.h"
#include "cryptography/CAESCrypter.h"
#include "cryptography/CHash.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "misc/CManualClock.h"
#include "sync/CArchiveManager.h"
#include "sync/CVersionCache.h"
#include "CVersionCacheFixture.h"

using namespace VersionCacheTest;

// QObject has to be the first base, as moc requires. A slot whose name ends in _data fills the
// table for the slot without that ending, which then runs once for each row, with init() and
// cleanup() around each run.
class CVersionCacheTest : public QObject, public CVersionCacheFixture
{
    Q_OBJECT

private slots:
    // When this check fails, QtTest does not run the test function itself, so no test works with a
    // null Space or manager.
    void init() { QVERIFY(setUp()); }
    void cleanup() { tearDown(); }

    // Pins the layout on disk, which other tests patch by offset: magic at 0, two 16-bit sizes at
    // 4 and 6, the backup flag at 8, the 64-bit backup size at 16 and the package's id at 24. The
    // id's 32 bytes end the header at 24 + 32 = 56. Numbers are little endian.
    void firstWriteLaysOutLogAndPackage()
    {
        CVersionCache cache(m_Space.data(), m_Manager.data());
        cache.initVersionCache();
        // Starting the cache writes no log; the log comes with the first version.
        QVERIFY(!QFile::exists(logPath()));

        const QByteArray data = randomBytes(100000, 1);
        QByteArray id;
        QVERIFY(copyIn(cache, data, EntryA, &id));
        QCOMPARE(id.size(), 32);
        QVERIFY(CSpace::isValidResourceName(QString::fromLatin1(id)));

        const QByteArray log = readFile(logPath());
        QCOMPARE(log.size(), 56);
        QCOMPARE(log.left(4), QByteArray::fromHex("00AB0892"));
        // This field reads 128 although the file is 56 bytes long. A log without a backup is
        // therefore shorter than the size it states, and a reader must not refuse it for that.
        QCOMPARE(qFromLittleEndian<quint16>(log.constData() + 4), quint16(128));
        QCOMPARE(qFromLittleEndian<quint16>(log.constData() + 6), quint16(56));
        // The flag and the backup size are back at 0 once the write is complete. A flag of 1 would
        // make the next start put the backup over the package.
        QCOMPARE(int(log.at(8)), 0);
        QCOMPARE(log.mid(9, 7), QByteArray(7, '\0'));
        QCOMPARE(qFromLittleEndian<quint64>(log.constData() + 16), quint64(0));
        QCOMPARE(log.mid(24, 32), id);

        // The path is spelled out here instead of asked from getPackagePath(), so that a change of
        // the layout shows: a folder named after the id's first two characters, then the whole id,
        // both in upper case.
        const QString package = spaceDir() + QStringLiteral("/") + QString::fromLatin1(id.left(2)).toUpper()
            + QStringLiteral("/") + QString::fromLatin1(id).toUpper();
        QVERIFY(QFile::exists(package));

        QuaZip zip(package);
        QVERIFY(zip.open(QuaZip::mdUnzip));
        QCOMPARE(zip.getFileNameList(), QStringList { QString::fromLatin1(EntryA) });
        zip.close();

        // A second, independent zip reader has to accept the package and give the same bytes; with
        // -p it writes the entry to its standard output.
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), { QStringLiteral("-p"), package, QString::fromLatin1(EntryA) });
        QVERIFY(unzip.waitForFinished(60000));
        QCOMPARE(unzip.exitCode(), 0);
        QCOMPARE(unzip.readAllStandardOutput(), data);

        // Read back from the current package and, after it ended, from the stored one.
        for (bool ended : { false, true }) {
            if (ended)
                QVERIFY(cache.endPackage(id, false));
            // Both passes write to the same destination, which the last argument of copyOut()
            // allows. The digest is held against that of the outside program, the size against the
            // source.
            const QString out = m_Dir->filePath(QStringLiteral("out"));
            QByteArray md5;
            qint64 size = 0;
            QVERIFY(cache.copyOut(id, EntryA, CPath(out), &md5, &size, true));
            QCOMPARE(readFile(out), data);
            QCOMPARE(size, qint64(data.size()));
            QCOMPARE(md5, md5sum(out));
        }
        // Ending the package gave it its row and added its file size to the counter, which setUp()
        // had set to 0. The size counted is that of the zip file, not of the version.
        QCOMPARE(packageStatus(id), int(CVersionCache::S_NEW));
        QCOMPARE(m_Manager->getCacheSize(), QFileInfo(package).size());
    }

    // Around the size from which the digest is taken on a second thread
    // beside the copy: the version's MD5 and its content read back are those
    // of the file, whole blocks and a short tail alike.
    void copyDigestsWholeFiles_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("empty") << qint64(0);
        QTest::newRow("one byte") << qint64(1);
        // This row and the next differ by one byte, so each of the two ways of taking the digest
        // is used right at the border between them.
        QTest::newRow("just below the threshold") << CVersionCache::ParallelHashSize - 1;
        QTest::newRow("the threshold") << CVersionCache::ParallelHashSize;
        // Three full buffers leave 17 bytes for the last read, so a loop that digests whole
        // buffers alone would be caught.
        QTest::newRow("three buffers and a tail") << 3 * CVersionCache::CopyBufferSize + 17;
    }

    void copyDigestsWholeFiles()
    {
        QFETCH(qint64, size);
        CVersionCache cache(m_Space.data(), m_Manager.data());
        const QByteArray data = randomBytes(size, 11);
        QByteArray id;
        QVERIFY(copyIn(cache, data, EntryA, &id));
        const QString out = m_Dir->filePath(QStringLiteral("out"));
        QByteArray md5;
        // Starts at a value no copy can report. With 0, the row for the empty file would pass even
        // if copyOut() left the variable untouched.
        qint64 copied = -1;
        QVERIFY(cache.copyOut(id, EntryA, CPath(out), &md5, &copied, true));
        QCOMPARE(copied, size);
        QCOMPARE(md5, CHash::md5(data));
        QVERIFY(readFile(out) == data);
    }

    // Goes from the mildest failure to the worst: a destination that may not be overwritten, an
    // entry the package does not hold, and a package whose file has vanished. The first two change
    // neither the package nor its registration.
    void copyOutFailures()
    {
        CVersionCache cache(m_Space.data(), m_Manager.data());
        QByteArray id;
        QVERIFY(copyIn(cache, "content", EntryA, &id));
        const QString out = m_Dir->filePath(QStringLiteral("out"));
        QVERIFY(writeFile(out, "keep"));

        // An existing destination stays without overwrite; an unknown entry
        // leaves no file behind.
        QVERIFY(!cache.copyOut(id, EntryA, CPath(out), nullptr, nullptr, false));
        QCOMPARE(readFile(out), QByteArray("keep"));
        const QString fresh = m_Dir->filePath(QStringLiteral("fresh"));
        QVERIFY(!cache.copyOut(id, EntryB, CPath(fresh), nullptr, nullptr, true));
        QVERIFY(!QFile::exists(fresh));

        // A registered package whose file is gone is unregistered.
        QVERIFY(cache.endPackage(id, false));
        QVERIFY(QFile::remove(cache.getPackagePath(id, false).toString()));
        QVERIFY(!cache.copyOut(id, EntryA, CPath(out), nullptr, nullptr, true));
        // The failed read took away both the row and the package's share of the counter. If the
        // size stayed counted, the cache would seem fuller than it is.
        QCOMPARE(packageStatus(id), -1);
        QCOMPARE(m_Manager->getCacheSize(), qint64(0));
    }

    void refusesResourceIdsThatAreNoGlobalIds_data()
    {
        QTest::addColumn<QByteArray>("id");
        // This text has 32 characters like a real id (12 for the dots and slashes, 10 for the
        // name, 10 for the filling), so a test of the length alone would let it through.
        QTest::newRow("dot dot") << QByteArray("../../../../etc/passwdAAAAAAAAAA");
        QTest::newRow("slash") << QByteArray("AAAAAAAAAAAAAAA/AAAAAAAAAAAAAAAA");
        QTest::newRow("short") << QByteArray("ABC");
        QTest::newRow("empty") << QByteArray();
    }

    // Puts the same bad id through each method that would turn it into a path. An id can come from
    // another device, and as part of a path it could point out of the Space's folder, so each
    // method has to refuse it by itself.
    void refusesResourceIdsThatAreNoGlobalIds()
    {
        QFETCH(QByteArray, id);
        CVersionCache cache(m_Space.data(), m_Manager.data());
        QVERIFY(cache.getPackagePath(id, true).isEmpty());
        QVERIFY(!cache.copyOut(id, EntryA, CPath(m_Dir->filePath(QStringLiteral("out"))), nullptr, nullptr, true));
        QVERIFY(!cache.exists(id));
        QVERIFY(!cache.remove(id, true));
        bool discard = false;
        // A refusal returns false here, as a failed read does; the discard flag is not checked.
        QVERIFY(!cache.copyInAndDecrypt(id, &discard));
        QVERIFY(!cache.copyOutAndEncrypt(id, nullptr, nullptr));
        QVERIFY(!QDir(m_Dir->path() + QStringLiteral("/etc")).exists());
    }

    void rotation_data()
    {
        QTest::addColumn<qint64>("current");
        QTest::addColumn<qint64>("source");
        QTest::addColumn<bool>("storedFilter");
        QTest::addColumn<bool>("compressible");
        QTest::addColumn<bool>("rotates");
        // An empty package takes a source of whatever size. If it did not, a source above the
        // limit would find no package to go into, since each new one would be refused in turn.
        QTest::newRow("3,000,000 into an empty package") << qint64(0) << qint64(3000000) << false << false << false;
        // What decides is the package's size plus the size the source is expected to take. Here
        // that is 1,500,000 + 2,000,000 = 3,500,000, which is too much. Counted half, the next row
        // gives 2,500,000, still too much, and the one after gives 2,000,000, which fits. The
        // limit thus lies between the last two sums.
        QTest::newRow("stored source over the limit") << qint64(1500000) << qint64(2000000) << true << false << true;
        QTest::newRow("estimated half over the limit") << qint64(1500000) << qint64(2000000) << false << true << true;
        QTest::newRow("estimated half within the limit") << qint64(1500000) << qint64(1000000) << false << false
                                                         << false;
        // Content that does not shrink is stored without a rule and counts whole.
        QTest::newRow("large random source counts whole") << qint64(1200000) << qint64(1500000) << false << false
                                                          << true;
        // With the row above, this shows that a large source is judged by its content: random
        // bytes give 1,200,000 + 1,500,000 = 2,700,000 and rotate, repeated text gives 1,200,000 +
        // 750,000 = 1,950,000 and stays. The random source of 1,000,000 bytes further up still
        // counts half.
        QTest::newRow("large compressible source counts half") << qint64(1200000) << qint64(1500000) << false << true
                                                               << false;
    }

    // Fills a package to a given size, adds one more source and looks at whether that went into
    // the same package or a new one.
    void rotation()
    {
        QFETCH(qint64, current);
        QFETCH(qint64, source);
        QFETCH(bool, storedFilter);
        QFETCH(bool, compressible);
        QFETCH(bool, rotates);
        CFilterItem stored;
        QVERIFY(stored.setFilter(QStringLiteral("level=0:*.jpg")));
        m_Manager->getCompressionFilter()->setItems({ stored });

        CVersionCache cache(m_Space.data(), m_Manager.data());
        // The package is started by hand so that its id is known in the row where nothing is
        // written into it beforehand.
        QVERIFY(cache.startPackage());
        const QByteArray first = cache.getCurrentResourceID();
        if (current > 0)
            QVERIFY(copyIn(cache, randomBytes(current, 2), EntryA));

        // The text has 14 characters. For 1,500,000 bytes the division gives 107,142, one more
        // repeat makes 1,500,002 bytes, and left() cuts them to the exact size; without the extra
        // repeat the data would be too short.
        const QByteArray data = compressible ? QByteArray("version cache ").repeated(int(source / 14) + 1).left(int(source))
                                             : randomBytes(source, 3);
        const QString name = storedFilter ? QStringLiteral("big.JPG") : QStringLiteral("big.bin");
        QByteArray id, md5;
        QVERIFY(cache.copyIn(m_Manager.data(), CPath(file(name, data)), EntryB, &id, &md5));
        // Two signs of the same decision: a new id, and a row for the package that was left.
        // Without rotation the first package is still current and has no row, hence -1.
        QCOMPARE(id != first, rotates);
        QCOMPARE(packageStatus(first), rotates ? int(CVersionCache::S_NEW) : -1);
        // Stored or deflated, the entry reads back whole.
        const QString out = m_Dir->filePath(QStringLiteral("out"));
        QVERIFY(cache.copyOut(id, EntryB, CPath(out), nullptr, nullptr, true));
        QCOMPARE(readFile(out), data);

        if (current == 0) {
            // A single large entry still fills a package of its own.
            QByteArray next;
            QVERIFY(copyIn(cache, "small", EntryA, &next));
            // The 3,000,000 bytes were let in because the package was empty; they leave no room,
            // so even a tiny version goes elsewhere.
            QVERIFY(next != id);
        }
    }

    // A rule whose values zlib refuses: the file is packed with the default
    // parameters instead of failing for ever.
    void ruleThatZlibRefusesFallsBackToTheDefaults()
    {
        CFilterItem refused;
        QVERIFY(refused.setFilter(QStringLiteral("level=9:*.log")));
        // Zip entries hold a raw deflate stream, whose window has at most 15 bits, so zlib turns
        // this value down. It is set directly on the item, after the text of the rule has been
        // parsed.
        refused.windowBits = 31;
        m_Manager->getCompressionFilter()->setItems({ refused });
        CVersionCache cache(m_Space.data(), m_Manager.data());
        const QByteArray data = QByteArray("a log line\n").repeated(500);
        QByteArray id, md5;
        // Starts as true to show that a successful copyIn() clears it. The caller reads it as a
        // verdict on the file, and a stale value would blame a good one.
        bool entryRefused = true;
        QVERIFY(cache.copyIn(m_Manager.data(), CPath(file(QStringLiteral("app.log"), data)), EntryA, &id, &md5,
                             &entryRefused));
        QVERIFY(!entryRefused);
        const QString out = m_Dir->filePath(QStringLiteral("out"));
        QVERIFY(cache.copyOut(id, EntryA, CPath(out), nullptr, nullptr, true));
        QCOMPARE(readFile(out), data);
    }

    // A file whose entry cannot be written even with the defaults (here its
    // content cannot be read) is refused as that file's fault, with and
    // without a rule; the package stays as it was and takes the next file.
    void entryThatCannotBePackedIsRefused_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::newRow("no rule") << QString();
        QTest::newRow("a rule zlib refuses") << QStringLiteral("level=9:*.log");
    }

    // Uses the copyIn() that reads from a device. The path given with it lends its name, by which
    // the rule for *.log is found; no such file exists on the disk.
    void entryThatCannotBePackedIsRefused()
    {
        QFETCH(QString, rule);
        if (!rule.isEmpty()) {
            CFilterItem item;
            QVERIFY(item.setFilter(rule));
            item.windowBits = 31;
            m_Manager->getCompressionFilter()->setItems({ item });
        }
        CVersionCache cache(m_Space.data(), m_Manager.data());
        QByteArray id;
        QVERIFY(copyIn(cache, "first", EntryA, &id));
        const QByteArray before = readFile(cache.getPackagePath(id, false).toString());

        CUnreadableBuffer unreadable(QByteArray("a log line\n").repeated(500));
        QVERIFY(unreadable.open(QIODevice::ReadOnly));
        // Starts as false, so the refusal has to be set by the call. Together with
        // writeOnAFullDisk(), which expects false, this draws the line between a file that cannot
        // be packed and a package that cannot be written.
        bool entryRefused = false;
        QVERIFY(!cache.copyIn(m_Manager.data(), unreadable, CPath(m_Dir->filePath(QStringLiteral("app.log"))), EntryB,
                              nullptr, nullptr, &entryRefused));
        QVERIFY(entryRefused);
        // Compared byte for byte, because a half-written entry could leave a zip that still opens.
        // The next version then goes into the same package, so a refused file does not end it.
        QCOMPARE(readFile(cache.getPackagePath(id, false).toString()), before);
        QByteArray next;
        QVERIFY(copyIn(cache, "next", EntryB, &next));
        QCOMPARE(next, id);
    }

    // The loop writes entries 0 to 1000, which makes 1001, all under one id; entry 1001 is the
    // 1002nd and opens a new package. A one-byte source keeps the package far from its size limit,
    // so the number of entries alone causes the rotation.
    void rotatesAfterTheThousandAndFirstEntry()
    {
        CVersionCache cache(m_Space.data(), m_Manager.data());
        QByteArray first;
        const QString source = file(QStringLiteral("tiny"), "x");
        for (int i = 0; i < 1001; ++i) {
            QByteArray id;
            QVERIFY(cache.copyIn(m_Manager.data(), CPath(source), entryName(i), &id, nullptr));
            if (i == 0)
                first = id;
            QCOMPARE(id, first);
        }
        QByteArray next;
        QVERIFY(copyIn(cache, "y", entryName(1001), &next));
        QVERIFY(next != first);
    }

    // A failed write is undone at once from the package log; one cut short
    // by a crash (the log still holding its backup) at the next start.
    void interruptedWriteIsUndoneAtTheNextStart()
    {
        QByteArray id;
        QByteArray before;
        QByteArray logWithBackup;
        const QString source = file(QStringLiteral("shrinks"), randomBytes(300000, 4));
        {
            CVersionCache cache(m_Space.data(), m_Manager.data());
            QVERIFY(copyIn(cache, "first version", EntryA, &id));
            const QString package = cache.getPackagePath(id, false).toString();
            before = readFile(package);
            // The source ends early once the package is backed up.
            cache.setAfterBackupHook([&] {
                QFile(source).resize(1000);
                logWithBackup = readFile(logPath());
            });
            CAssertSpy asserts;
            QVERIFY(!cache.copyIn(m_Manager.data(), CPath(source), EntryB, nullptr, nullptr));
            // The flag was 1 during the write and is 0 after the undo. Were it left at 1, a later
            // start would put the old backup over versions written since.
            QCOMPARE(int(logWithBackup.at(8)), 1);
            QCOMPARE(int(readFile(logPath()).at(8)), 0);
            QCOMPARE(readFile(package), before);

            // What a crash in the middle of the write leaves behind.
            QVERIFY(writeFile(logPath(), logWithBackup));
            QVERIFY(writeFile(package, before.left(before.size() / 2) + "half an entry"));
        }
        // A package being filled has no row, so the next start learns of it from the log.
        QCOMPARE(m_Database.count(QStringLiteral("tbl_package")), 0);

        CVersionCache restarted(m_Space.data(), m_Manager.data());
        restarted.initVersionCache();
        QCOMPARE(restarted.getCurrentResourceID(), id);
        QCOMPARE(readFile(restarted.getPackagePath(id, false).toString()), before);
        const QByteArray log = readFile(logPath());
        QCOMPARE(int(log.at(8)), 0);
        // The backup has been used and is dropped from the header, so a further start does not
        // apply it again.
        QCOMPARE(qFromLittleEndian<quint64>(log.constData() + 16), quint64(0));

        // The restored package takes further versions.
        QByteArray again;
        QVERIFY(copyIn(restarted, "second version", EntryB, &again));
        QCOMPARE(again, id);
        QVERIFY(restarted.copyOut(id, EntryA, CPath(m_Dir->filePath(QStringLiteral("a"))), nullptr, nullptr, true));
        QCOMPARE(readFile(m_Dir->filePath(QStringLiteral("a"))), QByteArray("first version"));
    }








    // The data folder fills up during a write: nothing crashes, the package
    // is put back from the package log, its versions stay readable, and the
    // version goes in once there is room again.
    void writeOnAFullDisk_data()
    {
        QTest::addColumn<int>("packageSize");
        QTest::addColumn<int>("sourceSize");
        QTest::addColumn<int>("limit");
        // The limit is in bytes. In the first row the backup of about 100,000 bytes fits and the
        // entry breaks off at 1,000,000. In the second the backup itself, about 300,000 bytes,
        // does not fit below 200,000, so the package is not yet touched. In the third there is
        // nothing to back up. Random content keeps deflate from squeezing an entry below the
        // limit.
        QTest::newRow("while the entry is written") << 100000 << 1500000 << 1000000;
        QTest::newRow("while the package is backed up") << 300000 << 1000 << 200000;
        QTest::newRow("the first entry of a package") << 0 << 3000000 << 1000000;
    }

    void writeOnAFullDisk()
    {
        QFETCH(int, packageSize);
        QFETCH(int, sourceSize);
        QFETCH(int, limit);
        CVersionCache cache(m_Space.data(), m_Manager.data());
        QByteArray id;
        const QByteArray first = randomBytes(packageSize, 8);
        // A package size of 0 means a package that has been started but holds no version. Its
        // content before the write then reads as empty, and has to be so again afterwards.
        if (packageSize > 0) {
            QVERIFY(copyIn(cache, first, EntryA, &id));
        } else {
            QVERIFY(cache.startPackage());
            id = cache.getCurrentResourceID();
        }
        const QString package = cache.getPackagePath(id, true).toString();
        const QByteArray before = readFile(package);
        const QByteArray content = randomBytes(sourceSize, 9);
        const QString source = file(QStringLiteral("big"), content);
        {
            // The limit holds while this object lives. The block ends it, so the retry below runs
            // with room again.
            const CFileSizeLimit full { rlim_t(limit) };
            // The package's file failed, not the entry: the file is no fault.
            bool entryRefused = true;
            QVERIFY(!cache.copyIn(m_Manager.data(), CPath(source), EntryB, nullptr, nullptr, &entryRefused));
            QVERIFY(!entryRefused);
        }
        QCOMPARE(readFile(package), before);
        QCOMPARE(int(readFile(logPath()).at(8)), 0);
        // A full disk does not end the package. The same content later goes in under the same id,
        // so the failure leaves no trace in where versions are kept.
        QCOMPARE(cache.getCurrentResourceID(), id);

        QByteArray again;
        QVERIFY(copyIn(cache, content, EntryB, &again));
        QCOMPARE(again, id);
        const QString out = m_Dir->filePath(QStringLiteral("out"));
        QVERIFY(cache.copyOut(id, EntryB, CPath(out), nullptr, nullptr, true));
        QCOMPARE(readFile(out), content);
        if (packageSize > 0) {
            QVERIFY(cache.copyOut(id, EntryA, CPath(out), nullptr, nullptr, true));
            QCOMPARE(readFile(out), first);
        }
    }

    // The same on a data folder that is really full (a small file system,
    // where this test may mount one): the data volume is marked full, so
    // that archiving waits until the free-space check sees room again.
    void fullDataVolumeIsMarked()
    {
        const QByteArray folder = QFile::encodeName(m_Manager->getArchivePath().toString());
        QVERIFY(QDir().mkpath(QString::fromLocal8Bit(folder)));
        // A mount namespace of this thread only, which the test's other
        // threads and the machine never see.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=1m") != 0)
            QSKIP("no small file system can be mounted here");
        // Guards and locals go in reverse order of their declaration: first the cache, then the
        // mark, then the mount. MNT_DETACH takes the mount out of the tree at once, even if
        // something still has a file open on it.
        const auto unmount = qScopeGuard([&] { ::umount2(folder.constData(), MNT_DETACH); });
        const auto clearMark = qScopeGuard([] { sAppDataManager()->clearDataVolumeFull(); });

        CVersionCache cache(m_Space.data(), m_Manager.data());
        QByteArray id;
        QVERIFY(copyIn(cache, randomBytes(100000, 10), EntryA, &id));
        const QByteArray before = readFile(cache.getPackagePath(id, false).toString());
        // The first version of 100,000 bytes fits and leaves the mark off, so the mark seen below
        // comes from the write of 1,500,000 bytes. The log is emptied for the same reason.
        QVERIFY(!sAppDataManager()->isDataVolumeFull());
        m_Database.log().clear();
        QVERIFY(!copyIn(cache, randomBytes(1500000, 11), EntryB));
        QVERIFY(sAppDataManager()->isDataVolumeFull());
        QVERIFY(m_Database.log().contains(QStringLiteral("No space left on device")));
        QCOMPARE(readFile(cache.getPackagePath(id, false).toString()), before);
    }

    // A write that a full volume refuses is logged with the file it went to
    // and the system's reason, for a package entry and for an upload's blob.
    void writeFailuresNameTheFileAndTheReason_data()
    {
        QTest::addColumn<bool>("blob");
        QTest::newRow("a version into its package") << false;
        QTest::newRow("a package encrypted for upload") << true;
    }

    // Mounts the small file system where the failing write goes: over the archive folder for a
    // version, over the folder of outgoing blobs for an upload.
    void writeFailuresNameTheFileAndTheReason()
    {
        QFETCH(bool, blob);
        CVersionCache cache(m_Space.data(), m_Manager.data());
        QByteArray id;
        // The package for the upload is made before the mount, in the normal archive folder, where
        // its 1,500,000 bytes have room. In the other row the id stays empty and the blob's path
        // is not used.
        if (blob)
            QVERIFY(copyIn(cache, randomBytes(1500000, 12), EntryA, &id));
        const CPath blobPath = m_Space->getTransferOutPath(QString::fromLatin1(id));
        const QByteArray folder =
            QFile::encodeName(blob ? blobPath.getParent().toString() : m_Manager->getArchivePath().toString());
        QVERIFY(QDir().mkpath(QString::fromLocal8Bit(folder)));
        // A mount namespace of this thread only, which the test's other
        // threads and the machine never see.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=1m") != 0)
            QSKIP("no small file system can be mounted here");
        const auto unmount = qScopeGuard([&] { ::umount2(folder.constData(), MNT_DETACH); });
        const auto clearMark = qScopeGuard([] { sAppDataManager()->clearDataVolumeFull(); });
        m_Database.log().clear();
        QString file;
        if (blob) {
            QVERIFY(!cache.copyOutAndEncrypt(id, nullptr, nullptr));
            file = blobPath.toString();
        } else {
            QVERIFY(!copyIn(cache, randomBytes(1500000, 13), EntryB));
            // No package existed before, so the write that failed started one. It is still the
            // current one, and its path is what the log line has to name.
            file = cache.getPackagePath(cache.getCurrentResourceID(), false).toString();
        }
        // The filters are applied one after another to the same lines, so the file and the reason
        // have to stand together in one critical line. Two separate lines would not tell which
        // file the reason belongs to.
        const QStringList failures = m_Database.log().lines().filter(QStringLiteral("[Critical]"));
        QVERIFY2(!failures.filter(file).filter(QStringLiteral("No space left on device")).isEmpty(),
                 qPrintable(failures.join(QLatin1Char('\n'))));
        // Nothing is left with the libraries' words alone.
        for (const QString &line : failures) {
            QVERIFY2(!line.contains(QStringLiteral("ZIP/UNZIP API error")) && !line.contains(QStringLiteral("Unknown error")),
                     qPrintable(line));
        }
    }

    // The logs are built by hand. Apart from the valid row, each has one thing wrong, so a row
    // that behaves otherwise points to the check concerned.
    void damagedLogStartsANewPackage_data()
    {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<bool>("keepsID");
        const QByteArray id = "KEPTPACKAGE000000000000000000001";
        auto header = [&](const QByteArray &resource, bool backup, quint64 backupSize) {
            QByteArray h(56, '\0');
            h.replace(0, 4, QByteArray::fromHex("00AB0892"));
            qToLittleEndian<quint16>(128, h.data() + 4);
            qToLittleEndian<quint16>(56, h.data() + 6);
            h[8] = backup ? 1 : 0;
            qToLittleEndian<quint64>(backupSize, h.data() + 16);
            // The resource has to be 32 bytes long: replace() takes out 32 bytes and puts in the
            // whole argument, so another length would change the size of the header.
            h.replace(24, 32, resource);
            return h;
        };
        QByteArray zeroInID = id;
        zeroInID[10] = '\0';
        QByteArray badMagic = header(id, false, 0);
        badMagic[1] = 'X';
        QTest::newRow("valid") << header(id, false, 0) << true;
        QTest::newRow("zero byte in the id") << header(zeroInID, false, 0) << false;
        QTest::newRow("wrong magic") << badMagic << false;
        QTest::newRow("shorter than 56 bytes") << header(id, false, 0).left(40) << false;
        // The header promises a backup of 1,000 bytes in a file of 500 in all. Applying it would
        // leave a package cut short.
        QTest::newRow("backup longer than the file") << header(id, true, 1000) + QByteArray(500 - 56, 'B') << false;
    }

    void damagedLogStartsANewPackage()
    {
        QFETCH(QByteArray, log);
        QFETCH(bool, keepsID);
        // The log is there before the cache is made, as after a restart. In the valid row the id
        // is taken over although no package file exists yet.
        QVERIFY(writeFile(logPath(), log));
        CVersionCache cache(m_Space.data(), m_Manager.data());
        cache.initVersionCache();
        const QByteArray current = cache.getCurrentResourceID();
        QCOMPARE(current.size(), 32);
        QCOMPARE(current == "KEPTPACKAGE000000000000000000001", keepsID);
        // No backup was applied: the incomplete one is ignored.
        QVERIFY(!QFile::exists(cache.getPackagePath(current, false).toString()));
        QVERIFY(copyIn(cache, "data", EntryA));
        // Whatever the start found, the first write leaves a sound log with no backup pending.
        QCOMPARE(int(readFile(logPath()).at(8)), 0);
    }

    // A header whose sizes or id cannot be is refused as a whole: the
    // package it names stays byte for byte, the log is kept aside. The
    // package is no longer current: since versions name it, it is ended
    // with its row, to be uploaded.
    void damagedHeaderLeavesThePackageAlone_data()
    {
        QTest::addColumn<int>("headerSize");
        QTest::addColumn<qint64>("backupSize");
        QTest::addColumn<QByteArray>("otherID");
        // The log below is 56 + 200 = 256 bytes long. A header of 128 and a backup of 100 end at
        // 228 and would fit, so each row has just one value that cannot be: a header too small to
        // hold the id, which ends at 56, a header or backup past the end, or a malformed id.
        QTest::newRow("header size 0") << 0 << qint64(100) << QByteArray();
        QTest::newRow("header size 40") << 40 << qint64(100) << QByteArray();
        QTest::newRow("header size 55") << 55 << qint64(100) << QByteArray();
        QTest::newRow("header size beyond the file") << 4000 << qint64(100) << QByteArray();
        QTest::newRow("backup beyond the file") << 128 << qint64(1000000) << QByteArray();
        QTest::newRow("id of no global-id form") << 128 << qint64(100) << QByteArray("../../elsewhere").leftJustified(32, '.');
    }

    void damagedHeaderLeavesThePackageAlone()
    {
        QFETCH(int, headerSize);
        QFETCH(qint64, backupSize);
        QFETCH(QByteArray, otherID);
        QByteArray id;
        QByteArray before;
        {
            CVersionCache cache(m_Space.data(), m_Manager.data());
            QVERIFY(copyIn(cache, randomBytes(5000, 9), EntryA, &id));
            before = readFile(cache.getPackagePath(id, false).toString());
        }
        // The version row is what makes the package worth keeping. The start finds it by this row
        // and gives the package its own.
        insertVersion(id, 1);
        QByteArray log = readFile(logPath());
        QCOMPARE(log.size(), 56);
        qToLittleEndian<quint16>(quint16(headerSize), log.data() + 4);
        // Claims a backup. Since the bytes that follow are all X, a start that trusted this header
        // would overwrite a good package with them, and the comparison below would show it.
        log[8] = 1;
        qToLittleEndian<quint64>(quint64(backupSize), log.data() + 16);
        if (!otherID.isEmpty())
            log.replace(24, 32, otherID);
        log += QByteArray(200, 'X');
        QVERIFY(writeFile(logPath(), log));
        m_Database.log().clear();

        CVersionCache restarted(m_Space.data(), m_Manager.data());
        restarted.initVersionCache();
        QCOMPARE(readFile(restarted.getPackagePath(id, false).toString()), before);
        QVERIFY(m_Database.log().contains(QStringLiteral("[Critical]")));
        const QStringList aside =
            QDir(spaceDir()).entryList({ QStringLiteral("package-log.damaged-*") }, QDir::Files);
        // Exactly one copy is set aside, with the damaged bytes unchanged, so that nothing the log
        // held is lost.
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readFile(spaceDir() + QLatin1Char('/') + aside.first()), log);
        QVERIFY(restarted.getCurrentResourceID() != id);
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT Status FROM tbl_package WHERE ResourceID = X'%1'")
                                    .arg(QString::fromLatin1(id.toHex())))
                     .toInt(),
                 int(CVersionCache::S_NEW));
        // No id is needed here: the new current package has no row, so the table holds just the
        // one row of the old package. Its size has to be that of the file.
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT Size FROM tbl_package")).toLongLong(), qint64(before.size()));
    }

    // Whatever left the log naming no package (lost, emptied, zeroed, cut or
    // garbled by a power cut, or ended before the package's row was
    // committed), the package that was being filled keeps its bytes and
    // gets its row, to be uploaded; a log that is not empty is kept aside.
    void aLogNamingNoPackageLosesNone_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("keptAside");
        // Nothing is set aside where there is nothing to keep: no log, or one of length 0. The
        // last row leaves a well-formed header whose id is zeroed, which is a valid way of naming
        // no package and no damage.
        QTest::newRow("log missing") << "missing" << false;
        QTest::newRow("log empty") << "empty" << false;
        QTest::newRow("header zeroed") << "zeroed" << true;
        QTest::newRow("log zeroed beyond the header") << "zeroed long" << true;
        QTest::newRow("header cut below 56 bytes") << "cut" << true;
        QTest::newRow("magic garbled") << "garbled" << true;
        QTest::newRow("ended before its row was committed") << "ended" << false;
    }

    // Makes a package, spoils the log in one of seven ways and starts again. With the log silent
    // and no row in tbl_package, the package's file and the version that names it are all there is
    // to find it by.
    void aLogNamingNoPackageLosesNone()
    {
        QFETCH(QString, damage);
        QFETCH(bool, keptAside);
        QByteArray id;
        QByteArray before;
        {
            CVersionCache cache(m_Space.data(), m_Manager.data());
            QVERIFY(copyIn(cache, randomBytes(5000, 12), EntryA, &id));
            before = readFile(cache.getPackagePath(id, false).toString());
        }
        insertVersion(id, 1);
        QByteArray log = readFile(logPath());
        QCOMPARE(log.mid(24, 32), id);
        if (damage == QLatin1String("missing"))
            QVERIFY(QFile::remove(logPath()));
        else if (damage == QLatin1String("empty"))
            log.clear();
        else if (damage == QLatin1String("zeroed"))
            log.fill('\0');
        else if (damage == QLatin1String("zeroed long"))
            log = QByteArray(4096, '\0');
        else if (damage == QLatin1String("cut"))
            log.truncate(30);
        else if (damage == QLatin1String("garbled"))
            log[1] = 'X';
        else
            log.replace(24, 32, QByteArray(32, '\0'));
        // The log was removed above for this case; writing it here would bring it back.
        if (damage != QLatin1String("missing"))
            QVERIFY(writeFile(logPath(), log));

        CVersionCache restarted(m_Space.data(), m_Manager.data());
        restarted.initVersionCache();
        QCOMPARE(packageStatus(id), int(CVersionCache::S_NEW));
        QCOMPARE(readFile(restarted.getPackagePath(id, false).toString()), before);
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT Size FROM tbl_package")).toLongLong(), qint64(before.size()));
        // The package found is also counted, once. A row added without its size, or a size added
        // twice, would set the counter apart from the table.
        QCOMPARE(m_Manager->getCacheSize(), sumOfCachedSizes());
        const QStringList aside =
            QDir(spaceDir()).entryList({ QStringLiteral("package-log.damaged-*") }, QDir::Files);
        QCOMPARE(aside.size(), keptAside ? 1 : 0);
        if (keptAside)
            QCOMPARE(readFile(spaceDir() + QLatin1Char('/') + aside.first()), log);

        // Further versions go into another package.
        QByteArray next;
        QVERIFY(copyIn(restarted, "next", EntryB, &next));
        // The package found again is ended, not resumed. Its row already holds a size and marks it
        // for upload, so a further version must not change its bytes.
        QVERIFY(next != id);
        QCOMPARE(packageStatus(id), int(CVersionCache::S_NEW));
    }

    void logThatIsAFolderIsRemoved()
    {
        // A folder with something in it can neither be opened as a log nor removed by a plain
        // delete; the start has to clear it with its content, or no version could be written.
        QVERIFY(QDir().mkpath(logPath() + QStringLiteral("/inside")));
        CVersionCache cache(m_Space.data(), m_Manager.data());
        cache.initVersionCache();
        QVERIFY(!QFileInfo::exists(logPath()));
        QVERIFY(copyIn(cache, "data", EntryA));
        QCOMPARE(QFileInfo(logPath()).size(), qint64(56));
    }

    void removeEndsTheCurrentPackageFirst_data()
    {
        QTest::addColumn<bool>("deleteRow");
        QTest::addColumn<int>("status");
        QTest::newRow("row deleted") << true << -1;
        QTest::newRow("row kept") << false << int(CVersionCache::S_NOT_CACHED);
    }

    // The package to remove is still being filled, so it has no row yet. It is ended first, which
    // registers and counts it, and then removed like any other; the counter is back at 0 because
    // the size added is taken off again.
    void removeEndsTheCurrentPackageFirst()
    {
        QFETCH(bool, deleteRow);
        QFETCH(int, status);
        CVersionCache cache(m_Space.data(), m_Manager.data());
        QByteArray id;
        QVERIFY(copyIn(cache, randomBytes(5000, 7), EntryA, &id));
        insertVersion(id, 1);
        QVERIFY(cache.remove(id, deleteRow));
        QVERIFY(cache.getCurrentResourceID().isEmpty());
        QVERIFY(!QFile::exists(cache.getPackagePath(id, false).toString()));
        // With the row kept, the package is known but not cached, and could be fetched again. With
        // the row deleted, nothing in the table recalls it.
        QCOMPARE(packageStatus(id), status);
        QCOMPARE(m_Manager->getCacheSize(), qint64(0));
        QVERIFY(!cache.exists(id));
        // The next version starts a new package.
        QByteArray next;
        QVERIFY(copyIn(cache, "next", EntryB, &next));
        QVERIFY(next != id);
    }

    void idleLogIsRemovedAndMadeAgain()
    {
        CManualClock clock;
        CClock::install(&clock);
        // The guard puts the real clock back before the manual one is destroyed, since locals go
        // in reverse order. A test that fails halfway would otherwise leave a dangling pointer for
        // the next.
        const auto restoreClock = qScopeGuard([] { CClock::install(nullptr); });
        CVersionCache cache(m_Space.data(), m_Manager.data());
        QByteArray id;
        QVERIFY(copyIn(cache, "first", EntryA, &id));
        // The log may go after more than 600,000 ms without a write. At exactly 600,000 it stays,
        // and one millisecond more removes it.
        clock.advance(600000);
        cache.removeIdlePackageLog();
        QVERIFY(QFile::exists(logPath()));
        clock.advance(1);
        cache.removeIdlePackageLog();
        QVERIFY(!QFile::exists(logPath()));

        QByteArray again;
        // The cache still knows its current package, so the next version goes into the same one
        // and a new log names it. Without that log a crash in a later write could not be undone.
        QVERIFY(copyIn(cache, "second", EntryB, &again));
        QCOMPARE(again, id);
        QCOMPARE(readFile(logPath()).mid(24, 32), id);
    }

    // A package with a row has been ended: its size is recorded and it may be uploaded. The log
    // still names it here, as if the process had stopped between writing the row and the log, and
    // the start has to go by the row and begin another package.
    void logOfARegisteredPackageIsNotTakenOver()
    {
        QByteArray id;
        {
            CVersionCache cache(m_Space.data(), m_Manager.data());
            QVERIFY(copyIn(cache, "data", EntryA, &id));
        }
        QVERIFY(CDBAPI().insertPackage(m_Space->getSpaceID(), id, 10, CVersionCache::S_NEW));
        CVersionCache cache(m_Space.data(), m_Manager.data());
        cache.initVersionCache();
        QVERIFY(!cache.getCurrentResourceID().isEmpty());
        QVERIFY(cache.getCurrentResourceID() != id);
    }

    // Ends two packages with force. The first has a file but took no version, so its file goes and
    // no row is made. The second holds a version and is registered as new.
    void forcedEnd()
    {
        CVersionCache cache(m_Space.data(), m_Manager.data());
        QVERIFY(cache.startPackage());
        const QByteArray empty = cache.getCurrentResourceID();
        QVERIFY(writeFile(cache.getPackagePath(empty, true).toString(), "junk"));
        QVERIFY(cache.endPackage(empty, true));
        QVERIFY(!QFile::exists(cache.getPackagePath(empty, false).toString()));
        QCOMPARE(packageStatus(empty), -1);

        QByteArray full;
        QVERIFY(copyIn(cache, randomBytes(1000, 5), EntryA, &full));
        QVERIFY(cache.endPackage(full, true));
        QCOMPARE(packageStatus(full), int(CVersionCache::S_NEW));
        QVERIFY(cache.getCurrentResourceID().isEmpty());
        // Ending a package that is no longer current changes nothing.
        QVERIFY(cache.endPackage(full, true));
    }

    void corruptedCurrentPackageIsReplacedAfterThreeFailures()
    {
        CVersionCache cache(m_Space.data(), m_Manager.data());
        QByteArray id;
        QVERIFY(copyIn(cache, "data", EntryA, &id));
        // These 300 bytes are no zip, so a write that tries to append to them fails. The second
        // cache takes the id from the log, which is intact.
        QVERIFY(writeFile(cache.getPackagePath(id, false).toString(), QByteArray(300, 'Z')));
        CVersionCache restarted(m_Space.data(), m_Manager.data());
        restarted.initVersionCache();
        // Each failure counts against the package. After the third it is given up and another
        // becomes current; without this limit one broken file would keep the Space from storing
        // versions for good.
        for (int i = 0; i < 3; ++i)
            QVERIFY(!copyIn(restarted, "more", EntryB));
        QVERIFY(restarted.getCurrentResourceID() != id);
        QVERIFY(copyIn(restarted, "more", EntryB));
    }

    // Holds a writer in the middle of its write and starts a reader of the entry being written.
    // The reader must neither fail nor see half a package; it has to wait and then find the entry.
    void readerOfTheCurrentPackageWaitsForTheWriter()
    {
        CVersionCache cache(m_Space.data(), m_Manager.data());
        QByteArray id;
        QVERIFY(copyIn(cache, "first", EntryA, &id));

        QSemaphore writing, release;
        // Runs on the writer's thread after the backup. It reports that the write has begun and
        // then blocks until the test lets it go on, which keeps the package in its unfinished
        // state.
        cache.setAfterBackupHook([&] {
            writing.release();
            release.acquire();
        });
        const QString source = file(QStringLiteral("second"), "second");
        // Threads of our own pool end with the test (the global pool's would
        // outlive the process's crypto cleanup).
        QThreadPool pool;
        QFuture<bool> writer = QtConcurrent::run(&pool, [&] {
            return cache.copyIn(m_Manager.data(), CPath(source), EntryB, nullptr, nullptr);
        });
        // Waits until the writer is inside its write, so that the reader surely comes second. The
        // time limit turns a writer that does not get there into a failure.
        QVERIFY(writing.tryAcquire(1, 60000));
        std::atomic<bool> readDone { false };
        const QString out = m_Dir->filePath(QStringLiteral("out"));
        QFuture<bool> reader = QtConcurrent::run(&pool, [&] {
            const bool ok = cache.copyOut(id, EntryB, CPath(out), nullptr, nullptr, true);
            readDone = true;
            return ok;
        });
        // Gives a reader that does not wait the time to finish and be noticed. On a slow machine
        // such a reader may go unnoticed, but a correct one cannot fail here.
        QTest::qWait(200);
        QVERIFY(!readDone);
        release.release();
        writer.waitForFinished();
        reader.waitForFinished();
        QVERIFY(writer.result());
        // The entry did not exist when the reader was started, so this success shows that it
        // looked into the package after the writer was done.
        QVERIFY(reader.result());
        QCOMPARE(readFile(out), QByteArray("second"));
    }

    // Four threads share one cache, and each writes a version and reads it back at once. Reads
    // thus fall between the writes and rotations of other threads, and a read may meet a package
    // that has just been ended.
    void concurrentWritersAndReaders()
    {
        CVersionCache cache(m_Space.data(), m_Manager.data());
        const int threads = 4;
        const int perThread = 40;
        // Sized before the threads start and not resized later. Each thread uses indexes of its
        // own, so for 40 each, thread 2 at step 5 uses 2 * 40 + 5 = 85, and no element is written
        // by two threads.
        QVector<QByteArray> ids(threads * perThread);
        QVector<QByteArray> contents(threads * perThread);
        for (int i = 0; i < contents.size(); ++i) {
            contents[i] = randomBytes(30000 + i, unsigned(100 + i));
            file(QString::number(i), contents[i]);
        }
        // Failed writes count 1000, failed reads 1, wrong contents 1000000.
        std::atomic<int> failures { 0 };
        QList<QFuture<void>> runs;
        QThreadPool pool;
        pool.setMaxThreadCount(threads);
        for (int t = 0; t < threads; ++t) {
            runs.append(QtConcurrent::run(&pool, [&, t] {
                for (int k = 0; k < perThread; ++k) {
                    const int i = t * perThread + k;
                    const QString source = m_Dir->filePath(QStringLiteral("src/") + QString::number(i));
                    const QString out = m_Dir->filePath(QStringLiteral("out") + QString::number(i));
                    if (!cache.copyIn(m_Manager.data(), CPath(source), entryName(i), &ids[i], nullptr))
                        failures += 1000;
                    else if (!cache.copyOut(ids[i], entryName(i), CPath(out), nullptr, nullptr, true))
                        failures += 1;
                    else if (readFile(out) != contents[i])
                        failures += 1000000;
                }
            }));
        }
        for (QFuture<void> &run : runs)
            run.waitForFinished();
        QCOMPARE(failures.load(), 0);
        // 160 versions of about 30 KB, random: several packages, each within its limit.
        QSet<QByteArray> packages(ids.begin(), ids.end());
        // The sources come to about 4,800,000 bytes, more than one package may take, so at least
        // one rotation has to happen while the threads run.
        QVERIFY(packages.size() >= 2);
        for (const QByteArray &id : packages)
            QVERIFY(QFileInfo(cache.getPackagePath(id, false).toString()).size() <= CVersionCache::MaxPackageSize + 40000);
    }

    // Follows a package out of the cache and back: encrypted for upload, removed locally,
    // downloaded, decrypted and registered again, and at last removed for good.
    void blobRoundTrip()
    {
        CVersionCache cache(m_Space.data(), m_Manager.data());
        QByteArray id;
        QVERIFY(copyIn(cache, randomBytes(50000, 6), EntryA, &id));
        insertVersion(id, 1);
        const QString package = cache.getPackagePath(id, false).toString();

        QByteArray md5;
        bool exists = false;
        QVERIFY(cache.copyOutAndEncrypt(id, &md5, &exists));
        QVERIFY(exists);
        QCOMPARE(packageStatus(id), int(CVersionCache::S_NEW));   // the current package was ended first
        const QByteArray original = readFile(package);
        const QString blob = m_Space->getTransferOutPath(QString::fromLatin1(id)).toString();
        // The digest returned is that of the encrypted blob, not of the package inside it.
        QCOMPARE(md5, md5sum(blob));

        // Downloaded again after the package left the cache.
        QVERIFY(cache.remove(id, false));
        QCOMPARE(packageStatus(id), int(CVersionCache::S_NOT_CACHED));
        QVERIFY(!cache.exists(id));
        // Stands in for the upload and the download: the outgoing blob is put where a fetched one
        // is expected.
        QVERIFY(QFile::copy(blob, m_Space->getTransferInPath(QString::fromLatin1(id)).toString()));
        QSignalSpy changed(&cache, &CVersionCache::versionEntryChanged);
        bool discard = false;
        QVERIFY(cache.copyInAndDecrypt(id, &discard));
        QVERIFY(!discard);
        QCOMPARE(readFile(package), original);
        QCOMPARE(packageStatus(id), int(CVersionCache::S_DOWNLOADED));
        // One version names the package, so one signal is sent and one row gets bit 4, which marks
        // the version's content as present in the cache.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT Flags & 4 FROM tbl_version")).toInt(), 4);
        QVERIFY(cache.exists(id));
        QCOMPARE(m_Manager->getCacheSize(), sumOfCachedSizes());

        // A package that is gone has no blob.
        QVERIFY(cache.remove(id, true));
        // A missing package is an answer and no failure: the call returns true and says through
        // the last argument that there is nothing to upload.
        QVERIFY(cache.copyOutAndEncrypt(id, &md5, &exists));
        QVERIFY(!exists);
        QCOMPARE(m_Manager->getCacheSize(), sumOfCachedSizes());
    }

    // A copy fetched after a damage heals the package only when every entry
    // reads through: the damaged copy set aside before goes then, so a
    // later damage counts from one again. A fetched copy whose entry data
    // is damaged too keeps it: the restore that meets that damage knows the
    // server's copy is damaged.
    void aFetchedCopyHealsOnlyWhenItReadsWell_data()
    {
        QTest::addColumn<bool>("serverCopyDamaged");
        QTest::newRow("sound server copy") << false;
        QTest::newRow("server copy with damaged entry data") << true;
    }

    void aFetchedCopyHealsOnlyWhenItReadsWell()
    {
        QFETCH(bool, serverCopyDamaged);
        CVersionCache cache(m_Space.data(), m_Manager.data());
        QByteArray id;
        QVERIFY(copyIn(cache, randomBytes(5000, 11), EntryA, &id));
        insertVersion(id, 1);
        QVERIFY(cache.endPackage(id, false));
        // The package is marked as uploaded, since a damaged package can be healed by a fetched
        // copy only if the server has one.
        QVERIFY(CDBAPI().updatePackageStatus(id, CVersionCache::S_UPLOADED));
        const QString package = cache.getPackagePath(id, false).toString();
        if (serverCopyDamaged) {
            QByteArray bytes = readFile(package);
            // A zip's local header has 30 fixed bytes, with the lengths of name and extra field at
            // 26 and 28. With a name of 32 bytes and no extra field the data starts at 62, and the
            // byte changed is at 162. The headers stay whole, so the damage shows only when the
            // entry is read through.
            const int data = 30 + qFromLittleEndian<quint16>(bytes.constData() + 26)
                + qFromLittleEndian<quint16>(bytes.constData() + 28);
            bytes[data + 100] = char(bytes.at(data + 100) ^ 0x55);
            QVERIFY(writeFile(package, bytes));
        }
        bool exists = false;
        // Encrypted after the byte was changed, so the blob itself is sound and decrypts well; the
        // damage lies inside the package it carries.
        QVERIFY(cache.copyOutAndEncrypt(id, nullptr, &exists) && exists);
        const QString serverCopy = m_Space->getTransferOutPath(QString::fromLatin1(id)).toString();
        auto damagedCopies = [&] {
            return QDir(spaceDir() + QLatin1Char('/') + QString::fromLatin1(id.left(2)))
                .entryList({ QString::fromLatin1(id) + QStringLiteral(".damaged-*") }, QDir::Files)
                .size();
        };

        bool neverUploaded = true;
        // Starts as true, so the check below shows that the first damage is reported as the first.
        bool damagedBefore = true;
        QVERIFY(cache.setDamaged(id, &neverUploaded, &damagedBefore));
        QVERIFY(!damagedBefore);
        QCOMPARE(damagedCopies(), 1);
        QVERIFY(QFile::copy(serverCopy, m_Space->getTransferInPath(QString::fromLatin1(id)).toString()));
        // The fetch succeeds in both rows, and the package is registered as downloaded. What
        // differs is whether the copy set aside earlier is deleted, and that copy is the memory of
        // the first damage.
        QVERIFY(cache.copyInAndDecrypt(id, nullptr));
        QCOMPARE(packageStatus(id), int(CVersionCache::S_DOWNLOADED));
        QCOMPARE(damagedCopies(), serverCopyDamaged ? 1 : 0);

        QVERIFY(cache.setDamaged(id, &neverUploaded, &damagedBefore));
        QCOMPARE(damagedBefore, serverCopyDamaged);
        // One copy in either case: with a sound fetch the first was deleted and this is a new one;
        // with a damaged fetch the number does not grow, so repeated damage does not pile up
        // files.
        QCOMPARE(damagedCopies(), 1);
    }

    void unusableBlobs_data()
    {
        QTest::addColumn<QByteArray>("blob");
        QTest::addColumn<bool>("discard");
        QTest::addColumn<bool>("upgrade");
        QByteArray word(4, '\0');
        // A blob starts with a 32-bit version word in little endian. From version 2 in this table
        // a check word follows at offset 4, computed from the version word.
        qToLittleEndian<quint32>(CAESCrypter::blobVersionWord(4096), word.data());
        QByteArray v2(8, '\0');
        const quint32 v2Word = CAESCrypter::blobVersionWord(2);
        qToLittleEndian<quint32>(v2Word, v2.data());
        qToLittleEndian<quint32>(CAESCrypter::blobCheckWord(v2Word), v2.data() + 4);
        QByteArray v2Bad = v2;
        // One flipped bit in the check word. This tells a blob of a newer format from random bytes
        // that happen to look like one.
        v2Bad[5] = char(v2Bad[5] ^ 1);
        QTest::newRow("shorter than the header") << QByteArray("ab") << true << false;
        QTest::newRow("version 4096") << word + QByteArray(20, 'x') << true << false;
        QTest::newRow("version 2 without check word") << v2.left(6) << true << false;
        // The one row that is not discarded. The check word proves that a newer program wrote the
        // blob, so it is kept and the Space is marked as needing an upgrade; throwing it away
        // would lose good data.
        QTest::newRow("version 2, check word matches") << v2 + QByteArray(20, 'x') << false << true;
        QTest::newRow("version 2, check word wrong") << v2Bad + QByteArray(20, 'x') << true << false;
        QTest::newRow("version 1, garbage") << CAESCrypter::blobHeader(1) + QByteArray(40, 'x') << true << false;
    }

    void unusableBlobs()
    {
        QFETCH(QByteArray, blob);
        QFETCH(bool, discard);
        QFETCH(bool, upgrade);
        CVersionCache cache(m_Space.data(), m_Manager.data());
        const QByteArray id = "BLOB0000000000000000000000000001";
        QVERIFY(writeFile(m_Space->getTransferInPath(QString::fromLatin1(id)).toString(), blob));
        bool discarded = false;
        QVERIFY(!cache.copyInAndDecrypt(id, &discarded));
        QCOMPARE(discarded, discard);
        QCOMPARE(bool(m_Space->getStatusFlags() & CSpace::SF_UpgradeRequired), upgrade);
        // Whatever the reason for the refusal, neither a package file nor a row may be left, or
        // the cache would take the id for a package it holds.
        QVERIFY(!QFile::exists(cache.getPackagePath(id, false).toString()));
        QCOMPARE(packageStatus(id), -1);
    }

    // A peer's id that spells one of our packages in lower case is that
    // package: it exists, and a blob downloaded under it never replaces it.
    void anIdInAnotherLetterCaseIsOurPackage_data()
    {
        QTest::addColumn<bool>("uploaded");
        QTest::addColumn<bool>("wellFormed");
        QTest::newRow("not uploaded, garbage blob") << false << false;
        QTest::newRow("not uploaded, blob under the Space key") << false << true;
        QTest::newRow("uploaded, garbage blob") << true << false;
        QTest::newRow("uploaded, blob under the Space key") << true << true;
    }

    void anIdInAnotherLetterCaseIsOurPackage()
    {
        QFETCH(bool, uploaded);
        QFETCH(bool, wellFormed);
        CVersionCache cache(m_Space.data(), m_Manager.data());
        QByteArray id;
        QVERIFY(copyIn(cache, "ours", EntryA, &id));
        QVERIFY(cache.endPackage(id, false));
        if (uploaded)
            QVERIFY(CDBAPI().updatePackageStatus(id, CVersionCache::S_UPLOADED));
        // Package paths are built in upper case, so both spellings lead to the same file. The
        // table has to treat them alike too, or the alias would count as an unknown package.
        const QByteArray alias = id.toLower();
        const QString package = cache.getPackagePath(id, false).toString();
        const QByteArray original = readFile(package);
        QVERIFY(cache.exists(alias));

        QByteArray blob = CAESCrypter::blobHeader(1) + QByteArray(40, 'x');
        QString forgedPackage;
        if (wellFormed) {
            QByteArray forged;
            // The package above has been ended, so this version goes into a new one. It has the
            // same entry name and the same Space key, so its blob decrypts without complaint and
            // would pass for ours if it were let in.
            QVERIFY(copyIn(cache, "FORGED", EntryA, &forged));
            forgedPackage = QFileInfo(cache.getPackagePath(forged, false).toString()).fileName();
            QVERIFY(cache.copyOutAndEncrypt(forged, nullptr, nullptr));
            blob = readFile(m_Space->getTransferOutPath(QString::fromLatin1(forged)).toString());
        }
        QVERIFY(writeFile(m_Space->getTransferInPath(QString::fromLatin1(alias)).toString(), blob));
        bool discard = false;
        // The result is left unchecked, since the rows may differ in it. What counts is what
        // follows: the bytes, the status and the content read through the alias are those from
        // before.
        cache.copyInAndDecrypt(alias, &discard);

        QCOMPARE(readFile(package), original);
        QCOMPARE(packageStatus(id), int(uploaded ? CVersionCache::S_UPLOADED : CVersionCache::S_NEW));
        const QString out = m_Dir->filePath(QStringLiteral("out"));
        QVERIFY(cache.copyOut(alias, EntryA, CPath(out), nullptr, nullptr, true));
        QCOMPARE(readFile(out), QByteArray("ours"));
        // Nothing but the package itself is left in its folder (which the
        // forged one's shares when their ids begin alike).
        QStringList left = QDir(QFileInfo(package).path()).entryList(QDir::Files);
        left.removeOne(forgedPackage);
        QCOMPARE(left, QStringList { QFileInfo(package).fileName() });
    }

    void blobOfAnotherSpaceKeyIsDiscarded()
    {
        // Both Spaces use the same user and archive manager and differ in id and key, so the blob
        // is well formed in every respect and fails on the key alone.
        QSharedPointer<CSpace> other = makeSpace("GLOBAL000000000000000000000002", QByteArray(32, 'o'));
        QVERIFY(other);
        CVersionCache mine(m_Space.data(), m_Manager.data());
        CVersionCache theirs(other.data(), m_Manager.data());
        QByteArray id;
        QVERIFY(copyIn(theirs, "secret", EntryA, &id));
        QVERIFY(theirs.copyOutAndEncrypt(id, nullptr, nullptr));
        QVERIFY(QFile::copy(other->getTransferOutPath(QString::fromLatin1(id)).toString(),
                            m_Space->getTransferInPath(QString::fromLatin1(id)).toString()));
        m_Database.log().clear();
        bool discard = false;
        QVERIFY(!mine.copyInAndDecrypt(id, &discard));
        // The blob would not decrypt on another try either, so the caller is told to throw it away
        // and not to keep retrying.
        QVERIFY(discard);
        QVERIFY(m_Database.log().contains(QStringLiteral("Failed to decrypt,")));
    }

    void packageTable()
    {
        CVersionCache cache(m_Space.data(), m_Manager.data());
        const QByteArray id = "TABLE000000000000000000000000001";
        insertVersion(id, 1);
        insertVersion(id, 2);

        // Known without its file and without a size: taken as downloaded.
        QVERIFY(CDBAPI().insertPackage(m_Space->getSpaceID(), id, 0, CVersionCache::S_NOT_CACHED));
        m_Database.log().clear();
        QSignalSpy changed(&cache, &CVersionCache::versionEntryChanged);
        QVERIFY(cache.addPackageToDB(id, 4000));
        QVERIFY(!m_Database.log().contains(QStringLiteral("Unexpected package found")));
        QCOMPARE(packageStatus(id), int(CVersionCache::S_DOWNLOADED));
        QCOMPARE(m_Manager->getCacheSize(), qint64(4000));
        // Two versions name the package, so two signals are sent and both rows get bit 4. The
        // removal below sends two more, which makes 4, and clears the bits again.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_version WHERE Flags & 4")).toInt(), 2);

        QVERIFY(cache.removePackageFromDB(id, 4000, false));
        QCOMPARE(packageStatus(id), int(CVersionCache::S_NOT_CACHED));
        QCOMPARE(m_Manager->getCacheSize(), sumOfCachedSizes());
        QCOMPARE(changed.count(), 4);
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_version WHERE Flags & 4")).toInt(), 0);

        // Unknown packages: logged, the archived bit cleared, success.
        QVERIFY(cache.addPackageToDB(id, 4000));
        // Deletes the row behind the cache's back, so the removal meets a package the table does
        // not know. It still has to clear the bits, or the versions would claim content that is
        // gone.
        QVERIFY(dbtest::exec(QStringLiteral("DELETE FROM tbl_package")));
        m_Database.log().clear();
        QVERIFY(cache.removePackageFromDB(id, 4000, true));
        QVERIFY(m_Database.log().contains(QStringLiteral("package does not exist:")));
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_version WHERE Flags & 4")).toInt(), 0);
    }

    // A new package exists nowhere else, so without its file the row is worthless and goes. An
    // uploaded one can be fetched again, so its row stays and changes its status.
    void existsRepairsRowsWithoutFiles_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("after");
        QTest::newRow("new: row deleted") << int(CVersionCache::S_NEW) << -1;
        QTest::newRow("uploaded: kept as not cached") << int(CVersionCache::S_UPLOADED) << int(CVersionCache::S_NOT_CACHED);
    }

    void existsRepairsRowsWithoutFiles()
    {
        QFETCH(int, status);
        QFETCH(int, after);
        CVersionCache cache(m_Space.data(), m_Manager.data());
        const QByteArray id = "GONE0000000000000000000000000001";
        QVERIFY(CDBAPI().insertPackage(m_Space->getSpaceID(), id, 7000, CVersionCache::S_NEW));
        QVERIFY(CDBAPI().updatePackageStatus(id, status));
        // The row was put into the table directly, which does not touch the manager's counter, so
        // the counter is set by hand to match. It has to fall to 0 when the repair takes the 7,000
        // bytes off.
        m_Manager->setCacheSize(7000);
        CAssertSpy asserts;
        QVERIFY(!cache.exists(id));
        // A row without its file breaks the cache's own rule, so exists() raises an assertion
        // besides repairing it; the spy collects it so that the test can look for it.
        QVERIFY(asserts.contains(QStringLiteral("false")));
        QCOMPARE(packageStatus(id), after);
        QCOMPARE(m_Manager->getCacheSize(), qint64(0));
    }
};

ZQ_TEST_MAIN(CVersionCacheTest)
#include "CVersionCacheTest.moc"
