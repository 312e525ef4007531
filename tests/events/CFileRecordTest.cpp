/*
 * Checks how file records are built, compared and sorted. Records come from an entry on disk,
 * which a test first writes below a temporary folder standing in as the Space root, from database
 * rows held in memory, or from plain values handed to fromDatabase(). The static comparisons then
 * take two such records and give two answers: the verdict as the return value and, through a bool
 * pointer, whether the question could be answered at all. Many tests pin down both, because
 * "different" and "cannot tell" both return false. Sorting is tested last, through the predicate
 * class and through lessThan().
 */
#include <QCryptographicHash>
#include <QScopeGuard>
#include <QtTest>
#include <memory>

#include "CLogCapture.h"
#include "CTestEnvironment.h"
#include "db/CDBFile.h"
#include "db/CDBFileFlag.h"
#include "db/CDBVersion.h"
#include "fs/CFSVolumeInfo.h"
#include "fs/CFileInfo.h"
#include "sync/CFileRecord.h"
#include "sync/CFileRecordLessThan.h"
#include "system/platform/CPlatformFileSystem.h"

Q_DECLARE_METATYPE(CFileRecord::CompareField)

namespace {

// Times are milliseconds since the epoch. The creation time is the same for records that don't
// pass one, so two of them differ just in what the test names. The fingerprint stays empty, which
// makes a content comparison of such records fail instead of giving a verdict, as
// contentOfRecordsWithoutFingerprint() shows.
CFileRecord fileRecord(const QString &name, qint64 size, double modified, double created = 1000.0)
{
    return CFileRecord::fromDatabase(false, QStringLiteral("/"), name, 1, size, 0, 0, QByteArray(), CFSVolumeInfo(),
                                     created, modified);
}

// Size and both times are fixed, so two folder records can differ in nothing but the name.
CFileRecord folderRecord(const QString &name)
{
    return CFileRecord::fromDatabase(true, QStringLiteral("/"), name, 1, 0, 0, 0, QByteArray(), CFSVolumeInfo(),
                                     1000.0, 0.0);
}

// The row is not inserted anywhere. The ID and the Space are left to the caller so that it can
// match a versionRow() or miss it on purpose; the directory argument changes the flag alone, and
// even a folder row is called a.txt.
CDBFile fileRow(quint32 id, quint32 spaceID, bool directory)
{
    CDBFile row;
    row.setID(id);
    row.setSpaceID(spaceID);
    row.setFlags(directory ? CDBFileFlag::Directory : 0);
    row.setPath(QStringLiteral("/docs/"));
    row.setName(QStringLiteral("a.txt"));
    row.setFSID(77);
    row.setAttributes(2);
    row.setPermissions(0x644);
    row.setCreateTime(1000.0);
    return row;
}

// The creation time of 2000.0 differs from the 1000.0 of fileRow(), so a record that took a time
// from the wrong row would be noticed in databaseRows().
CDBVersion versionRow(quint32 fileID, quint32 spaceID)
{
    CDBVersion row;
    row.setFileID(fileID);
    row.setSpaceID(spaceID);
    row.setSize(12);
    row.setFingerprint(QByteArray(16, 'f'));
    row.setCreateTime(2000.0);
    return row;
}

QStringList names(const QList<CFileRecord> &records)
{
    QStringList list;
    for (const CFileRecord &record : records)
        list << record.getName();
    return list;
}

} // namespace

// QtTest runs the private slots as tests, calls a slot ending in _data first to get the rows for
// the test of the same name, and calls init() and cleanup() around every row. Helpers such as
// write() must therefore stay outside the slots section.
class CFileRecordTest : public QObject
{
    Q_OBJECT

private:
    // Held by pointer so that a capture can begin and end with each test while the test object
    // lives on.
    std::unique_ptr<CLogCapture> m_Log;
    // One folder for the whole run: init() does not renew it, so files written by one test are
    // still there for the next.
    QTemporaryDir m_Space;

    // Makes missing parent folders and replaces earlier content, since WriteOnly truncates. The
    // local QFile is closed when the method returns, so a record made from the returned path sees
    // all the bytes.
    CPath write(const QString &relative, const QByteArray &content)
    {
        const QString path = m_Space.path() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // A QVERIFY here would merely leave this helper and let the caller go on with a wrong
        // file, so the whole program is stopped instead.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write the fixture file");
        return CPath(path);
    }

private slots:
    // Expected assertions and thread log lines stay off the output.
    void init() { m_Log.reset(new CLogCapture); }
    // Without this, init() would build the next capture while the last one is still alive, because
    // reset() deletes the old object after the new one has been made.
    void cleanup() { m_Log.reset(); }

    // The path of a record is its parent folder relative to the root, with a slash at both ends,
    // and the name is kept apart: docs/a.txt gives "/docs/" and "a.txt", while the folder docs
    // itself gives "/" and "docs".
    void recordOfAnEntryBelowTheSpaceRoot()
    {
        const CPath path = write(QStringLiteral("docs/a.txt"), "hello");
        const CPath root(m_Space.path());
        const CFileRecord record = CFileRecord::fromPath(CFileInfo(path), root, CFSVolumeInfo(root));
        QCOMPARE(record.getPath(), QStringLiteral("/docs/"));
        QCOMPARE(record.getName(), QStringLiteral("a.txt"));
        QCOMPARE(record.getSize(), qint64(5));
        // A record made from a path carries 0 here; a value other than that comes from a database
        // row, such as the 77 in databaseRows().
        QCOMPARE(record.getFSID(), qint64(0));
        QVERIFY(!record.isDirectory());
        QVERIFY(!record.isNotInFileSystem());
        QCOMPARE(record.getRoot(), root);
        QCOMPARE(record.getModifyTime(), QFileInfo(path.toString()).lastModified().toUTC());
        // One known property is enough, because what can be told about the volume depends on the
        // machine that runs the test.
        QVERIFY(record.getDriveType() != 0 || record.getFileSystemType() != 0);
        bool ok = false;
        QCOMPARE(record.getFingerprint(&ok).toHex(), QByteArray("5d41402abc4b2a76b9719d911017c592"));
        QVERIFY(ok);

        const CFileRecord folder = CFileRecord::fromPath(CFileInfo(CPath(m_Space.path() + QStringLiteral("/docs"))), root);
        QVERIFY(folder.isDirectory());
        QCOMPARE(folder.getPath(), QStringLiteral("/"));
        QCOMPARE(folder.getName(), QStringLiteral("docs"));
    }

    // A record read from disk (and the times alone) hold what the file
    // information tells of the entry, whether it was read in one status
    // read or, for a link, through the file information itself; a birth
    // time keeps its fraction of a millisecond unless birth times are
    // hidden.
    void diskRecordsHoldTheFileInformation_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("hideBirthTimes");
        QTest::newRow("file") << "file" << false;
        QTest::newRow("empty file") << "empty" << false;
        QTest::newRow("read-only file") << "read-only" << false;
        QTest::newRow("folder") << "folder" << false;
        QTest::newRow("link to a file") << "link" << false;
        QTest::newRow("file, birth times hidden") << "file" << true;
    }

    void diskRecordsHoldTheFileInformation()
    {
        QFETCH(QString, kind);
        QFETCH(bool, hideBirthTimes);
        const CPath root(m_Space.path());
        CPath path = write(QStringLiteral("target.txt"), kind == QLatin1String("empty") ? QByteArray() : "content");
        if (kind == QLatin1String("read-only"))
            QVERIFY(QFile::setPermissions(path.toString(), QFile::ReadOwner | QFile::ReadGroup));
        if (kind == QLatin1String("folder")) {
            path = CPath(m_Space.path() + QStringLiteral("/folder"));
            QVERIFY(QDir().mkpath(path.toString()));
        }
        // From here on path names the link. QFileInfo looks through a symbolic link, so the size
        // expected below is that of target.txt, 7 bytes for "content".
        if (kind == QLatin1String("link")) {
            path = CPath(m_Space.path() + QStringLiteral("/link.txt"));
            QVERIFY(QFile::link(m_Space.path() + QStringLiteral("/target.txt"), path.toString()));
        }
        CPlatformFileSystem::setTestHideBirthTimes(hideBirthTimes);
        // The switch is static and would outlast this row. A failed check returns from the middle
        // of the method, so the reset has to hang on the scope and not on the last line.
        const auto restore = qScopeGuard([] { CPlatformFileSystem::setTestHideBirthTimes(false); });
        const CFSVolumeInfo volume(root);
        const CFileRecord record = CFileRecord::fromPath(CFileInfo(path), root, volume);
        const CFileRecord times = CFileRecord::timesOnDisk(path, volume);

        const QFileInfo info(path.toString());
        QCOMPARE(record.isDirectory(), info.isDir());
        QCOMPARE(record.getSize(), info.size());
        QCOMPARE(record.getPermissions(), quint32(info.permissions()));
        QCOMPARE(record.getModifyTime(), info.lastModified().toUTC());
        const QDateTime born = info.birthTime();
        // Not every file system keeps birth times. Where there is none, the record must say so
        // too, and the comparison of the values is skipped.
        QCOMPARE(record.hasCreateTime(), born.isValid());
        if (born.isValid()) {
            QCOMPARE(record.getCreateTime(), born.toUTC());
            CPlatformFileSystem::EntryState state;
            QVERIFY(CPlatformFileSystem::entryState(path.toString(), &state));
            // The finer time counts just when it is not negative and agrees with QFileInfo once
            // its fraction is cut off. With createdMs 1500.25 and a birth time of 1500 the record
            // must hold 1500.25; with a birth time of 1700 it must hold 1700.0.
            const bool precise = state.createdMs >= 0 && qint64(state.createdMs) == born.toMSecsSinceEpoch();
            // Exactly: QCOMPARE takes doubles this large as equal to within a millisecond.
            QVERIFY(record.getCreateTimeMs() == (precise ? state.createdMs : double(born.toMSecsSinceEpoch())));
        }
        // The record of the times alone is held to the entry type, the times and the file system
        // type; its size and permissions are not looked at.
        QCOMPARE(times.isDirectory(), record.isDirectory());
        QCOMPARE(times.hasCreateTime(), record.hasCreateTime());
        QVERIFY(times.getCreateTimeMs() == record.getCreateTimeMs());
        QCOMPARE(times.getModifyTime(), record.getModifyTime());
        QCOMPARE(times.getFileSystemType(), record.getFileSystemType());
    }

    void fingerprintIsReadOncePerSharedRecord()
    {
        const CPath path = write(QStringLiteral("once.txt"), "first");
        const CFileRecord record = CFileRecord::fromPath(CFileInfo(path), CPath(m_Space.path()));
        const CFileRecord copy = record;
        // The first read goes through the copy, so that the comparison with the original further
        // down proves that the two share their data.
        const QByteArray digest = copy.getFingerprint();
        // The fingerprint is an MD5 digest, which has 16 bytes.
        QCOMPARE(digest.size(), 16);
        write(QStringLiteral("once.txt"), "changed content");
        // The copy's digest sits in the shared data: no second read.
        QCOMPARE(record.getFingerprint(), digest);
        // The counter-check: a record made anew reads the changed content and gets another digest.
        // Without it, the equality above could also mean that the file had not changed.
        const CFileRecord fresh = CFileRecord::fromPath(CFileInfo(path), CPath(m_Space.path()));
        QVERIFY(fresh.getFingerprint() != digest);
        // A setter detaches: the fingerprint stays with both.
        CFileRecord changed = record;
        // Only the changed record gets the new time of 5 ms; had the setter written to the shared
        // data, the last check would find 5 in the original as well.
        changed.setModifyTime(5.0);
        QCOMPARE(changed.getFingerprint(), digest);
        QVERIFY(record.getModifyTime().toMSecsSinceEpoch() != 5);
    }

    void noFingerprintWithoutAFileOnDisk()
    {
        // The file and the path asked for differ in letter case alone. On a file system that
        // ignores case the lower-case path would open the file, yet the record must still count as
        // not in the file system.
        write(QStringLiteral("Upper.txt"), "x");
        CLogCapture log;
        const CFileRecord record =
            CFileRecord::fromPath(CFileInfo(CPath(m_Space.path() + QStringLiteral("/upper.txt"))), CPath(m_Space.path()));
        QVERIFY(record.isNotInFileSystem());
        bool ok = false;
        QVERIFY(record.getFingerprint(&ok).isEmpty());
        // An absent file is an answer and not a failure: the fingerprint is empty, ok turns from
        // false to true, and no message about a missing file is logged.
        QVERIFY(ok);
        QVERIFY(!log.contains(QStringLiteral("File does not exist")));
    }

    void databaseRows()
    {
        const CFileRecord folder = CFileRecord::fromDirectoryRow(fileRow(3, 1, true));
        QVERIFY(folder.isDirectory());
        QCOMPARE(folder.getSize(), qint64(0));
        QCOMPARE(folder.getFSID(), qint64(77));
        QCOMPARE(folder.getCreateTime().toMSecsSinceEpoch(), qint64(1000));
        // A row alone says nothing about the disk, so a record made from it counts as not in the
        // file system.
        QVERIFY(folder.isNotInFileSystem());

        // A file record is put together from two rows: path, name, attributes and permissions come
        // from the file row, size and fingerprint from the version row.
        const CFileRecord file = CFileRecord::fromVersionRow(fileRow(3, 1, false), versionRow(3, 1));
        QVERIFY(!file.isDirectory());
        QCOMPARE(file.getPath(), QStringLiteral("/docs/"));
        QCOMPARE(file.getSize(), qint64(12));
        QCOMPARE(file.getAttributes(), 2u);
        QCOMPARE(file.getPermissions(), 0x644u);
        QCOMPARE(file.getFingerprint(), QByteArray(16, 'f'));
        // The creation time of the version serves as the modification time of the file.
        QCOMPARE(file.getModifyTime().toMSecsSinceEpoch(), qint64(2000));
    }

    void mismatchedRowsGiveADefaultRecord_data()
    {
        QTest::addColumn<bool>("directory");
        QTest::addColumn<quint32>("versionSpace");
        QTest::addColumn<quint32>("versionFile");
        QTest::addColumn<QString>("assertion");
        // The test uses file ID 3 in Space 1, and each row breaks one condition. Here both IDs
        // match and just the folder flag is wrong; the next row has Space 2, the last one file 4.
        // The text names the assertion expected to fire.
        QTest::newRow("folder row") << true << 1u << 3u << "!file.isDirectory()";
        QTest::newRow("other space") << false << 2u << 3u << "(file.getSpaceID() == version.getSpaceID())";
        QTest::newRow("other file") << false << 1u << 4u << "(file.getID() == version.getFileID())";
    }

    void mismatchedRowsGiveADefaultRecord()
    {
        QFETCH(bool, directory);
        QFETCH(quint32, versionSpace);
        QFETCH(quint32, versionFile);
        QFETCH(QString, assertion);
        CLogCapture log;
        CAssertSpy spy;
        const CFileRecord record = CFileRecord::fromVersionRow(fileRow(3, 1, directory), versionRow(versionFile, versionSpace));
        QVERIFY(spy.contains(assertion));
        QVERIFY(record.getPath().isEmpty());
        QVERIFY(record.getName().isEmpty());
        // A default record has size -1, which keeps it apart from an empty file with size 0.
        QCOMPARE(record.getSize(), qint64(-1));

        // The opposite mix-up, a file row passed as a folder, gets a spy of its own, so that its
        // assertion cannot be confused with the one above.
        CAssertSpy folderSpy;
        QCOMPARE(CFileRecord::fromDirectoryRow(fileRow(3, 1, false)).getSize(), qint64(-1));
        QVERIFY(folderSpy.contains(QStringLiteral("dir.isDirectory()")));
    }

    void timesOnCoarseVolumes_data()
    {
        QTest::addColumn<int>("fileSystem");
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("second");
        QTest::addColumn<bool>("same");
        // The FAT rows fit time steps of 10 ms: 1002 and 1009 both lie in the step that begins at
        // 1000. It is the step that counts and not the distance, so 1009 and 1010 differ although
        // they are 1 ms apart.
        QTest::newRow("FAT, 7 ms in one step") << int(CFSVolumeInfo::FAT) << 1002.0 << 1009.0 << true;
        QTest::newRow("NTFS, 7 ms apart") << int(CFSVolumeInfo::NTFS) << 1002.0 << 1009.0 << false;
        QTest::newRow("FAT, across a step") << int(CFSVolumeInfo::FAT) << 1009.0 << 1010.0 << false;
        QTest::newRow("unknown, equal") << 0 << 1009.0 << 1009.0 << true;
        // Times before the epoch are negative; -1 and -9 must also land in one common step.
        QTest::newRow("FAT, before the epoch") << int(CFSVolumeInfo::FAT) << -1.0 << -9.0 << true;
    }

    void timesOnCoarseVolumes()
    {
        QFETCH(int, fileSystem);
        QFETCH(double, first);
        QFETCH(double, second);
        QFETCH(bool, same);
        CFileRecord a = fileRecord(QStringLiteral("a"), 1, first, first);
        CFileRecord b = fileRecord(QStringLiteral("a"), 1, second, second);
        // Only one of the two records gets the volume, so a coarse volume on one side must be
        // enough. The second comparison swaps the arguments, and uses the creation time, to show
        // that the side does not matter.
        a.setVolumeType(CFSVolumeInfo::RemovableDrive, fileSystem);
        bool ok = false;
        QCOMPARE(CFileRecord::sameTime(a, b, CFileRecord::CF_ModifyTime, &ok), same);
        QVERIFY(ok);
        QCOMPARE(CFileRecord::sameTime(b, a, CFileRecord::CF_CreateTime, &ok), same);
    }

    void sizes()
    {
        bool ok = false;
        // Both sizes are 0, yet a folder and an empty file are not of the same size. This is a
        // valid answer, so ok is true.
        QVERIFY(!CFileRecord::sameSize(CFileRecord::fromDirectoryRow(fileRow(3, 1, true)), fileRecord(QStringLiteral("a"), 0, 1), &ok));
        QVERIFY(ok);
        CAssertSpy spy;
        // A default record has no usable size, so the question itself fails: ok is cleared and an
        // assertion fires. The next call has to set ok to true again.
        QVERIFY(!CFileRecord::sameSize(CFileRecord(), fileRecord(QStringLiteral("a"), 0, 1), &ok));
        QVERIFY(!ok);
        QVERIFY(spy.contains(QStringLiteral("*ok")));
        QVERIFY(CFileRecord::sameSize(fileRecord(QStringLiteral("a"), 4, 1), fileRecord(QStringLiteral("b"), 4, 2), &ok));
        QVERIFY(ok);
    }

    // Whether a copy on disk is a recorded version: only size and content
    // decide, never the times.
    void copyHoldsTheVersion_data()
    {
        QTest::addColumn<QByteArray>("onDisk");
        QTest::addColumn<int>("timeShift");
        QTest::addColumn<bool>("holds");
        // The recorded version is "alpha", 5 bytes. "ALPHA" has the same length, so just the
        // content can tell it apart, while "alpha!" with 6 bytes and the empty file already differ
        // in size.
        QTest::newRow("unchanged") << QByteArray("alpha") << 0 << true;
        QTest::newRow("touched, unchanged") << QByteArray("alpha") << 60 << true;
        QTest::newRow("same size, new time") << QByteArray("ALPHA") << 60 << false;
        QTest::newRow("same size, time kept") << QByteArray("ALPHA") << 0 << false;
        QTest::newRow("longer, time kept") << QByteArray("alpha!") << 0 << false;
        QTest::newRow("empty") << QByteArray() << 60 << false;
    }

    void copyHoldsTheVersion()
    {
        QFETCH(QByteArray, onDisk);
        QFETCH(int, timeShift);
        QFETCH(bool, holds);
        const CPath root(m_Space.path());
        const CFileRecord disk = CFileRecord::fromPath(CFileInfo(write(QStringLiteral("v.txt"), onDisk)), root);
        // timeShift is in seconds and puts the recorded time before the one on disk: 60 makes the
        // version 60000 ms older.
        const double modified = double(disk.getModifyTime().toMSecsSinceEpoch()) - 1000.0 * timeShift;
        const CFileRecord version = CFileRecord::fromDatabase(
            false, QStringLiteral("/"), QStringLiteral("v.txt"), 1, 5, 0, 0,
            QCryptographicHash::hash("alpha", QCryptographicHash::Md5), CFSVolumeInfo(), 1000.0, modified);
        bool ok = false;
        QCOMPARE(CFileRecord::holdsVersion(disk, version, &ok), holds);
        // True in every row, because "not this version" is an answer and not a failure.
        QVERIFY(ok);
    }

    void anUnreadableCopyIsNotTheVersion()
    {
        const CPath root(m_Space.path());
        const CPath path = write(QStringLiteral("locked.txt"), "alpha");
        const CFileRecord disk = CFileRecord::fromPath(CFileInfo(path), root);
        const CFileRecord version = CFileRecord::fromDatabase(
            false, QStringLiteral("/"), QStringLiteral("locked.txt"), 1, 5, 0, 0,
            QCryptographicHash::hash("alpha", QCryptographicHash::Md5), CFSVolumeInfo(), 1000.0, 5000.0);
        // The record took its size when it was made, but the content is read when the fingerprint
        // is first asked for. With the file gone the sizes still agree, 5 and 5, and just the
        // content is missing; the verdict is no, with ok true.
        QVERIFY(QFile::remove(path.toString()));
        bool ok = false;
        QVERIFY(!CFileRecord::holdsVersion(disk, version, &ok));
        QVERIFY(ok);
        CAssertSpy spy;
        // For two folders the question makes no sense, so ok is cleared.
        QVERIFY(!CFileRecord::holdsVersion(folderRecord(QStringLiteral("a")), folderRecord(QStringLiteral("b")), &ok));
        QVERIFY(!ok);
    }

    void contentComparisonReadsTheDisk()
    {
        const CPath root(m_Space.path());
        const CPath one = write(QStringLiteral("c1.txt"), "abc");
        const CPath two = write(QStringLiteral("c2.txt"), "abd");
        CFileRecord disk = CFileRecord::fromPath(CFileInfo(one), root);
        CFileRecord other = CFileRecord::fromPath(CFileInfo(two), root);
        // Both files have 3 bytes and differ in the last one. With the sizes equal, the content
        // has to tell them apart.
        other.setModifyTime(disk.getModifyTime().addSecs(60));
        bool ok = false;
        QVERIFY(CFileRecord::sameSize(disk, other, &ok));
        QVERIFY(!CFileRecord::isSameFile(disk, other, &ok));
        QVERIFY(ok);
        // A second record of the same path shares no data with the first, so each reads the
        // content for itself.
        CFileRecord same = CFileRecord::fromPath(CFileInfo(one), root);
        QVERIFY(CFileRecord::isSameFile(disk, same, &ok));
        QVERIFY(CFileRecord::isSame(disk, same, true, &ok));
        QVERIFY(CFileRecord::equals(disk, same, true, &ok));
        // Even with the flag false these two differ, in name and in modification time.
        QVERIFY(!CFileRecord::equals(disk, other, false, &ok));
    }

    void sameness_data()
    {
        QTest::addColumn<CFileRecord>("first");
        QTest::addColumn<CFileRecord>("second");
        QTest::addColumn<bool>("same");
        QTest::addColumn<bool>("ok");
        // The names a and b differ on purpose: isSame() looks at size and times but not at the
        // name.
        QTest::newRow("equal files") << fileRecord(QStringLiteral("a"), 3, 50) << fileRecord(QStringLiteral("b"), 3, 50) << true << true;
        QTest::newRow("other creation time") << fileRecord(QStringLiteral("a"), 3, 50, 1)
                                             << fileRecord(QStringLiteral("a"), 3, 50, 2) << false << true;
        QTest::newRow("other modification time") << fileRecord(QStringLiteral("a"), 3, 50)
                                                 << fileRecord(QStringLiteral("a"), 3, 51) << false << true;
        QTest::newRow("folders with other names") << folderRecord(QStringLiteral("a")) << folderRecord(QStringLiteral("b"))
                                                  << true << true;
        // A folder and a file cannot be compared, so the row expects no verdict: ok is false and
        // an assertion fires.
        QTest::newRow("folder and file") << folderRecord(QStringLiteral("a")) << fileRecord(QStringLiteral("a"), 3, 50)
                                         << false << false;
    }

    void sameness()
    {
        QFETCH(CFileRecord, first);
        QFETCH(CFileRecord, second);
        QFETCH(bool, same);
        QFETCH(bool, ok);
        CAssertSpy spy;
        // Starts as the opposite of what is expected, so that a call which leaves the flag
        // untouched fails the test.
        bool result = !ok;
        QCOMPARE(CFileRecord::isSame(first, second, false, &result), same);
        QCOMPARE(result, ok);
        QCOMPARE(spy.contains(QStringLiteral("*ok")), !ok);
    }

    void contentOfRecordsWithoutFingerprint()
    {
        CAssertSpy spy;
        bool ok = true;
        // Size and times agree, but two empty fingerprints must not count as equal content. ok
        // starts as true, so the call has to clear it.
        QVERIFY(!CFileRecord::sameFingerprint(fileRecord(QStringLiteral("a"), 3, 50), fileRecord(QStringLiteral("a"), 3, 50), &ok));
        QVERIFY(!ok);
        QVERIFY(spy.contains(QStringLiteral("(*ok) && !f1.isEmpty()")));
        QVERIFY(!CFileRecord::isSameFile(folderRecord(QStringLiteral("a")), fileRecord(QStringLiteral("a"), 3, 50), &ok));
        QVERIFY(!ok);
        QVERIFY(spy.contains(QStringLiteral("*ok")));
    }

    void sortPredicate_data()
    {
        using Keys = QList<CFileRecordLessThan::Key>;
        QTest::addColumn<Keys>("keys");
        QTest::addColumn<QStringList>("expected");
        // The bool of a key means ascending. It belongs to that key alone: in the last row the
        // names run backwards while files still come before folders.
        QTest::newRow("size descending") << Keys { { CFileRecord::CF_Size, false } }
                                         << QStringList { "big", "mid", "small" };
        QTest::newRow("folders first, by name")
            << Keys { { CFileRecord::CF_DirectoriesFirst, true }, { CFileRecord::CF_Name, true } }
            << QStringList { "dirA", "dirB", "big", "mid", "small" };
        QTest::newRow("files first, by name")
            << Keys { { CFileRecord::CF_FilesFirst, true }, { CFileRecord::CF_Name, false } }
            << QStringList { "small", "mid", "big", "dirB", "dirA" };
    }

    void sortPredicate()
    {
        using Keys = QList<CFileRecordLessThan::Key>;
        QFETCH(Keys, keys);
        QFETCH(QStringList, expected);
        QList<CFileRecord> records = { fileRecord(QStringLiteral("mid"), 20, 1), folderRecord(QStringLiteral("dirB")),
                                       fileRecord(QStringLiteral("big"), 30, 1), fileRecord(QStringLiteral("small"), 10, 1),
                                       folderRecord(QStringLiteral("dirA")) };
        // Three expected names mean a row about files alone, so the two folders at positions 1 and
        // 4 are left out.
        if (expected.size() == 3)
            records = { records.at(0), records.at(2), records.at(3) };
        std::stable_sort(records.begin(), records.end(), CFileRecordLessThan(keys));
        QCOMPARE(names(records), expected);
    }

    void sortByNameThenPath()
    {
        auto at = [](const QString &path, const QString &name) {
            return CFileRecord::fromDatabase(false, path, name, 1, 1, 0, 0, QByteArray(), CFSVolumeInfo(), 1, 1);
        };
        QList<CFileRecord> records = { at(QStringLiteral("/b/"), QStringLiteral("x")), at(QStringLiteral("/a/"), QStringLiteral("y")),
                                       at(QStringLiteral("/a/"), QStringLiteral("x")) };
        // The path decides only where names are equal: /b/x, /a/y, /a/x become /a/x, /b/x, /a/y.
        std::sort(records.begin(), records.end(),
                  CFileRecordLessThan({ { CFileRecord::CF_Name, true }, { CFileRecord::CF_Path, true } }));
        QCOMPARE(records.at(0).getPath() + records.at(0).getName(), QStringLiteral("/a/x"));
        QCOMPARE(records.at(1).getPath() + records.at(1).getName(), QStringLiteral("/b/x"));
        QCOMPARE(records.at(2).getName(), QStringLiteral("y"));
        // With no keys no record is less than another, and a key with the field value 12 orders
        // nothing either, although the two records have different names.
        QVERIFY(!CFileRecordLessThan({})(records.at(0), records.at(2)));
        QVERIFY(!CFileRecordLessThan({ { CFileRecord::CompareField(12), true } })(records.at(0), records.at(2)));
    }

    void fingerprintsOrderAsZeroTerminatedStrings()
    {
        const auto withPrint = [](const QByteArray &print) {
            return CFileRecord::fromDatabase(false, QStringLiteral("/"), QStringLiteral("f"), 1, 1, 0, 0, print,
                                             CFSVolumeInfo(), 1, 1);
        };
        // The length is given because the constructor would otherwise stop at the zero byte.
        // Compared as zero-terminated strings, both prints end after their first byte, so the 5
        // and the 3 behind the zero are not seen and neither record is less.
        const CFileRecord a = withPrint(QByteArray("\x01\x00\x05", 3));
        const CFileRecord b = withPrint(QByteArray("\x01\x00\x03", 3));
        QVERIFY(!a.lessThan(b, CFileRecord::CF_Fingerprint));
        QVERIFY(!b.lessThan(a, CFileRecord::CF_Fingerprint));
        // Without a zero byte in between, the second byte decides: 2 is less than 3.
        QVERIFY(withPrint("\x01\x02").lessThan(withPrint("\x01\x03"), CFileRecord::CF_Fingerprint));
    }
};

ZQ_TEST_MAIN(CFileRecordTest)
#include "CFileRecordTest.moc"
