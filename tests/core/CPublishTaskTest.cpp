/*
 * Drives the publish task over rows of tbl_publishedversion and checks what reaches the server,
 * the row's phase, the outgoing events and the log. A test inserts a version and a publication row
 * by SQL and CDBAPI, runs the task once through the fixture, then compares the row with what the
 * recording server was told. The server is installed for the whole run, while the database and the
 * space manager are set up anew for each test. init() must therefore clear the server's records,
 * and cleanup() must withdraw the task before the fixture goes down.
 */
#include <QSignalSpy>
#include <QtConcurrent>
#include <QtTest>

#include "../sync/CArchiveFixture.h"
#include "CTestEnvironment.h"
#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CPublish.h"
#include "core/CPublishTask.h"
#include "core/CTaskManager.h"
#include "core/IPublishServer.h"
#include "events/CEvent.h"

namespace {

const QByteArray VersionGlobalID = "VERSION0000000000000000000000001";
const QByteArray Fingerprint = QByteArray::fromHex("00112233445566778899aabbccddeeff");

// Records the requests; answers as told.
class CRecordingPublishServer : public IPublishServer
{
public:
    struct Call
    {
        QString what;
        int transferFlags;
        QString path;
        QString url;
        QByteArray fingerprint;
        int serverFlags;
    };

    // Reads the file during the call and keeps its bytes, because the copy is gone once the upload
    // has succeeded; a test could not open it afterwards.
    bool publishBlob(int transferFlags, const CPath &file, const CTransferUrl &spaceURL, const QString &folder,
                     const QString &name, const QByteArray &fingerprint, int serverFlags, ATransfer &) override
    {
        // The task may call from a pool thread, as in staleRowMakesNoSecondTransition(). The tests
        // read the lists without the lock, which holds only once the run has finished.
        QMutexLocker locker(&m_Mutex);
        m_Calls.append({ QStringLiteral("publish"), transferFlags, folder + QLatin1Char('/') + name,
                         spaceURL.toString(), fingerprint, serverFlags });
        m_Files.append(CArchiveFixture::readFile(file.toString()));
        return m_Answer;
    }
    bool unpublishBlob(int transferFlags, const CTransferUrl &spaceURL, const QString &folder, const QString &name,
                       int serverFlags, ATransfer &) override
    {
        QMutexLocker locker(&m_Mutex);
        m_Calls.append({ QStringLiteral("unpublish"), transferFlags, folder + QLatin1Char('/') + name,
                         spaceURL.toString(), QByteArray(), serverFlags });
        return m_Answer;
    }

    QMutex m_Mutex;
    QList<Call> m_Calls;
    QList<QByteArray> m_Files;
    bool m_Answer = true;
};

} // namespace

class CPublishTaskTest : public QObject
{
    Q_OBJECT

    CArchiveFixture f;
    CRecordingPublishServer m_Server;
    // Set by init() from the inserted space. The file and version ids below are fixed, and
    // insertVersion() and insertRow() both use them, so a row points at the inserted version
    // unless a test changes them in between.
    quint32 m_SpaceID = 0;
    quint32 m_FileID = 1;
    quint32 m_VersionID = 1;
    QByteArray m_Resource;
    // Not reset by init(), so it keeps rising through the run. The value 1 gives "RESOURCE" and
    // the number padded to 24 digits, 32 bytes in all.
    int m_Counter = 0;

    // Asked for at each use rather than kept, since it comes from f.m_Spaces, which
    // withoutSpacesComesBackAfterAMinute() replaces in the middle of a test.
    CPublishTask *task() { return f.m_Spaces->getPublishTask(); }

    // The serialized event that insertRow() stores with a row. Its name is fixed at "report.pdf",
    // whatever name the row itself gets.
    static QByteArray publicationEvent(quint32 spaceID)
    {
        CEvent event(CEvent::ET_SetPublishData);
        event.header.setCreator(spaceID);
        event.setByteArray(CEvent::AK_VersionGlobalID, VersionGlobalID);
        event.setString(CEvent::AK_VersionPublishName, QStringLiteral("report.pdf"));
        event.setBool(CEvent::AK_VersionPublished, true);
        return event.toBinary();
    }

    // Returns the new row's id, or 0 if the insert fails. A resource is added by a second
    // statement as a hex blob literal; without one that statement is skipped.
    quint32 insertRow(int phase, const QString &name = QStringLiteral("report.pdf"),
                      const QByteArray &resource = QByteArray())
    {
        CDBAPI api;
        if (!api.insertPublishedVersion(m_SpaceID, m_FileID, m_VersionID, phase, 1, QDateTime::fromMSecsSinceEpoch(5000),
                                        name, publicationEvent(m_SpaceID)))
            return 0;
        // The highest id is the new row's only as long as nothing else inserts into the table in
        // between.
        const quint32 id = dbtest::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_publishedversion")).toUInt();
        if (!resource.isEmpty())
            dbtest::exec(QStringLiteral("UPDATE tbl_publishedversion SET ResourceID = X'%1' WHERE ID = %2")
                             .arg(CArchiveFixture::hex(resource))
                             .arg(id));
        return id;
    }

    // Gives -1 when the row does not exist, which lets a test check that a row was deleted.
    static int phaseOf(quint32 id)
    {
        const QVariant v = dbtest::scalar(QStringLiteral("SELECT PublishPhase FROM tbl_publishedversion WHERE ID = %1").arg(id));
        return v.isValid() ? v.toInt() : -1;
    }
    static QByteArray resourceOf(quint32 id)
    {
        return dbtest::scalar(QStringLiteral("SELECT ResourceID FROM tbl_publishedversion WHERE ID = %1").arg(id)).toByteArray();
    }

    // The version whose content the cache holds when cached is set.
    void insertVersion(bool cached)
    {
        // A resource of its own per test: the history remembers queued downloads.
        m_Resource = cached ? f.package(m_SpaceID, VersionGlobalID, "published contents")
                            : QByteArray("RESOURCE") + QByteArray::number(++m_Counter).rightJustified(24, '0');
        // A failing QVERIFY returns from this helper only. The failure is recorded, but the
        // calling test runs on.
        QVERIFY(!m_Resource.isEmpty());
        QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO tbl_file(ID, SpaceID, CreatorID, CreateTime, Flags, Path, Name) "
                                            "VALUES (%1, %2, 1, 1.0, 4, '', 'report.pdf')")
                                 .arg(m_FileID)
                                 .arg(m_SpaceID)));
        // The single arg() calls use up %1 to %3, then the one with three strings fills %4 to %6
        // in one pass, so inserted text is not searched for further place markers.
        QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO tbl_version(ID, FileID, SpaceID, CreatorID, CreateTime, GlobalID, "
                                            "ResourceID, Fingerprint, Flags) VALUES (%1, %2, %3, 1, 1.0, '%4', X'%5', X'%6', 0)")
                                 .arg(m_VersionID)
                                 .arg(m_FileID)
                                 .arg(m_SpaceID)
                                 .arg(QString::fromLatin1(VersionGlobalID), CArchiveFixture::hex(m_Resource),
                                      CArchiveFixture::hex(Fingerprint))));
    }

    // Where the task puts the version's content for the upload: gone after a success, still there
    // after a failure.
    QString copiedFile() const
    {
        return f.m_Spaces->getTransferPath(m_SpaceID, false, QString::fromLatin1(VersionGlobalID)).toString();
    }

private slots:
    // The history needs a fixture that is up while it initializes, so one is raised for this step
    // only and taken down again; init() raises the one the first test uses.
    void initTestCase()
    {
        QVERIFY(f.setUp());
        QVERIFY(sHistory()->initHistory());
        f.tearDown();
        IPublishServer::install(&m_Server);
    }

    void init()
    {
        QVERIFY(f.setUp());
        m_SpaceID = f.insertSpace("GLOBAL000000000000000000000001");
        QVERIFY(m_SpaceID != 0);
        // Comes after the space row is inserted: a manager that has not run init() has no space
        // ids, as withoutSpacesComesBackAfterAMinute() checks.
        f.m_Spaces->init();
        m_Server.m_Calls.clear();
        m_Server.m_Files.clear();
        m_Server.m_Answer = true;
    }

    void cleanup()
    {
        // The task is reached through f.m_Spaces, so it is withdrawn while the fixture is still
        // up.
        task()->withdraw();
        f.tearDown();
    }

    void cleanupTestCase()
    {
        // The installed server is a member of this object, so the pointer to it is taken out
        // before the object is destroyed.
        IPublishServer::install(nullptr);
        sTaskManager()->stop();
    }

    void withoutSpacesComesBackAfterAMinute()
    {
        // Destroys the old manager before the new one is built; a single reset() with the new
        // object would have both alive for a moment. The new one gets no init(), so it knows no
        // spaces although the space row exists.
        f.m_Spaces.reset();
        f.m_Spaces.reset(new CSpaceManager);
        QVERIFY(f.m_Spaces->getSpaceIDs().isEmpty());
        insertRow(CPublish::New);
        const CTaskInfo next = CArchiveFixture::runOnce(task());
        // The clock is read again after the run, so the planned time is compared with a tolerance
        // of 5 seconds.
        QVERIFY(qAbs(next.getExecTime() - CClock::nowMSecsSinceEpoch() - CPublishTask::NoRowsDelayMSecs) < 5000);
        QVERIFY(m_Server.m_Calls.isEmpty());
    }

    // A row in phase Downloading gives the task nothing to do: it leaves the phase alone and comes
    // back after the waiting delay, since downloadFinished() is what moves the row on.
    void downloadingRowsWait()
    {
        insertVersion(false);
        const quint32 row = insertRow(CPublish::Downloading, QStringLiteral("report.pdf"), m_Resource);
        const CTaskInfo next = CArchiveFixture::runOnce(task());
        QVERIFY(qAbs(next.getExecTime() - CClock::nowMSecsSinceEpoch() - CPublishTask::WaitingDelayMSecs) < 5000);
        QCOMPARE(phaseOf(row), int(CPublish::Downloading));
        QVERIFY(m_Server.m_Calls.isEmpty());
    }

    // The full path of a publication: content from the cache to a copy, the copy to the server,
    // then the phase change, one queued event, one signal, and the copy deleted.
    void cachedVersionIsPublished()
    {
        insertVersion(true);
        const quint32 row = insertRow(CPublish::New);
        QSignalSpy changed(task(), &CPublishTask::versionEntryChanged);
        const CTaskInfo next = CArchiveFixture::runOnce(task());

        QCOMPARE(m_Server.m_Calls.size(), 1);
        const CRecordingPublishServer::Call call = m_Server.m_Calls.first();
        QCOMPARE(call.what, QStringLiteral("publish"));
        QCOMPARE(call.transferFlags, 1);
        // The folder on the server is the version's global id, and the publish name is the file's
        // name inside it.
        QCOMPARE(call.path, QString::fromLatin1(VersionGlobalID) + QStringLiteral("/report.pdf"));
        QCOMPARE(call.fingerprint, Fingerprint);
        QCOMPARE(call.serverFlags, int(f.space(m_SpaceID)->getSpaceServerFlags()));
        QCOMPARE(m_Server.m_Files.first(), QByteArray("published contents"));
        QCOMPARE(phaseOf(row), int(CPublish::Published));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_eventout")), 1);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!QFile::exists(copiedFile()));
        // It reached the server: the next run follows at once.
        QVERIFY(!next.isNull());
        QCOMPARE(next.getExecTime(), qint64(0));
    }

    // When the server refuses, the row stays New, no event is queued and the copy stays on disk,
    // so a later run still finds the row to publish.
    void failedUploadKeepsRowAndCopy()
    {
        insertVersion(true);
        const quint32 row = insertRow(CPublish::New);
        m_Server.m_Answer = false;
        f.m_Database.log().clear();
        CArchiveFixture::runOnce(task());
        QCOMPARE(phaseOf(row), int(CPublish::New));
        QVERIFY(QFile::exists(copiedFile()));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_eventout")), 0);
        QVERIFY(f.m_Database.log().contains(QStringLiteral("PUBLISH FAILED")));
        // The space URL may appear in the log with its host and path, but without the user name
        // and password it carries. The lines are joined so that one search covers them all.
        const QString log = f.m_Database.log().lines().join(QLatin1Char('\n'));
        QVERIFY(log.contains(QStringLiteral("host/space")));
        QVERIFY(!log.contains(QStringLiteral("secret")));
        QVERIFY(!log.contains(QStringLiteral("alice:")));
    }

    void uncachedVersionIsDownloadedFirst_data()
    {
        QTest::addColumn<bool>("success");
        QTest::newRow("download arrives") << true;
        QTest::newRow("download fails") << false;
    }

    // Without cached content the first run only queues a transfer, stores the version's resource
    // id in the row and moves it to Downloading. The end of the download then decides between New,
    // to be published by a later run, and DownloadFailed.
    void uncachedVersionIsDownloadedFirst()
    {
        QFETCH(bool, success);
        insertVersion(false);
        const quint32 row = insertRow(CPublish::New);
        CArchiveFixture::runOnce(task());
        QCOMPARE(phaseOf(row), int(CPublish::Downloading));
        QCOMPARE(resourceOf(row), m_Resource);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_transferload")), 1);
        QVERIFY(m_Server.m_Calls.isEmpty());

        // The run it asks for would look at the row at once.
        task()->withdraw();
        // Finds the waiting row by the resource id alone, which is why the run had to store it.
        // The id is cleared again for either outcome.
        QVERIFY(CPublishTask::downloadFinished(m_Resource, success));
        QCOMPARE(phaseOf(row), success ? int(CPublish::New) : int(CPublish::DownloadFailed));
        QVERIFY(resourceOf(row).isEmpty());
    }

    // No version is inserted here: once it is deleted, the row's ResourceID column holds the
    // folder name, and the server path is built from the row alone.
    void deletedVersionIsWithdrawnByItsFolder()
    {
        const QByteArray folder = "DELETEDVERSION000000000000000001";
        const quint32 row = insertRow(CPublish::ToDelete, QStringLiteral("old.pdf"), folder);
        const CTaskInfo next = CArchiveFixture::runOnce(task());
        QCOMPARE(m_Server.m_Calls.size(), 1);
        QCOMPARE(m_Server.m_Calls.first().what, QStringLiteral("unpublish"));
        QCOMPARE(m_Server.m_Calls.first().transferFlags, 3);
        QCOMPARE(m_Server.m_Calls.first().path, QString::fromLatin1(folder) + QStringLiteral("/old.pdf"));
        QCOMPARE(phaseOf(row), int(CPublish::RemoveSynced));
        QCOMPARE(next.getExecTime(), qint64(0));
    }

    void withdrawalAndItsEnd()
    {
        // The content is not cached, and the withdrawal still goes straight to the server:
        // removing needs only the path.
        insertVersion(false);
        const quint32 row = insertRow(CPublish::ToRemove);
        CArchiveFixture::runOnce(task());
        QCOMPARE(m_Server.m_Calls.size(), 1);
        QCOMPARE(m_Server.m_Calls.first().what, QStringLiteral("unpublish"));
        QCOMPARE(phaseOf(row), int(CPublish::Removed));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_eventout")), 1);

        // The phase is set by SQL instead of by the task. The next run then deletes the row, which
        // phaseOf() reports as -1.
        QVERIFY(dbtest::exec(QStringLiteral("UPDATE tbl_publishedversion SET PublishPhase = 6 WHERE ID = %1").arg(row)));
        CArchiveFixture::runOnce(task());
        QCOMPARE(phaseOf(row), -1);
    }

    // Names and folders from other members never leave this device unless
    // they are one plain name below a global id.
    void unsafePathsAreNeverSent_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("folder");
        const QByteArray good = "DELETEDVERSION000000000000000001";
        QTest::newRow("slash") << int(CPublish::ToDelete) << QStringLiteral("../data/blob") << good;
        QTest::newRow("backslash") << int(CPublish::ToDelete) << QStringLiteral("a\\b") << good;
        QTest::newRow("dot dot") << int(CPublish::ToDelete) << QStringLiteral("..") << good;
        QTest::newRow("dot") << int(CPublish::ToDelete) << QStringLiteral(".") << good;
        QTest::newRow("control character") << int(CPublish::ToDelete) << QStringLiteral("a\nb") << good;
        QTest::newRow("empty") << int(CPublish::ToDelete) << QStringLiteral("") << good;
        // The one case with a plain name, so the folder alone must stop it.
        QTest::newRow("folder not a global id") << int(CPublish::ToDelete) << QStringLiteral("a.pdf") << QByteArray("../x");
        // This row and the next have no folder of their own; the version's global id serves as
        // one, and only the name is at fault.
        QTest::newRow("new publication") << int(CPublish::New) << QStringLiteral("x/y") << QByteArray();
        QTest::newRow("withdrawal") << int(CPublish::ToRemove) << QStringLiteral("..") << QByteArray();
    }

    void unsafePathsAreNeverSent()
    {
        QFETCH(int, phase);
        QFETCH(QString, name);
        QFETCH(QByteArray, folder);
        // The content is cached so that the path is all that can hold the row back. An uncached
        // new publication would go to the download first and reach no server anyway.
        insertVersion(true);
        const quint32 row = insertRow(phase, name, folder);
        f.m_Database.log().clear();
        CArchiveFixture::runOnce(task());
        QVERIFY(m_Server.m_Calls.isEmpty());
        QCOMPARE(phaseOf(row), phase);
        QVERIFY(f.m_Database.log().contains(QStringLiteral("[Warning]")));
    }

    // Three rows were left in Downloading. The two whose version exists go back to New, and the
    // one without a version becomes Removed.
    void startUpRepair()
    {
        insertVersion(false);
        const quint32 waiting = insertRow(CPublish::Downloading, QStringLiteral("a.pdf"), m_Resource);
        const quint32 fresh = insertRow(CPublish::Downloading, QStringLiteral("b.pdf"));
        // Without its stored event the row needs a new one, built from the version and the row's
        // own name. The name "b.pdf" proves this, as the event from insertRow() says "report.pdf".
        QVERIFY(dbtest::exec(QStringLiteral("UPDATE tbl_publishedversion SET PublishEvent = NULL WHERE ID = %1").arg(fresh)));
        // No tbl_version row has this id. It is set back below because init() does not do so.
        m_VersionID = 99;
        const quint32 orphan = insertRow(CPublish::Downloading, QStringLiteral("c.pdf"));
        m_VersionID = 1;

        task()->init();
        QCOMPARE(phaseOf(waiting), int(CPublish::New));
        QCOMPARE(resourceOf(waiting), m_Resource);
        QCOMPARE(phaseOf(orphan), int(CPublish::Removed));
        QCOMPARE(phaseOf(fresh), int(CPublish::New));
        CEvent event;
        QVERIFY(event.fromBinary(dbtest::scalar(
            QStringLiteral("SELECT PublishEvent FROM tbl_publishedversion WHERE ID = %1").arg(fresh)).toByteArray()));
        QCOMPARE(int(event.getEventType()), int(CEvent::ET_SetPublishData));
        QCOMPARE(event.getByteArray(CEvent::AK_VersionGlobalID), VersionGlobalID);
        QCOMPARE(event.getString(CEvent::AK_VersionPublishName), QStringLiteral("b.pdf"));
        QVERIFY(event.getBool(CEvent::AK_VersionPublished));
    }

    // A run that read the row before another run moved it makes no second
    // transition and queues no second event.
    void staleRowMakesNoSecondTransition()
    {
        insertVersion(true);
        const quint32 id = insertRow(CPublish::New);
        // Holds the row as it was before the first run and is passed unchanged to both, so the
        // second still sees phase New while the database says Published.
        CPublishTask::Row row;
        row.id = id;
        row.spaceID = m_SpaceID;
        row.fileID = m_FileID;
        row.versionID = m_VersionID;
        row.phase = CPublish::New;
        row.publishName = QStringLiteral("report.pdf");
        row.publishEvent = publicationEvent(m_SpaceID);
        QThreadPool pool;
        for (int i = 0; i < 2; ++i) {
            bool stop = false;
            // Waiting inside the loop puts the runs one after the other, so the second always
            // starts after the first has ended. It also keeps the captured variables alive for the
            // lambda.
            QtConcurrent::run(&pool, [&] { task()->handleNewPublish(row, &stop); }).waitForFinished();
        }
        pool.waitForDone();
        QCOMPARE(phaseOf(id), int(CPublish::Published));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_eventout")), 1);
    }
};

ZQ_TEST_MAIN(CPublishTaskTest)
#include "CPublishTaskTest.moc"
