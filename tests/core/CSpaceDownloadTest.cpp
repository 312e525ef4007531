#include <QtTest>

#include "../db/CDBTestDatabase.h"
#include "CFakeCoreServices.h"
#include "CTestEnvironment.h"
#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceTaskSet.h"
#include "core/CSwitchBoard.h"
#include "core/CTask.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBFileFlag.h"
#include "db/CDBTransactionGuard.h"
#include "db/CDBVersionFlag.h"
#include "sync/CArchiveManager.h"

namespace {

QByteArray resource(const char *name)
{
    return QByteArray(name).leftJustified(30, '0');
}

const char *const UncachedQuery = "GROUP BY v.ResourceID";

} // namespace

// Version downloads of the registry, from one Space's file and version rows.
class CSpaceDownloadTest : public QObject
{
    Q_OBJECT

    CDBTestDatabase m_Database;
    CFakeCoreServices *m_Services = nullptr;
    // The Spaces' version caches reach this one instead of a process-wide
    // manager, whose cleanup would run into the registry of a later test
    // while it is torn down. It goes first, and waits for its tasks.
    QTemporaryDir m_ArchiveDir;
    CArchiveManager *m_Archive = nullptr;
    CSpaceManager *m_Manager = nullptr;
    CRecordingScheduler m_Scheduler;
    quint32 m_Space = 0;
    int m_Counter = 0;

    quint32 insertSpace(quint32 phase, int mode = CSpace::M_Normal, quint32 joinMode = CSpace::JM_DownloadCurrentVersions)
    {
        CUserDataCrypter crypter(m_Services->m_UserName);
        QByteArray url;
        QByteArray key;
        crypter.encrypt("https://host/s", url);
        crypter.encrypt("a2V5", key);
        CDBAPI api;
        quint32 id = 0;
        const QByteArray global = QByteArray("GLOBAL") + QByteArray::number(++m_Counter);
        api.insertSpace(id, 1, phase, 0, mode, QStringLiteral("Orig"), url, global, "/data/Work", QString(), 10, key,
                        joinMode, 0, QByteArray(), 0, QDateTime::fromMSecsSinceEpoch(1000), 0);
        return id;
    }

    // A file with one version per resource (the last is current); inFolder
    // puts the current version in the Space folder.
    quint32 addFile(quint32 flags, const QList<QByteArray> &resources, bool inFolder)
    {
        CDBAPI api;
        quint32 file = 0;
        const QString name = QStringLiteral("f%1").arg(++m_Counter);
        if (!api.insertFile(m_Space, 1, 0, 0, "/", name, QByteArray("FG") + QByteArray::number(m_Counter), 0, flags,
                            0, 0, &file, 1.0, 0.0))
            return 0;
        quint32 version = 0;
        quint32 number = 0;
        for (const QByteArray &resourceID : resources) {
            api.insertVersion(m_Space, file, 0, 0, 1, 10, ++number, 0, QByteArray("fp"),
                              QByteArray("VG") + QByteArray::number(++m_Counter), resourceID, &version, 2.0, 0.0);
        }
        api.setFileCurrentVersionID(file, version);
        if (inFolder)
            api.setFileCurrentVersionIDInFS(file, version);
        return file;
    }

    // Visible files in and out of the folder, a trashed, a deleted and a
    // cached one.
    void addFixtureFiles()
    {
        const quint32 visible = CDBFileFlag::Visible;
        addFile(visible, { resource("INFOLDEROLD"), resource("INFOLDER") }, true);
        addFile(visible, { resource("MISSING") }, false);
        addFile(visible | CDBFileFlag::Trashed, { resource("TRASHEDOLD"), resource("TRASHED") }, false);
        addFile(0, { resource("DELETED") }, false);
        addFile(visible, { resource("CACHED") }, false);
        CDBAPI api;
        api.insertPackage(m_Space, resource("CACHED"), 10, 6);
    }

    QSet<QByteArray> queued() const
    {
        QSet<QByteArray> result;
        CDBQuery rows = CDBQuery::create(QStringLiteral("SELECT ResourceID FROM tbl_transferload WHERE SpaceID = %1")
                                             .arg(m_Space));
        rows.execute();
        while (rows.next())
            result.insert(rows.getByteArray(QStringLiteral("ResourceID")));
        return result;
    }

    QSharedPointer<CSpace> space() { return m_Manager->getSpace(m_Space, 0, __FILE__, __LINE__); }

private slots:
    void init()
    {
        QVERIFY(m_Database.create());
        m_Services = new CFakeCoreServices;
        CSwitchBoard::instance();
        m_Archive = new CArchiveManager(CPath(m_ArchiveDir.filePath(QStringLiteral("versionCache"))));
        QCOMPARE(sArchiveManager(), m_Archive);
        m_Manager = new CSpaceManager;
        m_Scheduler.m_Calls.clear();
        m_Space = insertSpace(CSpace::P_ACTIVE);
        QSharedPointer<CSpace> loaded = space();
        QVERIFY(loaded);
        // The Space's own tasks would run against a database the tests reset.
        if (QSharedPointer<CSpaceTaskSet> tasks = m_Manager->getTaskSet(m_Space))
            tasks->withdrawAll();
        loaded->setTaskScheduler(&m_Scheduler);
        loaded->setStarted(true);
        addFixtureFiles();
    }

    void cleanup()
    {
        // The history's download registrations outlive the database.
        sHistory()->removeSpaceMessages(m_Space);
        delete m_Archive;
        m_Archive = nullptr;
        delete m_Manager;
        m_Manager = nullptr;
        delete m_Services;
        m_Services = nullptr;
        QCoreApplication::processEvents();
    }

    void queuesVersionsBySelection_data()
    {
        QTest::addColumn<bool>("all");
        QTest::addColumn<bool>("unpurge");
        QTest::addColumn<QList<QByteArray>>("expected");
        QTest::newRow("current, missing in the folder") << false << false << QList<QByteArray>{ resource("MISSING") };
        QTest::newRow("current, unpurge") << false << true
                                          << QList<QByteArray>{ resource("INFOLDER"), resource("MISSING") };
        QTest::newRow("all versions")
            << true << false
            << QList<QByteArray>{ resource("INFOLDEROLD"), resource("INFOLDER"), resource("MISSING"),
                                  resource("TRASHEDOLD"), resource("TRASHED") };
    }

    void queuesVersionsBySelection()
    {
        QFETCH(bool, all);
        QFETCH(bool, unpurge);
        QFETCH(QList<QByteArray>, expected);
        const bool result =
            all ? m_Manager->downloadAllVersions(m_Space, unpurge) : m_Manager->downloadCurrentVersions(m_Space, unpurge);
        QVERIFY(result);
        QCOMPARE(queued(), QSet<QByteArray>(expected.begin(), expected.end()));
        for (const QByteArray &resourceID : expected)
            QVERIFY(sHistory()->isDownloadQueued(resourceID));
        QVERIFY(m_Scheduler.count(CTask::TT_Downloader) > 0);
        // Unpurging also restores the local copies of a Space that keeps files.
        QCOMPARE(CDBTestDatabase::count("tbl_eventpurge_unpurge"), unpurge ? 1 : 0);

        // Asked again, nothing is queued twice.
        QVERIFY(all ? m_Manager->downloadAllVersions(m_Space, unpurge)
                    : m_Manager->downloadCurrentVersions(m_Space, unpurge));
        QCOMPARE(CDBTestDatabase::count("tbl_transferload"), expected.size());
    }

    void failedQueryOfAllVersionsKeepsNoRow()
    {
        CDBConnection::current()->faultInjection().failExecution(UncachedQuery, 3);
        QVERIFY(!m_Manager->downloadAllVersions(m_Space, false));
        CDBConnection::current()->faultInjection().clear();
        QCOMPARE(CDBTestDatabase::count("tbl_transferload"), 0);
        // The history did not learn of the rolled-back rows: the next call queues them.
        QVERIFY(!sHistory()->isDownloadQueued(resource("INFOLDER")));
        QCOMPARE(m_Scheduler.count(CTask::TT_Downloader), 0);
        QVERIFY(m_Manager->downloadAllVersions(m_Space, false));
        QCOMPARE(CDBTestDatabase::count("tbl_transferload"), 5);
    }

    void failedRowReadQueuesNothing()
    {
        CDBConnection::current()->faultInjection().failRowFetch(UncachedQuery);
        QVERIFY(!m_Manager->downloadCurrentVersions(m_Space, true));
        CDBConnection::current()->faultInjection().clear();
        QCOMPARE(CDBTestDatabase::count("tbl_transferload"), 0);
    }

    void refusesPhasesWithoutFolder()
    {
        QVERIFY(space()->setPhase(CSpace::P_ARCHIVED));
        {
            CAssertSpy asserts;
            QVERIFY(!m_Manager->downloadCurrentVersions(m_Space, false));
            QVERIFY(!m_Manager->downloadAllVersions(m_Space, false));
            QCOMPARE(asserts.count(), 2);
            QVERIFY(asserts.contains("(PATH_USAGE_PHASE(phase) || (phase == CSpace::P_UNPURGE_SPACE_IN_FS))"));
        }
        QCOMPARE(CDBTestDatabase::count("tbl_transferload"), 0);
        // Unknown Spaces are no errors.
        QVERIFY(!m_Manager->downloadCurrentVersions(4242, false));
        QVERIFY(!m_Manager->startJoinDownload(4242));
    }

    void triggeredDownloadWaitsForTheCommit()
    {
        const QByteArray first = resource("GUI1");
        {
            CDBTransactionGuard transaction;
            QVERIFY(transaction.begin());
            QVERIFY(m_Manager->requestDownload(first, m_Space));
            QCOMPARE(m_Scheduler.count(CTask::TT_Downloader), 0);
        }
        // Rolled back: no row, no downloader run.
        QCOMPARE(m_Scheduler.count(CTask::TT_Downloader), 0);
        QVERIFY(queued().isEmpty());
        {
            CDBTransactionGuard transaction;
            QVERIFY(transaction.begin());
            QVERIFY(m_Manager->requestDownload(first, m_Space));
            QVERIFY(m_Manager->requestDownload(resource("GUI2"), m_Space));
            QVERIFY(transaction.commit());
        }
        QCOMPARE(m_Scheduler.count(CTask::TT_Downloader), 1);
        QCOMPARE(queued().size(), 2);
        // Outside a transaction at once; without the trigger flag not at all.
        QVERIFY(m_Manager->addDownload(resource("GUI3"), false, m_Space));
        QCOMPARE(m_Scheduler.count(CTask::TT_Downloader), 1);
        QVERIFY(m_Manager->requestDownload(resource("GUI4"), m_Space));
        QCOMPARE(m_Scheduler.count(CTask::TT_Downloader), 2);
    }

    void startJoinDownload_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("joinMode");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("rows");
        QTest::newRow("active") << int(CSpace::P_ACTIVE) << int(CSpace::JM_DownloadAllVersions) << false << 0;
        QTest::newRow("download none") << int(CSpace::P_JOINING) << int(CSpace::JM_DownloadNone) << true << 0;
        QTest::newRow("current versions") << int(CSpace::P_JOINING) << int(CSpace::JM_DownloadCurrentVersions) << true
                                          << 1;
        QTest::newRow("all versions") << int(CSpace::P_JOINING) << int(CSpace::JM_DownloadAllVersions) << true << 5;
    }

    void startJoinDownload()
    {
        QFETCH(int, phase);
        QFETCH(int, joinMode);
        QFETCH(bool, result);
        QSharedPointer<CSpace> joined = space();
        QVERIFY(joined->setPhase(CSpace::Phase(phase)));
        QVERIFY(joined->setJoinMode(CSpace::JoinMode(joinMode)));
        CAssertSpy asserts;
        QCOMPARE(m_Manager->startJoinDownload(m_Space), result);
        QCOMPARE(asserts.expressions(), result ? QStringList() : QStringList{ "PRE_ACTIVE_PHASE(phase)" });
        QTEST(CDBTestDatabase::count("tbl_transferload"), "rows");
    }

    void unpurgePhaseStartsTheJoinDownload()
    {
        QSharedPointer<CSpace> joined = space();
        QVERIFY(joined->setPhase(CSpace::P_JOINING));
        QVERIFY(joined->setPhase(CSpace::P_UNPURGING_SPACE_IN_FS));
        QCOMPARE(queued(), QSet<QByteArray>{ resource("MISSING") });
    }

    void failedUnpurgePhaseQueuesNothing()
    {
        QSharedPointer<CSpace> joined = space();
        QVERIFY(joined->setPhase(CSpace::P_JOINING));
        CDBConnection::current()->faultInjection().failExecution(QStringLiteral("UPDATE tbl_space SET Phase"), 1);
        QVERIFY(!joined->setPhase(CSpace::P_UNPURGING_SPACE_IN_FS));
        CDBConnection::current()->faultInjection().clear();
        QCOMPARE(joined->getPhase(), CSpace::P_JOINING);
        QCOMPARE(CDBTestDatabase::count("tbl_transferload"), 0);
        QVERIFY(!sHistory()->isDownloadQueued(resource("MISSING")));
    }

    void offlineAvailableModeQueuesCurrentVersions()
    {
        QVERIFY(space()->setMode(CSpace::M_PureMeta));
        QVERIFY(space()->setMode(CSpace::M_PureMetaOfflineAvailable));
        QCOMPARE(space()->getMode(), CSpace::M_PureMetaOfflineAvailable);
        QCOMPARE(queued(), QSet<QByteArray>{ resource("MISSING") });
        const QString visible = QStringLiteral("(Flags & %1) != 0").arg(CDBFileFlag::Visible);
        const QString offline = QStringLiteral(" AND (Flags & %1) != 0").arg(CDBFileFlag::OfflineAvailable);
        QCOMPARE(CDBTestDatabase::count("tbl_file", visible + offline), CDBTestDatabase::count("tbl_file", visible));
    }

    void failedOfflineAvailableModeKeepsEverything_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::newRow("version query") << QString(UncachedQuery);
        QTest::newRow("queue row") << QStringLiteral("INSERT INTO tbl_transferload");
    }

    void failedOfflineAvailableModeKeepsEverything()
    {
        QFETCH(QString, statement);
        addFile(CDBFileFlag::Visible, { resource("SECOND") }, false);
        QVERIFY(space()->setMode(CSpace::M_PureMeta));
        // The second queue row fails: the first goes too.
        CDBConnection::current()->faultInjection().failExecution(statement, statement.startsWith("INSERT") ? 2 : 1);
        QVERIFY(!space()->setMode(CSpace::M_PureMetaOfflineAvailable));
        CDBConnection::current()->faultInjection().clear();
        QCOMPARE(space()->getMode(), CSpace::M_PureMeta);
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT Mode FROM tbl_space WHERE ID = %1").arg(m_Space)).toInt(),
                 int(CSpace::M_PureMeta));
        QCOMPARE(CDBTestDatabase::count("tbl_file", QStringLiteral("(Flags & %1) != 0").arg(CDBFileFlag::OfflineAvailable)),
                 0);
        QCOMPARE(CDBTestDatabase::count("tbl_transferload"), 0);
        QVERIFY(!sHistory()->isDownloadQueued(resource("MISSING")));
        QCOMPARE(m_Scheduler.count(CTask::TT_Downloader), 0);
    }
};

ZQ_TEST_MAIN(CSpaceDownloadTest)
#include "CSpaceDownloadTest.moc"
