/*
 * Checks how mount tables are parsed, how a path is matched to its mount and what is derived from
 * that, such as the drive kind and the disk space. A fixed table gives exact results for parsing
 * and matching, the running system is asked for what holds on any Linux machine, and a fake volume
 * puts a chosen file system type under CFSVolumeInfo. CPlatformVolume keeps its table between
 * calls, so one test forks a child that mounts and unmounts to see whether the kept table follows.
 * Injected errors are cleared after every test.
 */
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CFakeVolume.h"
#include "CTestEnvironment.h"
#include "fs/CFSVolumeInfo.h"
#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformVolume.h"

namespace {

// Lines as the kernel writes them: optional fields before "-", escaped
// blanks, two mounts on one point.
const char *const MountTable =
    "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n"
    "25 23 0:23 / /dev/shm rw,relatime - tmpfs tmpfs rw,size=100k\n"
    "30 23 0:27 / /dev/shm rw,relatime shared:5 master:1 - tmpfs shm rw,size=200k\n"
    "40 27 0:50 / /mnt/my\\040disk rw - vfat /dev/sdb1 rw,fmask=0022\n"
    "41 27 0:51 /export /mnt/nfs rw - nfs4 server:/export rw,vers=4.2\n"
    "broken line\n";

// Exit code of a child that may not make the mounts. It lies apart from 0 to 4, so a missing right
// leads to a skip and not to a failure.
enum { NoNamespace = 77 };

// Asks through mounts(), so the kept table is what gets tested. The type is compared as well, and
// a failed query counts as no mount.
bool hasMountAt(const QString &point)
{
    QList<CPlatformVolume::Mount> table;
    if (!CPlatformVolume::mounts(&table))
        return false;
    for (const CPlatformVolume::Mount &mount : table)
        if (mount.mountPoint == point && mount.fsType == QLatin1String("tmpfs"))
            return true;
    return false;
}

// Exit code of the forked child: 0 when the kept table saw the mount come and go.
int checkMountChangesInOwnNamespace(const QString &point)
{
    // The order matters: first a namespace of its own, then all mounts in it made private. Where
    // "/" is shared, the mount below would otherwise spread to the parent's namespace.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return NoNamespace;
    CPlatformVolume::setTestMountTable(QByteArray()); // the kept table was the parent's namespace
    // Besides the check, this makes the table be read and kept before the mount. Only then does
    // the next query show that a kept table is renewed.
    if (hasMountAt(point))
        return 1;
    const QByteArray path = QFile::encodeName(point);
    if (::mount("tmpfs", path.constData(), "tmpfs", 0, "size=64k") != 0)
        return NoNamespace;
    // The codes name the step: 1 listed before the mount, 2 not listed after it, 3 unmount failed,
    // 4 still listed after the unmount.
    if (!hasMountAt(point))
        return 2;
    if (::umount(path.constData()) != 0)
        return 3;
    return hasMountAt(point) ? 4 : 0;
}

} // namespace

class CPlatformVolumeTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        CPlatformError::clearInjected();
    }

    void parseMountTable()
    {
        const QList<CPlatformVolume::Mount> table = CPlatformVolume::parseMountTable(MountTable);
        // The table has six lines; the broken one is dropped without spoiling the rest.
        QCOMPARE(table.size(), 5);
        QCOMPARE(table.at(0).mountPoint, QStringLiteral("/"));
        QCOMPARE(table.at(0).fsType, QStringLiteral("ext4"));
        QCOMPARE(table.at(0).source, QStringLiteral("/dev/vda"));
        QCOMPARE(table.at(0).major, 254u);
        QCOMPARE(table.at(0).minor, 0u);
        // This line has two optional fields before the "-", others have none. Type and source must
        // be counted from the dash, not from the start of the line.
        QCOMPARE(table.at(2).source, QStringLiteral("shm"));
        QCOMPARE(table.at(2).superOptions, QStringLiteral("rw,size=200k"));
        // The kernel writes a blank as the octal escape \040, which has to be decoded for the path
        // to match.
        QCOMPARE(table.at(3).mountPoint, QStringLiteral("/mnt/my disk"));
        QCOMPARE(table.at(4).source, QStringLiteral("server:/export"));
    }

    void mountOfTable_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("mountPoint");
        QTest::addColumn<QString>("source");
        QTest::newRow("root") << "/" << "/" << "/dev/vda";
        QTest::newRow("below root") << "/home/user/x" << "/" << "/dev/vda";
        // Two mounts share /dev/shm and the later one covers the earlier, so the source is "shm"
        // and not "tmpfs".
        QTest::newRow("last mount wins") << "/dev/shm/f" << "/dev/shm" << "shm";
        QTest::newRow("mount point itself") << "/mnt/nfs" << "/mnt/nfs" << "server:/export";
        QTest::newRow("escaped point") << "/mnt/my disk/a" << "/mnt/my disk" << "/dev/sdb1";
        // /mnt/nfsx starts with the text /mnt/nfs but is no path below it. A match must end at a
        // slash or at the end of the path, so "/" is the answer.
        QTest::newRow("text prefix is no parent") << "/mnt/nfsx/a" << "/" << "/dev/vda";
    }

    void mountOfTable()
    {
        QFETCH(QString, path);
        QFETCH(QString, mountPoint);
        QFETCH(QString, source);
        CPlatformVolume::Mount mount;
        QVERIFY(CPlatformVolume::mountOf(CPlatformVolume::parseMountTable(MountTable), path, &mount));
        QCOMPARE(mount.mountPoint, mountPoint);
        QCOMPARE(mount.source, source);
    }

    void driveKinds()
    {
        const QList<CPlatformVolume::Mount> table = CPlatformVolume::parseMountTable(MountTable);
        QCOMPARE(CPlatformVolume::driveKind(table.at(1)), CPlatformVolume::RamDiskKind);
        QCOMPARE(CPlatformVolume::driveKind(table.at(4)), CPlatformVolume::NetworkKind);
        CPlatformVolume::Mount overlay;
        // Only the type is filled in, so it alone has to lead to the fixed kind.
        overlay.fsType = QStringLiteral("overlay");
        QCOMPARE(CPlatformVolume::driveKind(overlay), CPlatformVolume::FixedKind);
        QVERIFY(CPlatformVolume::isNetworkFileSystem(QStringLiteral("cifs")));
        QVERIFY(!CPlatformVolume::isNetworkFileSystem(QStringLiteral("ext4")));
    }

    void realMounts()
    {
        CPlatformVolume::Mount mount;
        QVERIFY(CPlatformVolume::mountOf(QStringLiteral("/"), &mount));
        QCOMPARE(mount.mountPoint, QStringLiteral("/"));
        // A missing path belongs to the mount of its nearest existing folder.
        CPlatformVolume::Mount missing;
        QVERIFY(CPlatformVolume::mountOf(QStringLiteral("/no/such/folder/x"), &missing));
        QCOMPARE(missing.mountPoint, QStringLiteral("/"));

        qint64 total = 0;
        qint64 available = 0;
        QVERIFY(CPlatformVolume::diskSpace(QStringLiteral("/"), &total, &available));
        QVERIFY(total > 0);
        QVERIFY(available >= 0 && available <= total);
        quint32 serial = 0;
        bool readOnly = true;
        // Only success is checked, as the serial number and the read-only state depend on the
        // machine.
        QVERIFY(CPlatformVolume::volumeData(QStringLiteral("/"), &serial, &readOnly));
    }

    // The kept table follows a mount and an unmount. Runs in a child with a
    // mount namespace of its own, so it needs the right to make one.
    void keptTableFollowsMountChanges()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The mount table holds resolved paths, so a temporary folder reached through a link would
        // not be found under its own name.
        const QString point = QFileInfo(folder.path()).canonicalFilePath();
        QList<CPlatformVolume::Mount> before;
        // Must come before fork(): the child then inherits a filled table and has to get rid of
        // it.
        QVERIFY(CPlatformVolume::mounts(&before)); // the parent's table is kept

        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        // _exit() skips destructors and exit handlers, so the child does not delete the folder the
        // parent still uses or flush the parent's buffered output again.
        if (child == 0)
            ::_exit(checkMountChangesInOwnNamespace(point));
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // A child that was killed by a signal has no exit code to read.
        QVERIFY(WIFEXITED(status));
        if (WEXITSTATUS(status) == NoNamespace)
            QSKIP("no right to make a mount namespace here");
        QCOMPARE(WEXITSTATUS(status), 0);

        QList<CPlatformVolume::Mount> after;
        QVERIFY(CPlatformVolume::mounts(&after));
        // What the child mounted must not have reached the parent.
        QCOMPARE(after.size(), before.size());
    }

    // The test table stands for the system's in every query, CFSVolumeInfo's too.
    void testMountTable_data()
    {
        QTest::addColumn<QString>("fsType");
        QTest::addColumn<int>("driveType");
        QTest::newRow("nfs4") << "nfs4" << int(CFSVolumeInfo::NetworkDrive);
        QTest::newRow("cifs") << "cifs" << int(CFSVolumeInfo::NetworkDrive);
        QTest::newRow("tmpfs") << "tmpfs" << int(CFSVolumeInfo::RamDiskDrive);
        QTest::newRow("ramfs") << "ramfs" << int(CFSVolumeInfo::RamDiskDrive);
        QTest::newRow("overlay") << "overlay" << int(CFSVolumeInfo::FixedDrive);
    }

    void testMountTable()
    {
        QFETCH(QString, fsType);
        QFETCH(int, driveType);
        QTemporaryDir dir;
        const CPath point(QFileInfo(dir.path()).canonicalFilePath());
        {
            // The fake table is in force only within this block, and its end must bring back the
            // real one.
            CFakeVolume fake(dir.path(), fsType);
            QVERIFY(fake.isValid());
            // Two missing levels below the mount point: the query has to climb to the folder that
            // exists and still find the fake mount.
            const CFSVolumeInfo info(point + CPath(QStringLiteral("missing/deeper")));
            QCOMPARE(info.getRootPath(), point);
            QCOMPARE(int(info.getDriveType()), driveType);
            QCOMPARE(info.getFsName(), fsType.toUpper());
            QVERIFY(info.getTotalSize() > 0);
        }
        const CFSVolumeInfo real(point);
        // An ordinary temporary folder is no mount point, so the real root is a folder above it.
        QVERIFY(real.getRootPath() != point);
    }

    void injectedFailures()
    {
        CPlatformError::inject(CPlatformError::VolumeQuery, EIO);
        CPlatformVolume::Mount mount;
        QVERIFY(!CPlatformVolume::mountOf(QStringLiteral("/"), &mount));
        QCOMPARE(CPlatformError::last(), EIO);
        // The earlier error is still planned, but the disk space query has to report its own.
        CPlatformError::inject(CPlatformError::DiskSpace, ENOTCONN);
        qint64 total = 0;
        qint64 available = 0;
        QVERIFY(!CPlatformVolume::diskSpace(QStringLiteral("/"), &total, &available));
        // Both outputs become -1 on failure, because 0 would read as a full disk.
        QCOMPARE(total, qint64(-1));
        QCOMPARE(available, qint64(-1));
        QCOMPARE(CPlatformError::last(), ENOTCONN);
    }
};

ZQ_TEST_MAIN(CPlatformVolumeTest)
#include "CPlatformVolumeTest.moc"
