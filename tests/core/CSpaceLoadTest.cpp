#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include "../db/CDBTestDatabase.h"
#include "CFakeCoreServices.h"
#include "CSpaceTestSupport.h"
#include "CTestEnvironment.h"
#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CSpaceHandle.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CLocking.h"

// A Space's record through the registry: the setters the record tests leave
// out, where their announcements arrive, and what unknown ids get.
class CSpaceLoadTest : public QObject
{
    Q_OBJECT

    CDBTestDatabase m_Database;
    CFakeCoreServices *m_Services = nullptr;
    CSpaceManager *m_Manager = nullptr;

    quint32 insertSpace(quint32 registrationID = 1)
    {
        CUserDataCrypter crypter(m_Services->m_UserName);
        QByteArray url;
        QByteArray key;
        crypter.encrypt("https://host/space", url);
        crypter.encrypt("a2V5", key);
        CDBAPI api;
        quint32 id = 0;
        api.insertSpace(id, registrationID, CSpace::P_ACTIVE, 0, CSpace::M_Normal, "Work", url,
                        "GLOBAL" + QByteArray::number(registrationID), "/data/Work", QString(), 10, key, 1, 0,
                        QByteArray(), 0, QDateTime::fromMSecsSinceEpoch(1000), 0);
        return id;
    }

private slots:
    void init()
    {
        QVERIFY(m_Database.create());
        m_Services = new CFakeCoreServices;
        CSwitchBoard::instance();
        m_Manager = new CSpaceManager;
    }

    void cleanup()
    {
        delete m_Manager;
        m_Manager = nullptr;
        delete m_Services;
        m_Services = nullptr;
        QCoreApplication::processEvents();
    }

    void setterFailureKeepsRecord_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("creator") << 0;
        QTest::newRow("creation time") << 1;
        QTest::newRow("local user") << 2;
        QTest::newRow("previous root") << 3;
        QTest::newRow("statistics") << 4;
    }

    void setterFailureKeepsRecord()
    {
        QFETCH(int, which);
        const quint32 id = insertSpace();
        QSharedPointer<CSpace> space = m_Manager->getSpace(id, 0, __FILE__, __LINE__);
        QVERIFY(space);
        const quint32 creator = space->getSpaceCreator();
        const QDateTime created = space->getCreationTime();
        QCoreApplication::processEvents();
        QSignalSpy modified(CSwitchBoard::instance(), &CSwitchBoard::doSpaceModified);
        CDBConnection::current()->setFailureCountdown(1);
        bool result = true;
        switch (which) {
        case 0: result = space->setSpaceCreator(creator + 5); break;
        case 1: result = space->setCreationTime(QDateTime::fromMSecsSinceEpoch(99000, Qt::UTC)); break;
        case 2: result = space->setLocalUser(3, 4); break;
        case 3: result = space->setPreviousSpaceRoot(CPath("/data/Before")); break;
        case 4: result = space->setStatistics("1", "2", "3", "4", "5", "6", "7"); break;
        }
        CDBConnection::current()->setFailureCountdown(0);
        QVERIFY(!result);
        QCOMPARE(space->getLockCount(), 0);
        QVERIFY(!CLocking::global().isOwnedByCurrentThread());
        // Memory holds what the table holds, value by value.
        CSpace reloaded(id);
        CDBAPI api;
        CDBQuery row = api.getSpace(id);
        QVERIFY(row.isActive() && row.next() && reloaded.loadFromRow(row));
        QCOMPARE(space->getSpaceCreator(), reloaded.getSpaceCreator());
        QCOMPARE(space->getCreationTime(), reloaded.getCreationTime());
        QCOMPARE(space->getLocalUser(), reloaded.getLocalUser());
        QCOMPARE(space->getLocalDevice(), reloaded.getLocalDevice());
        QCOMPARE(space->getPreviousSpaceRoot(), reloaded.getPreviousSpaceRoot());
        QCOMPARE(space->getDepotStatus(), reloaded.getDepotStatus());
        QCOMPARE(space->getSpaceTraffic(), reloaded.getSpaceTraffic());
        QCOMPARE(space->getDepotDiskUsed(), reloaded.getDepotDiskUsed());
        if (which == 4) {
            // Each statistic is its own value: the failed one keeps its old value.
            QCOMPARE(space->getDepotStatus(), 0);
            return;
        }
        QCOMPARE(space->getSpaceCreator(), creator);
        QCOMPARE(space->getCreationTime(), created);
        QCOMPARE(space->getLocalUser(), 0u);
        QVERIFY(space->getPreviousSpaceRoot().isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(modified.count(), 0);
    }

    // A setter called on a task thread: the hub announces the change on the
    // GUI thread, once.
    void modifiedArrivesOnTheGuiThread()
    {
        const quint32 id = insertSpace();
        QSharedPointer<CSpace> space = m_Manager->getSpace(id, 0, __FILE__, __LINE__);
        QCoreApplication::processEvents();
        QList<QThread *> receivedOn;
        QList<quint32> ids;
        const QMetaObject::Connection connection = connect(
            CSwitchBoard::instance(), &CSwitchBoard::doSpaceModified, CSwitchBoard::instance(),
            [&](quint32 spaceID) {
                receivedOn.append(QThread::currentThread());
                ids.append(spaceID);
            },
            Qt::DirectConnection);
        bool result = false;
        QThread *worker = QThread::create([&] { result = space->setJoinMode(CSpace::JM_DownloadAllVersions); });
        worker->start();
        QVERIFY(worker->wait(60000));
        delete worker;
        QVERIFY(result);
        QTRY_COMPARE(ids, QList<quint32>({ id }));
        QCOMPARE(receivedOn.first(), QCoreApplication::instance()->thread());
        disconnect(connection);
    }

    // Unknown ids anywhere: an empty answer, never a crash; id 0 does not
    // even reach the database.
    void unknownIdsGetEmptyAnswers_data()
    {
        QTest::addColumn<bool>("otherRegistration");
        QTest::newRow("no such row") << false;
        QTest::newRow("another registration's row") << true;
    }

    void unknownIdsGetEmptyAnswers()
    {
        QFETCH(bool, otherRegistration);
        const quint32 unknown = otherRegistration ? insertSpace(2) : 4242;
        QVERIFY(unknown);
        m_Manager->init();
        for (int mode = 0; mode <= 3; ++mode)
            QVERIFY(!m_Manager->getSpace(unknown, mode, __FILE__, __LINE__));
        QVERIFY(!CLocking::global().isOwnedByCurrentThread());
        bool found = true;
        QCOMPARE(m_Manager->getSpaceName(unknown, &found), QString());
        QVERIFY(!found);
        CSpace::Phase phase = CSpace::P_ARCHIVED;
        QVERIFY(!m_Manager->getPhase(unknown, phase));
        QCOMPARE(phase, CSpace::P_ARCHIVED);
        CSpace::Mode mode = CSpace::M_Meta;
        QVERIFY(!m_Manager->getMode(unknown, mode));
        CSpace::JoinMode join = CSpace::JM_DownloadAllVersions;
        QVERIFY(!m_Manager->getDownloadMode(unknown, join));
        quint32 user = 7;
        QVERIFY(!m_Manager->getLocalUserID(unknown, user));
        QVERIFY(!m_Manager->getSpaceOwnerID(unknown, user));
        QCOMPARE(user, 7u);
        bool enabled = false;
        QVERIFY(!m_Manager->isTransferEnabled(unknown, enabled));
        QString global;
        QVERIFY(!m_Manager->getGlobalID(unknown, global));
        QVERIFY(global.isEmpty());
        QVERIFY(m_Manager->getSpaceRoot(unknown).isEmpty());
        QVERIFY(!m_Manager->spaceRootExists(unknown));
        QVERIFY(m_Manager->getTransferPath(unknown, true, "ABCDEFGHIJ0123456789ABCDEFGHIJ01").isEmpty());
        QVERIFY(!m_Manager->getSpaceVolumeInfo(unknown).isValid());
        QVERIFY(m_Manager->getSpaceFolderNames({ unknown }).isEmpty());
        QVERIFY(!ICoreSpaces::current()->getSpace(unknown));
        QVERIFY(!IScheduleTaskSpaces::current()->getSpace(unknown));
        QVERIFY(m_Manager->getSpaceIDs().isEmpty());

        // Id 0 leaves the armed failure for the next statement.
        CDBConnection::current()->setFailureCountdown(1);
        QVERIFY(!m_Manager->getSpace(0, 2, __FILE__, __LINE__));
        QVERIFY(!m_Manager->getPhase(0, phase));
        QVERIFY(!dbtest::exec(QStringLiteral("UPDATE tbl_space SET Name = Name")));
        CDBConnection::current()->setFailureCountdown(0);
    }

    // Rows stored by older versions without a usable log page size read as
    // the default, so the log poller and the log download get a size; one
    // in range stays. Also when the row is read again.
    void logPageSizeOfOlderRows_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("read");
        QTest::newRow("0") << "0" << 2000;
        QTest::newRow("NULL") << "NULL" << 2000;
        QTest::newRow("negative") << "-5" << 2000;
        QTest::newRow("above the largest") << "5000" << 2000;
        QTest::newRow("beyond 32 bits") << "4294967297" << 2000;
        QTest::newRow("in range") << "999" << 999;
    }

    void logPageSizeOfOlderRows()
    {
        QFETCH(QString, stored);
        QFETCH(int, read);
        const quint32 id = insertSpace();
        QVERIFY(dbtest::exec(QStringLiteral("UPDATE tbl_space SET LogPageSize = %1 WHERE ID = %2").arg(stored).arg(id)));
        QSharedPointer<CSpace> space = m_Manager->getSpace(id, 0, __FILE__, __LINE__);
        QVERIFY(space);
        QCOMPARE(space->getLogPageSize(), read);
        space.reset();
        space = m_Manager->reloadSpace(id);
        QVERIFY(space);
        QCOMPARE(space->getLogPageSize(), read);
    }

    // A scan mode the program does not know, read from the row: every scan
    // request is refused as a programming error, and nothing is scheduled.
    void unknownScanModeRefusesScans()
    {
        const quint32 id = insertSpace();
        QVERIFY(dbtest::exec(QStringLiteral("UPDATE tbl_space SET ScanMode = 9 WHERE ID = %1").arg(id)));
        QSharedPointer<CSpace> space = m_Manager->getSpace(id, 0, __FILE__, __LINE__);
        CRecordingScheduler scheduler;
        space->setStarted(true);
        space->setTaskScheduler(&scheduler);
        CAssertSpy asserts;
        space->requestScan(CScanJob(CScanJob::ST_Manual), 0);
        QVERIFY(asserts.contains("false"));
        QVERIFY(scheduler.m_Calls.isEmpty());
        QVERIFY(space->getNextScanJob().isNone());
        space->setTaskScheduler(nullptr);
    }

    // The queue table decides what is queued, not only the history's memory:
    // a row the history does not know (queued before a restart) is a
    // duplicate, and a failed insert leaves the resource to the next call.
    void downloadQueueAsksTheTable()
    {
        QVERIFY(sHistory()->initHistory());
        const quint32 id = insertSpace();
        const QByteArray queued("QUEUEDBEFORERESTART00000000001");
        const QByteArray failing("FAILINGINSERT00000000000000001");
        bool duplicate = true;
        CDBAPI api;
        QVERIFY(api.insertTransferLoad(id, queued, &duplicate, 1.0));
        QVERIFY(!duplicate);
        QVERIFY(m_Manager->addDownload(queued, false, id));
        QCOMPARE(CDBTestDatabase::count("tbl_transferload", QStringLiteral("SpaceID = %1").arg(id)), 1);

        CDBConnection::current()->setFailureCountdown(1);
        QVERIFY(!m_Manager->addDownload(failing, false, id));
        CDBConnection::current()->setFailureCountdown(0);
        QVERIFY(!sHistory()->isDownloadQueued(failing));
        QVERIFY(m_Manager->addDownload(failing, false, id));
        QVERIFY(sHistory()->isDownloadQueued(failing));
        QCOMPARE(CDBTestDatabase::count("tbl_transferload", QStringLiteral("SpaceID = %1").arg(id)), 2);
    }

    // Both kinds of no-download mode answer "download nothing" whatever
    // the join mode says; offline-available Spaces fetch current versions.
    void downloadModeFollowsTheMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("expected");
        QTest::newRow("normal") << int(CSpace::M_Normal) << int(CSpace::JM_DownloadAllVersions);
        QTest::newRow("meta") << int(CSpace::M_Meta) << int(CSpace::JM_DownloadNone);
        QTest::newRow("pure meta") << int(CSpace::M_PureMeta) << int(CSpace::JM_DownloadNone);
        QTest::newRow("offline available") << int(CSpace::M_PureMetaOfflineAvailable)
                                           << int(CSpace::JM_DownloadCurrentVersions);
    }

    void downloadModeFollowsTheMode()
    {
        QFETCH(int, mode);
        const quint32 id = insertSpace();
        QVERIFY(dbtest::exec(
            QStringLiteral("UPDATE tbl_space SET Mode = %1, JoinMode = %2 WHERE ID = %3")
                .arg(mode)
                .arg(int(CSpace::JM_DownloadAllVersions))
                .arg(id)));
        CSpace::JoinMode join = CSpace::JM_DownloadCurrentVersions;
        QVERIFY(m_Manager->getDownloadMode(id, join));
        QTEST(int(join), "expected");
    }
};

ZQ_TEST_MAIN(CSpaceLoadTest)
#include "CSpaceLoadTest.moc"
