#include <atomic>
#include <QTcpServer>
#include <QtTest>

#include "CApacheDavServer.h"
#include "CRecordingLog.h"
#include "CScriptedHttpServer.h"
#include "CTestEnvironment.h"
#include "CTestHostServerProcess.h"
#include "CTransferTaskFixture.h"
#include "IniFile/CIniFileSettings.h"
#include "core/CNotificationCenter.h"
#include "events/CEvent.h"
#include "kernel/CSettings.h"
#include "transfer/CDownloaderTask.h"
#include "transfer/CServerTrustStore.h"

namespace {

const QString Password = QStringLiteral("70617373");

} // namespace

// Downloads from the test host server (with its faults) into the real
// version cache of a Space, on a manual clock.
class CDownloaderTaskTest : public QObject
{
    Q_OBJECT

    CTransferTaskFixture f;
    CRecordingScheduler m_Tasks;
    QTemporaryDir m_SettingsDir;
    QTemporaryDir m_ServerDir;
    CTestHostServerProcess m_Host;

    QString serverBlob(const QByteArray &id) const
    {
        return m_ServerDir.filePath(QStringLiteral("spaces/s42/data/") + QString::fromLatin1(id));
    }

    // A version whose encrypted blob lies on the server only.
    QByteArray blobOnServer(const QByteArray &name, const QByteArray &content)
    {
        const QByteArray resource = f.package(f.m_SpaceID, name, content);
        QByteArray md5;
        bool found = false;
        CVersionCache *cache = f.space(f.m_SpaceID)->getVersionCache();
        if (resource.isEmpty() || !cache->copyOutAndEncrypt(resource, &md5, &found) || !found)
            return QByteArray();
        const QString upload = f.space(f.m_SpaceID)->getTransferOutPath(QString::fromLatin1(resource)).toString();
        if (!CArchiveFixture::writeFile(serverBlob(resource), CArchiveFixture::readFile(upload)) || !QFile::remove(upload))
            return QByteArray();
        if (!sArchiveManager()->remove(f.m_SpaceID, resource, true) || sArchiveManager()->exists(f.m_SpaceID, resource))
            return QByteArray();
        return resource;
    }

    bool queue(const QByteArray &resource)
    {
        CDBAPI api;
        bool duplicate = false;
        return api.insertTransferLoad(f.m_SpaceID, resource, &duplicate, 1.0);
    }

    static QList<QPair<quint32, QByteArray>> queued()
    {
        QList<QPair<quint32, QByteArray>> rows;
        CDBQuery query = CDBQuery::create(QStringLiteral("SELECT ID, ResourceID FROM tbl_transferload ORDER BY ID"));
        query.execute();
        while (query.next())
            rows.append({ query.getUInt(QStringLiteral("ID")), query.getByteArray(QStringLiteral("ResourceID")) });
        return rows;
    }

    // A publication and a purge/unpurge event waiting for the resource.
    bool addWaiters(const QByteArray &resource)
    {
        CDBAPI api;
        if (!api.insertPublishedVersion(f.m_SpaceID, 1, 1, 1, 1, QDateTime::fromMSecsSinceEpoch(1000), QStringLiteral("a"),
                                        QByteArray()))
            return false;
        CEvent event(CEvent::ET_UnPurgeFileVersion);
        event.header.setCreator(f.m_SpaceID);
        event.setByteArray(CEvent::AK_FileGlobalID, "FILE" + resource.left(28));
        QByteArray md5;
        const QByteArray data = event.toBinaryWithIdentity(md5);
        return dbtest::exec(QStringLiteral("UPDATE tbl_publishedversion SET ResourceID = X'%1'").arg(QString::fromLatin1(resource.toHex())))
            && api.insertEventPurgeUnpurge(f.m_SpaceID, resource, data, md5);
    }

    static QVariant publishPhase() { return dbtest::scalar(QStringLiteral("SELECT PublishPhase FROM tbl_publishedversion")); }
    static QVariant purgeResource() { return dbtest::scalar(QStringLiteral("SELECT ResourceID FROM tbl_eventpurge_unpurge")); }

    bool downloaded(const QByteArray &resource)
    {
        return sArchiveManager()->exists(f.m_SpaceID, resource)
            && !QFileInfo::exists(f.downloadFolder() + QLatin1Char('/') + QString::fromLatin1(resource));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_SettingsDir.isValid());
        sSettings()->getSettingsFile()->open(CPath(m_SettingsDir.filePath(QStringLiteral("korvalink.settings"))));
        QVERIFY(m_ServerDir.isValid());
        QVERIFY(m_Host.start(m_ServerDir.path(), Password));
        CServerTrustStore::acceptPlainHttp(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_Host.port())));
        QVERIFY(f.setUp(QStringLiteral("zqp://u:70617373@127.0.0.1:1/spaces")));
        QVERIFY(sHistory()->initHistory());
        f.tearDown();
    }

    void init()
    {
        QVERIFY(m_Host.clear());
        QDir(m_ServerDir.filePath(QStringLiteral("spaces"))).removeRecursively();
        QVERIFY(QDir().mkpath(m_ServerDir.filePath(QStringLiteral("spaces/s42/data"))));
        QVERIFY(f.setUp(m_Host.url(QStringLiteral("zqp"), QStringLiteral("s42"), Password, QStringLiteral("/spaces"))));
        f.space(f.m_SpaceID)->setTaskScheduler(&m_Tasks);
        m_Tasks.m_Calls.clear();
    }

    void cleanup() { f.tearDown(); }

    void failureDelays_data()
    {
        QTest::addColumn<bool>("hostServerError");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("delay");
        QTest::newRow("unreached, 2 s") << true << qint64(2000) << qint64(10000);
        QTest::newRow("server error, 2 s") << false << qint64(2000) << qint64(30000);
        QTest::newRow("server error, 40 s") << false << qint64(40000) << qint64(80000);
        QTest::newRow("unreached, 80 s") << true << qint64(80000) << qint64(120000);
    }

    void failureDelays()
    {
        QFETCH(bool, hostServerError);
        QFETCH(qint64, duration);
        QFETCH(qint64, delay);
        QCOMPARE(CDownloaderTask::failureDelay(hostServerError, duration), delay);
    }

    // A queued blob lands in the version cache; what waited for it goes on.
    void downloadsIntoTheVersionCache()
    {
        const QByteArray resource = blobOnServer("a.txt", QByteArray(5000, 'a'));
        QVERIFY(!resource.isEmpty());
        QVERIFY(queue(resource));
        QVERIFY(addWaiters(resource));
        CDownloaderTask task(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), qint64(0));
        QVERIFY(downloaded(resource));
        QVERIFY(queued().isEmpty());
        QCOMPARE(publishPhase().toInt(), 0);
        QVERIFY(purgeResource().isNull());
        QCOMPARE(m_Tasks.count(CTask::TT_PurgeUnpurge), 1);
        QCOMPARE(f.runTask(&task), CDownloaderTask::IdleDelay);
    }

    // A package that could not be read is set aside and fetched again from
    // the server; the version comes back out of the new copy.
    void aDamagedPackageIsFetchedAgain()
    {
        const QByteArray content(5000, 'd');
        const QByteArray resource = f.package(f.m_SpaceID, "d.txt", content);
        QVERIFY(!resource.isEmpty());
        CVersionCache *cache = f.space(f.m_SpaceID)->getVersionCache();
        QByteArray md5;
        bool found = false;
        QVERIFY(cache->copyOutAndEncrypt(resource, &md5, &found) && found);
        const QString upload = f.space(f.m_SpaceID)->getTransferOutPath(QString::fromLatin1(resource)).toString();
        QVERIFY(CArchiveFixture::writeFile(serverBlob(resource), CArchiveFixture::readFile(upload)));
        QVERIFY(QFile::remove(upload));
        QVERIFY(CDBAPI().updatePackageStatus(resource, CVersionCache::S_UPLOADED));
        const QString package = cache->getPackagePath(resource, false).toString();
        QVERIFY(QFile(package).resize(QFileInfo(package).size() / 2));

        bool neverUploaded = true;
        QVERIFY(cache->setDamaged(resource, &neverUploaded));
        QVERIFY(!neverUploaded);
        QVERIFY(!sArchiveManager()->exists(f.m_SpaceID, resource));
        QVERIFY(queue(resource.toLower()));
        CDownloaderTask task(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), qint64(0));
        QVERIFY(downloaded(resource));
        const QString out = m_ServerDir.filePath(QStringLiteral("restored"));
        QVERIFY(cache->copyOut(resource, "d.txt", CPath(out), nullptr, nullptr, true));
        QCOMPARE(CArchiveFixture::readFile(out), content);
    }

    // A resource the cache holds already is finished without a request.
    void cachedResourceNeedsNoDownload()
    {
        const QByteArray resource = f.package(f.m_SpaceID, "a.txt", "cached");
        QVERIFY(queue(resource));
        CDownloaderTask task(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), qint64(0));
        QVERIFY(queued().isEmpty());
        QCOMPARE(m_Host.requests(QStringLiteral("GET"), QString()).size(), 0);
    }

    // Missing on the server: once to the end of the queue, given up the
    // second time; the waiting publication and event learn it failed.
    void missingBlobIsGivenUpTheSecondTime()
    {
        const QByteArray missing = "MISS0000000000000000000000000001";
        const QByteArray present = blobOnServer("b.txt", "bravo");
        QVERIFY(queue(missing));
        QVERIFY(queue(present));
        QVERIFY(addWaiters(missing));
        const quint32 firstID = queued().first().first;
        CDownloaderTask task(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), qint64(0));
        QVERIFY(downloaded(present));
        QCOMPARE(queued().size(), 1);
        QVERIFY(queued().first().first > firstID);
        QCOMPARE(task.failureCount(missing), 1);
        QCOMPARE(f.runTask(&task), qint64(0));
        QVERIFY(queued().isEmpty());
        QCOMPARE(task.failureCount(missing), 0);
        QCOMPARE(publishPhase().toInt(), 7);
        QCOMPARE(purgeResource().toString(), QStringLiteral("failed"));
    }

    // Three rows that all fail for the first time end the run with a
    // back-off; the last keeps its place.
    void everyRowFailingEndsTheRun()
    {
        QList<QByteArray> missing;
        for (int i = 1; i <= 3; ++i) {
            missing << QByteArray("MISS000000000000000000000000000") + QByteArray::number(i);
            QVERIFY(queue(missing.last()));
        }
        const quint32 lastID = queued().last().first;
        CDownloaderTask task(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), CDownloaderTask::FailureDelay);
        const auto rows = queued();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.first().first, lastID);
        QCOMPARE(rows.first().second, missing.last());
    }

    // A blob that does not decrypt: its file goes, the row moves to the end,
    // and the second time the download is given up.
    void undecryptableBlob()
    {
        const QByteArray broken = "BROK0000000000000000000000000001";
        QVERIFY(CArchiveFixture::writeFile(serverBlob(broken), QByteArray(300, 'x')));
        const QByteArray present = blobOnServer("b.txt", "bravo");
        QVERIFY(queue(broken));
        QVERIFY(queue(present));
        QVERIFY(addWaiters(broken));
        CDownloaderTask task(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), qint64(0));
        QVERIFY(!QFileInfo::exists(f.downloadFolder() + QLatin1Char('/') + QString::fromLatin1(broken)));
        QCOMPARE(queued().size(), 1);
        QCOMPARE(f.runTask(&task), qint64(0));
        QVERIFY(queued().isEmpty());
        QVERIFY(!sArchiveManager()->exists(f.m_SpaceID, broken));
        QCOMPARE(publishPhase().toInt(), 7);
    }

    // A package damaged before it was encrypted (a truncated upload, a
    // member's broken package) decrypts well but is no zip: it counts as a
    // failed download, is tried once more and then given up, and the user is
    // told. Nothing of it stays in the version cache.
    void aDamagedPackageOnTheServerIsGivenUp_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("truncated") << "truncated";
        QTest::newRow("emptied") << "emptied";
        QTest::newRow("garbled directory") << "garbled";
    }

    void aDamagedPackageOnTheServerIsGivenUp()
    {
        QFETCH(QString, damage);
        const QByteArray resource = f.package(f.m_SpaceID, "z.txt", QByteArray(5000, 'z'));
        QVERIFY(!resource.isEmpty());
        CVersionCache *cache = f.space(f.m_SpaceID)->getVersionCache();
        QVERIFY(cache->endPackage(resource, false));
        const QString package = cache->getPackagePath(resource, false).toString();
        QByteArray zip = CArchiveFixture::readFile(package);
        if (damage == QLatin1String("truncated"))
            zip.truncate(zip.size() / 2);
        else if (damage == QLatin1String("emptied"))
            zip.clear();
        else
            zip.replace("PK\x01\x02", "XXXX");
        QVERIFY(CArchiveFixture::writeFile(package, zip));
        QVERIFY(dbtest::exec(QStringLiteral("UPDATE tbl_package SET Size = %1").arg(zip.size())));
        QByteArray md5;
        bool found = false;
        QVERIFY(cache->copyOutAndEncrypt(resource, &md5, &found) && found);
        const QString upload = f.space(f.m_SpaceID)->getTransferOutPath(QString::fromLatin1(resource)).toString();
        QVERIFY(CArchiveFixture::writeFile(serverBlob(resource), CArchiveFixture::readFile(upload)));
        QVERIFY(QFile::remove(upload));
        QVERIFY(sArchiveManager()->remove(f.m_SpaceID, resource, true));
        QVERIFY(queue(resource));
        QVERIFY(addWaiters(resource));

        CRecordingLog log;
        log.start();
        CDownloaderTask task(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), CDownloaderTask::FailureDelay);
        QCOMPARE(task.failureCount(resource), 1);
        QVERIFY(!sArchiveManager()->exists(f.m_SpaceID, resource));
        QCOMPARE(queued().size(), 1);
        QCOMPARE(f.runTask(&task), qint64(0));
        QVERIFY(queued().isEmpty());
        QCOMPARE(m_Host.requests(QStringLiteral("GET"), QString::fromLatin1(resource)).size(), 2);
        QVERIFY(!sArchiveManager()->exists(f.m_SpaceID, resource));
        QCOMPARE(purgeResource().toString(), QStringLiteral("failed"));
        QVERIFY(QDir(QFileInfo(package).absolutePath()).entryList(QDir::Files).isEmpty());
        QCOMPARE(log.count(QStringLiteral("the second time")), 1);
        f.m_Clock.advance(CNotificationCenter::BatchLimitMs + CNotificationCenter::QuietPeriodMs);
        int told = 0;
        for (const CNotification &n : sNotificationCenter()->getNotifications())
            told += n.getText().contains(QStringLiteral("decrypting")) ? 1 : 0;
        QCOMPARE(told, 1);
    }

    // A server error keeps the row in place and backs off.
    void serverErrorBacksOff()
    {
        const QByteArray resource = blobOnServer("a.txt", "alpha");
        QVERIFY(queue(resource));
        QVERIFY(m_Host.addFault({ { "method", "GET" }, { "path", QString::fromLatin1(resource) }, { "kind", "status" },
                                  { "status", 500 }, { "count", 100 } }));
        const quint32 id = queued().first().first;
        CDownloaderTask task(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), CDownloaderTask::FailureDelay);
        QCOMPARE(queued().first().first, id);
        QCOMPARE(task.failureCount(resource), 0);
    }

    // Canceled from the history while it runs (the server never answers):
    // given up at once.
    void canceledDownload()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        f.tearDown();
        QVERIFY(f.setUp(QStringLiteral("zqp://s42:%1@127.0.0.1:%2/spaces").arg(Password).arg(silent.serverPort())));
        CServerTrustStore::acceptPlainHttp(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())));
        const QByteArray resource = "SLOW0000000000000000000000000001";
        QVERIFY(queue(resource));
        QVERIFY(addWaiters(resource));
        CEvent event(CEvent::ET_NewFileVersion);
        event.header.setCreator(f.m_SpaceID);
        event.header.setCreatorGlobalID("DEVICE-OTHER");
        event.setByteArray(CEvent::AK_ResourceGlobalID, resource);
        event.setString(CEvent::AK_FileName, QStringLiteral("a.txt"));
        QVERIFY(sHistory()->eventIn(event, f.m_SpaceID));
        const QList<quint32> records = sHistory()->getHistoryIDsOfResource(resource);
        QVERIFY(!records.isEmpty());
        QTimer cancel;
        cancel.setSingleShot(true);
        connect(&cancel, &QTimer::timeout, this, [records] { sHistory()->abortTransfer(records.first()); });
        cancel.start(300);
        CDownloaderTask task(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), qint64(0));
        QVERIFY(queued().isEmpty());
        QCOMPARE(publishPhase().toInt(), 7);
    }

    // Killed after the last byte had arrived, the download resumes past the
    // blob's end; mod_dav answers that with a 416 that states no size. The
    // row stays and the blob is fetched whole on the next run: such a reply
    // is no cancel, which would give the version up.
    void resumedPastTheEndOnWebDav()
    {
        CApacheDavServer dav { false };
        if (!dav.isInstalled())
            QSKIP("apache2 is not installed: scripts/deps.sh installs it");
        QVERIFY2(dav.start(), qPrintable(dav.errorText()));
        CServerTrustStore::acceptPlainHttp(QUrl(dav.baseUrl()));
        f.tearDown();
        QVERIFY(f.setUp(QString(dav.shareUrl()).replace(QStringLiteral("http"), QStringLiteral("dav")) + QStringLiteral("Work/")));
        f.space(f.m_SpaceID)->setTaskScheduler(&m_Tasks);
        const QByteArray resource = blobOnServer("a.txt", QByteArray(5000, 'a'));
        QVERIFY(!resource.isEmpty());
        const QByteArray blob = CArchiveFixture::readFile(serverBlob(resource));
        QVERIFY(dav.seed(QStringLiteral("Work/data/") + QString::fromLatin1(resource), blob));
        QVERIFY(CArchiveFixture::writeFile(f.downloadFolder() + QLatin1Char('/') + QString::fromLatin1(resource), blob));
        QVERIFY(queue(resource));
        const quint32 id = queued().first().first;
        CDownloaderTask task(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), CDownloaderTask::FailureDelay);
        QCOMPARE(queued().first().first, id);
        QCOMPARE(f.runTask(&task), qint64(0));
        QVERIFY(downloaded(resource));
        QVERIFY(queued().isEmpty());
    }

    // The run ends after the download that passes its 10 s and comes back
    // at once.
    void timeBudgetEndsTheRun()
    {
        QList<QByteArray> resources;
        for (int i = 0; i < 3; ++i) {
            resources << blobOnServer(QByteArray("f") + QByteArray::number(i), QByteArray(200000, char('a' + i)));
            QVERIFY(!resources.last().isEmpty());
            QVERIFY(queue(resources.last()));
        }
        // Each download takes 6 s of the clock.
        const qint64 base = f.m_Clock.msecsSinceEpoch();
        const auto connection = connect(sHistory(), &CHistory::doProgressChanged, this, [&] {
            const qint64 due = base + 6000 * (3 - CTransferTaskFixture::rowCount(QStringLiteral("tbl_transferload")) + 1);
            if (f.m_Clock.msecsSinceEpoch() < due)
                f.m_Clock.advance(due - f.m_Clock.msecsSinceEpoch());
        });
        CDownloaderTask task(f.m_SpaceID);
        const qint64 delay = f.runTask(&task);
        disconnect(connection);
        QCOMPARE(delay, qint64(0));
        QVERIFY(downloaded(resources.at(0)));
        QVERIFY(downloaded(resources.at(1)));
        QCOMPARE(queued().size(), 1);
        QCOMPARE(queued().first().second, resources.at(2));
    }

    // A front that answers every ranged GET with one byte of a blob it says
    // weighs a terabyte: the download ends at the size its version expects,
    // or without one at its deadline, as a server failure that keeps the row.
    void endlessRangedAnswers_data()
    {
        QTest::addColumn<bool>("versionKnown");
        QTest::newRow("version of known size") << true;
        QTest::newRow("no version: the deadline") << false;
    }

    void endlessRangedAnswers()
    {
        QFETCH(bool, versionKnown);
        const int hostileAnswers = 300;
        CScriptedHttpServer front;
        QVERIFY(front.start());
        front.setHandler([&front](const CScriptedHttpServer::Request &request) {
            if (request.method != "GET" || front.requestCount() > hostileAnswers)
                return CScriptedHttpServer::Response(500, "no");
            const QByteArray range = request.header("Range");
            const QByteArray first = range.mid(range.indexOf('=') + 1).split('-').value(0);
            return CScriptedHttpServer::Response(206, "x").withHeader(
                "Content-Range", "bytes " + first + '-' + first + "/1000000000000");
        });
        CServerTrustStore::acceptPlainHttp(QUrl(front.baseUrl()));
        f.tearDown();
        QVERIFY(f.setUp(QStringLiteral("dav://u:p@127.0.0.1:%1/share/Work/").arg(front.port())));
        f.space(f.m_SpaceID)->setTaskScheduler(&m_Tasks);
        const QByteArray resource = "HUGE0000000000000000000000000001";
        QVERIFY(queue(resource));
        if (versionKnown)
            QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO tbl_version (SpaceID, FileID, CreatorID, CreateTime, Size, "
                                                "Flags, GlobalID, ResourceID) VALUES (%1, 1, 1, 1, 5000, 0, "
                                                "'VERS0000000000000000000000000001', X'%2')")
                                     .arg(f.m_SpaceID)
                                     .arg(QString::fromLatin1(resource.toHex()))));
        const auto connection = connect(&front, &CScriptedHttpServer::requestReceived, this, [&] {
            if (front.requestCount() == 20)
                f.m_Clock.advance(CDownloaderTask::BlobDeadline + 1000);
        });
        const quint32 id = queued().first().first;
        CDownloaderTask task(f.m_SpaceID);
        const qint64 delay = f.runTask(&task);
        disconnect(connection);
        QVERIFY2(front.requestCount() < hostileAnswers, qPrintable(QString::number(front.requestCount())));
        QVERIFY(delay >= CDownloaderTask::UnreachableDelay);
        QCOMPARE(queued().size(), 1);
        QCOMPARE(queued().first().first, id);
        QCOMPARE(task.failureCount(resource), 0);
        if (versionKnown)
            QVERIFY(front.requestCount() < 20);
    }

    // Each ranged answer states another size for the blob, always within
    // what its version may weigh: the second one ends the download as a
    // server failure that keeps the row.
    void rangedAnswersThatChangeTheBlobSize()
    {
        const int hostileAnswers = 300;
        CScriptedHttpServer front;
        QVERIFY(front.start());
        std::atomic<int> ranged { 0 };
        front.setHandler([&](const CScriptedHttpServer::Request &request) {
            if (request.method != "GET" || front.requestCount() > hostileAnswers)
                return CScriptedHttpServer::Response(500, "no");
            const QByteArray range = request.header("Range");
            const QByteArray first = range.mid(range.indexOf('=') + 1).split('-').value(0);
            ++ranged;
            return CScriptedHttpServer::Response(206, "x").withHeader(
                "Content-Range", "bytes " + first + '-' + first + '/' + QByteArray::number(3000 + ranged));
        });
        CServerTrustStore::acceptPlainHttp(QUrl(front.baseUrl()));
        f.tearDown();
        QVERIFY(f.setUp(QStringLiteral("dav://u:p@127.0.0.1:%1/share/Work/").arg(front.port())));
        f.space(f.m_SpaceID)->setTaskScheduler(&m_Tasks);
        const QByteArray resource = "SIZE0000000000000000000000000001";
        QVERIFY(queue(resource));
        QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO tbl_version (SpaceID, FileID, CreatorID, CreateTime, Size, "
                                            "Flags, GlobalID, ResourceID) VALUES (%1, 1, 1, 1, 5000, 0, "
                                            "'VERS0000000000000000000000000002', X'%2')")
                                 .arg(f.m_SpaceID)
                                 .arg(QString::fromLatin1(resource.toHex()))));
        const quint32 id = queued().first().first;
        CDownloaderTask task(f.m_SpaceID);
        const qint64 delay = f.runTask(&task);
        QCOMPARE(ranged.load(), 2);
        QVERIFY(delay >= CDownloaderTask::FailureDelay);
        QCOMPARE(queued().size(), 1);
        QCOMPARE(queued().first().first, id);
        QCOMPARE(task.failureCount(resource), 0);
    }

    // Parts that state no total: the download never ends as complete on
    // one (it would be given up as undecryptable), but asks on and, when no
    // reply ever states the total, fails as a server failure that keeps the
    // row for the back-off.
    void partsWithoutTotalKeepTheRow_data()
    {
        QTest::addColumn<bool>("withRange");
        QTest::addColumn<bool>("empty");
        QTest::newRow("one byte of total *") << true << false;
        QTest::newRow("one byte without Content-Range") << false << false;
        QTest::newRow("no byte of total *") << true << true;
        QTest::newRow("no byte without Content-Range") << false << true;
    }

    void partsWithoutTotalKeepTheRow()
    {
        QFETCH(bool, withRange);
        QFETCH(bool, empty);
        const int blobSize = 10;
        CScriptedHttpServer front;
        QVERIFY(front.start());
        front.setHandler([&](const CScriptedHttpServer::Request &request) {
            if (request.method != "GET" || front.requestCount() > 300)
                return CScriptedHttpServer::Response(500, "no");
            const QByteArray range = request.header("Range");
            const QByteArray first = range.mid(range.indexOf('=') + 1).split('-').value(0);
            if (first.toInt() >= blobSize)
                return CScriptedHttpServer::Response(416);
            CScriptedHttpServer::Response part(206, empty ? QByteArray() : QByteArray("x"));
            if (withRange)
                part.withHeader("Content-Range", "bytes " + first + '-' + first + "/*");
            return part;
        });
        CServerTrustStore::acceptPlainHttp(QUrl(front.baseUrl()));
        f.tearDown();
        QVERIFY(f.setUp(QStringLiteral("dav://u:p@127.0.0.1:%1/share/Work/").arg(front.port())));
        f.space(f.m_SpaceID)->setTaskScheduler(&m_Tasks);
        const QByteArray resource = "PART0000000000000000000000000001";
        QVERIFY(queue(resource));
        const quint32 id = queued().first().first;
        CDownloaderTask task(f.m_SpaceID);
        const qint64 delay = f.runTask(&task);
        QVERIFY2(front.requestCount() < 300, qPrintable(QString::number(front.requestCount())));
        QVERIFY(delay >= CDownloaderTask::FailureDelay);
        QCOMPARE(queued().size(), 1);
        QCOMPARE(queued().first().first, id);
        QCOMPARE(task.failureCount(resource), 0);
    }

    // An empty queue sleeps; in an unpurging Space it wakes the unpurge.
    void emptyQueue_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("unpurges");
        QTest::newRow("active") << int(CSpace::P_ACTIVE) << 0;
        QTest::newRow("unpurging") << int(CSpace::P_UNPURGING_SPACE_IN_FS) << 1;
    }

    void emptyQueue()
    {
        QFETCH(int, phase);
        QFETCH(int, unpurges);
        f.tearDown();
        QVERIFY(f.setUp(m_Host.url(QStringLiteral("zqp"), QStringLiteral("s42"), Password, QStringLiteral("/spaces")), phase));
        f.space(f.m_SpaceID)->setTaskScheduler(&m_Tasks);
        m_Tasks.m_Calls.clear();
        CDownloaderTask task(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), CDownloaderTask::IdleDelay);
        QCOMPARE(m_Tasks.count(CTask::TT_PurgeUnpurge), unpurges);
    }

    // A resource id that is no global id is never a file name.
    void resourceIdsThatAreNoGlobalIds()
    {
        QVERIFY(queue("../../../etc/passwd0000000000000"));
        CRecordingLog log;
        log.start();
        CDownloaderTask task(f.m_SpaceID);
        f.runTask(&task);
        QVERIFY(queued().isEmpty());
        QCOMPARE(log.count(QStringLiteral("Dropping a download whose resource id is no global id")), 1);
        QCOMPARE(m_Host.requests(QStringLiteral("GET"), QString()).size(), 0);
    }
};

ZQ_TEST_MAIN(CDownloaderTaskTest)
#include "CDownloaderTaskTest.moc"
