/*
 * Checks what CFSVolumeInfo reports about mounted volumes, using the root volume of the machine
 * and a tmpfs where one is mounted. Sizes and file systems differ between machines, so the checks
 * on the root volume mostly compare values with each other or with a range, while the name table
 * has fixed results. Failures are set up with CPlatformError::inject() and cleared by the fixture
 * in cleanup(), so they do not reach the next test. Disk space and volume data are made to fail
 * separately, to show that one does not drag down the other.
 */
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "CFsTestFiles.h"
#include "fs/CFSVolumeInfo.h"
#include "CTestEnvironment.h"
#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformVolume.h"

namespace {

// A tmpfs this process can see: /dev/shm where it is one, else the first in
// the mount table.
QString findTmpfs()
{
    // If the mount table cannot be read the list stays empty, and so does the result, which makes
    // the caller skip its test.
    QList<CPlatformVolume::Mount> mounts;
    CPlatformVolume::mounts(&mounts);
    QString found;
    for (const CPlatformVolume::Mount &mount : mounts) {
        if (mount.fsType != QLatin1String("tmpfs"))
            continue;
        // Wins even when another tmpfs came earlier: /run followed by /dev/shm gives /dev/shm,
        // whereas /run followed by /tmp gives /run.
        if (mount.mountPoint == QLatin1String("/dev/shm"))
            return mount.mountPoint;
        if (found.isEmpty())
            found = mount.mountPoint;
    }
    return found;
}

} // namespace

class CFSVolumeInfoTest : public QObject
{
    Q_OBJECT

private:
    FsTest::CFsFixture m_Fixture;
    // Bound to the log inside m_Fixture, so the order of these two members matters.
    CRecordingLog &m_Log = m_Fixture.log();

private slots:
    void initTestCase() { m_Fixture.start(); }
    void init() { QVERIFY(m_Fixture.renew()); }
    void cleanup() { m_Fixture.finish(); }

    void rootVolume()
    {
        // Relies on /usr/bin lying on the root volume; with /usr mounted on its own, the root path
        // would not be "/".
        const CFSVolumeInfo info{CPath(QStringLiteral("/usr/bin"))};
        QVERIFY(info.isValid());
        QCOMPARE(info.getRootPath(), CPath(QStringLiteral("/")));
        QVERIFY(info.getTotalSize() > 0);
        // The lower bound also rules out -1, the value for an unknown size.
        QVERIFY(info.getFreeSize() >= 0 && info.getFreeSize() <= info.getTotalSize());
        QVERIFY(!info.getFsName().isEmpty());
        // Names are kept in upper case because fsTypeFromName() matches case: "vfat" gives
        // UNKNOWN.
        QCOMPARE(info.getFsName(), info.getFsName().toUpper());
        QCOMPARE(info.getFsType(), CFSVolumeInfo::fsTypeFromName(info.getFsName()));
        QVERIFY(info.getDriveType() != CFSVolumeInfo::UnknownDrive);
        QVERIFY(!info.getVolumeName().isEmpty());
        bool ok = false;
        // The static form has to agree with the object, and ok starts as false so that the call
        // must set it.
        QCOMPARE(CFSVolumeInfo::getFsType(CPath(QStringLiteral("/")), &ok), info.getFsType());
        QVERIFY(ok);
        QCOMPARE(m_Log.count(QStringLiteral("[Critical]")), 0);
    }

    void tmpfsVolume()
    {
        const QString tmpfs = findTmpfs();
        if (tmpfs.isEmpty())
            QSKIP("no tmpfs mounted here");
        QTemporaryDir inside(tmpfs + QStringLiteral("/kl-volume-XXXXXX"));
        // A folder below the mount point shows that the root path is found by going up. Where none
        // can be made, the mount point itself has to do.
        const CPath path = inside.isValid() ? CPath(inside.path()) : CPath(tmpfs);
        CFSVolumeInfo info(path);
        QCOMPARE(info.getRootPath(), CPath(tmpfs));
        QCOMPARE(info.getFsName(), QStringLiteral("TMPFS"));
        // tmpfs has no type value of its own, so only the name and the drive type identify it.
        QCOMPARE(info.getFsType(), CFSVolumeInfo::UNKNOWN);
        QCOMPARE(info.getDriveType(), CFSVolumeInfo::RamDiskDrive);
        QVERIFY(info.getTotalSize() > 0);
        QVERIFY(info.refresh());

        const CFSVolumeInfo root{CPath(QStringLiteral("/"))};
        // Either value alone might be equal by chance on two volumes, so one difference is enough.
        QVERIFY(root.getSerialNumber() != info.getSerialNumber() || root.getTotalSize() != info.getTotalSize());

        if (inside.isValid()) {
            const int fd = ::open(QFile::encodeName(inside.path()).constData(), O_RDONLY | O_DIRECTORY);
            bool ok = false;
            // UNKNOWN with ok set to true means that the query worked but the file system has no
            // value of its own.
            QCOMPARE(CFSVolumeInfo::getFsType(fd, &ok), CFSVolumeInfo::UNKNOWN);
            QVERIFY(ok);
            ::close(fd);
        }
    }

    void fsTypeFromName_data()
    {
        QTest::addColumn<QString>("name");
        // Passed as int, so the enum needs no registration with Qt's meta-type system.
        QTest::addColumn<int>("type");
        QTest::newRow("empty") << "" << int(CFSVolumeInfo::UNKNOWN);
        QTest::newRow("NTFS") << "NTFS" << int(CFSVolumeInfo::NTFS);
        // A number at the end does not hide the family: NTFS3 gives NTFS, NFS4 gives NFS and SMB3
        // gives SMB.
        QTest::newRow("NTFS3") << "NTFS3" << int(CFSVolumeInfo::NTFS);
        QTest::newRow("FAT32") << "FAT32" << int(CFSVolumeInfo::FAT);
        QTest::newRow("EXFAT") << "EXFAT" << int(CFSVolumeInfo::FAT);
        QTest::newRow("VFAT") << "VFAT" << int(CFSVolumeInfo::FAT);
        QTest::newRow("MSDOS") << "MSDOS" << int(CFSVolumeInfo::FAT);
        QTest::newRow("lower-case fat") << "vfat" << int(CFSVolumeInfo::UNKNOWN);
        // A name that merely looks like NTFS or REISERFS must not be taken for either.
        QTest::newRow("ReFS") << "REFS" << int(CFSVolumeInfo::UNKNOWN);
        QTest::newRow("EXT4") << "EXT4" << int(CFSVolumeInfo::EXT);
        QTest::newRow("BTRFS") << "BTRFS" << int(CFSVolumeInfo::BTRFS);
        QTest::newRow("XFS") << "XFS" << int(CFSVolumeInfo::XFS);
        QTest::newRow("NFS4") << "NFS4" << int(CFSVolumeInfo::NFS);
        QTest::newRow("CIFS") << "CIFS" << int(CFSVolumeInfo::SMB);
        QTest::newRow("SMB3") << "SMB3" << int(CFSVolumeInfo::SMB);
        QTest::newRow("UDF") << "UDF" << int(CFSVolumeInfo::UDF);
        QTest::newRow("ISO9660") << "ISO9660" << int(CFSVolumeInfo::CDFS);
        QTest::newRow("HFSPLUS") << "HFSPLUS" << int(CFSVolumeInfo::HFS);
        QTest::newRow("REISERFS") << "REISERFS" << int(CFSVolumeInfo::REISERFS);
        // The part after "FUSE." decides.
        QTest::newRow("FUSE.ENCFS") << "FUSE.ENCFS" << int(CFSVolumeInfo::EncFS);
        QTest::newRow("TMPFS") << "TMPFS" << int(CFSVolumeInfo::UNKNOWN);
    }

    void fsTypeFromName()
    {
        QFETCH(QString, name);
        QFETCH(int, type);
        QCOMPARE(int(CFSVolumeInfo::fsTypeFromName(name)), type);
    }

    void diskSpaceFailureKeepsTheRest()
    {
        CFSVolumeInfo info{CPath(QStringLiteral("/"))};
        const CFSVolumeInfo::FsType type = info.getFsType();
        // Injected after the constructor, so the object first holds real sizes that the failed
        // refresh has to replace.
        CPlatformError::inject(CPlatformError::DiskSpace, ENOTCONN);
        QVERIFY(!info.refresh());
        // -1 stands for unknown, as 0 would be a possible amount of free space.
        QCOMPARE(info.getTotalSize(), qint64(-1));
        QCOMPARE(info.getFreeSize(), qint64(-1));
        // The volume data come from a separate query, which still works here.
        QCOMPARE(info.getFsType(), type);
        QVERIFY(info.getDriveType() != CFSVolumeInfo::UnknownDrive);
        QCOMPARE(m_Log.count(QStringLiteral("[Critical] CFSVolumeInfo::getDiskSpaceInfo %1")
                                 .arg(CPlatformError::text(ENOTCONN))),
                 1);
    }

    void volumeFailureKeepsUnknownValues()
    {
        CFSVolumeInfo info{CPath(QStringLiteral("/"))};
        // The opposite case: the volume query fails while the disk space can still be read.
        CPlatformError::inject(CPlatformError::VolumeQuery, EIO);
        QVERIFY(!info.refresh());
        // Falls back to the unknown values instead of keeping those read by the constructor.
        QCOMPARE(info.getFsType(), CFSVolumeInfo::UNKNOWN);
        QVERIFY(info.getFsName().isEmpty());
        QCOMPARE(info.getDriveType(), CFSVolumeInfo::UnknownDrive);
        QVERIFY(info.getTotalSize() > 0);
        QCOMPARE(m_Log.count(QStringLiteral("[Critical] CFSVolumeInfo::getVolumeInfo")), 1);

        // A path whose volume cannot be found gives an empty, invalid value.
        const CFSVolumeInfo none{CPath(QStringLiteral("/tmp"))};
        QVERIFY(!none.isValid());
        QCOMPARE(m_Log.count(QStringLiteral("[Critical] CFSVolumeInfo::getRootPathByPath")), 1);
        bool ok = true;
        QCOMPARE(CFSVolumeInfo::getFsType(CPath(QStringLiteral("/")), &ok), CFSVolumeInfo::UNKNOWN);
        // Here UNKNOWN comes with ok set to false, which marks it as a failure and not as an
        // unlisted file system.
        QVERIFY(!ok);
    }

    void setPathWithTheSameRootDoesNotReadAgain()
    {
        CFSVolumeInfo info{CPath(QStringLiteral("/"))};
        const qint64 total = info.getTotalSize();
        // Works as a tripwire: if setPath() read the volume again, the total would become -1 and a
        // critical line would be logged.
        CPlatformError::inject(CPlatformError::DiskSpace, EIO);
        info.setPath(CPath(QStringLiteral("/")));
        QCOMPARE(info.getTotalSize(), total);
        QCOMPARE(m_Log.count(QStringLiteral("[Critical]")), 0);
    }

    void copiesShareUntilChanged()
    {
        CFSVolumeInfo info{CPath(QStringLiteral("/"))};
        CFSVolumeInfo copy(info);
        CPlatformError::inject(CPlatformError::DiskSpace, EIO);
        // Refreshing the copy must first detach it, otherwise the -1 would show up in info too.
        QVERIFY(!copy.refresh());
        QCOMPARE(copy.getTotalSize(), qint64(-1));
        QVERIFY(info.getTotalSize() > 0);
        const CFSVolumeInfo empty;
        QVERIFY(!empty.isValid());
        QCOMPARE(empty.getTotalSize(), qint64(-1));
    }
};

ZQ_TEST_MAIN(CFSVolumeInfoTest)
#include "CFSVolumeInfoTest.moc"
