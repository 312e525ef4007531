#include <QtTest>

#include "CArchiveFixture.h"
#include "CTestEnvironment.h"
#include "core/CGlobalLocker.h"
#include "core/CGlobal.h"
#include "core/CNotificationCenter.h"
#include "core/CTaskManager.h"
#include "cryptography/CHash.h"
#include "misc/CManualClock.h"
#include "sync/PackageLog.h"
#include "system/platform/CPlatformError.h"

namespace {

const QByteArray EntryA = "ENTRYAAAAAAAAAAAAAAAAAAAAAAAAAA1";
const QByteArray Unknown = "RESOURCE000000000000000000000001";

} // namespace

class CArchiveManagerTest : public QObject
{
    Q_OBJECT

    CArchiveFixture f;
    CManualClock m_Clock;
    quint32 m_SpaceID = 0;

    QString archive(const QString &name) const { return f.m_Manager->getArchivePath().toString() + QLatin1Char('/') + name; }

    // A folder holding one file, so that it goes only when its file goes.
    QString stubbornFolder()
    {
        const QString folder = f.m_Dir->filePath(QStringLiteral("victim"));
        f.writeFile(folder + QStringLiteral("/inside"), "x");
        return folder;
    }

    int notificationsAbout(const QString &text)
    {
        m_Clock.advance(CNotificationCenter::BatchLimitMs + CNotificationCenter::QuietPeriodMs);
        int count = 0;
        for (const CNotification &n : sNotificationCenter()->getNotifications()) {
            if (n.getText().contains(text)) {
                ++count;
                sNotificationCenter()->removeNotification(n);
            }
        }
        return count;
    }

private slots:
    void initTestCase() { CClock::install(&m_Clock); }

    void init()
    {
        QVERIFY(f.setUp());
        m_SpaceID = f.insertSpace("GLOBAL000000000000000000000001");
        QVERIFY(m_SpaceID != 0);
    }

    void cleanup()
    {
        CPlatformError::clearInjected();
        f.tearDown();
    }

    void cleanupTestCase()
    {
        sTaskManager()->stop();
        CClock::install(nullptr);
    }

    void managerMadeOutsideTheAccessorIsTheProcessWideOne() { QCOMPARE(sArchiveManager(), f.m_Manager.data()); }

    void forwardersReachTheCacheOfTheSpace()
    {
        const QByteArray data = QByteArray("version contents ").repeated(1000);
        QByteArray resource, md5;
        QVERIFY(f.m_Manager->copyIn(m_SpaceID, CPath(f.file(QStringLiteral("a"), data)), EntryA, &resource, &md5));
        QCOMPARE(md5, CHash::md5(data));
        QVERIFY(CSpace::isValidResourceName(QString::fromLatin1(resource)));
        QVERIFY(f.m_Manager->exists(m_SpaceID, resource));

        const QString out = f.m_Dir->filePath(QStringLiteral("out"));
        qint64 size = 0;
        QVERIFY(f.m_Manager->copyOut(m_SpaceID, resource, EntryA, CPath(out), &md5, &size, true));
        QCOMPARE(f.readFile(out), data);
        QCOMPARE(size, qint64(data.size()));

        QVERIFY(f.m_Manager->remove(m_SpaceID, resource, true));
        QVERIFY(!f.m_Manager->exists(m_SpaceID, resource));
    }

    // A Space the registry loads takes up the package its log names, and
    // puts back the backup a crash left there.
    void registryInitialisesTheCacheOfALoadedSpace()
    {
        const QByteArray resource = "PACKAGE0000000000000000000000001";
        const QString package = archive(QStringLiteral("GLOBAL000000000000000000000001/PA/") + QString::fromLatin1(resource));
        const QByteArray before = "the package as it was";
        QVERIFY(f.writeFile(package, "half-written package"));
        {
            PackageLog log;
            QVERIFY(log.openPackageLog(f.m_Manager->getArchivePath(), "GLOBAL000000000000000000000001"));
            log.resourceID = resource;
            log.headerSize = PackageLog::DefaultHeaderSize;
            log.backupSize = before.size();
            log.containsBackup = true;
            QVERIFY(log.writeHeader());
            QVERIFY(log.logFile.seek(PackageLog::DefaultHeaderSize));
            QCOMPARE(log.logFile.write(before), qint64(before.size()));
            log.close();
        }
        QCOMPARE(f.space(m_SpaceID)->getVersionCache()->getCurrentResourceID(), resource);
        QCOMPARE(f.readFile(package), before);
    }

    void forwardersRefuseAnUnknownSpace()
    {
        const quint32 unknown = m_SpaceID + 100;
        QByteArray resource, md5;
        QVERIFY(!f.m_Manager->copyIn(unknown, CPath(f.file(QStringLiteral("a"), "x")), EntryA, &resource, &md5));
        QVERIFY(resource.isEmpty());
        QVERIFY(!f.m_Manager->exists(unknown, Unknown));
        QVERIFY(!f.m_Manager->copyOut(unknown, Unknown, EntryA, CPath(f.m_Dir->filePath(QStringLiteral("out"))), &md5,
                                      nullptr, true));
        QVERIFY(!f.m_Manager->remove(unknown, Unknown, true));
        bool discard = false;
        QVERIFY(!f.m_Manager->copyInAndDecrypt(unknown, Unknown, &discard));
        QVERIFY(!QFileInfo::exists(f.m_Dir->filePath(QStringLiteral("out"))));
    }

    // S_NEW -> S_UPLOADED -> an eviction class -> S_NOT_CACHED -> S_DOWNLOADED,
    // with the cache size equal to the table's sum after every step.
    void packageLifeCycleKeepsTheCacheSize()
    {
        QSharedPointer<CSpace> space = f.space(m_SpaceID);
        const QByteArray data = QByteArray("some version ").repeated(5000);
        QByteArray resource, md5;
        QVERIFY(f.m_Manager->copyIn(m_SpaceID, CPath(f.file(QStringLiteral("a"), data)), EntryA, &resource, &md5));
        const QString package = archive(QStringLiteral("GLOBAL000000000000000000000001/%1/%2")
                                            .arg(QString::fromLatin1(resource.left(2)), QString::fromLatin1(resource)));

        bool needsUpload = false;
        QByteArray blobMD5;
        QVERIFY(f.m_Manager->prepareForUpload(m_SpaceID, resource, &blobMD5, &needsUpload));
        QVERIFY(needsUpload);
        QCOMPARE(f.packageStatus(resource), int(CVersionCache::S_NEW));
        QVERIFY(space->getVersionCache()->getCurrentResourceID().isEmpty());
        const QString blob = space->getTransferOutPath(QString::fromLatin1(resource)).toString();
        QCOMPARE(blobMD5, f.md5sum(blob));
        const QByteArray packageBytes = f.readFile(package);
        QCOMPARE(f.m_Manager->getCacheSize(), f.sumOfCachedSizes());
        QVERIFY(f.sumOfCachedSizes() > 0);

        QVERIFY(f.m_Manager->uploadComplete(resource, m_SpaceID));
        QCOMPARE(f.packageStatus(resource), int(CVersionCache::S_UPLOADED));
        QCOMPARE(f.m_Manager->getCacheSize(), f.sumOfCachedSizes());

        CDBAPI api;
        QVERIFY(api.updatePackageStatus(resource, CVersionCache::S_EVICT_2));
        QCOMPARE(f.m_Manager->getCacheSize(), f.sumOfCachedSizes());

        QVERIFY(f.m_Manager->remove(m_SpaceID, resource, false));
        QCOMPARE(f.packageStatus(resource), int(CVersionCache::S_NOT_CACHED));
        QVERIFY(!QFile::exists(package));
        QCOMPARE(f.m_Manager->getCacheSize(), qint64(0));
        QCOMPARE(f.m_Manager->getCacheSize(), f.sumOfCachedSizes());

        // The blob comes back from the server.
        QVERIFY(QFile::copy(blob, space->getTransferInPath(QString::fromLatin1(resource)).toString()));
        bool discard = false;
        QVERIFY(f.m_Manager->copyInAndDecrypt(m_SpaceID, resource, &discard));
        QVERIFY(!discard);
        QCOMPARE(f.packageStatus(resource), int(CVersionCache::S_DOWNLOADED));
        QCOMPARE(f.readFile(package), packageBytes);
        QCOMPARE(f.m_Manager->getCacheSize(), f.sumOfCachedSizes());
        QCOMPARE(f.m_Manager->getCacheSize(), qint64(packageBytes.size()));
    }

    void prepareForUploadOfHandledOrMissingPackages_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("status");
        QTest::newRow("uploaded before") << int(CVersionCache::S_UPLOADED) << int(CVersionCache::S_UPLOADED);
        QTest::newRow("no row, no file") << -1 << int(CVersionCache::S_NOT_CACHED);
    }

    void prepareForUploadOfHandledOrMissingPackages()
    {
        QFETCH(int, row);
        QFETCH(int, status);
        const QByteArray resource = "PACKAGE0000000000000000000000001";
        if (row >= 0) {
            CDBAPI api;
            QVERIFY(api.insertPackage(m_SpaceID, resource, 100, CVersionCache::S_NEW));
            QVERIFY(api.updatePackageStatus(resource, row));
        }
        bool needsUpload = true;
        QByteArray md5;
        QVERIFY(f.m_Manager->prepareForUpload(m_SpaceID, resource, &md5, &needsUpload));
        QVERIFY(!needsUpload);
        QCOMPARE(f.packageStatus(resource), status);
        if (row < 0)
            QCOMPARE(f.packageSize(resource), qint64(0));
        QVERIFY(!QFile::exists(f.space(m_SpaceID)->getTransferOutPath(QString::fromLatin1(resource)).toString()));
    }

    void uploadCompleteWithoutARowInsertsOne()
    {
        CAssertSpy asserts;
        QVERIFY(f.m_Manager->uploadComplete(Unknown, m_SpaceID));
        QVERIFY(asserts.contains(QStringLiteral("false")));
        QCOMPARE(f.packageStatus(Unknown), int(CVersionCache::S_NOT_CACHED));
        QCOMPARE(f.packageSize(Unknown), qint64(0));
    }

    void getRidOfAMissingFolder()
    {
        QVERIFY(f.m_Manager->getRidOfDirectory(CPath(f.m_Dir->filePath(QStringLiteral("none"))), 0, true));
    }

    // A folder whose file cannot be removed and that cannot be moved.
    void stubbornFolderEscalatesByAttempt_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<bool>("renameFails");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("notifications");
        QTest::addColumn<QString>("renamedTo");
        QTest::newRow("first attempt") << 0 << true << false << 1 << QString();
        QTest::newRow("second attempt") << 1 << true << false << 0 << QString();
        QTest::newRow("renamed aside") << 3 << false << true << 0 << QStringLiteral("victim_removed");
        QTest::newRow("rename fails below 6") << 5 << true << false << 0 << QString();
        QTest::newRow("given up on") << 6 << true << true << 0 << QString();
    }

    void stubbornFolderEscalatesByAttempt()
    {
        QFETCH(int, attempt);
        QFETCH(bool, renameFails);
        QFETCH(bool, result);
        QFETCH(int, notifications);
        QFETCH(QString, renamedTo);
        const QString folder = stubbornFolder();
        // No junk folder can be made: the move into it is out of the way.
        QVERIFY(f.writeFile(archive(QStringLiteral("toDelete")), "a file"));
        sNotificationCenter()->getNotifications();
        CPlatformError::inject(CPlatformError::Remove, EACCES);
        if (renameFails)
            CPlatformError::inject(CPlatformError::Rename, EACCES);

        QCOMPARE(f.m_Manager->getRidOfDirectory(CPath(folder), attempt, true), result);
        CPlatformError::clearInjected();
        QCOMPARE(notificationsAbout(QStringLiteral("victim")), notifications);
        if (!renamedTo.isEmpty()) {
            QVERIFY(!QFileInfo::exists(folder));
            QVERIFY(QFileInfo::exists(f.m_Dir->filePath(renamedTo + QStringLiteral("/inside"))));
        } else {
            QVERIFY(QFileInfo::exists(folder + QStringLiteral("/inside")));
        }
    }

    void stubbornFolderMovesToAJunkFolder()
    {
        const QString folder = stubbornFolder();
        CPlatformError::inject(CPlatformError::Remove, EACCES);
        QVERIFY(f.m_Manager->getRidOfDirectory(CPath(folder), 0, true));
        CPlatformError::clearInjected();
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(QFileInfo::exists(archive(QStringLiteral("toDelete/Junk_1/inside"))));
    }

    void linkGivenAsTheFolderIsUnlinked()
    {
        const QString target = stubbornFolder();
        const QString link = f.m_Dir->filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(target, link));
        QVERIFY(f.m_Manager->getRidOfDirectory(CPath(link), 0, true));
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(QFileInfo::exists(target + QStringLiteral("/inside")));
    }

    void getRidOfFile()
    {
        QVERIFY(f.m_Manager->getRidOfFile(CPath(f.m_Dir->filePath(QStringLiteral("none")))));
        const QString path = f.file(QStringLiteral("stuck"), "data");
        CPlatformError::inject(CPlatformError::Remove, EACCES);
        QVERIFY(f.m_Manager->getRidOfFile(CPath(path)));
        CPlatformError::clearInjected();
        QVERIFY(!QFile::exists(path));
        QCOMPARE(f.readFile(archive(QStringLiteral("toDelete/Junk_1"))), QByteArray("data"));
    }

    void junkPathTakesTheFirstFreeNumber()
    {
        QVERIFY(QDir().mkpath(archive(QStringLiteral("toDelete/Junk_1"))));
        QVERIFY(QDir().mkpath(archive(QStringLiteral("toDelete/Junk_2"))));
        QCOMPARE(f.m_Manager->getJunkPath().toString(), archive(QStringLiteral("toDelete/Junk_3")));
    }

    void removeVersionCacheDropsFolderAndRows()
    {
        const QByteArray resource = f.package(m_SpaceID, EntryA, "contents");
        QVERIFY(!resource.isEmpty());
        QVERIFY(f.m_Manager->getCacheSize() > 0);
        const QString folder = archive(QStringLiteral("GLOBAL000000000000000000000001"));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/package-log")));

        QVERIFY(f.m_Manager->removeVersionCache(f.space(m_SpaceID)));
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_package")), 0);
        QCOMPARE(f.m_Manager->getCacheSize(), qint64(0));
    }

    void cacheSize()
    {
        const QByteArray resource = f.package(m_SpaceID, EntryA, "contents");
        f.m_Manager->setCacheSize(-1);
        f.m_Manager->addToCacheSize(100);
        QCOMPARE(f.m_Manager->getCacheSize(), qint64(-1));
        QVERIFY(f.m_Manager->ensureCacheSize());
        QCOMPARE(f.m_Manager->getCacheSize(), f.sumOfCachedSizes());
        f.m_Manager->addToCacheSize(100);
        QCOMPARE(f.m_Manager->getCacheSize(), f.sumOfCachedSizes() + 100);
        QVERIFY(f.m_Manager->recalculateCacheSize());
        QCOMPARE(f.m_Manager->getCacheSize(), f.sumOfCachedSizes());
    }

    void startCleanupSchedulesTheJunkRemovalOnlyForJunk_data()
    {
        QTest::addColumn<qint64>("junk");
        QTest::newRow("no junk") << qint64(0);
        QTest::newRow("junk found") << qint64(5000);
    }

    void startCleanupSchedulesTheJunkRemovalOnlyForJunk()
    {
        QFETCH(qint64, junk);
        f.m_Manager->startJunkSearch();
        f.m_Manager->stopJunkSearch();
        f.m_Manager->setJunkAmount(junk);
        f.m_Manager->setCleanupProgress(0, 0);
        qint64 freed = -1;
        qint64 amount = -1;
        {
            // Holds the tasks at their first database step while they are looked at.
            f.m_Manager->setCacheSize(-1);
            CGlobalLocker global;
            CTask *junkTask = f.m_Manager->getRemoveJunkTask();
            const CTaskInfo junkRunBefore = junkTask->getLastInfo();
            f.m_Manager->startCleanup(true, &freed, &amount);
            CTask *cleanup = f.m_Manager->getCleanupTask();
            QVERIFY(cleanup->isRunning() || cleanup->getCurrentInfo().getExecTime() == 0);
            // The junk removal needs no database step: it may have run already.
            const bool junkRemovalStarted = junkTask->isRunning() || !junkTask->getCurrentInfo().isNull()
                || junkTask->getLastInfo() != junkRunBefore;
            QCOMPARE(junkRemovalStarted, junk != 0);
            QVERIFY(f.m_Manager->isUserRequested());
        }
        QCOMPARE(freed, qint64(0));
        QCOMPARE(amount, junk);
        QVERIFY(!f.m_Manager->isJunkSearchActive());
    }

    void cacheSizeChoices()
    {
        QCOMPARE(CArchiveManager::getCacheSizeChoices(),
                 QList<qint64>({ -1, 0, 524288000LL, 1073741824LL, 1610612736LL, 2147483648LL, 5368709120LL,
                                 10737418240LL }));
    }
};

ZQ_TEST_MAIN(CArchiveManagerTest)
#include "CArchiveManagerTest.moc"
